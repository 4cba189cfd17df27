package vorpa

import (
	"encoding/binary"
	"math"
	"reflect"
	"testing"
)

// general hides a descriptor's own reading of outputs, so that the decoders take the path every
// other type takes.
type general[T any] struct{ Type[T] }

type decoded struct {
	Value   any
	ErrType reflect.Type
	Err     string
}

func answerOf[T any](v T, err error) decoded {
	if err != nil {
		return decoded{nil, reflect.TypeOf(err), err.Error()}
	}
	return decoded{v, nil, ""}
}

func sameBits(a, b decoded) bool {
	switch x := a.Value.(type) {
	case float64:
		y, ok := b.Value.(float64)
		return ok && math.Float64bits(x) == math.Float64bits(y) && a.Err == b.Err
	case float32:
		y, ok := b.Value.(float32)
		return ok && math.Float32bits(x) == math.Float32bits(y) && a.Err == b.Err
	}
	return reflect.DeepEqual(a, b)
}

// checkOutputs decodes every output as a value, an IO result and an EIO result, by d's own
// reading and by the general one: both must give the same value, or errors of the same type
// and text.
func checkOutputs[T any](t *testing.T, name string, d Type[T], outputs [][]byte) {
	t.Helper()
	if _, ok := d.(fixedOutput); !ok {
		t.Fatalf("%s reads outputs by the general path only", name)
	}
	slow := general[T]{d}
	for _, status := range []int32{statusOK, 1} {
		for _, out := range outputs {
			ways := []struct {
				how        string
				fast, slow decoded
			}{
				{"value", answerOf(DecodeValue(nil, status, out, d)),
					answerOf(DecodeValue(nil, status, out, slow))},
				{"IO", answerOf(DecodeIO(nil, status, append([]byte{1}, out...), d)),
					answerOf(DecodeIO(nil, status, append([]byte{1}, out...), slow))},
				{"EIO", answerOf(DecodeEIO(nil, status, append([]byte{1}, out...), StringType, d)),
					answerOf(DecodeEIO(nil, status, append([]byte{1}, out...), StringType, slow))},
				{"EIO error", answerOf(DecodeEIO(nil, status, append([]byte{0}, out...), d, d)),
					answerOf(DecodeEIO(nil, status, append([]byte{0}, out...), slow, slow))},
			}
			for _, w := range ways {
				if !sameBits(w.fast, w.slow) {
					t.Errorf("%s %s, status %d, output %x: %+v, not %+v as the general path",
						name, w.how, status, out, w.fast, w.slow)
				}
			}
		}
	}
}

// widths are outputs of every length around a fixed width n, from patterns whose bytes make
// the extremes of each type.
func widths(n int) [][]byte {
	var outputs [][]byte
	for _, fill := range []byte{0x00, 0x01, 0x7f, 0x80, 0xff} {
		for length := 0; length <= n+2; length++ {
			out := make([]byte, length)
			for i := range out {
				out[i] = fill
			}
			outputs = append(outputs, out)
		}
	}
	return append(outputs, nil)
}

func TestFixedWidthOutputsAnswerAsTheGeneralPath(t *testing.T) {
	checkOutputs(t, "UInt8", UInt8Type, widths(1))
	checkOutputs(t, "UInt16", UInt16Type, widths(2))
	checkOutputs(t, "UInt32", UInt32Type, widths(4))
	checkOutputs(t, "UInt64", UInt64Type, widths(8))
	checkOutputs(t, "USize", USizeType, widths(8))
	checkOutputs(t, "Int8", Int8Type, widths(1))
	checkOutputs(t, "Int16", Int16Type, widths(2))
	checkOutputs(t, "Int32", Int32Type, widths(4))
	checkOutputs(t, "Int64", Int64Type, widths(8))
	checkOutputs(t, "ISize", ISizeType, widths(8))
	checkOutputs(t, "Float", FloatType, append(widths(8),
		unhex("010000000000f87f"), unhex("0000000000000080"), unhex("000000000000f0ff")))
	checkOutputs(t, "Float32", Float32Type, append(widths(4),
		unhex("0100a07f"), unhex("00000080"), unhex("0000807f")))
	checkOutputs(t, "Bool", BoolType, widths(1))
	checkOutputs(t, "Char", CharType, append(widths(4),
		unhex("00d80000"), unhex("ffdf0000"), unhex("ffff1000"), unhex("00001100"), unhex("00f60100")))
	checkOutputs(t, "Unit", UnitType, widths(0))
}

