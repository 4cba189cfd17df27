/* Tasks, promises, thunks, Lean locks and ShareCommon as a generated C program reaches them:
 * through vorpa.h against the runtime library, after vorpa_end_initialization has started the
 * task manager. Each mode is one scenario; "stress" is also built with ThreadSanitizer. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

static vorpa_obj closure0(void *code, unsigned arity) {
    return vorpa_alloc_closure(code, arity, 0);
}

static vorpa_obj closure1(void *code, unsigned arity, vorpa_obj a) {
    vorpa_obj c = vorpa_alloc_closure(code, arity, 1);
    vorpa_closure_set(c, 0, a);
    return c;
}

static vorpa_obj ok_value(vorpa_obj io_result) {
    CHECK(vorpa_obj_tag(io_result) == 0);
    vorpa_obj value = vorpa_ctor_get(io_result, 0);
    vorpa_inc(value);
    vorpa_dec(io_result);
    return value;
}

static size_t get_number(vorpa_obj task) {
    return vorpa_unbox(vorpa_lean_task_get_own(task));
}

/* The runtime reports Lean-level panics through the program's lean_io_eprintln. */
static pthread_mutex_t report_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t reported = PTHREAD_COND_INITIALIZER;
static int reports = 0;

static vorpa_obj eprintln(vorpa_obj s) {
    /* A String's bytes follow its header, size, capacity and length. */
    fprintf(stderr, "%s\n", (const char *)s + 32);
    fflush(stderr);
    pthread_mutex_lock(&report_mutex);
    ++reports;
    pthread_cond_broadcast(&reported);
    pthread_mutex_unlock(&report_mutex);
    vorpa_dec(s);
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, vorpa_box(0));
    return result;
}

static pthread_t main_thread;

static vorpa_obj on_main_thread(vorpa_obj unit) {
    (void)unit;
    return vorpa_box(pthread_equal(pthread_self(), main_thread) ? 1 : 0);
}

/* With LEAN_NUM_THREADS=0 there is no manager: every task is computed at once, on the calling
 * thread, and is finished when it is made. */
static vorpa_obj plus_one(vorpa_obj x);
static vorpa_obj spawn_plus_one(vorpa_obj x);
static vorpa_obj io_constant(vorpa_obj n, vorpa_obj world);

static void spawn_now(void) {
    vorpa_obj task = vorpa_lean_task_spawn(closure0((void *)on_main_thread, 1), vorpa_box(9));
    CHECK(vorpa_lean_io_get_task_state(task) == 2);
    vorpa_dec(vorpa_lean_io_cancel(task));
    vorpa_obj mapped = vorpa_lean_task_map(closure0((void *)plus_one, 1), task, vorpa_box(0), 0);
    CHECK(vorpa_lean_io_get_task_state(mapped) == 2);
    vorpa_obj bound = vorpa_lean_task_bind(mapped, closure0((void *)spawn_plus_one, 1),
                                           vorpa_box(0), 0);
    vorpa_obj io_task = ok_value(
        vorpa_lean_io_as_task(closure1((void *)io_constant, 2, vorpa_box(7)), vorpa_box(0)));
    vorpa_obj list = vorpa_alloc_ctor(1, 2, 0);
    vorpa_ctor_set(list, 0, io_task);
    vorpa_ctor_set(list, 1, vorpa_box(0));
    vorpa_obj except = ok_value(vorpa_lean_io_wait_any(list));
    CHECK(vorpa_obj_tag(except) == 1 && vorpa_ctor_get(except, 0) == vorpa_box(7));
    vorpa_dec(except);
    vorpa_dec(list);
    CHECK(vorpa_lean_io_check_canceled() == 0);
    if (get_number(bound) == 3) printf("finished on the calling thread\n");
}

/* Tasks that hold their thread until the main thread lets them go. */
static pthread_mutex_t gate_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gate_changed = PTHREAD_COND_INITIALIZER;
static int gate_open = 0;
static int at_gate = 0;

