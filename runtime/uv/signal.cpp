// Signals: external objects of class "signal" over a SignalHandle. The first handle started
// for a number installs a handler for it that writes the number to a self-pipe the reactor
// watches; the loop thread then resolves the promises of the handles registered for that
// number. A signal arriving while no handle waits for it goes on to the disposition that was
// there before: its handler, or the default action (the signal is raised again).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/promise.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"

namespace vorpa::runtime::uv {
namespace {

constexpr int kSignalSlots = 32;

enum class SignalState : uint8_t { initial, running, finished };

struct SignalHandle {
    vorpa_obj promise = nullptr;
    int32_t signum = 0;  // 0: a number this platform does not deliver
    SignalState state = SignalState::initial;
    bool repeating = false;
    bool registered = false;
    vorpa_obj object = nullptr;  // not counted
};

// The numbers Lean code may name, as delivered here; every other number is 0. SIGABRT
// translates to 22, which nothing delivers.
int32_t translate_signal(uint32_t n) {
    switch (n) {
        case 1:
        case 2:
        case 3:
        case 15:
        case 28:
            return static_cast<int32_t>(n);
        case 6:
            return 22;
        default:
            return 0;
    }
}

bool is_deliverable(int32_t signum) {
    return signum == SIGHUP || signum == SIGINT || signum == SIGQUIT || signum == SIGTERM ||
           signum == SIGWINCH;
}

// Read by the signal handler, so plain atomics; written under the event loop's lock.
std::atomic<int> registered_handles[kSignalSlots];
struct sigaction earlier_actions[kSignalSlots];
std::atomic<int> pipe_writer{-1};
int pipe_reader = -1;  // under the event loop's lock

void on_signal(int signum, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (registered_handles[signum].load() > 0) {
        const uint8_t byte = static_cast<uint8_t>(signum);
        (void)!write(pipe_writer.load(), &byte, 1);
    } else {
        const struct sigaction& earlier = earlier_actions[signum];
        if ((earlier.sa_flags & SA_SIGINFO) != 0) {
            earlier.sa_sigaction(signum, info, context);
        } else if (earlier.sa_handler == SIG_DFL) {
            // SIGWINCH is ignored by default; the others end the process. Blocked while this
            // handler runs, the raised signal takes effect once it returns.
            if (signum != SIGWINCH) {
                signal(signum, SIG_DFL);
                raise(signum);
            }
        } else if (earlier.sa_handler != SIG_IGN) {
            earlier.sa_handler(signum);
        }
    }
    errno = saved_errno;
}

// The handles registered per number, in registration order; under the event loop's lock.
std::map<int32_t, std::vector<SignalHandle*>>& signal_map() {
    static auto* const map = new std::map<int32_t, std::vector<SignalHandle*>>();
    return *map;
}

void signal_event(int32_t number);

// The self-pipe's reading end, watched while any handle is registered.
class SignalPipe final : public PollSource {
  public:
    explicit SignalPipe(int reader) : reader_(reader) {}
    Interest interest() override { return Interest{reader_, !signal_map().empty(), false}; }
    void on_ready(bool readable, bool) override {
        if (!readable) return;
        uint8_t numbers[64];
        for (;;) {
            const ssize_t count = read(reader_, numbers, sizeof(numbers));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            for (ssize_t i = 0; i < count; ++i)
                signal_event(numbers[i]);
        }
    }

  private:
    int reader_;
};

// Once per process: the pipe and its poll source.
void ensure_signal_pipe(Reactor& reactor) {
    static std::once_flag once;
    std::call_once(once, [&] {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            lean_internal_panic("cannot create the signal pipe");
        }
        pipe_reader = ends[0];
        pipe_writer.store(ends[1]);
        reactor.register_socket(new SignalPipe(ends[0]));
    });
}

// Once per number, with the lock held.
void ensure_signal_handler(int32_t signum) {
    static bool installed[kSignalSlots];
    if (installed[signum]) return;
    struct sigaction action{};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signum, &action, &earlier_actions[signum]) != 0) {
        lean_internal_panic("cannot install the signal handler");
    }
    installed[signum] = true;
}

void drain_pipe() {
    uint8_t numbers[64];
    while (read(pipe_reader, numbers, sizeof(numbers)) > 0 || errno == EINTR) {
    }
}

void unregister_signal(SignalHandle& handle) {
    handle.registered = false;
    auto found = signal_map().find(handle.signum);
    if (found == signal_map().end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), &handle), list.end());
    --registered_handles[handle.signum];
    if (!list.empty()) return;
    signal_map().erase(found);
    // Numbers written before the last handle left must not reach a later one.
    if (signal_map().empty() && pipe_reader >= 0) drain_pipe();
}

