// The task manager and the task combinators, driven through their C++ interface with closures
// written here.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/io/lean_panic.h"
#include "runtime/tasks/promise.h"
#include "runtime/tasks/task_combinators.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/tasks/thread.h"

namespace vorpa::runtime {
namespace {

// What the test closures saw, in the order they ran.
std::mutex journal_mutex;
// Shared by every test in this file: closures append to it under journal_mutex and tests compare
// its order with the order they expect. SetUp clears it before any task of the test exists.
std::vector<size_t> journal;

// Returns a copy taken under the lock, so polling loops can read the size while worker threads are
// still appending.
std::vector<size_t> journal_entries() {
    std::lock_guard<std::mutex> guard(journal_mutex);
    return journal;
}

// A gate that tasks wait at until the test opens it.
struct Gate {
    // Guards open and waiting; changed is notified both when a task arrives and when the gate
    // opens.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Number of tasks that reached the gate, which lets the test know that a worker is busy before
    // it queues more tasks.
    int waiting = 0;
};
// One gate for all tests. SetUp closes it and resets waiting, and TearDown opens it so no task is
// left blocked at it when the manager is finalized.
Gate gate;

// Code for recorder closures: n is the fixed argument and ignored is the task's input. It drops
// the input, journals unbox(n) and returns n itself as the task's value.
vorpa_obj record(vorpa_obj n, vorpa_obj ignored) {
    vorpa_dec(ignored);
    std::lock_guard<std::mutex> guard(journal_mutex);
    journal.push_back(vorpa_unbox(n));
    return n;
}

// Records a scalar value as it is, any object as 99.
vorpa_obj record_value(vorpa_obj v) {
    std::lock_guard<std::mutex> guard(journal_mutex);
    // Anything that is not a scalar is journaled as 99, so a test expecting a number sees at once
    // that it got an object.
    journal.push_back(vorpa_is_scalar(v) ? vorpa_unbox(v) : 99);
    // v is released only after it has been read.
    vorpa_dec(v);
    return vorpa_box(0);
}

// Increments waiting and notifies before blocking, so wait_until_at_gate can tell that this task
// holds its thread. The predicate guards against spurious wake-ups.
vorpa_obj wait_at_gate(vorpa_obj) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.waiting += 1;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
    return vorpa_box(0);
}

// Blocks the test thread until at least count tasks sit at the gate. With a one-worker manager,
// count 1 means every task spawned after this point stays queued until the gate opens.
void wait_until_at_gate(int count) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [count] { return gate.waiting >= count; });
}

void open_gate() {
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
}

// Allocates a closure with the given arity and room for the fixed arguments, then stores them in
// slots 0, 1, … in order. The remaining arity minus fixed arguments are supplied by whoever
// applies it.
vorpa_obj closure(void* code, unsigned arity, std::vector<vorpa_obj> fixed) {
    vorpa_obj c = vorpa_alloc_closure(code, arity, static_cast<uint32_t>(fixed.size()));
    for (size_t i = 0; i < fixed.size(); ++i)
        vorpa_closure_set(c, static_cast<uint32_t>(i), fixed[i]);
    return c;
}

vorpa_obj recorder(size_t n) {
    // Arity 2 with one fixed argument, so the task supplies record's second parameter.
    return closure(reinterpret_cast<void*>(record), 2, {vorpa_box(n)});
}

vorpa_obj gate_closure() {
    return closure(reinterpret_cast<void*>(wait_at_gate), 1, {});
}

// f x = x + 10 on boxed numbers, and the same as a closure.
vorpa_obj add_ten(vorpa_obj x) {
    return vorpa_box(vorpa_unbox(x) + 10);
}

// Arity 1 and no fixed arguments: the task's input or the mapped value becomes x.
vorpa_obj add_ten_closure() {
    return closure(reinterpret_cast<void*>(add_ten), 1, {});
}

// Reads the promise's task field without taking a reference; callers that hand it to task_map or
// keep it call vorpa_inc first.
vorpa_obj promise_task_of(vorpa_obj promise) {
    return as<PromiseObject>(promise)->task;
}

// Waits with task_get_own, which is handed the caller's reference to task, and unboxes the value.
size_t value_of(vorpa_obj task) {
    return vorpa_unbox(task_get_own(task));
}

// The value once a worker or a thread of its own ran the task: task_get would run a task
// still queued on the waiting thread.
size_t value_once_run_elsewhere(vorpa_obj task) {
    while (task_value(as_task(task)) == nullptr)
        std::this_thread::yield();
    return value_of(task);
}

