package vorpa

/*
#include "vorpa.h"
void vorpa_go_install_host(void);
*/
import "C"

import (
	"fmt"
	"strings"
	"sync"
	"unsafe"
)

// Go functions that Lean calls: the implementations of facility operations and Go functions
// passed to Lean as values. Each has a callback id; the runtime calls it through the host's
// dispatch entry point, on any thread, and counts its references with retain and release.

// The status codes of vorpa.h.
const (
	statusOK        = int32(C.VORPA_OK)
	statusMalformed = int32(C.VORPA_MALFORMED)
	statusFailed    = int32(C.VORPA_FAILED)
	statusStale     = int32(C.VORPA_STALE)
)

type callback struct {
	// run reads the arguments and writes the answer.
	run func(r *Reader, w *Writer) error
	// value is the Go function itself, for a Lean function value that names the callback.
	value   any
	program *Program
	count   int64
}

var callbacks = struct {
	sync.RWMutex
	next  uint64
	table map[uint64]*callback
}{table: map[uint64]*callback{}}

var installHost = sync.OnceFunc(func() { C.vorpa_go_install_host() })

// registerCallback gives run a new callback id, with one reference that the caller holds.
func registerCallback(p *Program, value any, run func(*Reader, *Writer) error) uint64 {
	callbacks.Lock()
	defer callbacks.Unlock()
	callbacks.next++
	id := callbacks.next
	callbacks.table[id] = &callback{run: run, value: value, program: p, count: 1}
	return id
}

func lookupCallback(id uint64) *callback {
	callbacks.RLock()
	defer callbacks.RUnlock()
	return callbacks.table[id]
}

func retainCallback(id uint64) {
	callbacks.Lock()
	defer callbacks.Unlock()
	if cb := callbacks.table[id]; cb != nil {
		cb.count++
	}
}

func releaseCallback(id uint64) {
	callbacks.Lock()
	defer callbacks.Unlock()
	if cb := callbacks.table[id]; cb != nil {
		cb.count--
		if cb.count == 0 {
			delete(callbacks.table, id)
		}
	}
}

// dispatch runs callback id on the wire bytes of its arguments. A failure, a panic included,
// never leaves this function: it becomes the failed status and its message, which Lean turns
// into an IO error for an IO operation and into the end of the program otherwise.
func dispatch(id uint64, input []byte) (status int32, answer []byte) {
	cb := lookupCallback(id)
	if cb == nil {
		return statusFailed, []byte(fmt.Sprintf("%d is not a live callback of the Go host", id))
	}
	w := newWriter(cb.program, true)
	defer w.Release()
	defer func() {
		if p := recover(); p != nil {
			status, answer = statusFailed, []byte(fmt.Sprintf("panic: %v", p))
		}
	}()
	r := newReader(cb.program, input)
	defer r.release()
	err := cb.run(r, w)
	if err == nil {
		err = r.Finish()
	}
	if err != nil {
		return statusFailed, []byte(strings.ToValidUTF8(err.Error(), "\uFFFD"))
	}
	return statusOK, append([]byte(nil), w.Bytes()...)
}

//export vorpaGoDispatch
func vorpaGoDispatch(id C.uint64_t, input *C.uint8_t, n C.size_t, out *C.vorpa_buffer) C.int32_t {
	var in []byte
	if n > 0 {
		in = unsafe.Slice((*byte)(unsafe.Pointer(input)), int(n))
	}
	status, answer := dispatch(uint64(id), in)
	data := C.vorpa_buffer_alloc(out, C.size_t(len(answer)))
	if len(answer) > 0 {
		copy(unsafe.Slice((*byte)(unsafe.Pointer(data)), len(answer)), answer)
	}
	return C.int32_t(status)
}

//export vorpaGoRetain
func vorpaGoRetain(id C.uint64_t) {
	retainCallback(uint64(id))
}

//export vorpaGoRelease
func vorpaGoRelease(id C.uint64_t) {
	releaseCallback(uint64(id))
}
