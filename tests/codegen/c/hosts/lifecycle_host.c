/* A C host of the program of tests/fixtures/c/lifecycle.json: its io initializer logs
 * "initialized" through the host's facility demo.log, and its `main` flushes that log and
 * returns 3. The mode chooses the run:
 *   threads  8 threads initialize the program at once, then the host initializes it again;
 *   main     the host runs `main` and exits with its status;
 *   missing OPERATION  the host leaves out the operation (flush or write) and runs `main`.
 * The host prints each operation it performs on stdout. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "my_app_program.h"

/* Operation slots, numbered in declaration-name order within the facility. */
enum { SLOT_FLUSH = 0, SLOT_WRITE = 1 };
/* The callback values the host registers: any nonzero values of its own. */
enum { FLUSH = 1, WRITE = 2 };

#define THREADS 8

static atomic_int writes;

static int32_t dispatch(uint64_t callback, const uint8_t* input, size_t len, vorpa_buffer* out) {
    if (callback == WRITE) {
        uint32_t size;
        if (len < sizeof size) return VORPA_MALFORMED;
        memcpy(&size, input, sizeof size);
        if (size != len - sizeof size) return VORPA_MALFORMED;
        printf("write %.*s\n", (int)size, (const char*)input + sizeof size);
        fflush(stdout);
        /* Long enough for the other threads to reach the initializer while it runs. */
        const struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
        atomic_fetch_add(&writes, 1);
    } else {
        printf("flush\n");
        fflush(stdout);
    }
    vorpa_buffer_alloc(out, 1)[0] = 1; /* IO success of Unit */
    return VORPA_OK;
}

static void no_reference(uint64_t callback) {
    (void)callback;
}

static pthread_barrier_t start;
static atomic_int early_returns;

static void* initialize(void* unused) {
    (void)unused;
    pthread_barrier_wait(&start);
    my_app__initialize();
    /* Every caller returns only once the initializer has run. */
    if (atomic_load(&writes) != 1) atomic_fetch_add(&early_returns, 1);
    return NULL;
}

static int initialize_from_threads(void) {
    pthread_t threads[THREADS];
    if (pthread_barrier_init(&start, NULL, THREADS) != 0) return 2;
    for (int i = 0; i < THREADS; ++i) {
        if (pthread_create(&threads[i], NULL, initialize, NULL) != 0) return 2;
    }
    for (int i = 0; i < THREADS; ++i)
        pthread_join(threads[i], NULL);
    pthread_barrier_destroy(&start);
    my_app__initialize();
    printf("writes %d, early returns %d\n", atomic_load(&writes), atomic_load(&early_returns));
    return 0;
}

int main(int argc, char** argv) {
    const char* mode = argc >= 2 ? argv[1] : "";
    const char* missing = argc == 3 && strcmp(mode, "missing") == 0 ? argv[2] : "";
    vorpa_set_host(dispatch, no_reference, no_reference);
    if (strcmp(missing, "flush") != 0) my_app__set_host_extern(SLOT_FLUSH, FLUSH);
    if (strcmp(missing, "write") != 0) my_app__set_host_extern(SLOT_WRITE, WRITE);
    if (strcmp(mode, "threads") == 0) return initialize_from_threads();
    if (strcmp(mode, "main") == 0 || *missing != '\0') return my_app__run_main(0, NULL);
    fprintf(stderr, "usage: %s threads | main | missing flush|write\n", argv[0]);
    return 2;
}