class TaskManagerTest : public testing::Test {
  protected:
    // Keeps the manager pointer so tests can inspect queued_tasks, workers and max_workers under
    // its mutex.
    void start(uint32_t limit) { manager_ = start_task_manager(limit); }
    void SetUp() override {
        journal.clear();
        gate.open = false;
        gate.waiting = 0;
    }
    // The gate is opened before finalizing so that tasks still blocked at it can finish.
    void TearDown() override {
        open_gate();
        finalize_task_manager();
    }
    TaskManager* manager_ = nullptr;
};

// Each setting maps to a worker limit: "4x" reads as 4, "-1" becomes 4294967295 (the largest
// uint32_t), and "0" and "none" start no manager. Each case is finalized before the next, since a
// second start panics.
TEST(TaskEnvironment, WorkerLimitFromLeanNumThreads) {
    const struct {
        const char* setting;
        uint32_t limit;  // 0: no manager
    } cases[] = {{"4x", 4}, {"-1", 4294967295u}, {"3", 3}, {"0", 0}, {"none", 0}};
    for (const auto& c : cases) {
        setenv("LEAN_NUM_THREADS", c.setting, 1);
        TaskManager* manager = start_task_manager_from_env();
        if (c.limit == 0) {
            EXPECT_EQ(manager, nullptr) << c.setting;
        } else {
            ASSERT_NE(manager, nullptr) << c.setting;
            EXPECT_EQ(manager->max_workers, c.limit) << c.setting;
        }
        finalize_task_manager();
    }
    unsetenv("LEAN_NUM_THREADS");
    // With the variable unset, the limit falls back to hardware_concurrency().
    TaskManager* manager = start_task_manager_from_env();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->max_workers, hardware_concurrency());
    finalize_task_manager();
}

// The single worker is held at the gate while four tasks queue at priorities 0, 8, 3 and 3. Once
// the gate opens it takes 8 first, then the two priority-3 tasks in spawn order (3, then 33), then
// 0, which gives {8, 3, 33, 0}.
TEST_F(TaskManagerTest, HigherPrioritiesRunFirstAndEqualOnesInQueueOrder) {
    start(1);
    vorpa_obj blocker = task_spawn(gate_closure(), 0, false);
    wait_until_at_gate(1);
    std::vector<vorpa_obj> tasks;
    for (size_t priority : {0, 8, 3})
        tasks.push_back(task_spawn(recorder(priority), priority, false));
    tasks.push_back(task_spawn(recorder(33), 3, false));
    open_gate();
    // Waiting with task_get would run a task still queued on this thread, out of the order.
    task_get_own(blocker);
    // Every task is known to have run on the worker before any get below, so no get can run one
    // here out of order.
    while (journal_entries().size() < tasks.size())
        std::this_thread::yield();
    for (vorpa_obj task : tasks)
        task_get_own(task);
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{8, 3, 33, 0}));
}

// A worker waiting in task_get raises the limit, so the task that its awaited task waits for
// still runs: the awaited map is no queued task that the waiting worker could run itself.
std::atomic<bool> spawn_and_wait_started{false};
// Runs on the only worker. The source yields 10 and the map adds ten again, so 20 means both ran
// while this worker was blocked in get.
vorpa_obj spawn_and_wait(vorpa_obj) {
    // Set first thing, so the test thread knows a worker took this task and its own get will only
    // wait.
    spawn_and_wait_started = true;
    vorpa_obj source = task_spawn(add_ten_closure(), 0, false);
    vorpa_obj inner = task_map(add_ten_closure(), source, 0, false, false);
    return task_get_own(inner) == vorpa_box(20) ? vorpa_box(1) : vorpa_box(0);
}

// Ignores its input and returns 10, for tests where the input does not matter.
vorpa_obj add_ten_of_unit(vorpa_obj) {
    return vorpa_box(10);
}

// After the outer task finishes there are two worker threads, yet max_workers still reads 1: the
// second worker came from the blocked get and left the configured limit unchanged.
TEST_F(TaskManagerTest, WorkerBlockedInGetLetsASecondWorkerRunTheQueuedTask) {
    start(1);
    spawn_and_wait_started = false;
    vorpa_obj outer = task_spawn(closure(reinterpret_cast<void*>(spawn_and_wait), 1, {}), 0, false);
    // On the worker, not on this thread: a get of a task no worker took yet would run it here.
    while (!spawn_and_wait_started)
        std::this_thread::yield();
    EXPECT_EQ(value_of(outer), 1u);
    // workers and max_workers are read under the manager's mutex, which the worker threads also
    // take.
    std::lock_guard<std::mutex> guard(manager_->mutex);
    EXPECT_EQ(manager_->workers.size(), 2u);
    EXPECT_EQ(manager_->max_workers, 1u);
}