// roundTrip writes v with d and expects want's bytes, then reads them back by both paths.
func roundTrip[T comparable](t *testing.T, d Type[T], v T, want []byte) {
	t.Helper()
	encoded, err := encode(d, v)
	if err != nil || string(encoded) != string(want) {
		t.Errorf("%v: %x, %v; want %x", v, encoded, err, want)
	}
	fast, err := DecodeValue(nil, statusOK, want, d)
	if err != nil || fast != v {
		t.Errorf("%x read back as %v, %v; want %v", want, fast, err, v)
	}
	slow, err := DecodeValue(nil, statusOK, want, Type[T](general[T]{d}))
	if err != nil || slow != v {
		t.Errorf("%x read back by the general path as %v, %v; want %v", want, slow, err, v)
	}
}

// The integers at their limits, where a signed value must travel as its two's complement bits;
// the expected bytes come from encoding/binary.
func TestFixedWidthLimits(t *testing.T) {
	le := binary.LittleEndian
	for _, v := range []uint64{0, 1, math.MaxUint8, math.MaxUint16, math.MaxUint32, math.MaxUint64} {
		roundTrip(t, UInt8Type, uint8(v), []byte{uint8(v)})
		roundTrip(t, UInt16Type, uint16(v), le.AppendUint16(nil, uint16(v)))
		roundTrip(t, UInt32Type, uint32(v), le.AppendUint32(nil, uint32(v)))
		roundTrip(t, UInt64Type, v, le.AppendUint64(nil, v))
		roundTrip(t, USizeType, v, le.AppendUint64(nil, v))
	}
	for _, v := range []int64{0, -1, math.MinInt8, math.MaxInt8, math.MinInt16, math.MaxInt16,
		math.MinInt32, math.MaxInt32, math.MinInt64, math.MaxInt64} {
		roundTrip(t, Int8Type, int8(v), []byte{uint8(v)})
		roundTrip(t, Int16Type, int16(v), le.AppendUint16(nil, uint16(v)))
		roundTrip(t, Int32Type, int32(v), le.AppendUint32(nil, uint32(v)))
		roundTrip(t, Int64Type, v, le.AppendUint64(nil, uint64(v)))
		roundTrip(t, ISizeType, v, le.AppendUint64(nil, uint64(v)))
	}
	roundTrip(t, FloatType, math.Inf(-1), le.AppendUint64(nil, math.Float64bits(math.Inf(-1))))
	roundTrip(t, Float32Type, float32(math.SmallestNonzeroFloat32),
		le.AppendUint32(nil, math.Float32bits(math.SmallestNonzeroFloat32)))
	roundTrip(t, BoolType, false, []byte{0})
	roundTrip(t, CharType, 0x10ffff, le.AppendUint32(nil, 0x10ffff))
	roundTrip(t, UnitType, Unit{}, nil)
}

// A NaN keeps its payload both ways.
func TestNaNPayloads(t *testing.T) {
	for _, bits := range []uint64{0x7ff8000000000001, 0xfff0000000000001} {
		encoded, err := encode(FloatType, math.Float64frombits(bits))
		if err != nil || binary.LittleEndian.Uint64(encoded) != bits {
			t.Errorf("NaN %#x written as %x, %v", bits, encoded, err)
		}
		back, _ := DecodeValue(nil, statusOK, encoded, FloatType)
		if math.Float64bits(back) != bits {
			t.Errorf("NaN %#x read back as %#x", bits, math.Float64bits(back))
		}
	}
	for _, bits := range []uint32{0x7fc00001, 0xff800001} {
		encoded, err := encode(Float32Type, math.Float32frombits(bits))
		if err != nil || binary.LittleEndian.Uint32(encoded) != bits {
			t.Errorf("NaN %#x written as %x, %v", bits, encoded, err)
		}
		back, _ := DecodeValue(nil, statusOK, encoded, Float32Type)
		if math.Float32bits(back) != bits {
			t.Errorf("NaN %#x read back as %#x", bits, math.Float32bits(back))
		}
	}
}
