// The host entry points that the runtime calls, over the functions callbacks.go exports: the
// runtime's function types take a const input, which Go's exports cannot declare.
#include "vorpa.h"
#include "_cgo_export.h"

static int32_t dispatch(uint64_t callback, const uint8_t *input, size_t len, vorpa_buffer *out) {
    return vorpaGoDispatch(callback, (uint8_t *)input, len, out);
}

static void retain(uint64_t callback) {
    vorpaGoRetain(callback);
}

static void release(uint64_t callback) {
    vorpaGoRelease(callback);
}

void vorpa_go_install_host(void) {
    vorpa_set_host(dispatch, retain, release);
}
