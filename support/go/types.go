//go:build cgo

package vorpa

import (
	"encoding/binary"
	"math/big"
	"math/bits"
	"unicode/utf8"
)

// Type describes one Lean type to the wire format: its type expression, and how a Go value of
// the type is written and read. The package's descriptors are values (NatType, StringType),
// functions of the descriptors of their parts (OptionType(NatType)), and the descriptor
// functions that a generated package writes for its own types.
type Type[T any] interface {
	// Expr is the type expression; the caller must not change the bytes.
	Expr() []byte
	Encode(w *Writer, v T) error
	Decode(r *Reader) (T, error)
}

// Expr is what a type argument of a generic export must give: its type expression.
type Expr interface {
	Expr() []byte
}

// The tags of type expressions.
const (
	tagNat byte = iota
	tagInt
	tagBool
	tagUInt8
	tagUInt16
	tagUInt32
	tagUInt64
	tagUSize
	tagInt8
	tagInt16
	tagInt32
	tagInt64
	tagISize
	tagFloat
	tagFloat32
	tagChar
	tagString
	tagUnit
	tagByteArray
	tagFloatArray
	tagOption
	tagList
	tagArray
	tagProd
	tagExcept
	tagFunction
	tagParam
	tagInductive
	tagOpaque
)

var exprOpaque = []byte{tagOpaque}

// InductiveExpr is the type expression of declaration `index` of a program's type table
// applied to the type arguments' expressions.
func InductiveExpr(index uint32, args ...[]byte) []byte {
	out := []byte{tagInductive}
	out = binary.LittleEndian.AppendUint32(out, index)
	out = binary.LittleEndian.AppendUint32(out, uint32(len(args)))
	for _, arg := range args {
		out = append(out, arg...)
	}
	return out
}

// Unit is Lean's Unit.
type Unit struct{}

type stringType struct{}

// StringType describes String: Go strings must be UTF-8 to be one.
var StringType Type[string] = stringType{}

func (stringType) Expr() []byte { return []byte{tagString} }

func (stringType) Encode(w *Writer, v string) error {
	if !utf8.ValidString(v) {
		return Malformed("%q is not a String: it is not valid UTF-8", v)
	}
	if err := w.Length(len(v)); err != nil {
		return err
	}
	w.buf = append(w.buf, v...)
	return nil
}

func (stringType) Decode(r *Reader) (string, error) { return r.String() }

type byteArrayType struct{}

// ByteArrayType describes ByteArray; a nil slice is the empty array.
var ByteArrayType Type[[]byte] = byteArrayType{}

func (byteArrayType) Expr() []byte { return []byte{tagByteArray} }

func (byteArrayType) Encode(w *Writer, v []byte) error {
	if err := w.Length(len(v)); err != nil {
		return err
	}
	w.buf = append(w.buf, v...)
	return nil
}

func (byteArrayType) Decode(r *Reader) ([]byte, error) {
	n, err := r.Length(1)
	if err != nil {
		return nil, err
	}
	b, _ := r.take(n)
	return append([]byte{}, b...), nil
}

type floatArrayType struct{}

// FloatArrayType describes FloatArray; a nil slice is the empty array.
var FloatArrayType Type[[]float64] = floatArrayType{}

func (floatArrayType) Expr() []byte { return []byte{tagFloatArray} }

func (floatArrayType) Encode(w *Writer, v []float64) error {
	if err := w.Length(len(v)); err != nil {
		return err
	}
	for _, x := range v {
		w.F64(x)
	}
	return nil
}

func (floatArrayType) Decode(r *Reader) ([]float64, error) {
	n, err := r.Length(8)
	if err != nil {
		return nil, err
	}
	out := make([]float64, n)
	for i := range out {
		out[i], _ = r.F64()
	}
	return out, nil
}

// Nat and Int: a magnitude is a byte count and the bytes, least significant first, without a
// final zero byte.

func putMagnitude(w *Writer, v *big.Int) error {
	n := (v.BitLen() + 7) / 8
	if err := w.Length(n); err != nil {
		return err
	}
	const wordBytes = bits.UintSize / 8
	words := v.Bits()
	for i := 0; i < n; i++ {
		w.buf = append(w.buf, byte(words[i/wordBytes]>>(8*(i%wordBytes))))
	}
	return nil
}

func getMagnitude(r *Reader) (*big.Int, error) {
	n, err := r.Length(1)
	if err != nil {
		return nil, err
	}
	b, _ := r.take(n)
	if n > 0 && b[n-1] == 0 {
		return nil, Malformed("a number's magnitude has a leading zero byte")
	}
	if n <= 8 {
		var v uint64
		for i := n - 1; i >= 0; i-- {
			v = v<<8 | uint64(b[i])
		}
		return new(big.Int).SetUint64(v), nil
	}
	be := make([]byte, n)
	for i, x := range b {
		be[n-1-i] = x
	}
	return new(big.Int).SetBytes(be), nil
}

type natType struct{}

// NatType describes Nat: a non-negative *big.Int.
var NatType Type[*big.Int] = natType{}

func (natType) Expr() []byte { return []byte{tagNat} }

func (natType) Encode(w *Writer, v *big.Int) error {
	if v == nil {
		return Malformed("a nil *big.Int is not a Nat")
	}
	if v.Sign() < 0 {
		return Malformed("%s is not a Nat: it is negative", v)
	}
	return putMagnitude(w, v)
}

func (natType) Decode(r *Reader) (*big.Int, error) { return getMagnitude(r) }

type intType struct{}

// IntType describes Int: any *big.Int.
var IntType Type[*big.Int] = intType{}

func (intType) Expr() []byte { return []byte{tagInt} }

func (intType) Encode(w *Writer, v *big.Int) error {
	if v == nil {
		return Malformed("a nil *big.Int is not an Int")
	}
	if v.Sign() < 0 {
		w.U8(1)
		return putMagnitude(w, new(big.Int).Neg(v))
	}
	w.U8(0)
	return putMagnitude(w, v)
}

func (intType) Decode(r *Reader) (*big.Int, error) {
	sign, err := r.U8()
	if err != nil {
		return nil, err
	}
	v, err := getMagnitude(r)
	switch {
	case err != nil:
		return nil, err
	case sign > 1:
		return nil, Malformed("invalid Int sign %d", sign)
	case sign == 1 && v.Sign() == 0:
		return nil, Malformed("negative zero is not a canonical Int")
	case sign == 1:
		v.Neg(v)
	}
	return v, nil
}
