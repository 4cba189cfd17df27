package vorpa

/*
#include "vorpa.h"
*/
import "C"

import (
	"errors"
	"strings"
	"unsafe"
)

// Program is a compiled Lean program as its generated package calls it: its loaded type
// table, through which the runtime reads and writes the program's values.
type Program struct {
	types *C.vorpa_types
}

// NewProgram makes the Program of a loaded type table (the result of the program's types
// function) and installs Go as the runtime's host, once per process.
func NewProgram(types unsafe.Pointer) *Program {
	installHost()
	return &Program{types: (*C.vorpa_types)(types)}
}

// NewCall starts the input of a call: the type arguments of a generic export first, then the
// caller writes the arguments.
func NewCall(p *Program, typeArgs ...Expr) *Writer {
	w := newWriter(p, false)
	if len(typeArgs) > 0 {
		w.typeArgs(typeArgs)
	}
	return w
}

// typeArgs stays a call, so that NewCall's frame is that of an export without them.
//
//go:noinline
func (w *Writer) typeArgs(exprs []Expr) {
	for _, t := range exprs {
		w.buf = append(w.buf, t.Expr()...)
	}
}

// output is the reader of an entry point's output, or the reason the program refused the input.
func output(p *Program, status int32, out []byte) (*Reader, error) {
	if status != statusOK {
		return nil, &MalformedError{Message: strings.ToValidUTF8(string(out), "\uFFFD")}
	}
	return newReader(p, out), nil
}

// afterCall marks a refusal of what the Lean code wrote: it ran, so the error must not read as
// a call refused before it ran.
func afterCall(err error) error {
	if m, ok := err.(*MalformedError); ok {
		return &MalformedError{Message: "the result is malformed: " + m.Message}
	}
	return err
}

func whole[T any](r *Reader, t Type[T]) (T, error) {
	v, err := t.Decode(r)
	return v, r.finish(err)
}

// DecodeValue reads the output of an export that returns a value.
func DecodeValue[T any](p *Program, status int32, out []byte, t Type[T]) (T, error) {
	// A number of fixed width is recognised by its concrete type (an assertion to an interface
	// costs a cached lookup, one to a type a comparison) and read here when the output is
	// exactly one; every other output takes decodeValue.
	if _, ok := t.(*fixedNumber[T]); ok && status == statusOK && len(out) == widthOf[T]() {
		return fromBits[T](littleEndian(out)), nil
	}
	if status != statusOK {
		var zero T
		return zero, refusedInput(out)
	}
	return decodeValue(p, status, out, t)
}

func decodeValue[T any](p *Program, status int32, out []byte, t Type[T]) (T, error) {
	if fixed, ok := t.(fixedOutput); ok && status == statusOK {
		bits, err := fixed.decodeOutput(out, 0)
		return fromBits[T](bits), afterCall(err)
	}
	r, err := output(p, status, out)
	if err != nil {
		var zero T
		return zero, err
	}
	defer r.release()
	v, err := whole(r, t)
	return v, afterCall(err)
}

// decodeResult reads the output of an IO or EIO export: its value, or the error that
// `failure` reads.
func decodeResult[T any](p *Program, status int32, out []byte, t Type[T],
	failure func(r *Reader) error) (T, error) {
	if fixed, ok := t.(fixedOutput); ok && status == statusOK && len(out) > 0 && out[0] == 1 {
		bits, err := fixed.decodeOutput(out, 1)
		return fromBits[T](bits), afterCall(err)
	}
	var zero T
	r, err := output(p, status, out)
	if err != nil {
		return zero, err
	}
	defer r.release()
	tag, err := r.U8()
	switch {
	case err != nil:
		return zero, afterCall(err)
	case tag == 1:
		v, err := whole(r, t)
		return v, afterCall(err)
	case tag != 0:
		return zero, afterCall(Malformed("invalid Except tag %d", tag))
	}
	return zero, afterCall(failure(r))
}

// DecodeIO reads the output of an IO export: its value, or its *IOError.
func DecodeIO[T any](p *Program, status int32, out []byte, t Type[T]) (T, error) {
	if status != statusOK {
		var zero T
		return zero, refusedInput(out)
	}
	return decodeResult(p, status, out, t, func(r *Reader) error {
		h, err := readHandle(r)
		if err != nil {
			return err
		}
		message, err := r.String()
		if err == nil {
			err = r.Finish()
		}
		if err != nil {
			h.release()
			return err
		}
		return &IOError{Message: message, h: h}
	})
}

// DecodeEIO reads the output of an EIO export: its value, or an *EIOError[E] with the error.
func DecodeEIO[E, T any](p *Program, status int32, out []byte, e Type[E], t Type[T]) (T, error) {
	if status != statusOK {
		var zero T
		return zero, refusedInput(out)
	}
	return decodeResult(p, status, out, t, func(r *Reader) error {
		failure, err := whole(r, e)
		if err != nil {
			return err
		}
		return &EIOError[E]{Value: failure}
	})
}

// RegisterExtern makes run the host's implementation of a facility operation; the result is
// the callback id that the program's set_host_extern takes. run reads the arguments and writes
// the answer with WriteValue, WriteIO or WriteEIO.
func RegisterExtern(p *Program, run func(r *Reader, w *Writer) error) uint64 {
	return registerCallback(p, nil, run)
}

// WriteValue writes the answer of an operation that returns a value. An error cannot reach
// Lean: it ends the program with its text.
func WriteValue[T any](w *Writer, t Type[T], v T, err error) error {
	if err != nil {
		return err
	}
	return t.Encode(w, v)
}

// WriteIO writes the answer of an IO operation: its value, or its error as Lean's IO.Error
// (the *IOError that came from Lean itself, any other error as IO.userError with its text).
func WriteIO[T any](w *Writer, t Type[T], v T, err error) error {
	if err == nil {
		w.U8(1)
		return t.Encode(w, v)
	}
	w.U8(0)
	var lean *IOError
	if errors.As(err, &lean) && lean.h != nil && lean.h.write(w) == nil {
		return w.writeText(lean.Message)
	}
	w.U64(0)
	return w.writeText(err.Error())
}

// WriteEIO writes the answer of an EIO operation: its value, or the value of an *EIOError[E];
// any other error ends the program with its text.
func WriteEIO[E, T any](w *Writer, e Type[E], t Type[T], v T, err error) error {
	var failure *EIOError[E]
	switch {
	case err == nil:
		w.U8(1)
		return t.Encode(w, v)
	case errors.As(err, &failure):
		w.U8(0)
		return e.Encode(w, failure.Value)
	}
	return err
}

// writeText writes a message as a wire string, its invalid UTF-8 replaced.
func (w *Writer) writeText(text string) error {
	return StringType.Encode(w, strings.ToValidUTF8(text, "\uFFFD"))
}