// 1 when it runs on the thread recorded here.
pthread_t waiting_thread;
// Returns 1 only when run on the thread the test stored in waiting_thread before spawning.
vorpa_obj on_waiting_thread(vorpa_obj) {
    return vorpa_box(pthread_equal(pthread_self(), waiting_thread) ? 1 : 0);
}

// Opens the gate when `open` is called, or after five seconds: a waiter that only a worker
// behind the gate could serve then gets its value late, and the test fails instead of hanging.
class LateGateOpener {
  public:
    // The thread waits up to five seconds for open() and then opens the gate either way, so a get
    // that would otherwise wait forever returns late with the wrong answer.
    LateGateOpener()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate makes an early open() end the wait at once and keeps spurious
              // wake-ups from opening the gate early.
              changed_.wait_for(lock, std::chrono::seconds(5), [this] { return opened_; });
              open_gate();
          }) {}
    // open() comes before join, so the thread quits without sitting out the full five seconds; the
    // gate is open once the destructor returns.
    ~LateGateOpener() {
        open();
        thread_.join();
    }
    void open() {
        std::lock_guard<std::mutex> guard(mutex_);
        opened_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool opened_ = false;
    std::thread thread_;
};

// The only worker is held at the gate, so queued can finish before the opener fires only if
// task_get runs it on this thread, which returns 1. If it waited for the worker instead, the gate
// would open after five seconds and the value would be 0.
TEST_F(TaskManagerTest, GetRunsATaskNoWorkerTookOnTheWaitingThread) {
    start(1);
    vorpa_obj blocker = task_spawn(gate_closure(), 0, false);
    wait_until_at_gate(1);
    // Stored before the spawn, so the closure compares against this thread.
    waiting_thread = pthread_self();
    vorpa_obj queued =
        task_spawn(closure(reinterpret_cast<void*>(on_waiting_thread), 1, {}), 0, false);
    {
        LateGateOpener opener;
        EXPECT_EQ(value_of(queued), 1u);
    }
    task_get_own(blocker);
    std::lock_guard<std::mutex> guard(manager_->mutex);
    // Zero means the task run by get was also taken out of the queue rather than left there to run
    // again.
    EXPECT_EQ(manager_->queued_tasks, 0u);
}

// A task taken out of the middle of its queue, or alone in the highest one, leaves the others
// in their order.
TEST_F(TaskManagerTest, GetTakesItsTaskOutOfTheQueueAndTheRestKeepTheirOrder) {
    // Tasks 1–3 queue at priority 0 and task 4 alone at priority 5. Getting 2 (middle of its
    // queue) and 4 (alone in the highest queue) runs them here; the worker later runs 1 and then
    // 3, which gives {2, 4, 1, 3}.
    start(1);
    vorpa_obj blocker = task_spawn(gate_closure(), 0, false);
    wait_until_at_gate(1);
    std::vector<vorpa_obj> tasks;
    for (size_t n : {1, 2, 3, 4})
        tasks.push_back(task_spawn(recorder(n), n == 4 ? 5 : 0, false));
    {
        LateGateOpener opener;
        task_get_own(tasks[1]);
        task_get_own(tasks[3]);
        EXPECT_EQ(journal_entries(), (std::vector<size_t>{2, 4}));
    }
    task_get_own(blocker);
    while (journal_entries().size() < tasks.size())
        std::this_thread::yield();
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{2, 4, 1, 3}));
    task_get_own(tasks[0]);
    task_get_own(tasks[2]);
}

// Journals the running thread's stack size and reports its kind by name: 1 for "lean-task-worke",
// 2 for "lean-dedicated-", 0 for anything else.
vorpa_obj thread_facts(vorpa_obj) {
    pthread_attr_t attributes;
    size_t stack = 0;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    // Linux thread names hold at most 16 bytes with the terminator, so the compared names are cut
    // to 15 characters.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> guard(journal_mutex);
    journal.push_back(stack);
    return vorpa_box(std::string(name) == "lean-task-worke"   ? 1
                     : std::string(name) == "lean-dedicated-" ? 2
                                                              : 0);
}

TEST_F(TaskManagerTest, WorkersAndDedicatedThreadsAreNamedAndGetTheConfiguredStack) {
    // Set before start and unset only after both tasks ran. Both kinds of thread then report the
    // same 139264-byte stack.
    setenv("LEAN_STACK_SIZE_KB", "8", 1);
    start(2);
    vorpa_obj facts = closure(reinterpret_cast<void*>(thread_facts), 1, {});
    // The same closure is spawned twice, so each spawn is given its own reference.
    vorpa_inc(facts);
    // Priority 0 goes to a worker (1) and priority 9 to a dedicated thread (2).
    EXPECT_EQ(value_once_run_elsewhere(task_spawn(facts, 0, false)), 1u);
    EXPECT_EQ(value_once_run_elsewhere(task_spawn(facts, 9, false)), 2u);
    unsetenv("LEAN_STACK_SIZE_KB");
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{139264, 139264}));
}

