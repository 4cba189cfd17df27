/* A generated program's start and run as vorpa.h offers them: constant and initialization
 * cells, the registration of exports, the check of initializers and vorpa_run_main.
 *
 * Without arguments it runs the checks that end normally. Modes for the process-level tests:
 *   lazy-threads          64 threads force one object and one scalar constant
 *   bad-export            registers a symbol the runtime does not call
 *   failed-initializer    an initializer of Foo.bar failed with the error "boom"
 *   uninitialized         reads Foo.baz before its initializer ran
 *   init-twice            sets Foo.bar's cell twice
 *   main-exit-code N      a main that returns N
 *   main-unit             a main of IO Unit
 *   main-error            a main that fails with "boom"
 *   main-args ARGS...     a main that prints its arguments, one a line
 *   main-stack            a main that prints the size of its thread's stack
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/check.h"
#include "tests/runtime/program_values.h"
#include "vorpa.h"

static void register_exports(void) {
    vorpa_register_export("lean_io_error_to_string", (void*)io_error_to_string);
}

/* Constants. */

static int object_evaluations = 0;
static int bits_evaluations = 0;
static vorpa_lazy_obj greeting_cell;
static vorpa_lazy_bits zero_cell;

static vorpa_obj greeting_init(void) {
    __atomic_add_fetch(&object_evaluations, 1, __ATOMIC_SEQ_CST);
    return mk_string("hello");
}

static uint64_t zero_init(void) {
    __atomic_add_fetch(&bits_evaluations, 1, __ATOMIC_SEQ_CST);
    return 0;
}

static void* force_constants(void* results) {
    vorpa_obj* out = (vorpa_obj*)results;
    out[0] = vorpa_lazy_obj_get(&greeting_cell, greeting_init);
    out[1] = (vorpa_obj)(uintptr_t)vorpa_lazy_bits_get(&zero_cell, zero_init);
    return NULL;
}

static void test_lazy_threads(void) {
    enum { kThreads = 64 };
    pthread_t threads[kThreads];
    vorpa_obj results[kThreads][2];
    for (int i = 0; i < kThreads; ++i) {
        CHECK(pthread_create(&threads[i], NULL, force_constants, results[i]) == 0);
    }
    for (int i = 0; i < kThreads; ++i)
        pthread_join(threads[i], NULL);
    CHECK(object_evaluations == 1);
    CHECK(bits_evaluations == 1);
    for (int i = 0; i < kThreads; ++i) {
        CHECK(results[i][0] == results[0][0]);
        CHECK(results[i][1] == NULL);
    }
    CHECK(vorpa_get_rc(results[0][0]) == 0);
    CHECK(strcmp(string_bytes(results[0][0]), "hello") == 0);
}

static uint64_t pi_bits_init(void) {
    return vorpa_bits_of_double(3.25);
}

static void test_constants(void) {
    /* A zero value is evaluated once: readiness is its own word. */
    CHECK(vorpa_lazy_bits_get(&zero_cell, zero_init) == 0);
    CHECK(vorpa_lazy_bits_get(&zero_cell, zero_init) == 0);
    CHECK(bits_evaluations == 1);
    vorpa_obj s = vorpa_lazy_obj_get(&greeting_cell, greeting_init);
    CHECK(vorpa_lazy_obj_get(&greeting_cell, greeting_init) == s);
    CHECK(object_evaluations == 1);
    CHECK(vorpa_get_rc(s) == 0);

    static vorpa_lazy_bits pi_cell;
    CHECK(vorpa_double_of_bits(vorpa_lazy_bits_get(&pi_cell, pi_bits_init)) == 3.25);

    CHECK(vorpa_bits_of_float(1.0f) == 0x3F800000u);
    CHECK(vorpa_float_of_bits(0xFFFFFFFF3F800000u) == 1.0f);
    CHECK(vorpa_bits_of_double(-0.0) == 0x8000000000000000u);
    CHECK(vorpa_double_of_bits(0x3FF0000000000000u) == 1.0);
}

