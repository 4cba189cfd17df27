package host

import (
	"encoding/hex"
	"encoding/json"
	"fmt"
	"math/big"
	"strconv"

	"vorpa"
)

// shape turns a table value into a Go value of one type (`in`, for arguments) and a Go value
// back into a table value (`out`, for outcomes).
type shape[T any] struct {
	in  func(v value, s *session) (T, error)
	out func(x T) value
}

// content is a table value's content when it is of kind `kind`; a value bound by an earlier
// row stands for itself.
func content(v value, kind string) (any, error) {
	k, c, err := kindOf(v)
	if err != nil {
		return nil, err
	}
	if k != kind {
		return nil, fmt.Errorf("a %s value where a %s is expected", k, kind)
	}
	return c, nil
}

func text(v value, kind string) (string, error) {
	c, err := content(v, kind)
	if err != nil {
		return "", err
	}
	s, ok := c.(string)
	if !ok {
		return "", fmt.Errorf("%s %v is not a text", kind, c)
	}
	return s, nil
}

func bigShape(kind string) shape[*big.Int] {
	return shape[*big.Int]{
		in: func(v value, _ *session) (*big.Int, error) {
			s, err := text(v, kind)
			if err != nil {
				return nil, err
			}
			x, ok := new(big.Int).SetString(s, 10)
			if !ok {
				return nil, fmt.Errorf("%s %q is not a number", kind, s)
			}
			return x, nil
		},
		out: func(x *big.Int) value { return of(kind, x.String()) },
	}
}

var (
	natShape = bigShape("nat")
	intShape = bigShape("int")
)

func unsignedShape[T ~uint8 | ~uint16 | ~uint32 | ~uint64](kind string, size int) shape[T] {
	return shape[T]{
		in: func(v value, _ *session) (T, error) {
			s, err := text(v, kind)
			if err != nil {
				return 0, err
			}
			x, err := strconv.ParseUint(s, 10, size)
			return T(x), err
		},
		out: func(x T) value { return of(kind, strconv.FormatUint(uint64(x), 10)) },
	}
}

func signedShape[T ~int8 | ~int16 | ~int32 | ~int64](kind string, size int) shape[T] {
	return shape[T]{
		in: func(v value, _ *session) (T, error) {
			s, err := text(v, kind)
			if err != nil {
				return 0, err
			}
			x, err := strconv.ParseInt(s, 10, size)
			return T(x), err
		},
		out: func(x T) value { return of(kind, strconv.FormatInt(int64(x), 10)) },
	}
}

var (
	u8Shape    = unsignedShape[uint8]("uint8", 8)
	u16Shape   = unsignedShape[uint16]("uint16", 16)
	u32Shape   = unsignedShape[uint32]("uint32", 32)
	u64Shape   = unsignedShape[uint64]("uint64", 64)
	usizeShape = unsignedShape[uint64]("usize", 64)
	i8Shape    = signedShape[int8]("int8", 8)
	i16Shape   = signedShape[int16]("int16", 16)
	i32Shape   = signedShape[int32]("int32", 32)
	i64Shape   = signedShape[int64]("int64", 64)
	isizeShape = signedShape[int64]("isize", 64)
)

func floatShape[T float32 | float64](kind string) shape[T] {
	return shape[T]{
		in: func(v value, s *session) (T, error) {
			// A bound float is passed back as the host holds it, bit for bit.
			if x, ok, err := bound[T](v, s); ok {
				return x, err
			}
			t, err := text(v, kind)
			if err != nil {
				return 0, err
			}
			return parseFloat[T](t)
		},
		out: func(x T) value { return of(kind, floatText(x)) },
	}
}

var (
	floatShape64 = floatShape[float64]("float")
	floatShape32 = floatShape[float32]("float32")
)

var boolShape = shape[bool]{
	in: func(v value, _ *session) (bool, error) {
		c, err := content(v, "bool")
		b, ok := c.(bool)
		if err == nil && !ok {
			err = fmt.Errorf("bool %v is not true or false", c)
		}
		return b, err
	},
	out: func(x bool) value { return of("bool", x) },
}

var charShape = shape[rune]{
	in: func(v value, _ *session) (rune, error) {
		c, err := content(v, "char")
		if err != nil {
			return 0, err
		}
		n, err := strconv.ParseInt(fmt.Sprint(c), 10, 32)
		return rune(n), err
	},
	out: func(x rune) value { return of("char", json.Number(strconv.Itoa(int(x)))) },
}