static vorpa_obj wait_at_gate(vorpa_obj unit) {
    (void)unit;
    pthread_mutex_lock(&gate_mutex);
    ++at_gate;
    pthread_cond_broadcast(&gate_changed);
    while (!gate_open) pthread_cond_wait(&gate_changed, &gate_mutex);
    pthread_mutex_unlock(&gate_mutex);
    return vorpa_box(0);
}

/* Prints the distinct names of the process's threads that start with "lean-". */
static void print_thread_names(void) {
    DIR *tasks = opendir("/proc/self/task");
    char seen[8][16];
    int count = 0;
    for (struct dirent *entry; tasks != NULL && (entry = readdir(tasks)) != NULL;) {
        char path[64];
        char name[16] = {0};
        snprintf(path, sizeof(path), "/proc/self/task/%.20s/comm", entry->d_name);
        FILE *comm = fopen(path, "r");
        if (comm == NULL) continue;
        if (fgets(name, sizeof(name), comm) != NULL) name[strcspn(name, "\n")] = 0;
        fclose(comm);
        int known = strncmp(name, "lean-", 5) != 0;
        for (int i = 0; i < count && !known; ++i) known = strcmp(seen[i], name) == 0;
        if (!known && count < 8) strcpy(seen[count++], name);
    }
    if (tasks != NULL) closedir(tasks);
    qsort(seen, (size_t)count, sizeof(seen[0]), (int (*)(const void *, const void *))strcmp);
    for (int i = 0; i < count; ++i) printf("%s\n", seen[i]);
}

static void thread_names(void) {
    vorpa_obj dedicated = vorpa_lean_task_spawn(closure0((void *)wait_at_gate, 1), vorpa_box(9));
    vorpa_obj worker = vorpa_lean_task_spawn(closure0((void *)wait_at_gate, 1), vorpa_box(0));
    pthread_mutex_lock(&gate_mutex);
    while (at_gate < 2) pthread_cond_wait(&gate_changed, &gate_mutex);
    pthread_mutex_unlock(&gate_mutex);
    print_thread_names();
    pthread_mutex_lock(&gate_mutex);
    gate_open = 1;
    pthread_cond_broadcast(&gate_changed);
    pthread_mutex_unlock(&gate_mutex);
    get_number(dedicated);
    get_number(worker);
}

static vorpa_obj list_of(size_t n) {
    vorpa_obj list = vorpa_box(0);
    for (size_t i = 0; i < n; ++i) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, vorpa_box(i % 3));
        vorpa_ctor_set(cell, 1, list);
        list = cell;
    }
    return list;
}

/* Two equal lists become one; neither sharing nor freeing may recurse. */
static void share_deep_list(size_t n) {
    vorpa_obj both = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(both, 0, list_of(n));
    vorpa_ctor_set(both, 1, list_of(n));
    vorpa_obj shared = vorpa_lean_sharecommon_quick(both);
    vorpa_dec(both);
    if (vorpa_ctor_get(shared, 0) == vorpa_ctor_get(shared, 1)) {
        printf("shared a list of %zu cells\n", n);
    }
    vorpa_dec(shared);
}

/* Promise.result! on a promise dropped unresolved: the caller reports the panic and stays
 * blocked. */
static int get_returned = 0;

static void *get_dropped_result(void *arg) {
    (void)arg;
    vorpa_obj promise = ok_value(vorpa_lean_io_promise_new());
    vorpa_obj result = vorpa_lean_io_promise_result_opt(promise);
    vorpa_dec(promise);
    vorpa_lean_option_get_or_block(vorpa_lean_task_get_own(result));
    __atomic_store_n(&get_returned, 1, __ATOMIC_SEQ_CST);
    return NULL;
}

static void get_or_block(void) {
    pthread_t getter;
    pthread_create(&getter, NULL, get_dropped_result, NULL);
    pthread_mutex_lock(&report_mutex);
    while (reports == 0) pthread_cond_wait(&reported, &report_mutex);
    pthread_mutex_unlock(&report_mutex);
    struct timespec pause_time = {0, 200 * 1000 * 1000};
    nanosleep(&pause_time, NULL);
    if (!__atomic_load_n(&get_returned, __ATOMIC_SEQ_CST)) printf("still blocked\n");
}