// Two sync maps (fourth argument true) wait on the promise's task. Resolving runs both on this
// thread inside resolve_promise_some, so the journal is already complete right after the call,
// with the later map first: {2, 1}.
TEST_F(TaskManagerTest, DependentsAreReleasedNewestFirst) {
    start(2);
    vorpa_obj promise = promise_new();
    vorpa_obj source = promise_task_of(promise);
    // Each task_map is given its own reference to source, so source is incremented before each
    // call.
    vorpa_inc(source);
    vorpa_obj first = task_map(recorder(1), source, 0, true, false);
    vorpa_inc(source);
    vorpa_obj second = task_map(recorder(2), source, 0, true, false);
    EXPECT_EQ(get_task_state(manager_, first), TaskState::Waiting);
    resolve_promise_some(vorpa_box(5), promise);
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{2, 1}));
    vorpa_dec(first);
    vorpa_dec(second);
    vorpa_dec(promise);
}

// Waits (10 s at most) until three tasks run it at once; 1 when they did.
std::atomic<int> arrived{0};
// Each running copy bumps arrived and spins until three have arrived or ten seconds pass. It
// returns 1 only if three copies ran at the same time, each on a thread of its own.
vorpa_obj meet_three(vorpa_obj) {
    arrived += 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return vorpa_box(arrived.load() >= 3 ? 1 : 0);
}

// The worker that finishes a task runs one of its dependents itself; the others must still
// get workers of their own.
TEST_F(TaskManagerTest, DependentsOfATaskFinishedOnAWorkerRunAtOnce) {
    // Four workers: one finishes the source, and the three dependents then need three threads at
    // once for meet_three to return 1.
    start(4);
    arrived = 0;
    vorpa_obj source = task_spawn(gate_closure(), 0, false);
    wait_until_at_gate(1);
    std::vector<vorpa_obj> dependents;
    for (int i = 0; i < 3; ++i) {
        vorpa_inc(source);
        dependents.push_back(
            task_map(closure(reinterpret_cast<void*>(meet_three), 1, {}), source, 0, false, false));
    }
    open_gate();
    for (vorpa_obj dependent : dependents)
        EXPECT_EQ(value_of(dependent), 1u) << "a dependent waited for a worker";
    vorpa_dec(source);
}

// An unresolved promise's task reports Running. The second resolve leaves the first value in
// place, and the value is an Option some (tag 1) holding box(1).
TEST_F(TaskManagerTest, PromiseKeepsItsFirstValueAndReportsItsState) {
    start(1);
    vorpa_obj promise = promise_new();
    vorpa_obj task = promise_task_of(promise);
    EXPECT_EQ(get_task_state(manager_, task), TaskState::Running);
    EXPECT_FALSE(promise_is_resolved(promise));
    resolve_promise_some(vorpa_box(1), promise);
    resolve_promise_some(vorpa_box(2), promise);
    EXPECT_EQ(get_task_state(manager_, task), TaskState::Finished);
    vorpa_obj some = task_get(task);
    EXPECT_EQ(vorpa_ptr_tag(some), 1);
    EXPECT_EQ(vorpa_ctor_get(some, 0), vorpa_box(1));
    vorpa_dec(promise);
}

// Dropping the only promise reference finishes its task with none, a scalar box(0). record_value
// therefore journals 0, and the map's own result is box(0).
TEST_F(TaskManagerTest, DroppedPromiseFinishesWithNoneAndWakesItsDependents) {
    start(1);
    vorpa_obj promise = promise_new();
    vorpa_obj task = promise_task_of(promise);
    // task_map takes one reference while the promise still points at the task.
    vorpa_inc(task);
    vorpa_obj mapped =
        task_map(closure(reinterpret_cast<void*>(record_value), 1, {}), task, 0, false, false);
    vorpa_dec(promise);
    EXPECT_EQ(value_of(mapped), 0u);
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{0}));  // ran with box(0), none
}

// check_canceled reports the cancel flag of the task that is running this closure.
vorpa_obj canceled_flag(vorpa_obj ignored) {
    vorpa_dec(ignored);
    return vorpa_box(check_canceled() ? 1 : 0);
}

