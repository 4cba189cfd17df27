//go:build cgo

package vorpa

import (
	"encoding/binary"
	"unsafe"
)

// The descriptors of the types whose values take a fixed number of bytes. They are types with
// methods rather than tables of functions, so that writing or reading a value costs one call,
// and they read a call's whole output without a pooled Reader (fixedOutput).

// fixedOutput is a descriptor of values of at most 8 bytes without pointers: it reads an
// output holding one value at pos, with the answers and errors of the Reader it stands in for,
// and hands the value over as the bits of its memory (bitsOf, fromBits). The interface is not
// generic, so that a caller holding a Type[T] asks for it at the cost of a cached assertion;
// the value's type is the T of that Type[T], the only one the descriptor describes.
type fixedOutput interface {
	decodeOutput(out []byte, pos int) (uint64, error)
}

// bitsOf and fromBits move a value through a uint64 in loads and stores of its own width: a
// narrower store read back wider would stall the processor's store forwarding.
func bitsOf[T any](v T) uint64 {
	p := unsafe.Pointer(&v)
	switch unsafe.Sizeof(v) {
	case 1:
		return uint64(*(*uint8)(p))
	case 2:
		return uint64(*(*uint16)(p))
	case 4:
		return uint64(*(*uint32)(p))
	case 8:
		return *(*uint64)(p)
	}
	return 0
}

func fromBits[T any](bits uint64) (v T) {
	p := unsafe.Pointer(&v)
	switch unsafe.Sizeof(v) {
	case 1:
		*(*uint8)(p) = uint8(bits)
	case 2:
		*(*uint16)(p) = uint16(bits)
	case 4:
		*(*uint32)(p) = uint32(bits)
	case 8:
		*(*uint64)(p) = bits
	}
	return v
}

// fixedNumber describes a Lean number of fixed width, whose Go type T is one of Go's integer or
// float types: it travels as the bits of its memory, little-endian (a signed integer as its
// two's complement, a float as its IEEE 754 bits). T is not constrained to those types, so
// that a decoder generic in any T can ask whether its descriptor is a *fixedNumber[T]; only
// the descriptors below exist.
type fixedNumber[T any] struct{ expr []byte }

func (t *fixedNumber[T]) Expr() []byte { return t.expr }

func (*fixedNumber[T]) Encode(w *Writer, v T) error {
	w.fixed(bitsOf(v), widthOf[T]())
	return nil
}

func (*fixedNumber[T]) Decode(r *Reader) (T, error) {
	b, err := r.take(widthOf[T]())
	return fromBits[T](littleEndian(b)), err
}

func widthOf[T any]() int {
	var v T
	return int(unsafe.Sizeof(v))
}

// decodeOutput reads an output of exactly the value's width itself, and leaves the Reader
// to refuse any other.
func (t *fixedNumber[T]) decodeOutput(out []byte, pos int) (uint64, error) {
	if rest := out[pos:]; len(rest) == widthOf[T]() {
		return littleEndian(rest), nil
	}
	r := Reader{data: out, pos: pos}
	v, err := t.Decode(&r)
	return bitsOf(v), r.finish(err)
}

// littleEndian is the value of 1, 2, 4 or 8 little-endian bytes, and 0 of any other count.
func littleEndian(b []byte) uint64 {
	switch len(b) {
	case 1:
		return uint64(b[0])
	case 2:
		return uint64(binary.LittleEndian.Uint16(b))
	case 4:
		return uint64(binary.LittleEndian.Uint32(b))
	case 8:
		return binary.LittleEndian.Uint64(b)
	}
	return 0
}

// The descriptors of Lean's fixed-width types. USize and ISize take 64 bits on every target.
var (
	UInt8Type  Type[uint8]  = &fixedNumber[uint8]{[]byte{tagUInt8}}
	UInt16Type Type[uint16] = &fixedNumber[uint16]{[]byte{tagUInt16}}
	UInt32Type Type[uint32] = &fixedNumber[uint32]{[]byte{tagUInt32}}
	UInt64Type Type[uint64] = &fixedNumber[uint64]{[]byte{tagUInt64}}
	USizeType  Type[uint64] = &fixedNumber[uint64]{[]byte{tagUSize}}
	Int8Type   Type[int8]   = &fixedNumber[int8]{[]byte{tagInt8}}
	Int16Type  Type[int16]  = &fixedNumber[int16]{[]byte{tagInt16}}
	Int32Type  Type[int32]  = &fixedNumber[int32]{[]byte{tagInt32}}
	Int64Type  Type[int64]  = &fixedNumber[int64]{[]byte{tagInt64}}
	ISizeType  Type[int64]  = &fixedNumber[int64]{[]byte{tagISize}}

	FloatType   Type[float64] = &fixedNumber[float64]{[]byte{tagFloat}}
	Float32Type Type[float32] = &fixedNumber[float32]{[]byte{tagFloat32}}

	BoolType Type[bool] = boolType{}
	CharType Type[rune] = charType{}
	// UnitType describes Unit, which takes no bytes.
	UnitType Type[Unit] = unitType{}

	exprBool, exprChar, exprUnit = []byte{tagBool}, []byte{tagChar}, []byte{tagUnit}
)

type boolType struct{}

func (boolType) Expr() []byte { return exprBool }

func (boolType) Encode(w *Writer, v bool) error {
	if v {
		w.U8(1)
	} else {
		w.U8(0)
	}
	return nil
}

func (boolType) Decode(r *Reader) (bool, error) {
	b, err := r.U8()
	if err == nil && b > 1 {
		err = Malformed("invalid Bool %d", b)
	}
	return b == 1, err
}

func (t boolType) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	v, err := t.Decode(&r)
	return bitsOf(v), r.finish(err)
}

type charType struct{}

func (charType) Expr() []byte { return exprChar }

func isScalarValue(c rune) bool {
	return c >= 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff)
}

func (charType) Encode(w *Writer, v rune) error {
	if !isScalarValue(v) {
		return Malformed("%#x is not a Unicode scalar value", v)
	}
	w.U32(uint32(v))
	return nil
}

func (charType) Decode(r *Reader) (rune, error) {
	c, err := r.U32()
	if err != nil {
		return 0, err
	}
	if c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) {
		return 0, Malformed("%#x is not a Unicode scalar value", c)
	}
	return rune(c), nil
}

func (t charType) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	v, err := t.Decode(&r)
	return bitsOf(v), r.finish(err)
}

type unitType struct{}

func (unitType) Expr() []byte                 { return []byte{tagUnit} }
func (unitType) emptyWireForm() bool          { return true }
func (unitType) Encode(*Writer, Unit) error   { return nil }
func (unitType) Decode(*Reader) (Unit, error) { return Unit{}, nil }

func (unitType) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	return 0, r.Finish()
}