static void test_initialization(void) {
    vorpa_obj five = vorpa_check_initializer("Foo.five", io_result(0, vorpa_box(5)));
    CHECK(five == vorpa_box(5));

    vorpa_obj text = mk_string("kept");
    vorpa_inc(text);
    vorpa_obj value = vorpa_check_initializer("Foo.text", io_result(0, text));
    CHECK(value == text);
    CHECK(vorpa_get_rc(text) == 2);
    vorpa_dec(text);

    static vorpa_init_obj obj_cell = {0, 0, "Foo.text"};
    vorpa_init_obj_set(&obj_cell, value);
    CHECK(obj_cell.ready == VORPA_INIT_SET);
    CHECK(vorpa_init_obj_get(&obj_cell) == value);
    CHECK(vorpa_get_rc(value) == 0);

    static vorpa_init_bits bits_cell = {0, 0, "Foo.bits"};
    vorpa_init_bits_set(&bits_cell, 42);
    CHECK(vorpa_init_bits_get(&bits_cell) == 42);

    vorpa_end_initialization();
    vorpa_end_initialization();
}

static void fail_initializer(void) {
    register_exports();
    vorpa_check_initializer("Foo.bar", io_result(1, mk_string("boom")));
}

static void read_uninitialized(void) {
    static vorpa_init_obj cell = {0, 1, "Foo.baz"};
    vorpa_init_obj_get(&cell);
}

static void set_twice(void) {
    static vorpa_init_bits cell = {0, 0, "Foo.bar"};
    vorpa_init_bits_set(&cell, 1);
    vorpa_init_bits_set(&cell, 2);
}

/* Mains. */

static int initialize_calls = 0;
static uint32_t exit_code = 0;

static void initialize(void) {
    ++initialize_calls;
    register_exports();
    vorpa_end_initialization();
}

static vorpa_obj main_exit_code(void) {
    CHECK(initialize_calls == 1);
    return io_result(0, vorpa_box_uint32(exit_code));
}

static vorpa_obj main_unit(void) {
    return io_result(0, vorpa_box(0));
}

static vorpa_obj main_error(void) {
    return io_result(1, mk_string("boom"));
}

static vorpa_obj main_args(vorpa_obj list) {
    for (vorpa_obj cell = list; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1)) {
        printf("[%s]\n", string_bytes(vorpa_ctor_get(cell, 0)));
    }
    vorpa_dec(list);
    return io_result(0, vorpa_box(0));
}

static vorpa_obj main_stack(void) {
    pthread_attr_t attributes;
    size_t size = 0;
    CHECK(pthread_getattr_np(pthread_self(), &attributes) == 0);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    printf("%zu\n", size);
    return io_result(0, vorpa_box(0));
}

static int run(void* main, bool takes_args, bool returns_exit_code, int argc, char** argv) {
    int32_t status = vorpa_run_main(initialize, main, takes_args, returns_exit_code, (size_t)argc,
                                    (const char* const*)argv);
    return failures == 0 ? status : 100;
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "lazy-threads") == 0) {
        test_lazy_threads();
    } else if (strcmp(mode, "bad-export") == 0) {
        vorpa_register_export("lean_io_error_to_strin", (void*)io_error_to_string);
    } else if (strcmp(mode, "failed-initializer") == 0) {
        fail_initializer();
    } else if (strcmp(mode, "uninitialized") == 0) {
        read_uninitialized();
    } else if (strcmp(mode, "init-twice") == 0) {
        set_twice();
    } else if (strcmp(mode, "main-exit-code") == 0 && argc > 2) {
        exit_code = (uint32_t)strtoul(argv[2], NULL, 10);
        return run((void*)main_exit_code, false, true, 0, NULL);
    } else if (strcmp(mode, "main-unit") == 0) {
        return run((void*)main_unit, false, false, 0, NULL);
    } else if (strcmp(mode, "main-error") == 0) {
        return run((void*)main_error, false, true, 0, NULL);
    } else if (strcmp(mode, "main-args") == 0) {
        return run((void*)main_args, true, false, argc - 2, argv + 2);
    } else if (strcmp(mode, "main-stack") == 0) {
        return run((void*)main_stack, false, false, 0, NULL);
    } else if (argc == 1) {
        test_constants();
        test_initialization();
    } else {
        fprintf(stderr, "unknown mode %s\n", mode);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
