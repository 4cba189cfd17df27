/* Shared reference counts under contention: threads take and drop references to one graph
 * marked shared, and whichever thread drops the last reference frees all of it. Built once
 * more with ThreadSanitizer, which checks that counts and frees do not race. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/runtime/check.h"
#include "vorpa.h"

enum { kThreads = 4, kRounds = 20000, kListLength = 1000 };

static vorpa_obj build_list(size_t n, vorpa_obj payload) {
    vorpa_obj list = vorpa_box(0);
    for (size_t i = 0; i < n; ++i) {
        vorpa_obj cell = vorpa_alloc_ctor(1, 3, 0);
        vorpa_inc(payload);
        vorpa_ctor_set(cell, 0, vorpa_box(i));
        vorpa_ctor_set(cell, 1, payload);
        vorpa_ctor_set(cell, 2, list);
        list = cell;
    }
    return list;
}

/* Each thread owns one reference to the list on entry and drops it on exit. */
static void *churn(void *arg) {
    vorpa_obj list = (vorpa_obj)arg;
    vorpa_obj payload = vorpa_ctor_get(list, 1);
    for (int round = 0; round < kRounds; ++round) {
        vorpa_inc(list);
        vorpa_inc_n(payload, 3);
        vorpa_dec(payload);
        vorpa_dec(list);
        vorpa_dec(payload);
        vorpa_dec(payload);
    }
    /* Each thread also makes, shares and drops graphs of its own. */
    for (int round = 0; round < 100; ++round) {
        vorpa_obj own = build_list(10, vorpa_box(1));
        vorpa_mark_mt(own);
        vorpa_inc_ref_n(own, 3);
        for (int i = 0; i < 4; ++i) vorpa_dec(own);
    }
    vorpa_dec(list);
    return NULL;
}

int main(void) {
    vorpa_obj payload = vorpa_alloc_ctor(0, 1, 0);
    vorpa_ctor_set(payload, 0, vorpa_box(7));
    vorpa_obj list = build_list(kListLength, payload);
    vorpa_dec(payload);
    vorpa_mark_mt(list);
    if (vorpa_get_rc(list) != -1 || vorpa_get_rc(payload) != -kListLength) {
        fprintf(stderr, "marking gave counts %d and %d\n", (int)vorpa_get_rc(list),
                (int)vorpa_get_rc(payload));
        ++failures;
    }

    pthread_t threads[kThreads];
    vorpa_inc_n(list, kThreads);
    for (int i = 0; i < kThreads; ++i) {
        if (pthread_create(&threads[i], NULL, churn, list) != 0) {
            fprintf(stderr, "cannot start a thread\n");
            return 1;
        }
    }
    vorpa_dec(list);  /* the main thread's reference; a worker frees the graph */
    for (int i = 0; i < kThreads; ++i) pthread_join(threads[i], NULL);

    printf("shared counts: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
