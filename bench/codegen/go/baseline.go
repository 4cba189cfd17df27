// Package bench measures the Go binding on the conformance program's package.
package bench

/*
#include <stdint.h>
static uint32_t bench_add_u32(uint32_t a, uint32_t b) { return a + b; }
*/
import "C"

// cAdd is the baseline: a cgo call of a C function that adds two UInt32.
func cAdd(a, b uint32) uint32 {
	return uint32(C.bench_add_u32(C.uint32_t(a), C.uint32_t(b)))
}