var unitShape = shape[vorpa.Unit]{
	in: func(v value, _ *session) (vorpa.Unit, error) {
		_, err := content(v, "unit")
		return vorpa.Unit{}, err
	},
	out: func(vorpa.Unit) value { return of("unit", nil) },
}

var stringShape = shape[string]{
	in:  func(v value, _ *session) (string, error) { return text(v, "string") },
	out: func(x string) value { return of("string", x) },
}

var bytesShape = shape[[]byte]{
	in: func(v value, _ *session) ([]byte, error) {
		s, err := text(v, "byte_array")
		if err != nil {
			return nil, err
		}
		return hex.DecodeString(s)
	},
	out: func(x []byte) value { return of("byte_array", hex.EncodeToString(x)) },
}

var floatsShape = shape[[]float64]{
	in: func(v value, s *session) ([]float64, error) {
		c, err := content(v, "float_array")
		if err != nil {
			return nil, err
		}
		items, _ := c.([]value)
		out := make([]float64, len(items))
		for i, item := range items {
			if out[i], err = parseFloat[float64](fmt.Sprint(item)); err != nil {
				return nil, err
			}
		}
		return out, nil
	},
	out: func(x []float64) value {
		items := make([]value, len(x))
		for i, f := range x {
			items[i] = floatText(f)
		}
		return of("float_array", items)
	},
}

func optionShape[T any](e shape[T]) shape[vorpa.Option[T]] {
	return shape[vorpa.Option[T]]{
		in: func(v value, s *session) (vorpa.Option[T], error) {
			c, err := content(v, "option")
			if err != nil || c == nil {
				return vorpa.None[T](), err
			}
			x, err := e.in(c, s)
			return vorpa.Some(x), err
		},
		out: func(x vorpa.Option[T]) value {
			if !x.Valid {
				return of("option", nil)
			}
			return of("option", e.out(x.Value))
		},
	}
}

func sequenceShape[T any](kind string, e shape[T]) shape[[]T] {
	return shape[[]T]{
		in: func(v value, s *session) ([]T, error) {
			c, err := content(v, kind)
			if err != nil {
				return nil, err
			}
			items, _ := c.([]value)
			out := make([]T, len(items))
			for i, item := range items {
				if out[i], err = e.in(item, s); err != nil {
					return nil, err
				}
			}
			return out, nil
		},
		out: func(x []T) value {
			items := make([]value, len(x))
			for i, item := range x {
				items[i] = e.out(item)
			}
			return of(kind, items)
		},
	}
}

func pairShape[A, B any](a shape[A], b shape[B]) shape[vorpa.Pair[A, B]] {
	return shape[vorpa.Pair[A, B]]{
		in: func(v value, s *session) (vorpa.Pair[A, B], error) {
			var p vorpa.Pair[A, B]
			c, err := content(v, "pair")
			if err != nil {
				return p, err
			}
			items, _ := c.([]value)
			if len(items) != 2 {
				return p, fmt.Errorf("a pair of %d items", len(items))
			}
			if p.First, err = a.in(items[0], s); err != nil {
				return p, err
			}
			p.Second, err = b.in(items[1], s)
			return p, err
		},
		out: func(x vorpa.Pair[A, B]) value {
			return of("pair", []value{a.out(x.First), b.out(x.Second)})
		},
	}
}

func exceptShape[E, V any](e shape[E], v shape[V]) shape[vorpa.Except[E, V]] {
	return shape[vorpa.Except[E, V]]{
		out: func(x vorpa.Except[E, V]) value {
			if x.Ok {
				return of("ok", v.out(x.Value))
			}
			return of("err", e.out(x.Error))
		},
	}
}

// fields reads a constructor value's name and fields.
func fields(v value) (string, []value, error) {
	c, err := content(v, "ctor")
	if err != nil {
		return "", nil, err
	}
	object := c.(map[string]any)
	items, _ := object["fields"].([]value)
	return fmt.Sprint(object["ctor"]), items, nil
}

// bound is a Go value that an earlier row bound, as the type T.
func bound[T any](v value, s *session) (T, bool, error) {
	var zero T
	k, c, err := kindOf(v)
	if err != nil || k != "ref" {
		return zero, false, err
	}
	x, ok := s.bindings[fmt.Sprint(c)].(T)
	if !ok {
		return zero, true, fmt.Errorf("no %T bound as %v", zero, c)
	}
	return x, true, nil
}