/* ---- stress: bounded rounds of every kind of task, promise, thunk and lock use ---- */

enum { kThreads = 4, kTasks = 200, kPromises = 100, kThunkRounds = 50, kThunkThreads = 8,
       kLockRounds = 1000 };

static vorpa_obj plus_one(vorpa_obj x) {
    return vorpa_box(vorpa_unbox(x) + 1);
}

static vorpa_obj constant(vorpa_obj n, vorpa_obj unit) {
    (void)unit;
    return n;
}

/* Task.bind continuation: a new task that adds one more. */
static vorpa_obj spawn_plus_one(vorpa_obj x) {
    return vorpa_lean_task_spawn(closure1((void *)constant, 2, plus_one(x)), vorpa_box(1));
}

static void stress_tasks(void) {
    vorpa_obj results[kTasks];
    for (size_t i = 0; i < kTasks; ++i) {
        vorpa_obj spawned =
            vorpa_lean_task_spawn(closure1((void *)constant, 2, vorpa_box(i)), vorpa_box(i % 10));
        vorpa_obj mapped =
            vorpa_lean_task_map(closure0((void *)plus_one, 1), spawned, vorpa_box(i % 9), i % 2);
        results[i] = vorpa_lean_task_bind(mapped, closure0((void *)spawn_plus_one, 1),
                                          vorpa_box(0), i % 3 == 0);
        /* Some tasks are dropped while they may be queued, running or waiting, binds among
         * them while their continuation may be re-arming them. */
        if (i % 7 == 0) {
            vorpa_dec(vorpa_lean_task_spawn(closure1((void *)constant, 2, vorpa_box(0)),
                                            vorpa_box(i % 9)));
            vorpa_obj source = vorpa_lean_task_spawn(closure1((void *)constant, 2, vorpa_box(i)),
                                                     vorpa_box(0));
            vorpa_dec(vorpa_lean_task_bind(source, closure0((void *)spawn_plus_one, 1),
                                           vorpa_box(0), 0));
        }
    }
    for (size_t i = 0; i < kTasks; ++i) CHECK(get_number(results[i]) == i + 2);
}

static vorpa_obj promises[kPromises];

/* Two threads race to resolve every promise; one value wins. */
static void *resolve_all(void *arg) {
    size_t base = (size_t)arg;
    for (size_t i = 0; i < kPromises; ++i) {
        vorpa_dec(vorpa_lean_io_promise_resolve(vorpa_box(base + i), promises[i]));
    }
    return NULL;
}

static vorpa_obj some_value(vorpa_obj option) {
    vorpa_obj value = vorpa_ctor_get(option, 0);
    vorpa_dec(option);
    return value;
}

static void stress_promises(void) {
    vorpa_obj mapped[kPromises];
    for (size_t i = 0; i < kPromises; ++i) {
        promises[i] = ok_value(vorpa_lean_io_promise_new());
        mapped[i] = vorpa_lean_task_map(closure0((void *)some_value, 1),
                                        vorpa_lean_io_promise_result_opt(promises[i]),
                                        vorpa_box(0), i % 2);
    }
    pthread_t resolvers[2];
    for (size_t t = 0; t < 2; ++t) pthread_create(&resolvers[t], NULL, resolve_all, (void *)(t * 1000));
    for (size_t i = 0; i < kPromises; ++i) {
        size_t value = get_number(mapped[i]);
        CHECK(value == i || value == 1000 + i);
    }
    for (size_t t = 0; t < 2; ++t) pthread_join(resolvers[t], NULL);
    /* A dropped unresolved promise still finishes what waits on it. */
    vorpa_obj dropped = ok_value(vorpa_lean_io_promise_new());
    vorpa_obj waiting = vorpa_lean_io_promise_result_opt(dropped);
    vorpa_dec(dropped);
    CHECK(vorpa_lean_task_get_own(waiting) == vorpa_box(0));
    for (size_t i = 0; i < kPromises; ++i) vorpa_dec(promises[i]);
}

static int thunk_evaluations = 0;

