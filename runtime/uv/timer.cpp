// Timers: external objects of class "timer" over a TimerHandle registered with the reactor.
// `next` starts the timer and answers the promise of its next firing, which the loop thread
// resolves with (). A one-shot timer fires once; a repeating one at once and then every
// timeout.

#include <new>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/io/io_result.h"
#include "runtime/tasks/promise.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"

namespace vorpa::runtime::uv {
namespace {

enum class TimerState : uint8_t { initial, running, finished };

struct TimerHandle final : TimerTarget {
    vorpa_obj object = nullptr;  // not counted
    uint64_t id = 0;
    vorpa_obj promise = nullptr;
    uint64_t timeout_ms = 0;
    // Advanced whenever the timer is armed or disarmed; only heap entries of the current
    // generation act.
    uint64_t generation = 0;
    uint64_t interval_ms = 0;
    TimerState state = TimerState::initial;
    bool repeating = false;
    bool armed = false;

    void fire(uint64_t fired_generation) override;
    bool running() const override { return state == TimerState::running; }
    void prefetch_for_fire(int step) const override {
        if (!armed || promise == nullptr) return;
        if (step == 0) {
            __builtin_prefetch(promise);
        } else {
            prefetch_promise_task(promise);
        }
    }

    void arm(Reactor& reactor, uint64_t delay_ms) {
        ++generation;
        armed = true;
        // A delay past what nanoseconds can count is as good as forever; multiplied, it
        // would wrap to a short one.
        constexpr uint64_t kNsPerMs = 1000000u;
        const uint64_t delay_ns =
            delay_ms > UINT64_MAX / kNsPerMs ? UINT64_MAX : delay_ms * kNsPerMs;
        reactor.schedule_timer(id, generation, delay_ns);
    }
};

void finalize_timer(void* data) {
    auto* timer = static_cast<TimerHandle*>(data);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        reactor.unregister_timer(timer->id);
        promise = timer->promise;
        timer->promise = nullptr;
    }
    if (promise != nullptr) vorpa_dec(promise);
    timer->~TimerHandle();  // its block is the external object's
}

void visit_timer(void* data, ObjectVisitor visit, void* context) {
    auto* timer = static_cast<TimerHandle*>(data);
    if (timer->promise != nullptr) visit(context, timer->promise);
}

const ExternalClass timer_class = {finalize_timer, visit_timer};

TimerHandle* timer_of(vorpa_obj o) {
    return static_cast<TimerHandle*>(external_data(o, &timer_class, "expected a timer object"));
}

void TimerHandle::fire(uint64_t fired_generation) {
    if (!armed || fired_generation != generation) return;
    Reactor& reactor = event_loop();
    if (interval_ms != 0) {
        arm(reactor, interval_ms);
    } else {
        armed = false;
    }
    if (state != TimerState::running) {
        lean_internal_panic("timer event for a timer that is not running");
    }
    if (!repeating) {
        // Lean code may have resolved the promise itself; the timer then just finishes.
        if (promise != nullptr && !promise_is_resolved(promise)) {
            resolve_promise_some(vorpa_box(0), promise);
        }
        ++generation;
        armed = false;
        state = TimerState::finished;
        vorpa_dec(object);  // the running reference
        return;
    }
    if (promise != nullptr && !promise_is_resolved(promise)) {
        resolve_promise_some(vorpa_box(0), promise);
    }
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_timer_mk(uint64_t timeout, uint8_t repeating) {
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    // The record in the object's block: programs make and drop timers at a high rate.
    static_assert(alignof(TimerHandle) <= 8);
    vorpa_obj object = mk_external_with_record(&timer_class, sizeof(TimerHandle));
    auto* timer = new (as<ExternalObject>(object)->data) TimerHandle();
    timer->timeout_ms = timeout;
    timer->repeating = repeating != 0;
    // Shared with the loop thread. A fresh timer holds no object yet, so marking it is setting
    // its own count, without the walk of vorpa_mark_mt.
    store_rc(object, -1);
    timer->object = object;
    timer->id = reactor.register_timer(timer);
    return io_result_ok(object);
}

extern "C" vorpa_obj vorpa_lean_uv_timer_next(vorpa_obj o) {
    TimerHandle* timer = timer_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj answer = nullptr;
    {
        EventLoopGuard guard(reactor.lock());
        if (timer->state == TimerState::initial) {
            // The timer's reference and the caller's.
            timer->promise = new_shared_promise(2);
            timer->state = TimerState::running;
            vorpa_inc(timer->object);
            timer->interval_ms = timer->repeating ? timer->timeout_ms : 0;
            timer->arm(reactor, timer->repeating ? 0 : timer->timeout_ms);
            answer = timer->promise;
        } else if (timer->repeating && timer->state == TimerState::running) {
            if (timer->promise == nullptr || promise_is_resolved(timer->promise)) {
                if (timer->promise != nullptr) vorpa_dec(timer->promise);
                timer->promise = new_shared_promise();
            }
            answer = timer->promise;
            vorpa_inc(answer);
        } else if (timer->promise != nullptr) {
            answer = timer->promise;
            vorpa_inc(answer);
        } else {
            // A stopped timer: a promise nothing will ever resolve.
            return io_result_ok(new_shared_promise());
        }
    }
    return io_result_ok(answer);
}

extern "C" vorpa_obj vorpa_lean_uv_timer_reset(vorpa_obj o) {
    TimerHandle* timer = timer_of(o);
    Reactor& reactor = event_loop();
    EventLoopGuard guard(reactor.lock());
    if (timer->state == TimerState::running) {
        timer->interval_ms = timer->repeating ? timer->timeout_ms : 0;
        timer->arm(reactor, timer->timeout_ms);
    }
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_uv_timer_stop(vorpa_obj o) {
    TimerHandle* timer = timer_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    bool was_running = false;
    {
        EventLoopGuard guard(reactor.lock());
        promise = timer->promise;
        timer->promise = nullptr;
        if (timer->state == TimerState::running) {
            ++timer->generation;
            timer->armed = false;
            timer->state = TimerState::finished;
            was_running = true;
        }
    }
    if (promise != nullptr) vorpa_dec(promise);
    if (was_running) vorpa_dec(timer->object);
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_uv_timer_cancel(vorpa_obj o) {
    TimerHandle* timer = timer_of(o);
    Reactor& reactor = event_loop();
    vorpa_obj promise = nullptr;
    bool drop_running = false;
    {
        EventLoopGuard guard(reactor.lock());
        if (timer->state == TimerState::running && timer->promise != nullptr) {
            promise = timer->promise;
            timer->promise = nullptr;
            if (!timer->repeating) {
                ++timer->generation;
                timer->armed = false;
                timer->state = TimerState::initial;
                drop_running = true;
            }
        }
    }
    if (promise != nullptr) vorpa_dec(promise);
    if (drop_running) vorpa_dec(timer->object);
    return io_result_ok_unit();
}
