/* Two threads answer the same resumptions in the same order: each must be taken by exactly
 * one of them. The caller makes the resumptions and says how to answer one. */
#ifndef VORPA_TESTS_RUNTIME_RACING_RESUMES_H
#define VORPA_TESTS_RUNTIME_RACING_RESUMES_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

enum { kMaxRacingRounds = 100000 };

/* Answers `id`: 1 when this call took it (with the expected next step), 0 when it was stale,
 * -1 for anything else. */
typedef int (*racing_resume)(uint64_t id);

static struct {
    uint64_t first_id;
    size_t rounds;
    racing_resume resume;
    int answered[kMaxRacingRounds];
} racing;

static void* racing_worker(void* unused) {
    (void)unused;
    for (size_t i = 0; i < racing.rounds; ++i) {
        const int taken = racing.resume(racing.first_id + i);
        if (taken != 0) {
            __atomic_add_fetch(&racing.answered[i], taken > 0 ? 1 : 100, __ATOMIC_RELAXED);
        }
    }
    return NULL;
}

/* Races two threads over the ids first_id .. first_id + n - 1 (n at most kMaxRacingRounds)
 * and returns how many were not taken exactly once. */
static size_t race_resumptions(uint64_t first_id, size_t n, racing_resume resume) {
    if (n > kMaxRacingRounds) return n;
    racing.first_id = first_id;
    racing.rounds = n;
    racing.resume = resume;
    pthread_t workers[2];
    for (int i = 0; i < 2; ++i) {
        if (pthread_create(&workers[i], NULL, racing_worker, NULL) != 0) return n;
    }
    for (int i = 0; i < 2; ++i)
        pthread_join(workers[i], NULL);
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i)
        wrong += racing.answered[i] != 1;
    return wrong;
}

#endif
