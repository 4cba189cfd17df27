/* Stands in for compiled Lean code that runs out of stack, called by a host through the
 * runtime: the first call on a thread (vorpa_call_begin) watches its stack. The modes:
 * "overflow" recurses without end, "fault" writes through a wild pointer, and "host-handler"
 * installs a handler of the host's own before the call and then faults. */
#include "tests/runtime/core/stack_overflow_probe.h"

#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "vorpa.h"

static const uint8_t empty_table[] = {'V', 'R', 'P', 'T', 2, 0, 0, 0, 0, 0, 0, 0};

/* Each frame keeps a byte that the caller reads after the call, so no frame can be reused. */
static unsigned deep(unsigned n) {
    volatile char frame[64];
    frame[n % sizeof frame] = (char)n;
    if (n == 0) return 0;
    return deep(n - 1) + (unsigned)frame[n % sizeof frame];
}

static void host_handler(int signal) {
    static const char said[] = "the host's handler\n";
    (void)signal;
    if (write(STDERR_FILENO, said, sizeof said - 1) < 0) _exit(4);
    _exit(3);
}

int stack_overflow_probe(const char* mode) {
    if (strcmp(mode, "host-handler") == 0) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = host_handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, NULL);
    }
    vorpa_call* call = vorpa_call_begin(vorpa_types_load(empty_table, sizeof empty_table), NULL, 0);
    (void)call;
    if (strcmp(mode, "overflow") == 0) return (int)deep(UINT32_MAX);
    volatile uintptr_t wild = 16;
    *(volatile int*)wild = 1;
    return 0;
}
