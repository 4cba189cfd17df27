// Spawning and getting trivial tasks on the runtime's task manager, beside std::async and a
// std::thread pool of the same size; a chain of dependent binds, beside the same chain of
// futures on that pool; forcing one fresh thunk from several threads, beside std::call_once.
// The ratios (runtime / baseline) are printed after the table.

#include <benchmark/benchmark.h>

#include <barrier>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/runtime/background_load.h"
#include "bench/runtime/ratio_reporter.h"
#include "runtime/core/vorpa_api.h"
#include "runtime/tasks/task_manager.h"
#include "runtime/tasks/thread.h"

namespace {

constexpr int kTasks = 1000;
constexpr int kChain = 100000;

vorpa_obj trivial(vorpa_obj) {
    return vorpa_box(1);
}

// Each iteration spawns 1,000 tasks and then gets every one; items processed are iterations times
// kTasks, so BM_StdAsync and BM_ThreadPool report comparable per-task rates.
void BM_TaskSpawnGet(benchmark::State& state) {
    // The load level is the benchmark's argument, supplied by at_each_load; the load object lives
    // until the function returns, across every iteration.
    vorpa::bench::BackgroundLoad load(state.range(0));
    vorpa::runtime::ensure_task_manager();
    std::vector<vorpa_obj> tasks(kTasks);
    for (auto _ : state) {
        for (vorpa_obj& task : tasks) {
            // Every task is spawned before any is awaited, so the tasks can run at once. The
            // closure has arity 1 and no fixed arguments, so spawning applies it to the boxed 0,
            // which trivial ignores.
            task = vorpa_lean_task_spawn(
                vorpa_alloc_closure(reinterpret_cast<void*>(trivial), 1, 0), vorpa_box(0));
        }
        for (vorpa_obj task : tasks)
            benchmark::DoNotOptimize(vorpa_lean_task_get_own(task));
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_TaskSpawnGet)->UseRealTime()->Apply(vorpa::bench::at_each_load);

void BM_StdAsync(benchmark::State& state) {
    vorpa::bench::BackgroundLoad load(state.range(0));
    std::vector<std::future<int>> futures(kTasks);
    for (auto _ : state) {
        for (auto& future : futures)
            future = std::async(std::launch::async, [] { return 1; });
        for (auto& future : futures)
            benchmark::DoNotOptimize(future.get());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_StdAsync)->UseRealTime()->Apply(vorpa::bench::at_each_load);

// A plain pool: one queue under one mutex, as many threads as the task manager's limit.
class ThreadPool {
  public:
    explicit ThreadPool(unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            threads_.emplace_back([this] { work(); });
    }
    // stopping_ is set under the mutex before notify_all, so a worker between its predicate check
    // and its wait cannot miss the wake-up.
    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    // The future is taken before the job is moved into the queue, because once queued the job
    // belongs to the queue and may run on a worker at once.
    std::future<int> submit(std::packaged_task<int()> job) {
        std::future<int> future = job.get_future();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_one();
        return future;
    }
    // The future is discarded; the chain below passes values through its own promises instead.
    void post(std::packaged_task<int()> job) { (void)submit(std::move(job)); }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The predicate covers spurious wake-ups and jobs queued before this worker began
            // waiting.
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Only an empty queue ends a worker, so on destruction the jobs still queued are all
            // run before the threads join.
            if (jobs_.empty()) return;
            std::packaged_task<int()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is released while a job runs so other workers can dequeue, and so a job can
            // post to the pool (PoolChain does) without blocking on mutex_.
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::packaged_task<int()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void BM_ThreadPool(benchmark::State& state) {
    vorpa::bench::BackgroundLoad load(state.range(0));
    ThreadPool pool(vorpa::runtime::hardware_concurrency());
    std::vector<std::future<int>> futures(kTasks);
    for (auto _ : state) {
        for (auto& future : futures)
            future = pool.submit(std::packaged_task<int()>([] { return 1; }));
        for (auto& future : futures)
            benchmark::DoNotOptimize(future.get());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_ThreadPool)->UseRealTime()->Apply(vorpa::bench::at_each_load);

// The bind continuation: it unboxes the previous value and returns a pure task of it plus one,
// e.g. 0 becomes 1.
vorpa_obj next_value(vorpa_obj value) {
    return vorpa_lean_task_pure(vorpa_box(vorpa_unbox(value) + 1));
}

// Each bind waits for the one before it; the last one's value is the chain's length.
void BM_BindChain(benchmark::State& state) {
    vorpa::bench::BackgroundLoad load(state.range(0));
    vorpa::runtime::ensure_task_manager();
    for (auto _ : state) {
        vorpa_obj task = vorpa_lean_task_pure(vorpa_box(0));
        for (int i = 0; i < kChain; ++i) {
            task = vorpa_lean_task_bind(
                task, vorpa_alloc_closure(reinterpret_cast<void*>(next_value), 1, 0), vorpa_box(0),
                0);
        }
        // Starting from 0 and adding 1 in each of the 100,000 binds, the last value must equal
        // kChain.
        if (vorpa_unbox(vorpa_lean_task_get_own(task)) != kChain) {
            state.SkipWithError("wrong answer");
        }
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_BindChain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(vorpa::bench::at_each_load);

// The same chain on the pool: each step fulfils its future and submits the step that waits
// for it, as a continuation would.
struct PoolChain {
    ThreadPool& pool;
    std::vector<std::promise<int>> steps;

    // Fulfils step index, then posts the next step as a new job rather than calling it, so the
    // stack does not grow. Trace: run(0, 1) sets steps[0] to 1, the job calls run(1, 2), and so on
    // up to run(99999, 100000).
    void run(int index, int value) {
        steps[static_cast<size_t>(index)].set_value(value);
        // The last index returns before get_future, whose future BM_PoolChain already took; a
        // promise's future can be taken only once.
        if (index + 1 == kChain) return;
        std::future<int> previous = steps[static_cast<size_t>(index)].get_future();
        pool.post(
            std::packaged_task<int()>([this, index, previous = std::move(previous)]() mutable {
                run(index + 1, previous.get() + 1);
                return 0;
            }));
    }
};

void BM_PoolChain(benchmark::State& state) {
    vorpa::bench::BackgroundLoad load(state.range(0));
    ThreadPool pool(vorpa::runtime::hardware_concurrency());
    for (auto _ : state) {
        PoolChain chain{pool, std::vector<std::promise<int>>(kChain)};
        // Taken before the first job is posted, so the final step's value can be waited for here.
        std::future<int> last = chain.steps.back().get_future();
        pool.post(std::packaged_task<int()>([&chain] {
            chain.run(0, 1);
            return 0;
        }));
        if (last.get() != kChain) state.SkipWithError("wrong answer");
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_PoolChain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(vorpa::bench::at_each_load);

// T threads meet at a barrier, all force the round's one value, and meet again; the first
// thread prepares and drops the value between rounds.
template <class Round>
void run_rounds(benchmark::State& state, Round& round) {
    const int threads = static_cast<int>(state.range(0));
    // The barrier counts every thread, the benchmark thread included, hence threads - 1 helpers;
    // with one thread each wait returns at once.
    std::barrier<> meet(threads);
    bool done = false;
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers.emplace_back([&] {
            for (;;) {
                meet.arrive_and_wait();
                // done is written before the main thread's last arrive_and_wait, so the barrier
                // makes it visible to every helper at this check.
                if (done) return;
                round.force();
                meet.arrive_and_wait();
            }
        });
    }
    for (auto _ : state) {
        // Preparing before the first barrier lets the barrier order the new value before every
        // thread's force.
        round.prepare();
        meet.arrive_and_wait();
        round.force();
        // The second barrier keeps finish from dropping the value while a helper is still forcing
        // it.
        meet.arrive_and_wait();
        round.finish();
    }
    done = true;
    meet.arrive_and_wait();
    for (std::thread& helper : helpers)
        helper.join();
}

vorpa_obj thunk_value(vorpa_obj) {
    return vorpa_box(42);
}

struct ThunkRound {
    vorpa_obj thunk = nullptr;
    void prepare() {
        thunk =
            vorpa_lean_mk_thunk(vorpa_alloc_closure(reinterpret_cast<void*>(thunk_value), 1, 0));
        // Marked shared because several threads force it, so its counts move atomically.
        vorpa_mark_mt(thunk);
    }
    void force() { benchmark::DoNotOptimize(vorpa_lean_thunk_get_own(thunk)); }
    void finish() { vorpa_dec(thunk); }
};

struct CallOnceRound {
    std::once_flag* flag = nullptr;
    int value = 0;
    // A std::once_flag cannot be reset, so each round gets a fresh one; only the first call_once
    // runs the lambda and the others wait until it has finished.
    void prepare() { flag = new std::once_flag(); }
    void force() {
        std::call_once(*flag, [this] { value = 42; });
        benchmark::DoNotOptimize(value);
    }
    void finish() { delete flag; }
};

void BM_ThunkForce(benchmark::State& state) {
    ThunkRound round;
    run_rounds(state, round);
}
BENCHMARK(BM_ThunkForce)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

void BM_CallOnce(benchmark::State& state) {
    CallOnceRound round;
    run_rounds(state, round);
}
BENCHMARK(BM_CallOnce)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<vorpa::bench::Ratio> ratios;
    vorpa::bench::add_ratio_at_each_load(ratios, "spawn + get vs std::async", "BM_TaskSpawnGet",
                                         "BM_StdAsync");
    vorpa::bench::add_ratio_at_each_load(ratios, "spawn + get vs thread pool", "BM_TaskSpawnGet",
                                         "BM_ThreadPool");
    vorpa::bench::add_ratio_at_each_load(ratios,
                                         "10^5 dependent binds vs futures on the thread pool",
                                         "BM_BindChain", "BM_PoolChain");
    // The thunk benchmarks have no load argument, so their ratios name the runs directly, in the
    // "BM_Name/arg/real_time" form UseRealTime produces.
    for (const char* threads : {"1", "4", "8"}) {
        ratios.push_back({std::string("thunk force vs call_once, threads ") + threads,
                          std::string("BM_ThunkForce/") + threads + "/real_time",
                          std::string("BM_CallOnce/") + threads + "/real_time"});
    }
    return vorpa::bench::run_with_ratios(argc, argv, std::move(ratios));
}
