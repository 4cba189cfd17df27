package vorpa

import (
	"bytes"
	"encoding/hex"
	"math"
	"math/big"
	"math/rand"
	"reflect"
	"strings"
	"testing"
)

func encode[T any](t Type[T], v T) ([]byte, error) {
	w := newWriter(nil, false)
	defer w.Release()
	err := t.Encode(w, v)
	return append([]byte(nil), w.Bytes()...), err
}

func decode[T any](t Type[T], data []byte) (T, error) {
	return whole(newReader(nil, data), t)
}

func unhex(s string) []byte {
	b, err := hex.DecodeString(strings.ReplaceAll(s, " ", ""))
	if err != nil {
		panic(err)
	}
	return b
}

func bigInt(s string) *big.Int {
	v, ok := new(big.Int).SetString(s, 10)
	if !ok {
		panic(s)
	}
	return v
}

// vectorOf encodes the value and reads the bytes back.
func vectorOf[T any](t Type[T], v T) func() ([]byte, any, error) {
	return func() ([]byte, any, error) {
		encoded, err := encode(t, v)
		if err != nil {
			return nil, nil, err
		}
		back, err := decode(t, encoded)
		return encoded, back, err
	}
}

func TestWireForms(t *testing.T) {
	vectors := []struct {
		name  string
		bytes string
		value any
		run   func() ([]byte, any, error)
	}{
		{"Nat 0", "00000000", big.NewInt(0), vectorOf(NatType, big.NewInt(0))},
		{"Nat 256", "02000000 0001", big.NewInt(256), vectorOf(NatType, big.NewInt(256))},
		{"Nat 2^64", "09000000 000000000000000001", bigInt("18446744073709551616"),
			vectorOf(NatType, bigInt("18446744073709551616"))},
		{"Int -1", "01 01000000 01", big.NewInt(-1), vectorOf(IntType, big.NewInt(-1))},
		{"Int 0", "00 00000000", big.NewInt(0), vectorOf(IntType, big.NewInt(0))},
		{"Bool", "01", true, vectorOf(BoolType, true)},
		{"UInt16", "3412", uint16(0x1234), vectorOf(UInt16Type, 0x1234)},
		{"UInt32", "78563412", uint32(0x12345678), vectorOf(UInt32Type, 0x12345678)},
		{"USize", "0100000000000080", uint64(1<<63 + 1), vectorOf(USizeType, 1<<63+1)},
		{"Int8", "80", int8(-128), vectorOf(Int8Type, -128)},
		{"Int32", "ffffffff", int32(-1), vectorOf(Int32Type, -1)},
		{"ISize", "feffffffffffffff", int64(-2), vectorOf(ISizeType, -2)},
		{"Float", "000000000000f83f", 1.5, vectorOf(FloatType, 1.5)},
		{"Float32", "0000c03f", float32(1.5), vectorOf(Float32Type, 1.5)},
		{"Char", "00f60100", rune(0x1f600), vectorOf(CharType, 0x1f600)},
		{"String", "03000000 68c3a9", "hé", vectorOf(StringType, "hé")},
		{"Unit", "", Unit{}, vectorOf(UnitType, Unit{})},
		{"ByteArray", "02000000 00ff", []byte{0, 0xff}, vectorOf(ByteArrayType, []byte{0, 0xff})},
		{"FloatArray", "01000000 0000000000000080", []float64{math.Copysign(0, -1)},
			vectorOf(FloatArrayType, []float64{math.Copysign(0, -1)})},
		{"Option none", "00", None[string](), vectorOf(OptionType(StringType), None[string]())},
		{"Option some", "01 01000000 7a", Some("z"), vectorOf(OptionType(StringType), Some("z"))},
		{"List", "02000000 01 00", []bool{true, false}, vectorOf(ListType(BoolType), []bool{true, false})},
		{"Array", "01000000 01000000 61", []string{"a"}, vectorOf(ArrayType(StringType), []string{"a"})},
		{"Prod", "07 01000000 61", Pair[uint8, string]{7, "a"},
			vectorOf(PairType(UInt8Type, StringType), Pair[uint8, string]{7, "a"})},
		{"Except ok", "01 05", Ok[string](uint8(5)), vectorOf(ExceptType(StringType, UInt8Type), Ok[string](uint8(5)))},
		{"Except error", "00 01000000 65", Err[uint8]("e"),
			vectorOf(ExceptType(StringType, UInt8Type), Err[uint8]("e"))},
		// Elements of no bytes: the count alone says how many there are.
		{"List Unit", "03000000", []Unit{{}, {}, {}}, vectorOf(ListType(UnitType), []Unit{{}, {}, {}})},
		{"Array Unit", "70110100", make([]Unit, 70000), vectorOf(ArrayType(UnitType), make([]Unit, 70000))},
		{"List (Unit x Unit)", "02000000", []Pair[Unit, Unit]{{}, {}},
			vectorOf(ListType(PairType(UnitType, UnitType)), []Pair[Unit, Unit]{{}, {}})},
		{"List (List Unit)", "02000000 01000000 00000000", [][]Unit{{{}}, {}},
			vectorOf(ListType(ListType(UnitType)), [][]Unit{{{}}, {}})},
		{"Option Unit", "01", Some(Unit{}), vectorOf(OptionType(UnitType), Some(Unit{}))},
		{"String with U+FEFF", "07000000 efbbbf61efbbbf", "\ufeffa\ufeff", vectorOf(StringType, "\ufeffa\ufeff")},
	}
	for _, v := range vectors {
		encoded, back, err := v.run()
		if err != nil {
			t.Errorf("%s: %v", v.name, err)
			continue
		}
		if !bytes.Equal(encoded, unhex(v.bytes)) {
			t.Errorf("%s: %x, not %s", v.name, encoded, v.bytes)
		}
		if !reflect.DeepEqual(back, v.value) {
			t.Errorf("%s: read back as %#v, not %#v", v.name, back, v.value)
		}
	}
}

