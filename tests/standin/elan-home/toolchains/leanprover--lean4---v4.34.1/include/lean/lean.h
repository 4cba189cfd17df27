/* Test stand-in for the header of Lean's C runtime (tests/standin): declarations only, enough
 * for the stand-in `leanc` to compile vorpa's LeanOracle shim and the stand-in module files
 * into object files. No definition stands behind them: nothing built against this header is
 * ever linked or run. */
#ifndef VORPA_STANDIN_LEAN_H
#define VORPA_STANDIN_LEAN_H

#include <stddef.h>
#include <stdint.h>

void *malloc(size_t size);
void free(void *p);

typedef struct lean_object lean_object;
typedef lean_object *lean_obj_arg;
typedef lean_object *b_lean_obj_arg;
typedef lean_object *lean_obj_res;
typedef void (*lean_external_finalize_proc)(void *);
typedef void (*lean_external_foreach_proc)(void *, b_lean_obj_arg);
typedef struct lean_external_class lean_external_class;

lean_object *lean_alloc_ctor(unsigned tag, unsigned num_objs, unsigned scalar_sz);
void lean_inc(lean_object *o);
void lean_dec(lean_object *o);
lean_object *lean_alloc_array(size_t size, size_t capacity);
lean_object *lean_alloc_sarray(unsigned elem_size, size_t size, size_t capacity);
lean_object *lean_alloc_closure(void *fun, unsigned arity, unsigned num_fixed);
lean_external_class *lean_register_external_class(lean_external_finalize_proc finalize,
                                                  lean_external_foreach_proc foreach);
lean_object *lean_alloc_external(lean_external_class *cls, void *data);
void *lean_get_external_data(lean_object *o);
void lean_internal_panic_out_of_memory(void);

#endif
