/* A C host of the generated package of corpus program 004: calls `mwe` (2^63 + x on UInt64)
 * through the package's typed function, with an argument of the wrong kind, with a NULL
 * argument, and from four threads at once on one shared argument.
 *
 * `null-result` and `null-error` pass NULL where the function stores its answer, which the
 * runtime ends with its panic. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "my_app.h"

enum { kThreads = 4, kCallsPerThread = 1000 };

struct worker {
    const vorpa_value* argument; /* shared, borrowed by every call */
    vorpa_value* last;           /* the last result, freed by the main thread */
    int wrong;
};

static void* work(void* arg) {
    struct worker* w = arg;
    for (int i = 0; i < kCallsPerThread; ++i) {
        vorpa_value* result = NULL;
        vorpa_error* error = NULL;
        if (my_app_mwe(w->argument, &result, &error) != VORPA_OK ||
            vorpa_value_get_uint64(result) != 9223372036854775813ull) {
            ++w->wrong;
        }
        if (error) vorpa_error_free(error);
        if (w->last) vorpa_value_free(w->last);
        w->last = result;
    }
    return NULL;
}

int main(int argc, char** argv) {
    vorpa_value* five = vorpa_value_uint64(5);
    vorpa_value* result = NULL;
    vorpa_error* error = NULL;
    if (argc > 1 && strcmp(argv[1], "null-result") == 0) my_app_mwe(five, NULL, &error);
    if (argc > 1 && strcmp(argv[1], "null-error") == 0) my_app_mwe(five, &result, NULL);
    int32_t status = my_app_mwe(five, &result, &error);
    if (status != VORPA_OK) {
        fprintf(stderr, "mwe failed: %s\n", error ? vorpa_error_message(error) : "no error");
        if (error) vorpa_error_free(error);
        return 1;
    }
    printf("%llu\n", (unsigned long long)vorpa_value_get_uint64(result));
    vorpa_value_free(result);

    vorpa_value* text = vorpa_value_cstring("5");
    result = NULL;
    error = NULL;
    status = my_app_mwe(text, &result, &error);
    vorpa_value_free(text);
    printf("rejected: status %d, kind %u, %s, result %s\n", (int)status,
           error ? (unsigned)vorpa_error_kind(error) : 99u,
           error ? vorpa_error_message(error) : "no error", result ? "set" : "unset");
    if (error) vorpa_error_free(error);
    if (result) vorpa_value_free(result);

    /* No value: what a parse of text that is not a number gives. */
    vorpa_value* missing = vorpa_value_int_parse("12x");
    result = NULL;
    error = NULL;
    status = my_app_mwe(missing, &result, &error);
    printf("refused: status %d, %s, result %s\n", (int)status,
           error ? vorpa_error_message(error) : "no error", result ? "set" : "unset");
    if (error) vorpa_error_free(error);

    struct worker workers[kThreads];
    pthread_t threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        workers[i] = (struct worker){five, NULL, 0};
        pthread_create(&threads[i], NULL, work, &workers[i]);
    }
    int wrong = 0;
    for (int i = 0; i < kThreads; ++i) {
        pthread_join(threads[i], NULL);
        wrong += workers[i].wrong;
        vorpa_value_free(workers[i].last);
    }
    printf("threads: %d calls, %d wrong\n", kThreads * kCallsPerThread, wrong);
    vorpa_value_free(five);
    return 0;
}