static vorpa_obj evaluate_once(vorpa_obj unit) {
    (void)unit;
    __atomic_add_fetch(&thunk_evaluations, 1, __ATOMIC_SEQ_CST);
    vorpa_obj value = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(value, 0, vorpa_box(42));
    return value;
}

static vorpa_obj shared_thunk;
static pthread_barrier_t thunk_start;

static void *force_thunk(void *arg) {
    (void)arg;
    pthread_barrier_wait(&thunk_start);
    vorpa_obj value = vorpa_lean_thunk_get_own(shared_thunk);
    CHECK(vorpa_ctor_get(value, 0) == vorpa_box(42));
    vorpa_dec(value);
    return NULL;
}

static void stress_thunks(void) {
    pthread_barrier_init(&thunk_start, NULL, kThunkThreads);
    for (int round = 0; round < kThunkRounds; ++round) {
        shared_thunk = vorpa_lean_mk_thunk(closure0((void *)evaluate_once, 1));
        vorpa_mark_mt(shared_thunk);
        pthread_t threads[kThunkThreads];
        for (int t = 0; t < kThunkThreads; ++t) pthread_create(&threads[t], NULL, force_thunk, NULL);
        for (int t = 0; t < kThunkThreads; ++t) pthread_join(threads[t], NULL);
        vorpa_dec(shared_thunk);
    }
    pthread_barrier_destroy(&thunk_start);
    CHECK(thunk_evaluations == kThunkRounds);
}

static vorpa_obj mutex, recursive, shared_mutex, condvar;
static long counter = 0;    /* guarded by mutex (and by recursive for the nested part) */
static long readings = 0;   /* written under shared_mutex's write lock */

static void *use_locks(void *arg) {
    (void)arg;
    for (int i = 0; i < kLockRounds; ++i) {
        vorpa_dec(vorpa_lean_io_basemutex_lock(mutex));
        ++counter;
        vorpa_dec(vorpa_lean_io_condvar_notify_all(condvar));
        vorpa_dec(vorpa_lean_io_basemutex_unlock(mutex));

        vorpa_dec(vorpa_lean_io_baserecmutex_lock(recursive));
        if (vorpa_lean_io_baserecmutex_try_lock(recursive)) {
            vorpa_dec(vorpa_lean_io_baserecmutex_unlock(recursive));
        }
        vorpa_dec(vorpa_lean_io_baserecmutex_unlock(recursive));

        if (i % 10 == 0) {
            vorpa_dec(vorpa_lean_io_basesharedmutex_write(shared_mutex));
            ++readings;
            vorpa_dec(vorpa_lean_io_basesharedmutex_unlock_write(shared_mutex));
        } else {
            vorpa_dec(vorpa_lean_io_basesharedmutex_read(shared_mutex));
            CHECK(readings >= 0);
            vorpa_dec(vorpa_lean_io_basesharedmutex_unlock_read(shared_mutex));
        }
    }
    return NULL;
}

static void stress_locks(void) {
    mutex = ok_value(vorpa_lean_io_basemutex_new());
    recursive = ok_value(vorpa_lean_io_baserecmutex_new());
    shared_mutex = ok_value(vorpa_lean_io_basesharedmutex_new());
    condvar = ok_value(vorpa_lean_io_condvar_new());
    pthread_t threads[kThreads];
    for (int t = 0; t < kThreads; ++t) pthread_create(&threads[t], NULL, use_locks, NULL);
    /* The main thread waits on the condition variable until every increment is done. */
    vorpa_dec(vorpa_lean_io_basemutex_lock(mutex));
    while (counter < (long)kThreads * kLockRounds) {
        vorpa_dec(vorpa_lean_io_condvar_wait(condvar, mutex));
    }
    vorpa_dec(vorpa_lean_io_basemutex_unlock(mutex));
    for (int t = 0; t < kThreads; ++t) pthread_join(threads[t], NULL);
    CHECK(readings == kThreads * kLockRounds / 10);
    vorpa_dec(mutex);
    vorpa_dec(recursive);
    vorpa_dec(shared_mutex);
    vorpa_dec(condvar);
}

