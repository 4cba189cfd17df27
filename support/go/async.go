package vorpa

/*
#include "vorpa.h"
*/
import "C"

import (
	"context"
	"unsafe"
)

// DriveAsync runs the async program whose first step an export returned: each operation it
// asks for goes to perform, which writes the answer; the program then resumes with it, until it
// ends with its value. An error of perform, or ctx ending, gives the program up and is
// returned.
func DriveAsync[O, T any](ctx context.Context, p *Program, status int32, out []byte, op Type[O],
	value Type[T], perform func(ctx context.Context, op O, w *Writer) error) (T, error) {
	if status != statusOK {
		var zero T
		return zero, refusedInput(out)
	}
	for {
		s, err := readStep(p, status, out, op, value)
		if err != nil || s.done {
			return s.value, err
		}
		status, out, err = answer(ctx, p, s.resumption, func(w *Writer) error {
			return perform(ctx, s.operation, w)
		})
		if err != nil {
			return s.value, err
		}
	}
}

// step is what an async program did: ended with its value, or asks for an operation.
type step[O, T any] struct {
	done       bool
	value      T
	operation  O
	resumption uint64
}

func readStep[O, T any](p *Program, status int32, out []byte, op Type[O], value Type[T]) (step[O, T], error) {
	var s step[O, T]
	r, err := output(p, status, out)
	if err != nil {
		return s, err
	}
	defer r.release()
	kind, err := r.U8()
	switch {
	case err != nil:
		return s, afterCall(err)
	case kind == 0:
		s.done = true
		v, err := whole(r, value)
		if err != nil {
			return step[O, T]{}, afterCall(err)
		}
		s.value = v
		return s, nil
	case kind != 1:
		return s, afterCall(Malformed("invalid async step kind %d", kind))
	}
	if s.operation, err = op.Decode(r); err != nil {
		return s, afterCall(err)
	}
	if s.resumption, err = r.U64(); err == nil {
		err = r.Finish()
	}
	return s, afterCall(err)
}

// answer performs one operation and resumes the program waiting on resumption with the
// answer, or gives the program up.
func answer(ctx context.Context, p *Program, resumption uint64, perform func(w *Writer) error) (int32, []byte, error) {
	w := newWriter(p, true)
	defer w.Release()
	// However perform leaves without an answer (an error, ctx ending, a panic, or the end of its
	// goroutine by runtime.Goexit, as t.Fatal does), the program is given up; a panic goes on.
	resumed := false
	defer func() {
		if !resumed {
			C.vorpa_async_cancel(C.uint64_t(resumption))
		}
	}()
	err := ctx.Err()
	if err == nil {
		err = perform(w)
	}
	if err == nil {
		err = ctx.Err()
	}
	if err != nil {
		return 0, nil, err
	}
	resumed = true
	in := w.Bytes()
	var buf C.vorpa_buffer
	status := C.vorpa_async_resume(C.uint64_t(resumption), inputPointer(in), C.size_t(len(in)),
		&buf)
	var out []byte
	if buf.len > 0 {
		out = C.GoBytes(unsafe.Pointer(buf.data), C.int(buf.len))
	}
	C.vorpa_buffer_free(&buf)
	return int32(status), out, nil
}

// AsyncOutstanding is the number of async programs of this process that wait for an answer.
// An export that drives one ends it or gives it up before it returns or its handler's panic
// passes on, so the number is 0 whenever no such export is running.
func AsyncOutstanding() int {
	return int(C.vorpa_async_outstanding())
}
