#include "runtime/core/stack_overflow.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "runtime/core/thread_end.h"

namespace vorpa::runtime {
namespace {

// Lean's own runtime ends a stack overflow with these words.
constexpr char kMessage[] = "\nStack overflow detected. Aborting.\n";

// Room for the handler, which only compares, writes and aborts, or calls the previous one.
constexpr size_t kAlternateStackBytes = 64 * 1024;

// How far beyond the guard pages a fault still counts: the frame that ran into them may
// reach past them.
constexpr uintptr_t kGuardReach = 64 * 1024;

// What the handler reads of the thread: plain data, set before the thread's first fault can
// come and read without a lock or a call.
struct StackWatch {
    bool watched;
    uintptr_t low;    // the lowest usable address of the stack
    uintptr_t guard;  // the bytes of its guard
};
__thread StackWatch watch __attribute__((tls_model("initial-exec")));

struct sigaction previous_action;
std::once_flag installed;

bool in_stack_guard(uintptr_t address) {
    const StackWatch& w = watch;
    if (!w.watched) return false;
    const uintptr_t reach = w.guard + kGuardReach;
    return address < w.low ? w.low - address <= reach : address - w.low < reach;
}

// Any other fault is the previous handler's. Where there was none, the handler returns with
// the system's own action restored, so the fault comes again and ends the process as before.
void pass_on(int signal, siginfo_t* info, void* context) {
    if ((previous_action.sa_flags & SA_SIGINFO) != 0) {
        previous_action.sa_sigaction(signal, info, context);
    } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
    } else {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    }
}

// Async-signal-safe: reads the thread's watch, writes and aborts.
void on_fault(int signal, siginfo_t* info, void* context) {
    if (in_stack_guard(reinterpret_cast<uintptr_t>(info->si_addr))) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        std::abort();
    }
    pass_on(signal, info, context);
}

void install_handler() {
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
}

void free_alternate_stack(void* memory) {
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
}

// A thread of the host that has an alternate stack of its own (a Go thread has) keeps it.
void give_alternate_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = std::malloc(kAlternateStackBytes);
    if (memory == nullptr) return;
    stack_t alternate = {};
    alternate.ss_sp = memory;
    alternate.ss_size = kAlternateStackBytes;
    if (sigaltstack(&alternate, nullptr) != 0) {
        std::free(memory);
        return;
    }
    static const ThreadEndHook end(free_alternate_stack);
    end.arm(memory);
}

bool find_stack(uintptr_t& low, uintptr_t& guard) {
#if defined(__APPLE__)
    const uintptr_t top = reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
    low = top - pthread_get_stacksize_np(pthread_self());
    guard = static_cast<uintptr_t>(getpagesize());
    return true;
#else
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    size_t guard_size = 0;
    const bool found = pthread_attr_getstack(&attributes, &address, &size) == 0 &&
                       pthread_attr_getguardsize(&attributes, &guard_size) == 0;
    pthread_attr_destroy(&attributes);
    low = reinterpret_cast<uintptr_t>(address);
    // The main thread's guard is the system's gap below its stack, which it reports as none.
    guard = guard_size != 0 ? guard_size : static_cast<uintptr_t>(getpagesize());
    return found;
#endif
}

}  // namespace

void watch_stack_overflow() {
    if (watch.watched) return;
    uintptr_t low = 0;
    uintptr_t guard = 0;
    if (!find_stack(low, guard)) return;
    give_alternate_stack();
    watch.low = low;
    watch.guard = guard;
    watch.watched = true;
    std::call_once(installed, install_handler);
}

}  // namespace vorpa::runtime
