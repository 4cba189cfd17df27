package vorpa

import "unsafe"

// The descriptors of the types whose values take a fixed number of bytes. Each is a type of
// its own rather than a table of functions, so that writing or reading a value costs one call,
// and each reads a call's whole output without a pooled Reader (fixedOutput).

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

type integer interface {
	~int8 | ~int16 | ~int32 | ~int64 | ~uint8 | ~uint16 | ~uint32 | ~uint64
}

// fixedInt describes an integer type that travels as its bits: a signed value is written as
// the unsigned integer of its width and read back through the same conversion.
type fixedInt[T integer] struct{ expr []byte }

func (t *fixedInt[T]) Expr() []byte { return t.expr }

func (*fixedInt[T]) Encode(w *Writer, v T) error {
	switch unsafe.Sizeof(v) {
	case 1:
		w.U8(uint8(v))
	case 2:
		w.U16(uint16(v))
	case 4:
		w.U32(uint32(v))
	default:
		w.U64(uint64(v))
	}
	return nil
}

func (*fixedInt[T]) Decode(r *Reader) (T, error) {
	var v T
	switch unsafe.Sizeof(v) {
	case 1:
		b, err := r.U8()
		return T(b), err
	case 2:
		b, err := r.U16()
		return T(b), err
	case 4:
		b, err := r.U32()
		return T(b), err
	}
	b, err := r.U64()
	return T(b), err
}

func (t *fixedInt[T]) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	v, err := t.Decode(&r)
	return bitsOf(v), r.finish(err)
}

// fixedFloat describes Float and Float32, which travel as their bits.
type fixedFloat[T float32 | float64] struct{ expr []byte }

func (t *fixedFloat[T]) Expr() []byte { return t.expr }

func (*fixedFloat[T]) Encode(w *Writer, v T) error {
	if unsafe.Sizeof(v) == 4 {
		w.F32(float32(v))
	} else {
		w.F64(float64(v))
	}
	return nil
}

func (*fixedFloat[T]) Decode(r *Reader) (T, error) {
	var v T
	if unsafe.Sizeof(v) == 4 {
		f, err := r.F32()
		return T(f), err
	}
	f, err := r.F64()
	return T(f), err
}

func (t *fixedFloat[T]) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	v, err := t.Decode(&r)
	return bitsOf(v), r.finish(err)
}

// The descriptors of Lean's fixed-width types. USize and ISize take 64 bits on every target.
var (
	UInt8Type  Type[uint8]  = &fixedInt[uint8]{[]byte{tagUInt8}}
	UInt16Type Type[uint16] = &fixedInt[uint16]{[]byte{tagUInt16}}
	UInt32Type Type[uint32] = &fixedInt[uint32]{[]byte{tagUInt32}}
	UInt64Type Type[uint64] = &fixedInt[uint64]{[]byte{tagUInt64}}
	USizeType  Type[uint64] = &fixedInt[uint64]{[]byte{tagUSize}}
	Int8Type   Type[int8]   = &fixedInt[int8]{[]byte{tagInt8}}
	Int16Type  Type[int16]  = &fixedInt[int16]{[]byte{tagInt16}}
	Int32Type  Type[int32]  = &fixedInt[int32]{[]byte{tagInt32}}
	Int64Type  Type[int64]  = &fixedInt[int64]{[]byte{tagInt64}}
	ISizeType  Type[int64]  = &fixedInt[int64]{[]byte{tagISize}}

	FloatType   Type[float64] = &fixedFloat[float64]{[]byte{tagFloat}}
	Float32Type Type[float32] = &fixedFloat[float32]{[]byte{tagFloat32}}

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
func (unitType) Encode(*Writer, Unit) error   { return nil }
func (unitType) Decode(*Reader) (Unit, error) { return Unit{}, nil }

func (unitType) decodeOutput(out []byte, pos int) (uint64, error) {
	r := Reader{data: out, pos: pos}
	return 0, r.Finish()
}
