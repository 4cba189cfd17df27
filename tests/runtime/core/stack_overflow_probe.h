#pragma once

/* Runs the mode of tests/runtime/core/stack_overflow_probe.c; every mode ends the process. */
int stack_overflow_probe(const char* mode);
