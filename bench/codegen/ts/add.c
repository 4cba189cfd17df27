/* The plain WebAssembly function that the binding's UInt32 addition is compared with. */
#include <stdint.h>

uint32_t add(uint32_t a, uint32_t b) {
    return a + b;
}
