/* Conformance.addUInt32 as the C program compiles it: two uint32_t in, their sum out. The
 * package's C target defines it; the benchmark calls it without the binding. */
#ifndef COMPILED_ADD_H
#define COMPILED_ADD_H
#include <stdint.h>
uint32_t conformance__l_Conformance_daddUInt32(uint32_t a, uint32_t b);
#endif