// The source is canceled before it resolves, and its mapped task inherits the cancellation, so
// check_canceled inside the map yields 1.
TEST_F(TaskManagerTest, CancelingASourceCancelsTheTasksWaitingForIt) {
    start(1);
    vorpa_obj promise = promise_new();
    vorpa_obj source = promise_task_of(promise);
    vorpa_inc(source);
    vorpa_obj mapped =
        task_map(closure(reinterpret_cast<void*>(canceled_flag), 1, {}), source, 0, false, false);
    cancel_task(manager_, source);
    resolve_promise_some(vorpa_box(0), promise);
    EXPECT_EQ(value_of(mapped), 1u);
    vorpa_dec(promise);
}

// Bind continuations: one returns a finished task, the other a promise's task.
vorpa_obj pure_plus_one(vorpa_obj x) {
    // Returns an already finished task, so bind can finish as soon as the continuation returns.
    return task_pure(vorpa_box(vorpa_unbox(x) + 1));
}

// The promise is the fixed argument and the bound value is the unused second one. It returns the
// promise's task with a reference of its own and releases the closure's promise reference.
vorpa_obj pending_task(vorpa_obj promise, vorpa_obj) {
    vorpa_obj task = promise_task_of(promise);
    vorpa_inc(task);
    vorpa_dec(promise);
    return task;
}

// The first bind's continuation returns a finished task holding 10 + 1 = 11. The second returns a
// pending task, so the bind finishes only when the promise does.
TEST_F(TaskManagerTest, BindFinishesWithTheContinuationsTask) {
    start(2);
    vorpa_obj at_once =
        task_bind(task_spawn(closure(reinterpret_cast<void*>(add_ten_of_unit), 1, {}), 0, false),
                  closure(reinterpret_cast<void*>(pure_plus_one), 1, {}), 0, false, false);
    EXPECT_EQ(value_of(at_once), 11u);

    vorpa_obj promise = promise_new();
    // One reference goes into the closure and the test keeps one to resolve the promise.
    vorpa_inc(promise);
    vorpa_obj later =
        task_bind(task_pure(vorpa_box(0)),
                  closure(reinterpret_cast<void*>(pending_task), 2, {promise}), 0, false, false);
    // Polls until the bind waits on the continuation's task, so the resolve below reaches a bind
    // that is already waiting.
    while (get_task_state(manager_, later) != TaskState::Waiting)
        sched_yield();
    resolve_promise_some(vorpa_box(7), promise);
    vorpa_obj some = task_get(later);
    EXPECT_EQ(vorpa_ctor_get(some, 0), vorpa_box(7));
    vorpa_dec(later);
    vorpa_dec(promise);
}

// Journals 1 if it ever runs; the test expects that it never does.
vorpa_obj set_flag(vorpa_obj) {
    std::lock_guard<std::mutex> guard(journal_mutex);
    journal.push_back(1);
    return vorpa_box(0);
}

// The set_flag task is dropped while queued behind the blocker and never runs.
// finalize_task_manager still runs kept, so the journal holds only 5 and kept is Finished with no
// manager left.
TEST_F(TaskManagerTest, DroppedQueuedTaskNeverRunsAndFinalizeDrainsTheRest) {
    start(1);
    vorpa_obj blocker = task_spawn(gate_closure(), 0, false);
    wait_until_at_gate(1);
    vorpa_dec(task_spawn(closure(reinterpret_cast<void*>(set_flag), 1, {}), 0, false));
    vorpa_obj kept = task_spawn(recorder(5), 0, false);
    vorpa_dec(blocker);
    open_gate();
    finalize_task_manager();
    EXPECT_EQ(journal_entries(), (std::vector<size_t>{5}));
    EXPECT_EQ(get_task_state(nullptr, kept), TaskState::Finished);
    vorpa_dec(kept);
}

// With no manager, spawn computes its value on the spot: nothing else references the task, so its
// count is 1. The priority-3 map also computes at once: 10 + 10 = 20.
TEST(TaskWithoutManager, SpawnAndMapComputeOnTheCallingThread) {
    ASSERT_EQ(task_manager(), nullptr);
    vorpa_obj spawned =
        task_spawn(closure(reinterpret_cast<void*>(add_ten_of_unit), 1, {}), 0, false);
    EXPECT_EQ(vorpa_get_rc(spawned), 1);  // finished, single-threaded
    EXPECT_EQ(get_task_state(nullptr, spawned), TaskState::Finished);
    vorpa_obj mapped = task_map(add_ten_closure(), spawned, 3, false, false);
    EXPECT_EQ(task_get(mapped), vorpa_box(20));
    vorpa_dec(mapped);
}

// Internal panics: each ends the process with its text.
using PanicCase = void (*)();

vorpa_obj not_a_task(vorpa_obj) {
    // A scalar where the bind continuation must return a task.
    return vorpa_box(3);
}

vorpa_obj no_value(vorpa_obj) {
    // A null result from a thunk's closure.
    return nullptr;
}

