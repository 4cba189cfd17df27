//go:build cgo

package vorpa

import "strconv"

// Lean's Option, Prod and Except as Go values, and the descriptors of those and of List and
// Array, built from the descriptors of their parts.

// Option is Lean's Option: Valid tells some (with Value) from none.
type Option[T any] struct {
	Value T
	Valid bool
}

// Some is Lean's `some v`.
func Some[T any](v T) Option[T] { return Option[T]{Value: v, Valid: true} }

// None is Lean's `none`.
func None[T any]() Option[T] { return Option[T]{} }

// Pair is Lean's product A × B.
type Pair[A, B any] struct {
	First  A
	Second B
}

// Except is Lean's Except: Ok tells a value (Value) from an error (Error).
type Except[E, V any] struct {
	Value V
	Error E
	Ok    bool
}

// Ok is Lean's `Except.ok v`; name the error type: vorpa.Ok[string](v).
func Ok[E, V any](v V) Except[E, V] { return Except[E, V]{Value: v, Ok: true} }

// Err is Lean's `Except.error e`; name the value type: vorpa.Err[int64](e).
func Err[V, E any](e E) Except[E, V] { return Except[E, V]{Error: e} }

func compoundExpr(tag byte, parts ...Expr) []byte {
	out := []byte{tag}
	for _, part := range parts {
		out = append(out, part.Expr()...)
	}
	return out
}

type optionType[T any] struct{ t Type[T] }

// OptionType describes Option T.
func OptionType[T any](t Type[T]) Type[Option[T]] { return optionType[T]{t} }

func (o optionType[T]) Expr() []byte { return compoundExpr(tagOption, o.t) }

func (o optionType[T]) Encode(w *Writer, v Option[T]) error {
	if !v.Valid {
		w.U8(0)
		return nil
	}
	w.U8(1)
	if err := o.t.Encode(w, v.Value); err != nil {
		return At(err, ".Value")
	}
	return nil
}

func (o optionType[T]) Decode(r *Reader) (Option[T], error) {
	tag, err := r.U8()
	switch {
	case err != nil:
		return Option[T]{}, err
	case tag == 0:
		return Option[T]{}, nil
	case tag != 1:
		return Option[T]{}, Malformed("invalid Option tag %d", tag)
	}
	v, err := o.t.Decode(r)
	return Option[T]{Value: v, Valid: err == nil}, err
}

type sequenceType[T any] struct {
	tag byte
	t   Type[T]
}

// ListType describes List T as a slice; nil is the empty list.
func ListType[T any](t Type[T]) Type[[]T] { return sequenceType[T]{tagList, t} }

// ArrayType describes Array T as a slice; nil is the empty array.
func ArrayType[T any](t Type[T]) Type[[]T] { return sequenceType[T]{tagArray, t} }

func (s sequenceType[T]) Expr() []byte { return compoundExpr(s.tag, s.t) }

func (s sequenceType[T]) Encode(w *Writer, v []T) error {
	if minWireSize(s.t) == 0 {
		if err := w.countWithoutBytes(len(v)); err != nil {
			return err
		}
	}
	if err := w.Length(len(v)); err != nil {
		return err
	}
	for i, x := range v {
		if err := s.t.Encode(w, x); err != nil {
			return At(err, "["+strconv.Itoa(i)+"]")
		}
	}
	return nil
}

func (s sequenceType[T]) Decode(r *Reader) ([]T, error) {
	n, err := r.Length(minWireSize(s.t))
	if err != nil {
		return nil, err
	}
	out := make([]T, 0, n)
	for range n {
		x, err := s.t.Decode(r)
		if err != nil {
			return nil, err
		}
		out = append(out, x)
	}
	return out, nil
}

type pairType[A, B any] struct {
	a Type[A]
	b Type[B]
}

// PairType describes A × B.
func PairType[A, B any](a Type[A], b Type[B]) Type[Pair[A, B]] { return pairType[A, B]{a, b} }

func (p pairType[A, B]) Expr() []byte { return compoundExpr(tagProd, p.a, p.b) }

func (p pairType[A, B]) emptyWireForm() bool {
	return minWireSize(p.a) == 0 && minWireSize(p.b) == 0
}

func (p pairType[A, B]) Encode(w *Writer, v Pair[A, B]) error {
	if err := p.a.Encode(w, v.First); err != nil {
		return At(err, ".First")
	}
	if err := p.b.Encode(w, v.Second); err != nil {
		return At(err, ".Second")
	}
	return nil
}

func (p pairType[A, B]) Decode(r *Reader) (Pair[A, B], error) {
	first, err := p.a.Decode(r)
	if err != nil {
		return Pair[A, B]{}, err
	}
	second, err := p.b.Decode(r)
	return Pair[A, B]{first, second}, err
}

type exceptType[E, V any] struct {
	e Type[E]
	v Type[V]
}

// ExceptType describes Except E V.
func ExceptType[E, V any](e Type[E], v Type[V]) Type[Except[E, V]] {
	return exceptType[E, V]{e, v}
}

func (x exceptType[E, V]) Expr() []byte { return compoundExpr(tagExcept, x.e, x.v) }

func (x exceptType[E, V]) Encode(w *Writer, v Except[E, V]) error {
	if v.Ok {
		w.U8(1)
		if err := x.v.Encode(w, v.Value); err != nil {
			return At(err, ".Value")
		}
		return nil
	}
	w.U8(0)
	if err := x.e.Encode(w, v.Error); err != nil {
		return At(err, ".Error")
	}
	return nil
}

func (x exceptType[E, V]) Decode(r *Reader) (Except[E, V], error) {
	tag, err := r.U8()
	switch {
	case err != nil:
		return Except[E, V]{}, err
	case tag == 0:
		e, err := x.e.Decode(r)
		return Except[E, V]{Error: e}, err
	case tag == 1:
		v, err := x.v.Decode(r)
		return Except[E, V]{Value: v, Ok: true}, err
	}
	return Except[E, V]{}, Malformed("invalid Except tag %d", tag)
}

// emptyForm is a descriptor whose values may take no bytes on the wire (Unit, a pair of such).
type emptyForm interface {
	emptyWireForm() bool
}

// minWireSize is the least number of bytes a value of t takes: a count of values of none
// cannot be weighed against the bytes left.
func minWireSize(t any) int {
	if e, ok := t.(emptyForm); ok && e.emptyWireForm() {
		return 0
	}
	return 1
}