void signal_event(int32_t number) {
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    const auto found = signal_map().find(number);
    if (found == signal_map().end()) return;
    const std::vector<SignalHandle*> handles = found->second;
    for (SignalHandle* handle : handles) {
        const auto current = signal_map().find(number);
        if (current == signal_map().end() ||
            std::find(current->second.begin(), current->second.end(), handle) ==
                current->second.end()) {
            continue;
        }
        if (handle->state != SignalState::running) {
            lean_internal_panic("signal event for a signal handle that is not running");
        }
        if (handle->repeating) {
            if (handle->promise != nullptr && !promise_is_resolved(handle->promise)) {
                resolve_promise_some(vorpa_box(static_cast<size_t>(number)), handle->promise);
            }
            continue;
        }
        if (handle->promise != nullptr) {
            resolve_promise_some(vorpa_box(static_cast<size_t>(number)), handle->promise);
        }
        unregister_signal(*handle);
        handle->state = SignalState::finished;
        vorpa_dec(handle->object);  // the running reference
    }
}

void finalize_signal(void* data) {
    auto* handle = static_cast<SignalHandle*>(data);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        if (handle->registered) unregister_signal(*handle);
        promise = handle->promise;
        handle->promise = nullptr;
    }
    if (promise != nullptr) vorpa_dec(promise);
    delete handle;
}

void visit_signal(void* data, ObjectVisitor visit, void* context) {
    auto* handle = static_cast<SignalHandle*>(data);
    if (handle->promise != nullptr) visit(context, handle->promise);
}

const ExternalClass signal_class = {finalize_signal, visit_signal};

SignalHandle* signal_of(vorpa_obj o) {
    return static_cast<SignalHandle*>(external_data(o, &signal_class, "expected a signal object"));
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_signal_mk(uint32_t n, uint8_t repeating) {
    auto* handle = new SignalHandle();
    handle->signum = translate_signal(n);
    handle->repeating = repeating != 0;
    vorpa_obj object = mk_external(&signal_class, handle);
    vorpa_mark_mt(object);
    handle->object = object;
    return io_result_ok(object);
}

extern "C" vorpa_obj vorpa_lean_uv_signal_next(vorpa_obj o) {
    SignalHandle* handle = signal_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj answer = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        if (handle->state == SignalState::initial) {
            if (handle->signum <= 0) return io_error_result(kEinval);
            handle->promise = new_shared_promise();
            handle->state = SignalState::running;
            vorpa_inc(handle->object);
            if (is_deliverable(handle->signum)) {
                ensure_signal_pipe(reactor);
                ensure_signal_handler(handle->signum);
            }
            signal_map()[handle->signum].push_back(handle);
            ++registered_handles[handle->signum];
            handle->registered = true;
            answer = handle->promise;
            reactor.wake();
        } else if (handle->repeating && handle->state == SignalState::running) {
            if (handle->promise == nullptr || promise_is_resolved(handle->promise)) {
                if (handle->promise != nullptr) vorpa_dec(handle->promise);
                handle->promise = new_shared_promise();
            }
            answer = handle->promise;
        } else if (handle->promise != nullptr) {
            answer = handle->promise;
        } else {
            return io_result_ok(new_shared_promise());
        }
        vorpa_inc(answer);
    }
    return io_result_ok(answer);
}

extern "C" vorpa_obj vorpa_lean_uv_signal_stop(vorpa_obj o) {
    SignalHandle* handle = signal_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        if (handle->state != SignalState::running) return io_result_ok_unit();
        if (handle->registered) unregister_signal(*handle);
        promise = handle->promise;
        handle->promise = nullptr;
        handle->state = SignalState::finished;
    }
    if (promise != nullptr) vorpa_dec(promise);
    vorpa_dec(handle->object);
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_uv_signal_cancel(vorpa_obj o) {
    SignalHandle* handle = signal_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    bool drop_running = false;
    {
        EventLoopGuard guard(reactor.lock());
        if (handle->state == SignalState::running && handle->promise != nullptr) {
            promise = handle->promise;
            handle->promise = nullptr;
            if (!handle->repeating) {
                if (handle->registered) unregister_signal(*handle);
                handle->state = SignalState::initial;
                drop_running = true;
            }
        }
    }
    if (promise != nullptr) vorpa_dec(promise);
    if (drop_running) vorpa_dec(handle->object);
    return io_result_ok_unit();
}
