// The types of the C value API: closed type expressions, each keeping the type table that its
// Inductive parts name. A type that cannot cross the boundary is no type: NULL.

#include <utility>
#include <vector>

#include "runtime/wire/c_value_api.h"

namespace vorpa::wire {
namespace {

vorpa_type* new_c_type(Type type, const vorpa_types* types) {
    return new vorpa_type{std::move(type), types};
}

// The table of the first part that names one.
const vorpa_types* table_of(const vorpa_type* const* parts, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (parts[i]->types != nullptr) return parts[i]->types;
    }
    return nullptr;
}

bool all_present(const vorpa_type* const* parts, size_t n) {
    if (parts == nullptr) return n == 0;
    for (size_t i = 0; i < n; ++i) {
        if (parts[i] == nullptr) return false;
    }
    return true;
}

std::vector<Type> copies(const vorpa_type* const* parts, size_t n) {
    std::vector<Type> types;
    types.reserve(n);
    for (size_t i = 0; i < n; ++i)
        types.push_back(parts[i]->type);
    return types;
}

// Option, List or Array of t.
vorpa_type* container(Type (*make)(Type), const vorpa_type* t) {
    if (t == nullptr) return nullptr;
    return new_c_type(make(t->type), t->types);
}

vorpa_type* pair(Type (*make)(Type, Type), const vorpa_type* a, const vorpa_type* b) {
    if (a == nullptr || b == nullptr) return nullptr;
    const vorpa_type* parts[] = {a, b};
    return new_c_type(make(a->type, b->type), table_of(parts, 2));
}

}  // namespace
}  // namespace vorpa::wire

using namespace vorpa::wire;

// Kinds with parameters (and Param, which the API does not build) have no simple type.
extern "C" vorpa_type* vorpa_type_simple(uint8_t kind) {
    if (kind > static_cast<uint8_t>(TypeTag::FloatArray) && kind != VORPA_OPAQUE) return nullptr;
    return new_c_type(Type::simple(static_cast<TypeTag>(kind)), nullptr);
}

extern "C" vorpa_type* vorpa_type_option(const vorpa_type* t) {
    return container(Type::option, t);
}

extern "C" vorpa_type* vorpa_type_list(const vorpa_type* t) {
    return container(Type::list, t);
}

extern "C" vorpa_type* vorpa_type_array(const vorpa_type* t) {
    return container(Type::array, t);
}

extern "C" vorpa_type* vorpa_type_prod(const vorpa_type* a, const vorpa_type* b) {
    return pair(Type::prod, a, b);
}

extern "C" vorpa_type* vorpa_type_except(const vorpa_type* error, const vorpa_type* value) {
    return pair(Type::except, error, value);
}

// A function takes 1 to kMaxFunctionArity parameters on the wire.
extern "C" vorpa_type* vorpa_type_function(const vorpa_type* const* params, size_t n,
                                           const vorpa_type* result) {
    if (n == 0 || n > kMaxFunctionArity || !all_present(params, n) || result == nullptr) {
        return nullptr;
    }
    const vorpa_types* types = table_of(params, n);
    return new_c_type(Type::function(copies(params, n), result->type),
                      types != nullptr ? types : result->types);
}

extern "C" vorpa_type* vorpa_type_inductive(const vorpa_types* types, uint32_t index,
                                            const vorpa_type* const* args, size_t n) {
    if (!all_present(args, n)) return nullptr;
    return new_c_type(Type::inductive(index, copies(args, n)), types);
}

extern "C" vorpa_type* vorpa_type_clone(const vorpa_type* t) {
    return t != nullptr ? new vorpa_type(*t) : nullptr;
}

extern "C" void vorpa_type_free(vorpa_type* t) {
    delete t;
}
