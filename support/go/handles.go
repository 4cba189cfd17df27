package vorpa

/*
#include "vorpa.h"
*/
import "C"

import (
	"fmt"
	"runtime"
	"sync/atomic"
)

// Lean values that stay in the runtime and that Go holds by handle: values of opaque types,
// Lean closures and Lean's IO errors. A handle is given back to the runtime when nothing in Go
// refers to it any more, or at once by Opaque.Release.

type handle struct {
	id atomic.Uint64 // 0 once given back
}

// ownHandle takes over a handle that the runtime wrote for Go.
func ownHandle(id uint64) *handle {
	h := &handle{}
	h.id.Store(id)
	runtime.SetFinalizer(h, (*handle).release)
	return h
}

func (h *handle) release() {
	if id := h.id.Swap(0); id != 0 {
		runtime.SetFinalizer(h, nil)
		C.vorpa_handle_release(C.uint64_t(id))
	}
}

// write puts the handle into a message: lent to a call, kept alive until the call is over; or
// handed to the runtime in an answer as a handle of its own, so that Go's stays usable.
func (h *handle) write(w *Writer) error {
	id := h.id.Load()
	if id == 0 {
		return Malformed("the Lean value was released: its handle is dead")
	}
	if w.answer {
		clone := uint64(C.vorpa_handle_clone(C.uint64_t(id)))
		if clone == 0 {
			return Malformed("%d is not a live handle", id)
		}
		id = clone
	} else {
		w.keep = append(w.keep, h)
	}
	w.U64(id)
	return nil
}

func readHandle(r *Reader) (*handle, error) {
	id, err := r.U64()
	if err != nil {
		return nil, err
	}
	if id == 0 {
		return nil, Malformed("0 is never a handle")
	}
	return ownHandle(id), nil
}

// Opaque is a Lean value held by handle: only the program's functions make and read it. Copies
// share the handle, which goes back to the runtime when no copy is reachable, or at once with
// Release.
type Opaque struct {
	h *handle
	// The Lean type it was returned as ("IO Nat", "Thunk String"), where the binding knows it:
	// a parameter of another Lean type refuses it.
	leanType string
}

// LeanType is the Lean type the value was returned as, or "" where the binding does not know it.
func (o Opaque) LeanType() string { return o.leanType }

// Release gives the value back to the runtime now; the value and every copy of it are dead
// afterwards, and a call that passes one fails. Releasing twice does nothing.
func (o Opaque) Release() {
	if o.h != nil {
		o.h.release()
	}
}

// Live tells whether the value still holds its Lean value.
func (o Opaque) Live() bool {
	return o.h != nil && o.h.id.Load() != 0
}

func (o Opaque) String() string {
	switch {
	case o.h == nil:
		return "vorpa.Opaque(none)"
	case !o.Live():
		return "vorpa.Opaque(released)"
	}
	return fmt.Sprintf("vorpa.Opaque(handle %d)", o.h.id.Load())
}

type opaqueType struct{ leanType string }

// OpaqueType describes handles of a Lean type that cannot be told (an `IO α` of a generic
// export): it reads them, and refuses every handle passed to it, since Lean code would take it
// for a value of whatever type it meets.
var OpaqueType Type[Opaque] = opaqueType{}

// HeldOpaqueType describes opaque values of one Lean type (an `IO Nat` action held as a value,
// a function of more than 15 parameters, a value of an opaque type `Counter`): handles of
// another Lean type, or of one that cannot be told, are refused. Its values hold that type.
func HeldOpaqueType(leanType string) Type[Opaque] { return opaqueType{leanType} }

func (opaqueType) Expr() []byte { return exprOpaque }

func (t opaqueType) Encode(w *Writer, v Opaque) error {
	if v.h == nil {
		return Malformed("a zero vorpa.Opaque holds no Lean value")
	}
	// Lean code would take the object of another Lean type for what it is not: a handle
	// passes only where its Lean type and the place's are both known, and are one.
	switch {
	case t.leanType == "":
		return Malformed("a handle cannot be passed where the Lean type is not known")
	case v.leanType == "":
		return Malformed("a handle of a Lean type that is not known is not a value of type %s", t.leanType)
	case t.leanType != v.leanType:
		return Malformed("a handle of type %s is not a value of type %s", v.leanType, t.leanType)
	}
	return v.h.write(w)
}

func (t opaqueType) Decode(r *Reader) (Opaque, error) {
	h, err := readHandle(r)
	return Opaque{h, t.leanType}, err
}