/* IO tasks finish with Except values: tag 1 for a value. */
static vorpa_obj io_constant(vorpa_obj n, vorpa_obj world) {
    (void)world;
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, n);
    return result;
}

/* The continuation of an IO.mapTask whose task the program dropped at once: it still runs,
 * the task keeping itself alive, and counts itself. */
static int dropped_maps_run = 0;

static vorpa_obj count_dropped_map(vorpa_obj value, vorpa_obj world) {
    (void)world;
    vorpa_dec(value);
    __atomic_add_fetch(&dropped_maps_run, 1, __ATOMIC_SEQ_CST);
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, vorpa_box(0));
    return result;
}

static vorpa_obj dropped_map_sources[kPromises];

static void *resolve_dropped_map_sources(void *arg) {
    (void)arg;
    for (size_t i = 0; i < kPromises; ++i) {
        vorpa_dec(vorpa_lean_io_promise_resolve(vorpa_box(i), dropped_map_sources[i]));
        vorpa_dec(dropped_map_sources[i]);
    }
    return NULL;
}

/* Maps over promises resolved by another thread, the mapped tasks dropped as soon as they are
 * made (as a server drops the task of each message's continuation); every continuation runs
 * once. Waits at most ten seconds. */
static void stress_dropped_io_maps(void) {
    for (size_t i = 0; i < kPromises; ++i) {
        dropped_map_sources[i] = ok_value(vorpa_lean_io_promise_new());
        vorpa_obj source = vorpa_lean_io_promise_result_opt(dropped_map_sources[i]);
        vorpa_dec(ok_value(vorpa_lean_io_map_task(closure0((void *)count_dropped_map, 2), source,
                                                  vorpa_box(i % 9), 0)));
    }
    pthread_t resolver;
    pthread_create(&resolver, NULL, resolve_dropped_map_sources, NULL);
    pthread_join(resolver, NULL);
    struct timespec nap = {0, 1000 * 1000};
    for (int i = 0; i < 10000 && __atomic_load_n(&dropped_maps_run, __ATOMIC_SEQ_CST) < kPromises;
         ++i) {
        nanosleep(&nap, NULL);
    }
    CHECK(__atomic_load_n(&dropped_maps_run, __ATOMIC_SEQ_CST) == kPromises);
}

static void stress_io_tasks(void) {
    vorpa_obj tasks = vorpa_box(0);
    for (size_t i = 0; i < 20; ++i) {
        vorpa_obj task = ok_value(
            vorpa_lean_io_as_task(closure1((void *)io_constant, 2, vorpa_box(i)), vorpa_box(i % 10)));
        vorpa_obj cell = vorpa_alloc_ctor(1, 2, 0);
        vorpa_ctor_set(cell, 0, task);
        vorpa_ctor_set(cell, 1, tasks);
        tasks = cell;
    }
    vorpa_obj first = ok_value(vorpa_lean_io_wait_any(tasks));
    CHECK(vorpa_obj_tag(first) == 1 && vorpa_unbox(vorpa_ctor_get(first, 0)) < 20);
    vorpa_dec(first);
    vorpa_dec(tasks);
}

/* A task that waits for its cancellation, reading the flag another thread sets; at most ten
 * seconds of 1 ms naps. */
static int canceled_started = 0;

static vorpa_obj wait_until_canceled(vorpa_obj unit) {
    (void)unit;
    __atomic_store_n(&canceled_started, 1, __ATOMIC_SEQ_CST);
    struct timespec nap = {0, 1000 * 1000};
    for (int i = 0; i < 10000; ++i) {
        if (vorpa_lean_io_check_canceled()) return vorpa_box(1);
        nanosleep(&nap, NULL);
    }
    return vorpa_box(0);
}

static void stress_cancel(void) {
    for (int round = 0; round < 20; ++round) {
        __atomic_store_n(&canceled_started, 0, __ATOMIC_SEQ_CST);
        vorpa_obj task =
            vorpa_lean_task_spawn(closure0((void *)wait_until_canceled, 1), vorpa_box(round % 10));
        struct timespec nap = {0, 100 * 1000};
        while (!__atomic_load_n(&canceled_started, __ATOMIC_SEQ_CST)) nanosleep(&nap, NULL);
        vorpa_dec(vorpa_lean_io_cancel(task));
        CHECK(get_number(task) == 1);
    }
}

