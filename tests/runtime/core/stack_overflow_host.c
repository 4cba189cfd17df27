/* A C host of the probe: stack_overflow_host MODE. */
#include <stdio.h>

#include "tests/runtime/core/stack_overflow_probe.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stack_overflow_host overflow|fault|host-handler\n");
        return 2;
    }
    return stack_overflow_probe(argv[1]);
}
