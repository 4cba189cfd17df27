//go:build cgo

package vorpa

import (
	"encoding/binary"
	"reflect"
	"runtime"
)

// Function values cross in both directions. A Go function passed to Lean becomes a callback
// that the runtime calls through the host's dispatch; a Lean closure that reaches Go arrives as
// a handle and becomes a Go function that calls it. Func1Type to Func15Type describe
// `func(P1, ..., Pn) (R, error)` for the arities Lean's host functions have.

// erased is a descriptor whose Go type is known only at run time.
type erased interface {
	Expr
	encode(w *Writer, v reflect.Value) error
	decode(r *Reader) (reflect.Value, error)
}

type erasedType[T any] struct{ t Type[T] }

func erase[T any](t Type[T]) erased { return erasedType[T]{t} }

func (e erasedType[T]) Expr() []byte { return e.t.Expr() }

func (e erasedType[T]) encode(w *Writer, v reflect.Value) error {
	x, _ := v.Interface().(T) // a nil interface value is T's zero value
	return e.t.Encode(w, x)
}

func (e erasedType[T]) decode(r *Reader) (reflect.Value, error) {
	x, err := e.t.Decode(r)
	return reflect.ValueOf(&x).Elem(), err
}

type funcType[F any] struct {
	params []erased
	result erased
}

func newFuncType[F any](result erased, params ...erased) Type[F] {
	return funcType[F]{params, result}
}

func (f funcType[F]) Expr() []byte {
	out := binary.LittleEndian.AppendUint32([]byte{tagFunction}, uint32(len(f.params)))
	for _, p := range f.params {
		out = append(out, p.Expr()...)
	}
	return append(out, f.result.Expr()...)
}

// Encode registers the Go function as a callback: for the length of the call when the message
// is lent, for as long as the runtime counts it when the message is an answer.
func (f funcType[F]) Encode(w *Writer, v F) error {
	fv := reflect.ValueOf(v)
	if fv.IsNil() {
		return Malformed("a nil %s is not a function", fv.Type())
	}
	run := func(r *Reader, out *Writer) error {
		args := make([]reflect.Value, len(f.params))
		for i, p := range f.params {
			a, err := p.decode(r)
			if err != nil {
				return err
			}
			args[i] = a
		}
		results := fv.Call(args)
		if err, _ := results[1].Interface().(error); err != nil {
			return err
		}
		return f.result.encode(out, results[0])
	}
	id := registerCallback(w.program, v, run)
	if !w.answer {
		w.lent = append(w.lent, id)
	}
	w.U8(1)
	w.U64(id)
	return nil
}

func (f funcType[F]) Decode(r *Reader) (F, error) {
	var zero F
	kind, err := r.U8()
	if err != nil {
		return zero, err
	}
	switch kind {
	case 0:
		h, err := readHandle(r)
		if err != nil {
			return zero, err
		}
		return f.leanFunction(r.program, h), nil
	case 1:
		id, err := r.U64()
		if err != nil {
			return zero, err
		}
		cb := lookupCallback(id)
		if cb == nil {
			return zero, Malformed("%d is not a live callback of the Go host", id)
		}
		g, ok := cb.value.(F)
		if !ok {
			return zero, Malformed("callback %d is not a %s", id, reflect.TypeFor[F]())
		}
		return g, nil
	}
	return zero, Malformed("invalid function kind %d", kind)
}

// leanFunction is a Go function that applies the Lean closure under h; h goes back to the
// runtime when the Go function is no longer reachable.
func (f funcType[F]) leanFunction(p *Program, h *handle) F {
	ft := reflect.TypeFor[F]()
	expr := f.Expr()
	fn := reflect.MakeFunc(ft, func(args []reflect.Value) []reflect.Value {
		v, err := f.apply(p, h, expr, args)
		if err != nil {
			return []reflect.Value{reflect.Zero(ft.Out(0)), reflect.ValueOf(&err).Elem()}
		}
		return []reflect.Value{v, reflect.Zero(ft.Out(1))}
	})
	return fn.Interface().(F)
}

