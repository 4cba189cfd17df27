#include "platform/interruption.h"

#include <signal.h>

#include <atomic>

namespace vorpa::platform {
namespace {

// Sequentially consistent throughout: the handler publishes the signal before it reads the
// count of sections, and a section publishes itself before it reads the signal, so at least
// one of them sees the other and the process never ends inside a section.
std::atomic<int> sections{0};
std::atomic<int> pending_signal{0};

[[noreturn]] void end_with(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    // In the handler the signal is blocked: it is delivered once unblocked, ending the process.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    for (;;)
        ::pause();
}

void on_signal(int signal_number) {
    pending_signal.store(signal_number);
    if (sections.load() == 0) end_with(signal_number);
}

}  // namespace

void install_interruption_handlers() {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

InterruptionDeferred::InterruptionDeferred() {
    // A signal that came before the outermost section began ends the process before the
    // section makes anything.
    if (sections.fetch_add(1) == 0) {
        if (const int signal_number = pending_signal.load(); signal_number != 0) {
            end_with(signal_number);
        }
    }
}

InterruptionDeferred::~InterruptionDeferred() {
    if (sections.fetch_sub(1) == 1) {
        if (const int signal_number = pending_signal.load(); signal_number != 0) {
            end_with(signal_number);
        }
    }
}

}  // namespace vorpa::platform