/* A promise's resolver publishes its value without the manager's lock and takes the lock only
 * when something registered on the task; each round races a resolver thread against a waiter
 * thread (Task.get, IO.waitAny) and the main thread's maps, binds, a dropped IO.mapTask and a
 * cancellation on one promise. Every waiter must wake with the value and every dependent run
 * once. A watchdog ends the program after a minute: a lost wake-up would otherwise hang it. */
enum { kRaceRounds = 2000, kRaceDependents = 4 };

static vorpa_obj race_promise;           /* the round's promise, set before the round starts */
static int race_round = -1;              /* the round the main thread started */
static int race_resolved = -1;           /* the last round whose resolver is done with it */
static int race_waited = -1;             /* the last round whose waiter has its value */
static int race_dependent_runs = 0;      /* runs of the maps and binds' continuations */
static int race_dropped_runs = 0;        /* runs of the dropped IO.mapTask's continuation */

static void spin_until(int *round, int value) {
    while (__atomic_load_n(round, __ATOMIC_SEQ_CST) < value) sched_yield();
}

/* Lets the other side start first in some rounds. */
static void stagger(int round, int salt) {
    for (int i = 0; i < (round * 7 + salt) % 5; ++i) sched_yield();
}

static size_t some_number(vorpa_obj option) {
    CHECK(!vorpa_is_scalar(option) && vorpa_obj_tag(option) == 1);
    size_t n = vorpa_unbox(vorpa_ctor_get(option, 0));
    vorpa_dec(option);
    return n;
}

static vorpa_obj count_map(vorpa_obj option) {
    __atomic_add_fetch(&race_dependent_runs, 1, __ATOMIC_SEQ_CST);
    return vorpa_box(some_number(option) + 1);
}

static vorpa_obj count_bind(vorpa_obj option) {
    __atomic_add_fetch(&race_dependent_runs, 1, __ATOMIC_SEQ_CST);
    return vorpa_lean_task_pure(vorpa_box(some_number(option) + 2));
}

static vorpa_obj count_dropped_io_map(vorpa_obj option, vorpa_obj world) {
    (void)world;
    vorpa_dec(option);
    __atomic_add_fetch(&race_dropped_runs, 1, __ATOMIC_SEQ_CST);
    vorpa_obj result = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(result, 0, vorpa_box(0));
    return result;
}

static void *race_resolver(void *arg) {
    (void)arg;
    for (int round = 0; round < kRaceRounds; ++round) {
        spin_until(&race_round, round);
        stagger(round, 1);
        vorpa_dec(vorpa_lean_io_promise_resolve(vorpa_box((size_t)round), race_promise));
        __atomic_store_n(&race_resolved, round, __ATOMIC_SEQ_CST);
    }
    return NULL;
}

static void *race_waiter(void *arg) {
    (void)arg;
    for (int round = 0; round < kRaceRounds; ++round) {
        spin_until(&race_round, round);
        stagger(round, 2);
        vorpa_obj task = vorpa_lean_io_promise_result_opt(race_promise);
        if (round % 2 == 0) {
            CHECK(some_number(vorpa_lean_task_get_own(task)) == (size_t)round);
        } else {
            vorpa_obj list = vorpa_alloc_ctor(1, 2, 0);
            vorpa_ctor_set(list, 0, task);
            vorpa_ctor_set(list, 1, vorpa_box(0));
            CHECK(some_number(ok_value(vorpa_lean_io_wait_any(list))) == (size_t)round);
            vorpa_dec(list);
        }
        __atomic_store_n(&race_waited, round, __ATOMIC_SEQ_CST);
    }
    return NULL;
}

static int race_done = 0;