func TestRefusedBytes(t *testing.T) {
	cases := []struct {
		name string
		err  func() error
		want string
	}{
		{"nothing for a UInt32", func() error { _, err := decode(UInt32Type, nil); return err },
			"wire data ends after 0 bytes; 4 more expected"},
		{"a leading zero", func() error { _, err := decode(NatType, unhex("02000000 0100")); return err },
			"a number's magnitude has a leading zero byte"},
		{"an Int sign", func() error { _, err := decode(IntType, unhex("02 01000000 01")); return err },
			"invalid Int sign 2"},
		{"the magnitude before the sign", func() error { _, err := decode(IntType, unhex("02 01000000 00")); return err },
			"a number's magnitude has a leading zero byte"},
		{"negative zero", func() error { _, err := decode(IntType, unhex("01 00000000")); return err },
			"negative zero is not a canonical Int"},
		{"a Bool", func() error { _, err := decode(BoolType, unhex("02")); return err }, "invalid Bool 2"},
		{"a surrogate", func() error { _, err := decode(CharType, unhex("00d80000")); return err },
			"0xd800 is not a Unicode scalar value"},
		{"beyond Unicode", func() error { _, err := decode(CharType, unhex("00001100")); return err },
			"0x110000 is not a Unicode scalar value"},
		{"not UTF-8", func() error { _, err := decode(StringType, unhex("01000000 ff")); return err },
			"a string is not valid UTF-8"},
		{"a length beyond the data", func() error { _, err := decode(StringType, unhex("05000000 61")); return err },
			"a length of 5 exceeds the remaining wire data"},
		{"floats beyond the data", func() error { _, err := decode(FloatArrayType, unhex("02000000 0000000000000000")); return err },
			"a length of 2 exceeds the remaining wire data"},
		{"Bools beyond the data", func() error { _, err := decode(ListType(BoolType), unhex("05000000 0000")); return err },
			"a length of 5 exceeds the remaining wire data"},
		{"optional Units beyond the data", func() error {
			_, err := decode(ListType(OptionType(UnitType)), unhex("03000000 0101"))
			return err
		}, "a length of 3 exceeds the remaining wire data"},
		{"an Option tag", func() error { _, err := decode(OptionType(UnitType), unhex("02")); return err },
			"invalid Option tag 2"},
		{"an Except tag", func() error { _, err := decode(ExceptType(UnitType, UnitType), unhex("03")); return err },
			"invalid Except tag 3"},
		{"a function kind", func() error { _, err := decode(Func1Type(NatType, NatType), unhex("02")); return err },
			"invalid function kind 2"},
		{"handle 0", func() error { _, err := decode(OpaqueType, unhex("0000000000000000")); return err },
			"0 is never a handle"},
		{"bytes left over", func() error { _, err := decode(UInt8Type, unhex("010203")); return err },
			"2 unexpected bytes after the wire data"},
	}
	for _, c := range cases {
		err := c.err()
		if err == nil || err.Error() != c.want {
			t.Errorf("%s: %v, not %q", c.name, err, c.want)
		}
	}
}

