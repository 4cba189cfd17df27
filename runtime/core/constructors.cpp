/*
 * Builds the runtime's fixed-layout objects and exports the C allocators for constructor objects,
 * closures and boxed scalars. Thunks, references and external objects are tagged objects whose
 * fields are stored right after allocation. The exported allocators first check that the tag,
 * field count, arity and fixed-argument count fit the 8- or 16-bit header fields, then compute the
 * block size with saturating arithmetic.
 */
#include "runtime/core/constructors.h"

#include <cstring>

#include "runtime/core/alloc.h"
#include "runtime/core/thread_state.h"

// The function itself, not vorpa.h's inline path for constant arguments.
#undef vorpa_alloc_ctor

namespace vorpa::runtime {
namespace {

// A box is a constructor of tag 0 with no object fields, whose scalar area is exactly the scalar's
// size; the vorpa_ctor_set_* calls below write the value at offset 0.
vorpa_obj alloc_scalar_box(size_t scalar_bytes) {
    return alloc_object_with_header(sizeof(vorpa_object) + scalar_bytes, 0, 0);
}

}  // namespace

vorpa_obj alloc_thunk(vorpa_obj value, vorpa_obj closure) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_tagged_object(sizeof(ThunkObject), ObjectTag::Thunk);
    as<ThunkObject>(o)->value = value;
    as<ThunkObject>(o)->closure = closure;
    return o;
}

vorpa_obj mk_ref(vorpa_obj value) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_tagged_object(sizeof(RefObject), ObjectTag::Ref);
    as<RefObject>(o)->value = value;
    return o;
}

vorpa_obj mk_external(const ExternalClass* cls, void* data) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_tagged_object(sizeof(ExternalObject), ObjectTag::External);
    as<ExternalObject>(o)->cls = cls;
    as<ExternalObject>(o)->data = data;
    return o;
}

vorpa_obj mk_external_with_record(const ExternalClass* cls, size_t record_size) {
    ++thread_state().heartbeats;
    vorpa_obj o = alloc_tagged_object(saturating_add(sizeof(ExternalObject), record_size),
                                      ObjectTag::External);
    as<ExternalObject>(o)->cls = cls;
    // The record starts right after the ExternalObject in the same block. For example, with an
    // 8-byte header and 8-byte pointers, it begins 24 bytes in.
    as<ExternalObject>(o)->data = as<ExternalObject>(o) + 1;
    return o;
}

vorpa_obj closure_with_args(void* code, uint16_t arity, const vorpa_obj* args, size_t count) {
    // The count is narrowed to 32 bits next. Without this check, a count of 2^32 + 1 would become
    // 1 and pass the closure's own 16-bit check.
    if (count > UINT16_MAX) panic_integer_overflow();
    vorpa_obj o = vorpa_alloc_closure(code, arity, static_cast<uint32_t>(count));
    // memcpy with a null source is undefined even for zero bytes, so an empty argument list is
    // never copied.
    if (count > 0) {
        std::memcpy(reinterpret_cast<vorpa_closure_object*>(o)->objs, args,
                    count * sizeof(vorpa_obj));
    }
    return o;
}

void* external_data(vorpa_obj o, const ExternalClass* cls, const char* panic_text) {
    // Scalars are ruled out first because object_tag reads a header that a scalar lacks. Classes
    // are compared by address, not by contents.
    if (vorpa_is_scalar(o) || object_tag(o) != ObjectTag::External ||
        as<ExternalObject>(o)->cls != cls) {
        lean_internal_panic(panic_text);
    }
    return as<ExternalObject>(o)->data;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_alloc_ctor(uint32_t tag, uint32_t num_objs, size_t scalar_sz) {
    // The header holds a tag up to the largest constructor tag and at most 255 fields; past
    // that the object would be read as another kind or lose fields.
    if (tag > VORPA_MAX_CTOR_TAG || num_objs > UINT8_MAX) panic_integer_overflow();
    // At most 255 fields: only the scalar bytes can overflow the size.
    const size_t size =
        saturating_add(sizeof(vorpa_object) + num_objs * sizeof(vorpa_obj), scalar_sz);
    // Both values were checked above to fit in a byte, so the casts lose nothing.
    return alloc_object_with_header(size, static_cast<uint8_t>(tag),
                                    static_cast<uint8_t>(num_objs));
}

extern "C" vorpa_obj vorpa_alloc_object(size_t size) {
    return alloc_object(size);
}

extern "C" vorpa_obj vorpa_alloc_closure(void* fun, uint32_t arity, uint32_t num_fixed) {
    // The closure header keeps arity and num_fixed in 16 bits, so larger values would be cut short
    // in the casts below.
    if (arity > UINT16_MAX || num_fixed > UINT16_MAX) panic_integer_overflow();
    const size_t size =
        saturating_add(sizeof(vorpa_closure_object), saturating_mul(num_fixed, sizeof(vorpa_obj)));
    vorpa_obj o = alloc_tagged_object(size, ObjectTag::Closure);
    auto* closure = reinterpret_cast<vorpa_closure_object*>(o);
    closure->fun = fun;
    closure->arity = static_cast<uint16_t>(arity);
    closure->num_fixed = static_cast<uint16_t>(num_fixed);
    return o;
}

extern "C" vorpa_obj vorpa_box_uint32(uint32_t v) {
    // When pointers are wider than 32 bits, the value goes through vorpa_box. Otherwise it gets an
    // allocated box like the wider scalars below.
    if constexpr (sizeof(void*) > sizeof(uint32_t)) {
        return vorpa_box(v);
    } else {
        vorpa_obj o = alloc_scalar_box(sizeof(v));
        vorpa_ctor_set_uint32(o, 0, v);
        return o;
    }
}

extern "C" vorpa_obj vorpa_box_uint64(uint64_t v) {
    vorpa_obj o = alloc_scalar_box(sizeof(v));
    vorpa_ctor_set_uint64(o, 0, v);
    return o;
}

extern "C" vorpa_obj vorpa_box_usize(size_t v) {
    vorpa_obj o = alloc_scalar_box(sizeof(v));
    vorpa_ctor_set_usize(o, 0, v);
    return o;
}

extern "C" vorpa_obj vorpa_box_float(double v) {
    vorpa_obj o = alloc_scalar_box(sizeof(v));
    vorpa_ctor_set_float(o, 0, v);
    return o;
}

extern "C" vorpa_obj vorpa_box_float32(float v) {
    vorpa_obj o = alloc_scalar_box(sizeof(v));
    vorpa_ctor_set_float32(o, 0, v);
    return o;
}