func (f funcType[F]) apply(p *Program, h *handle, expr []byte, args []reflect.Value) (reflect.Value, error) {
	w := newWriter(p, false)
	defer w.Release()
	for i, param := range f.params {
		if err := param.encode(w, args[i]); err != nil {
			return reflect.Value{}, err
		}
	}
	status, out := closureCall(p, h.id.Load(), expr, w)
	runtime.KeepAlive(h)
	r, err := output(p, status, out)
	if err != nil {
		return reflect.Value{}, err
	}
	defer r.release()
	v, err := f.result.decode(r)
	if err == nil {
		err = r.Finish()
	}
	return v, err
}

// Func1Type describes a function of 1 argument.
func Func1Type[P1, R any](p1 Type[P1], r Type[R]) Type[func(P1) (R, error)] {
	return newFuncType[func(P1) (R, error)](erase(r), erase(p1))
}

// Func2Type describes a function of 2 arguments.
func Func2Type[P1, P2, R any](p1 Type[P1], p2 Type[P2], r Type[R]) Type[func(P1, P2) (R, error)] {
	return newFuncType[func(P1, P2) (R, error)](erase(r), erase(p1), erase(p2))
}

// Func3Type describes a function of 3 arguments.
func Func3Type[P1, P2, P3, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], r Type[R]) Type[func(P1, P2, P3) (R, error)] {
	return newFuncType[func(P1, P2, P3) (R, error)](erase(r), erase(p1), erase(p2), erase(p3))
}

// Func4Type describes a function of 4 arguments.
func Func4Type[P1, P2, P3, P4, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], r Type[R]) Type[func(P1, P2, P3, P4) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4))
}

// Func5Type describes a function of 5 arguments.
func Func5Type[P1, P2, P3, P4, P5, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], r Type[R]) Type[func(P1, P2, P3, P4, P5) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5))
}

// Func6Type describes a function of 6 arguments.
func Func6Type[P1, P2, P3, P4, P5, P6, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6))
}

// Func7Type describes a function of 7 arguments.
func Func7Type[P1, P2, P3, P4, P5, P6, P7, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7))
}

// Func8Type describes a function of 8 arguments.
func Func8Type[P1, P2, P3, P4, P5, P6, P7, P8, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8))
}

// Func9Type describes a function of 9 arguments.
func Func9Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9))
}

// Func10Type describes a function of 10 arguments.
func Func10Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10))
}

// Func11Type describes a function of 11 arguments.
func Func11Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], p11 Type[P11], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10), erase(p11))
}

// Func12Type describes a function of 12 arguments.
func Func12Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], p11 Type[P11], p12 Type[P12], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10), erase(p11), erase(p12))
}

// Func13Type describes a function of 13 arguments.
func Func13Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], p11 Type[P11], p12 Type[P12], p13 Type[P13], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10), erase(p11), erase(p12), erase(p13))
}

// Func14Type describes a function of 14 arguments.
func Func14Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], p11 Type[P11], p12 Type[P12], p13 Type[P13], p14 Type[P14], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10), erase(p11), erase(p12), erase(p13), erase(p14))
}

// Func15Type describes a function of 15 arguments.
func Func15Type[P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15, R any](p1 Type[P1], p2 Type[P2], p3 Type[P3], p4 Type[P4], p5 Type[P5], p6 Type[P6], p7 Type[P7], p8 Type[P8], p9 Type[P9], p10 Type[P10], p11 Type[P11], p12 Type[P12], p13 Type[P13], p14 Type[P14], p15 Type[P15], r Type[R]) Type[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15) (R, error)] {
	return newFuncType[func(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15) (R, error)](erase(r), erase(p1), erase(p2), erase(p3), erase(p4), erase(p5), erase(p6), erase(p7), erase(p8), erase(p9), erase(p10), erase(p11), erase(p12), erase(p13), erase(p14), erase(p15))
}