static void *race_watchdog(void *arg) {
    (void)arg;
    struct timespec nap = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000; ++i) {
        if (__atomic_load_n(&race_done, __ATOMIC_SEQ_CST)) return NULL;
        nanosleep(&nap, NULL);
    }
    fprintf(stderr, "promise race: round %d not done after a minute\n",
            __atomic_load_n(&race_round, __ATOMIC_SEQ_CST));
    _exit(1);
}

static void stress_promise_registration_race(void) {
    pthread_t watchdog, resolver, waiter;
    pthread_create(&watchdog, NULL, race_watchdog, NULL);
    pthread_create(&resolver, NULL, race_resolver, NULL);
    pthread_create(&waiter, NULL, race_waiter, NULL);
    for (int round = 0; round < kRaceRounds; ++round) {
        race_promise = ok_value(vorpa_lean_io_promise_new());
        __atomic_store_n(&race_round, round, __ATOMIC_SEQ_CST);
        stagger(round, 3);
        vorpa_obj dependents[kRaceDependents];
        for (int i = 0; i < kRaceDependents; ++i) {
            vorpa_obj source = vorpa_lean_io_promise_result_opt(race_promise);
            uint8_t sync = (uint8_t)((round + i) % 2);
            dependents[i] = i < 2 ? vorpa_lean_task_map(closure0((void *)count_map, 1), source,
                                                        vorpa_box(0), sync)
                                  : vorpa_lean_task_bind(source, closure0((void *)count_bind, 1),
                                                         vorpa_box(0), sync);
        }
        vorpa_dec(ok_value(vorpa_lean_io_map_task(
            closure0((void *)count_dropped_io_map, 2),
            vorpa_lean_io_promise_result_opt(race_promise), vorpa_box(round % 9), 0)));
        if (round % 3 == 0) {
            vorpa_obj task = vorpa_lean_io_promise_result_opt(race_promise);
            vorpa_dec(vorpa_lean_io_cancel(task));
            vorpa_dec(task);
        }
        for (int i = 0; i < kRaceDependents; ++i) {
            CHECK(get_number(dependents[i]) == (size_t)round + (i < 2 ? 1 : 2));
        }
        /* The other threads borrow the promise. */
        spin_until(&race_waited, round);
        spin_until(&race_resolved, round);
        vorpa_dec(race_promise);
    }
    pthread_join(resolver, NULL);
    pthread_join(waiter, NULL);
    CHECK(__atomic_load_n(&race_dependent_runs, __ATOMIC_SEQ_CST) ==
          kRaceRounds * kRaceDependents);
    /* The dropped maps run on workers: at most ten seconds of 1 ms naps for the last ones. */
    struct timespec nap = {0, 1000 * 1000};
    for (int i = 0; i < 10000 && __atomic_load_n(&race_dropped_runs, __ATOMIC_SEQ_CST) < kRaceRounds;
         ++i) {
        nanosleep(&nap, NULL);
    }
    CHECK(__atomic_load_n(&race_dropped_runs, __ATOMIC_SEQ_CST) == kRaceRounds);
    __atomic_store_n(&race_done, 1, __ATOMIC_SEQ_CST);
    pthread_join(watchdog, NULL);
}

static void stress(void) {
    stress_cancel();
    stress_tasks();
    stress_promises();
    stress_thunks();
    stress_locks();
    stress_io_tasks();
    stress_dropped_io_maps();
    stress_promise_registration_race();
    printf("stress done\n");
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const char *mode = argv[1];
    main_thread = pthread_self();
    vorpa_register_export("lean_io_eprintln", (void *)eprintln);
    vorpa_end_initialization();
    if (strcmp(mode, "spawn-now") == 0) {
        spawn_now();
    } else if (strcmp(mode, "promise-new") == 0) {
        vorpa_lean_io_promise_new();
    } else if (strcmp(mode, "thread-names") == 0) {
        thread_names();
    } else if (strcmp(mode, "share-deep-list") == 0 && argc > 2) {
        share_deep_list((size_t)strtoull(argv[2], NULL, 10));
    } else if (strcmp(mode, "get-or-block") == 0) {
        get_or_block();
    } else if (strcmp(mode, "stress") == 0) {
        stress();
    } else {
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