// Waits for `task` from inside a map.
vorpa_obj get_other(vorpa_obj task, vorpa_obj ignored) {
    vorpa_dec(ignored);
    return task_get_own(task);
}

struct TaskPanic {
    const char* name;
    PanicCase run;
    const char* text;
};

// Each case runs in a child process. The texts are regular expressions anchored at both ends, so
// literal parentheses are escaped.
const TaskPanic kTaskPanics[] = {
    {"PromiseWithoutManager", [] { promise_new(); },
     "INTERNAL PANIC: `IO.Promise.new` called before the task manager is running; this "
     "typically happens when called \\(directly or transitively, e.g. via "
     "`IO.CancelToken.new`\\) from an `initialize` block. Construct lazily on first use "
     "instead.\n"},
    {"SecondStart",
     [] {
         // A second start panics whether the first manager is still running; the limit 0 case
         // below shows this holds for a limit of 0 as well.
         start_task_manager(1);
         start_task_manager(1);
     },
     "INTERNAL PANIC: the Lean task manager is already running\n"},
    {"SecondStartWithLimitZero",
     [] {
         start_task_manager(1);
         start_task_manager(0);
     },
     "INTERNAL PANIC: the Lean task manager is already running\n"},
    {"GetWithoutManager", [] { task_get(new_pending_task()); },
     "INTERNAL PANIC: the Lean task manager is not running\n"},
    {"BindContinuationGivesNoTask",
     [] {
         start_task_manager(1);
         task_get(task_bind(task_pure(vorpa_box(0)),
                            closure(reinterpret_cast<void*>(not_a_task), 1, {}), 0, false, false));
     },
     "INTERNAL PANIC: Task.bind continuation did not return a task\n"},
    {"ThunkWithoutValue",
     [] {
         vorpa_lean_thunk_get_own(
             vorpa_lean_mk_thunk(closure(reinterpret_cast<void*>(no_value), 1, {})));
     },
     "INTERNAL PANIC: thunk closure returned no value\n"},
    {"EnqueueFinishedTask",
     [] {
         // The lock is held as enqueue_task expects, and the task came from task_pure, so it is
         // already finished.
         TaskManager* manager = start_task_manager(1);
         ManagerLock lock = lock_task_manager(*manager);
         enqueue_task(*manager, lock, as_task(task_pure(vorpa_box(0))));
     },
     "INTERNAL PANIC: enqueued task has no execution data\n"},
    // A Lean-level panic, fatal here because the program asked for exit on panic.
    {"GetFromSyncTask",
     [] {
         // The anchored pattern has to match all of stderr, so backtraces are turned off before
         // the panic.
         setenv("LEAN_BACKTRACE", "0", 1);
         set_exit_on_panic(true);
         start_task_manager(1);
         vorpa_obj first = promise_new();
         vorpa_obj second = promise_new();
         vorpa_obj source = promise_task_of(first);
         vorpa_inc(source);
         vorpa_obj awaited = promise_task_of(second);
         vorpa_inc(awaited);
         // The sync map blocks on awaited, which belongs to a promise that is never resolved.
         task_map(closure(reinterpret_cast<void*>(get_other), 2, {awaited}), source, 0, true,
                  false);
         resolve_promise_some(vorpa_box(0), first);  // runs the sync map right here
     },
     "`Task.get` called from a `\\(sync := true\\)` task\n"},
};

TEST(TaskPanics, EachEndsTheProcessWithItsText) {
    // The threadsafe style re-executes the test binary for each death test, so every case starts
    // with no manager running and none of the worker threads started by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const TaskPanic& panic : kTaskPanics) {
        // Exit code 1 and an exact match of stderr are required for every case.
        EXPECT_EXIT(panic.run(), testing::ExitedWithCode(1), std::string("^") + panic.text + "$")
            << panic.name;
    }
}

}  // namespace
}  // namespace vorpa::runtime

