package vorpa

/*
#include <string.h>
#include "vorpa.h"

// Copies n bytes. Most outputs are small (a scalar takes at most 8 bytes): up to 16 are copied
// by moves of a fixed size, with no call of memcpy through the PLT, which costs more than such
// a copy.
static inline void vorpa_go_copy(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n > 16) {
        memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, src, 8);
        memcpy(&tail, src + n - 8, 8);
        memcpy(dst, &head, 8);
        memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, src, 4);
        memcpy(&tail, src + n - 4, 4);
        memcpy(dst, &head, 4);
        memcpy(dst + n - 4, &tail, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// Takes over a call's output: one of at most cap bytes is copied to data, where the call's
// input was, and its buffer freed at once, so that a call with a small output crosses into C
// once; a longer one stays for vorpa_go_take. meta: the call's status, the output's length,
// then a kept buffer's data and capacity. The calls return nothing: cgo finds a C function's
// result after a call that may have run Go (and moved the goroutine's stack) by asking where
// the stack is, twice a call.
static void vorpa_go_deliver(int32_t status, vorpa_buffer *buf, uint8_t *data, size_t cap,
                             uint64_t *meta) {
    meta[0] = (uint64_t)(uint32_t)status;
    meta[1] = buf->len;
    if (buf->len > cap) {
        meta[2] = (uint64_t)(uintptr_t)buf->data;
        meta[3] = buf->capacity;
        return;
    }
    vorpa_go_copy(data, buf->data, buf->len);
    vorpa_buffer_free(buf);
}

// The input is the n bytes at data, which has room for cap.
static void vorpa_go_call(vorpa_entry f, uint8_t *data, size_t n, size_t cap, uint64_t *meta) {
    vorpa_buffer buf = {0};
    int32_t status = f(data, n, &buf);
    vorpa_go_deliver(status, &buf, data, cap, meta);
}

static void vorpa_go_closure_call(const vorpa_types *types, uint64_t handle, const uint8_t *expr,
                                  size_t expr_len, uint8_t *data, size_t n, size_t cap,
                                  uint64_t *meta) {
    vorpa_buffer buf = {0};
    int32_t status = vorpa_closure_call(types, handle, expr, expr_len, data, n, &buf);
    vorpa_go_deliver(status, &buf, data, cap, meta);
}

// Copies a kept output to dst and frees its buffer.
static void vorpa_go_take(const uint64_t *meta, uint8_t *dst) {
    vorpa_buffer buf = {(uint8_t *)(uintptr_t)meta[2], (size_t)meta[1], (size_t)meta[3]};
    memcpy(dst, buf.data, buf.len);
    vorpa_buffer_free(&buf);
}
*/
import "C"

import "unsafe"

// A call's output lands in the storage of the Writer that held its input, which the runtime
// no longer reads once the entry returns, so that a small output costs neither an allocation
// nor a second call into C to free the runtime's buffer. The pointers passed point at memory
// without Go pointers, which spares cgo its check of them.

// storage is what a call needs of w: its bytes (the input, then an output that fits), their
// length and room, and the bookkeeping of the output.
func (w *Writer) storage() (*C.uint8_t, C.size_t, C.size_t, *C.uint64_t) {
	return (*C.uint8_t)(unsafe.SliceData(w.buf)), C.size_t(len(w.buf)), C.size_t(cap(w.buf)),
		(*C.uint64_t)(unsafe.Pointer(&w.output[0]))
}

// takeOutput is the status and the output of the call that landed: w's, like its input, until
// w is released.
func (w *Writer) takeOutput() (int32, []byte) {
	status, n := int32(uint32(w.output[0])), int(w.output[1])
	if n <= cap(w.buf) {
		return status, w.buf[:n]
	}
	return status, w.takeLongOutput(n)
}

// takeLongOutput copies an output that did not fit w's storage out of the runtime's buffer.
func (w *Writer) takeLongOutput(n int) []byte {
	out := make([]byte, n)
	C.vorpa_go_take((*C.uint64_t)(unsafe.Pointer(&w.output[0])), (*C.uint8_t)(unsafe.Pointer(&out[0])))
	return out
}

func inputPointer(in []byte) *C.uint8_t {
	if len(in) == 0 {
		return nil
	}
	return (*C.uint8_t)(unsafe.Pointer(&in[0]))
}

// CallEntry runs an entry point of a generated package (a C vorpa_entry) on the input w holds:
// the entry's status and its output, which stays w's until w is released.
func CallEntry(w *Writer, entry unsafe.Pointer) (int32, []byte) {
	data, n, capacity, meta := w.storage()
	C.vorpa_go_call(C.vorpa_entry(entry), data, n, capacity, meta)
	return w.takeOutput()
}

func closureCall(p *Program, handle uint64, expr []byte, w *Writer) (int32, []byte) {
	data, n, capacity, meta := w.storage()
	C.vorpa_go_closure_call(p.types, C.uint64_t(handle), (*C.uint8_t)(unsafe.Pointer(&expr[0])),
		C.size_t(len(expr)), data, n, capacity, meta)
	return w.takeOutput()
}
