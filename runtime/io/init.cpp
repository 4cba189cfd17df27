/*
 * Drives program start-up. vorpa_run_main first runs the program's `initialize` function, then
 * runs the Lean `main` on a thread whose stack size comes from thread_stack_size, and hands back
 * the exit status. While initializers run, the cells of `initialize` declarations are filled once
 * each through vorpa_init_*_set. Constants are forced lazily through vorpa_lazy_*_force, which
 * share evaluate_once, so concurrent first reads run `init` only once. vorpa_end_initialization
 * then clears the flag that initializing() reports and starts the task manager.
 */
#include "runtime/io/init.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "runtime/core/panic.h"
#include "runtime/core/stack_overflow.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/exports.h"
#include "runtime/values/string.h"
#include "runtime/values/utf8.h"

#if __has_include(<pthread.h>) && !defined(__wasi__)
#include <pthread.h>
// With pthreads, and not on WASI, Lean's main gets a thread of its own; otherwise it runs on the
// calling thread with whatever stack that thread has.
#define VORPA_MAIN_THREAD 1
#else
#define VORPA_MAIN_THREAD 0
#endif

namespace vorpa::runtime {
namespace {

// Starts true and is only ever cleared, never set again.
std::atomic<bool> initializing_flag{true};

// Constants being evaluated, and the waiters for them. One lock for all cells: it is taken
// only on a cell's first reads, never while `init` runs. Never destroyed, as threads may
// still read constants while the process exits.
struct Evaluations {
    std::mutex lock;
    std::condition_variable done;
    // The cells whose evaluation is under way, keyed by address; inserting a cell here is what
    // makes a thread its one evaluator.
    std::unordered_set<const void*> running;
};

Evaluations& evaluations() {
    // Allocated once and never freed, so the lock and the set outlive static destructors.
    static Evaluations* const instance = new Evaluations;
    return *instance;
}

// Runs `evaluate` for the cell unless `ready` says it has a value or another thread is
// evaluating it, in which case this one waits until that thread has published the value.
template <typename Ready, typename Evaluate>
void evaluate_once(const void* cell, Ready ready, Evaluate evaluate) {
    Evaluations& state = evaluations();
    // ready() is checked under the lock, and the evaluator takes the same lock before notifying,
    // so a thread cannot miss the wake-up of an evaluation that finishes between its check and its
    // wait.
    std::unique_lock<std::mutex> guard(state.lock);
    while (!ready()) {
        // The insertion succeeds only for the first thread that finds the cell neither ready nor
        // running; every later thread waits instead.
        if (state.running.insert(cell).second) {
            // The lock is dropped during `evaluate`, so an initializer can force other cells
            // without blocking on it.
            guard.unlock();
            evaluate();
            guard.lock();
            // Erasing before notifying lets a woken waiter that still finds the cell not ready
            // claim it and evaluate it itself.
            state.running.erase(cell);
            state.done.notify_all();
            return;
        }
        // Any cell's completion wakes every waiter, so the loop checks `ready` again rather than
        // assuming this cell is done.
        state.done.wait(guard);
    }
}

// Used by parse_env_integer to skip leading white space, which includes non-ASCII code points such
// as U+3000.
bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

[[noreturn]] void panic_with(const std::string& message) {
    lean_internal_panic(message.c_str());
}

// Lean's List String of the arguments, decoded lossily.
vorpa_obj argument_list(size_t argc, const char* const* argv) {
    // Nil of the list. Cells are prepended while walking argv backwards, so the result keeps
    // argv's order.
    vorpa_obj list = vorpa_box(0);
    for (size_t i = argc; i-- > 0;) {
        // A cons cell: constructor tag 1 with two object fields (head string, tail list) and no
        // scalar bytes.
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        // Lossy decoding, so an argument that is not valid UTF-8 still becomes a String instead of
        // failing.
        vorpa_ctor_set(cell, 0,
                       mk_string_object_lossy(reinterpret_cast<const uint8_t*>(argv[i]),
                                              std::strlen(argv[i])));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

// Passed by address to the main thread. `status` is the output, and it is read only after that
// thread is joined.
struct MainCall {
    // Lean main's entry point; `takes_args` picks the function type it is called through.
    void* main;
    bool takes_args;
    // Whether main's success value holds a UInt32 that becomes the exit status; when it does not,
    // success gives 0.
    bool returns_exit_code;
    size_t argc;
    const char* const* argv;
    int32_t status;
};

void run_lean_main(MainCall& call) {
    watch_stack_overflow();
    vorpa_obj result;
    if (call.takes_args) {
        result = reinterpret_cast<vorpa_obj (*)(vorpa_obj)>(call.main)(
            argument_list(call.argc, call.argv));
    } else {
        result = reinterpret_cast<vorpa_obj (*)()>(call.main)();
    }
    // Tag 0 is a successful IO result; tag 1 holds the uncaught IO.Error.
    if (vorpa_ptr_tag(result) == 0) {
        call.status = call.returns_exit_code
                          ? static_cast<int32_t>(vorpa_unbox_uint32(vorpa_ctor_get(result, 0)))
                          : 0;
        // Open handles are flushed only on success. flush_open_handles may be unset, hence the
        // null check.
        if (flush_open_handles != nullptr) flush_open_handles();
    } else {
        report_uncaught_exception(result);
        // An uncaught exception always gives status 1, even when main would return an exit code.
        call.status = 1;
    }
    vorpa_dec(result);
}

#if VORPA_MAIN_THREAD
void* lean_main_thread(void* call) {
    run_lean_main(*static_cast<MainCall*>(call));
    return nullptr;
}

// On a thread of the runtime's stack size, which Lean's deep recursion relies on.
void run_on_main_thread(MainCall& call) {
    pthread_attr_t attributes;
    pthread_t thread;
    int error = pthread_attr_init(&attributes);
    // Each step runs only if the one before it succeeded, so the panic reports the first nonzero
    // error.
    if (error == 0) error = pthread_attr_setstacksize(&attributes, thread_stack_size());
    if (error == 0) error = pthread_create(&thread, &attributes, lean_main_thread, &call);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        panic_with(std::string("cannot start the Lean main thread: ") + std::strerror(error));
    }
    // Blocks until main finishes, so `call.status` is final when vorpa_run_main returns it.
    pthread_join(thread, nullptr);
}
#else
void run_on_main_thread(MainCall& call) {
    run_lean_main(call);
}
#endif

}  // namespace

bool initializing() {
    // A relaxed load, so it orders no other memory; readers learn only the phase.
    return initializing_flag.load(std::memory_order_relaxed);
}

void mark_end_initialization() {
    initializing_flag.store(false, std::memory_order_relaxed);
}

int64_t parse_env_integer(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    // next_char_at advances `next` past one decoded character. `i` catches up only when that
    // character was white space, so on break `i` points at the first other byte.
    for (size_t next = 0; i < text.size(); i = next) {
        if (!is_white_space(next_char_at(bytes, text.size(), next))) break;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Saturates: once value*10+digit would pass INT64_MAX, the value pins there and stays, so
        // twenty nines give INT64_MAX.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    // " -12x" parses as -12; a saturated negative gives -INT64_MAX, not INT64_MIN.
    return negative ? -value : value;
}

size_t thread_stack_size() {
    constexpr uint64_t kDefault = 0x40000000;  // 1 GiB
    const char* setting = std::getenv("LEAN_STACK_SIZE_KB");
    // A setting that is not valid UTF-8 is treated like an unset one.
    if (setting == nullptr ||
        !validate_utf8_count(reinterpret_cast<const uint8_t*>(setting), std::strlen(setting))
             .valid) {
        return kDefault;
    }
    const int64_t kib = parse_env_integer(setting);
    // Converts kibibytes to bytes rounded down to a multiple of 4096, and a negative value counts
    // as 0. For example, "10" gives 10240, which rounds to 8192.
    const uint64_t bytes = (static_cast<uint64_t>(kib < 0 ? 0 : kib) * 1024) & ~uint64_t(4095);
    // Zero falls back to 1 GiB; "3", for example, gives 3072, which rounds to 0. Otherwise 0x20000
    // (128 KiB) is added, so "10" yields 139264.
    return static_cast<size_t>(bytes == 0 ? kDefault : bytes + 0x20000);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lazy_obj_force(vorpa_lazy_obj* cell, vorpa_obj (*init)(void)) {
    evaluate_once(
        cell, [&] { return __atomic_load_n(&cell->value, __ATOMIC_ACQUIRE) != nullptr; },
        [&] {
            vorpa_obj value = init();
            // Marked persistent before it is published, so every reader that sees the pointer sees
            // a persistent object.
            vorpa_mark_persistent(value);
            // This release store pairs with the acquire load in the `ready` check, so threads that
            // then read cell->value see the finished object.
            __atomic_store_n(&cell->value, value, __ATOMIC_RELEASE);
        });
    return cell->value;
}

extern "C" uint64_t vorpa_lazy_bits_force(vorpa_lazy_bits* cell, uint64_t (*init)(void)) {
    evaluate_once(
        cell, [&] { return __atomic_load_n(&cell->ready, __ATOMIC_ACQUIRE) != 0; },
        [&] {
            cell->bits = init();
            // The bits are written before `ready` is released, so a reader that sees ready != 0
            // reads the final bits.
            __atomic_store_n(&cell->ready, 1u, __ATOMIC_RELEASE);
        });
    return cell->bits;
}

namespace {

template <typename Cell>
void claim_initializer_cell(Cell* cell) {
    // Setting the same cell a second time is a fatal panic naming the declaration, not a silent
    // overwrite.
    if (__atomic_load_n(&cell->ready, __ATOMIC_ACQUIRE) == VORPA_INIT_SET) {
        panic_with(std::string("initializer of '") + cell->name + "' ran twice");
    }
}

}  // namespace

extern "C" void vorpa_init_obj_set(vorpa_init_obj* cell, vorpa_obj v) {
    claim_initializer_cell(cell);
    vorpa_mark_persistent(v);
    cell->value = v;
    // `ready` is stored last, with release, so a reader that sees VORPA_INIT_SET also sees the
    // value.
    __atomic_store_n(&cell->ready, VORPA_INIT_SET, __ATOMIC_RELEASE);
}

extern "C" void vorpa_init_bits_set(vorpa_init_bits* cell, uint64_t bits) {
    claim_initializer_cell(cell);
    cell->bits = bits;
    __atomic_store_n(&cell->ready, VORPA_INIT_SET, __ATOMIC_RELEASE);
}

extern "C" void vorpa_panic_uninitialized(const char* name) {
    panic_with(std::string("Lean declaration '") + name + "' was read before its initializer ran");
}

extern "C" vorpa_obj vorpa_check_initializer(const char* decl, vorpa_obj r) {
    // Tag 1 is a failed IO result. Its IO.Error is rendered to text, and the process ends with a
    // fatal error naming the declaration.
    if (vorpa_ptr_tag(r) == 1) {
        const std::string text = io_error_to_string(vorpa_ctor_get(r, 0));
        vorpa_dec(r);
        const std::string message = std::string("initialization of Lean declaration '") + decl +
                                    "' failed: uncaught exception: " + text;
        fatal_runtime_error(message.c_str());
    }
    vorpa_obj value = vorpa_ctor_get(r, 0);
    // The value takes its own reference before the result is released, since releasing the result
    // could otherwise free it too.
    vorpa_inc(value);
    vorpa_dec(r);
    return value;
}

extern "C" void vorpa_end_initialization(void) {
    // The flag is cleared before the task manager is started.
    mark_end_initialization();
    ensure_task_manager();
}

extern "C" int32_t vorpa_run_main(void (*initialize)(void), void* main, bool takes_args,
                                  bool returns_exit_code, size_t argc, const char* const* argv) {
    // Initializers run on the calling thread, with that thread's stack, before the main thread
    // exists.
    initialize();
    MainCall call{main, takes_args, returns_exit_code, argc, argv, 0};
    run_on_main_thread(call);
    return call.status;
}