namespace vorpa::runtime {
namespace {

// The primitives' boxed priorities: 9 and above, a big number included, get a thread of their
// own.
TEST_F(TaskManagerTest, BoxedPrioritiesOfNineAndMoreAreDedicated) {
    // Boxed priorities of 0 and 8 go to workers; 9, 100000 and a number above any 64-bit value,
    // which is a big object rather than a scalar, each get a dedicated thread.
    start(2);
    const struct {
        vorpa_obj priority;
        size_t thread_kind;  // 1 worker, 2 dedicated
    } cases[] = {{vorpa_box(0), 1},
                 {vorpa_box(8), 1},
                 {vorpa_box(9), 2},
                 {vorpa_box(100000), 2},
                 {vorpa_cstr_to_nat("18446744073709551616"), 2}};
    for (const auto& c : cases) {
        // Each case uses a fresh closure, since the spawn is given the one it receives.
        vorpa_obj task = vorpa_lean_task_spawn(
            closure(reinterpret_cast<void*>(thread_facts), 1, {}), c.priority);
        EXPECT_EQ(value_once_run_elsewhere(task), c.thread_kind);
    }
}

// IO success: constructor tag 0 holding n, after checking that the world token is box(0).
vorpa_obj io_ok(vorpa_obj n, vorpa_obj world) {
    EXPECT_EQ(world, vorpa_box(0));
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, n);
    return result;
}

// IO failure: constructor tag 1 holding n.
vorpa_obj io_fail(vorpa_obj n, vorpa_obj world) {
    EXPECT_EQ(world, vorpa_box(0));
    vorpa_obj result = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(result, 0, n);
    return result;
}

// n is the fixed argument and x the mapped value, so mapping over 1 with n = 6 succeeds with 7.
vorpa_obj io_add(vorpa_obj n, vorpa_obj x, vorpa_obj world) {
    return io_ok(vorpa_box(vorpa_unbox(n) + vorpa_unbox(x)), world);
}

// An IO function of one argument that succeeds with a new IO task of x + 1, or fails with x.
vorpa_obj io_continue(vorpa_obj succeed, vorpa_obj x, vorpa_obj world) {
    // A fixed succeed of box(0) selects the failure path.
    if (succeed == vorpa_box(0)) return io_fail(x, world);
    vorpa_obj action = closure(reinterpret_cast<void*>(io_ok), 2, {vorpa_box(vorpa_unbox(x) + 1)});
    vorpa_obj created = vorpa_lean_io_as_task(action, vorpa_box(0));
    // Takes the task out of the IO success and gives it its own reference before releasing the
    // wrapper.
    vorpa_obj task = vorpa_ctor_get(created, 0);
    vorpa_inc(task);
    vorpa_dec(created);
    return io_ok(task, world);
}

// The Except that an IO task finished with: (tag, the field as a number).
std::pair<unsigned, size_t> except_of(vorpa_obj io_task_result) {
    EXPECT_EQ(vorpa_ptr_tag(io_task_result), 0);  // the IO result of creating the task
    vorpa_obj task = vorpa_ctor_get(io_task_result, 0);
    vorpa_inc(task);
    vorpa_dec(io_task_result);
    vorpa_obj except = task_get_own(task);
    const std::pair<unsigned, size_t> seen{vorpa_ptr_tag(except),
                                           vorpa_unbox(vorpa_ctor_get(except, 0))};
    vorpa_dec(except);
    return seen;
}

// io_ok 4 gives (1, 4), and io_fail 5 gives (0, 5) even at priority box(9). The map gives 6 + 1 =
// 7. Both binds are tried once with sync 0 and once with sync 1.
TEST_F(TaskManagerTest, IoTasksFinishWithExceptValues) {
    start(2);
    using Seen = std::pair<unsigned, size_t>;
    auto action = [](void* code, size_t n) { return closure(code, 2, {vorpa_box(n)}); };
    EXPECT_EQ(
        except_of(vorpa_lean_io_as_task(action(reinterpret_cast<void*>(io_ok), 4), vorpa_box(0))),
        Seen(1, 4));
    EXPECT_EQ(
        except_of(vorpa_lean_io_as_task(action(reinterpret_cast<void*>(io_fail), 5), vorpa_box(9))),
        Seen(0, 5));
    EXPECT_EQ(except_of(vorpa_lean_io_map_task(
                  closure(reinterpret_cast<void*>(io_add), 3, {vorpa_box(6)}),
                  task_pure(vorpa_box(1)), vorpa_box(0), 0)),
              Seen(1, 7));
    for (size_t sync : {0, 1}) {
        vorpa_obj good = closure(reinterpret_cast<void*>(io_continue), 3, {vorpa_box(1)});
        EXPECT_EQ(except_of(vorpa_lean_io_bind_task(task_pure(vorpa_box(10)), good, vorpa_box(0),
                                                    static_cast<uint8_t>(sync))),
                  Seen(1, 11));
        // The continuation's own failure becomes a finished task holding it.
        vorpa_obj bad = closure(reinterpret_cast<void*>(io_continue), 3, {vorpa_box(0)});
        EXPECT_EQ(except_of(vorpa_lean_io_bind_task(task_pure(vorpa_box(20)), bad, vorpa_box(0),
                                                    static_cast<uint8_t>(sync))),
                  Seen(0, 20));
    }
}

TEST_F(TaskManagerTest, WaitAnyReturnsTheFirstFinishedTaskInTheList) {
    start(1);
    vorpa_obj promise = promise_new();
    // The promise's result task, still pending here, so the state reads 1; once the resolver has
    // run it reads 2.
    vorpa_obj pending = vorpa_lean_io_promise_result_opt(promise);
    // A one-element list: a cons cell (tag 1) holding the task, with box(0) as the empty tail.
    vorpa_obj list = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(list, 0, pending);
    vorpa_ctor_set(list, 1, vorpa_box(0));
    EXPECT_EQ(vorpa_lean_io_get_task_state(pending), 1);
    std::thread resolver(
        [promise] { vorpa_dec(vorpa_lean_io_promise_resolve(vorpa_box(3), promise)); });
    // wait_any blocks until the resolver thread resolves the promise with 3. Two field reads down
    // from the result then reach that 3.
    vorpa_obj result = vorpa_lean_io_wait_any(list);  // waits for the resolver
    resolver.join();
    EXPECT_EQ(vorpa_ctor_get(vorpa_ctor_get(result, 0), 0), vorpa_box(3));
    EXPECT_EQ(vorpa_lean_io_get_task_state(pending), 2);
    EXPECT_EQ(vorpa_lean_io_check_canceled(), 0);  // not inside a task
    vorpa_dec(vorpa_lean_io_cancel(pending));      // finished: nothing to cancel
    vorpa_dec(result);
    vorpa_dec(list);
    vorpa_dec(promise);
}

// The voluntary context switches of a thread of this process so far.
long voluntary_switches(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

// True only while the task still has execution data that is marked awaited; it is read under the
// manager lock.
bool awaited(vorpa_obj task) {
    ManagerLock lock = lock_task_manager(require_task_manager());
    const TaskExecData* exec = as_task(task)->exec;
    return exec != nullptr && exec->awaited;
}

// A thread waiting for one task sleeps while other tasks that other threads wait for finish:
// each finish wakes the threads waiting for that task, not every waiting thread.
TEST_F(TaskManagerTest, AWaiterSleepsWhileOtherAwaitedTasksFinish) {
    start(1);
    vorpa_obj kept = promise_new();
    std::atomic<pid_t> sleeper{0};
    std::thread waiting([&] {
        sleeper = gettid();
        vorpa_obj some = task_get(promise_task_of(kept));
        EXPECT_EQ(vorpa_ctor_get(some, 0), vorpa_box(7));
    });
    // The baseline is taken only once the sleeper is registered as waiting on kept.
    while (sleeper == 0 || !awaited(promise_task_of(kept)))
        std::this_thread::yield();
    const long before = voluntary_switches(sleeper);
    // Kept until the end, so that every promise's task has an address of its own.
    constexpr size_t kOthers = 200;
    std::vector<vorpa_obj> others;
    for (size_t i = 0; i < kOthers; ++i) {
        vorpa_obj other = promise_new();
        others.push_back(other);
        std::thread getter([other] { task_get(promise_task_of(other)); });
        // Each resolve happens only after its getter is known to be waiting, so each finish really
        // has a waiter to wake.
        while (!awaited(promise_task_of(other)))
            std::this_thread::yield();
        resolve_promise_some(vorpa_box(i), other);
        getter.join();
    }
    EXPECT_LT(voluntary_switches(sleeper) - before, 50)
        << "the waiter woke for tasks it does not wait for";
    resolve_promise_some(vorpa_box(7), kept);
    waiting.join();
    for (vorpa_obj other : others)
        vorpa_dec(other);
    vorpa_dec(kept);
}

vorpa_obj forty_two(vorpa_obj) {
    return vorpa_box(42);
}

// After the first get the thunk's closure is cleared, and the second get returns the stored 42
// again. The hardware-concurrency primitive, given a unit argument, matches the runtime's own
// hardware_concurrency().
TEST(Thunk, PureAndComputedThunksGiveTheirValue) {
    vorpa_obj pure = vorpa_lean_thunk_pure(vorpa_box(5));
    EXPECT_EQ(vorpa_lean_thunk_get_own(pure), vorpa_box(5));
    vorpa_obj computed = vorpa_lean_mk_thunk(closure(reinterpret_cast<void*>(forty_two), 1, {}));
    EXPECT_EQ(vorpa_lean_thunk_get_own(computed), vorpa_box(42));
    EXPECT_EQ(as<ThunkObject>(computed)->closure, nullptr);
    EXPECT_EQ(vorpa_lean_thunk_get_own(computed), vorpa_box(42));
    vorpa_dec(pure);
    vorpa_dec(computed);
    EXPECT_EQ(vorpa_lean_internal_get_hardware_concurrency(vorpa_box(0)), hardware_concurrency());
}

}  // namespace
}  // namespace vorpa::runtime