func TestRefusedValues(t *testing.T) {
	cases := []struct {
		name string
		err  func() error
		want string
	}{
		{"a nil Nat", func() error { _, err := encode(NatType, nil); return err }, "a nil *big.Int is not a Nat"},
		{"a negative Nat", func() error { _, err := encode(NatType, big.NewInt(-3)); return err },
			"-3 is not a Nat: it is negative"},
		{"a nil Int", func() error { _, err := encode(IntType, nil); return err }, "a nil *big.Int is not an Int"},
		{"a String that is not UTF-8", func() error { _, err := encode(StringType, "a\xffb"); return err },
			`"a\xffb" is not a String: it is not valid UTF-8`},
		{"a surrogate", func() error { _, err := encode(CharType, 0xdfff); return err },
			"0xdfff is not a Unicode scalar value"},
		{"a negative rune", func() error { _, err := encode(CharType, -1); return err },
			"-0x1 is not a Unicode scalar value"},
		{"a zero Opaque", func() error { _, err := encode(OpaqueType, Opaque{}); return err },
			"a zero vorpa.Opaque holds no Lean value"},
		{"an IO Nat action in a list of IO String ones", func() error {
			_, err := encode(ListType(HeldOpaqueType("IO String")), []Opaque{{h: &handle{}, leanType: "IO Nat"}})
			return err
		}, "a handle of type IO Nat is not a value of type IO String"},
		{"a handle of a type that cannot be told where an IO Nat action is expected", func() error {
			_, err := encode(HeldOpaqueType("IO Nat"), Opaque{h: &handle{}})
			return err
		}, "a handle of a Lean type that is not known is not a value of type IO Nat"},
		{"a handle where the Lean type cannot be told", func() error {
			_, err := encode(OpaqueType, Opaque{h: &handle{}, leanType: "IO Nat"})
			return err
		}, "a handle cannot be passed where the Lean type is not known"},
		{"a nil function", func() error { _, err := encode(Func1Type(NatType, NatType), nil); return err },
			"a nil func(*big.Int) (*big.Int, error) is not a function"},
		{"an element", func() error { _, err := encode(ListType(NatType), []*big.Int{big.NewInt(1), nil}); return err },
			"a nil *big.Int is not a Nat"},
	}
	for _, c := range cases {
		err := c.err()
		if err == nil || err.Error() != c.want {
			t.Errorf("%s: %v, not %q", c.name, err, c.want)
		}
	}
}

// Magnitudes against math/big's own bytes, at every size up to a few words.
func TestMagnitudes(t *testing.T) {
	random := rand.New(rand.NewSource(1))
	for n := 0; n < 40; n++ {
		for range 20 {
			be := make([]byte, n)
			random.Read(be)
			v := new(big.Int).SetBytes(be)
			want := v.Bytes()
			for i, j := 0, len(want)-1; i < j; i, j = i+1, j-1 {
				want[i], want[j] = want[j], want[i]
			}
			encoded, err := encode(NatType, v)
			if err != nil || !bytes.Equal(encoded[4:], want) || int(encoded[0]) != len(want) {
				t.Fatalf("%v: %x, %v", v, encoded, err)
			}
			negative := new(big.Int).Neg(v)
			back, err := decode(IntType, append([]byte{1}, encoded...))
			if v.Sign() != 0 && (err != nil || back.Cmp(negative) != 0) {
				t.Fatalf("-%v read back as %v, %v", v, back, err)
			}
		}
	}
}

func TestTypeExpressions(t *testing.T) {
	cases := []struct {
		name string
		expr []byte
		want string
	}{
		{"Option Nat", OptionType(NatType).Expr(), "1400"},
		{"List String", ListType(StringType).Expr(), "1510"},
		{"Array Unit", ArrayType(UnitType).Expr(), "1611"},
		{"Nat × Int", PairType(NatType, IntType).Expr(), "170001"},
		{"Except String Bool", ExceptType(StringType, BoolType).Expr(), "181002"},
		{"Nat → String → Bool", Func2Type(NatType, StringType, BoolType).Expr(), "19 02000000 00 10 02"},
		{"an inductive", InductiveExpr(3, NatType.Expr()), "1b 03000000 01000000 00"},
		{"an opaque value", OpaqueType.Expr(), "1c"},
		{"ISize", ISizeType.Expr(), "0c"},
	}
	for _, c := range cases {
		if !bytes.Equal(c.expr, unhex(c.want)) {
			t.Errorf("%s: %x, not %s", c.name, c.expr, c.want)
		}
	}
}

func TestAssuranceDocuments(t *testing.T) {
	a, err := ParseAssurance([]byte(`{"program": "demo", "exports": []}`))
	if err != nil || a.Document["program"] != "demo" {
		t.Errorf("a document: %v, %v", a, err)
	}
	for _, text := range []string{"null", "[1]", "{"} {
		if _, err := ParseAssurance([]byte(text)); err == nil {
			t.Errorf("%s read as an assurance document", text)
		}
	}
}
