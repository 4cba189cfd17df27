// What a WebAssembly module of a program exports beside its own entry points and vorpa.h's
// boundary functions, so that a JavaScript host can use them: blocks of the module's memory
// for inputs, zeroed output buffers, and the host entry points of vorpa_set_host, which call
// the functions the host provides as the imports "vorpa" "host_dispatch", "host_retain" and
// "host_release". vorpa-ts (support/ts) is that host.

#include <cstdlib>

#include "runtime/core/vorpa_api.h"

extern "C" {

__attribute__((import_module("vorpa"), import_name("host_dispatch"))) int32_t
vorpa_import_host_dispatch(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out);
__attribute__((import_module("vorpa"), import_name("host_retain"))) void vorpa_import_host_retain(
    uint64_t callback);
__attribute__((import_module("vorpa"), import_name("host_release"))) void vorpa_import_host_release(
    uint64_t callback);

// A block of at least one byte; null when memory is exhausted.
void* vorpa_wasm_alloc(size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void vorpa_wasm_free(void* block) {
    std::free(block);
}

// A zeroed vorpa_buffer for one output; null when memory is exhausted.
vorpa_buffer* vorpa_wasm_buffer_new(void) {
    return static_cast<vorpa_buffer*>(std::calloc(1, sizeof(vorpa_buffer)));
}

// Frees the buffer's bytes and the buffer.
void vorpa_wasm_buffer_delete(vorpa_buffer* buffer) {
    vorpa_buffer_free(buffer);
    std::free(buffer);
}

// Installs the imported host functions as the host entry points, once per instance.
void vorpa_wasm_use_host(void) {
    vorpa_set_host(vorpa_import_host_dispatch, vorpa_import_host_retain, vorpa_import_host_release);
}

}  // extern "C"
