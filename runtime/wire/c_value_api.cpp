// The values of the C value API: constructors that take over their parts, accessors that
// lend them (NULL, 0 or false for a value of another kind, constructor or index), and the
// copy, comparison and release of whole values with the references they own.

#include "runtime/wire/c_value_api.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/panic.h"
#include "runtime/wire/c_host_functions.h"

namespace vorpa::wire {
namespace {

// Visits every node of a tree, parents before their parts, without recursion.
template <class V, class Visit>
void for_each_node(V& root, Visit visit) {
    // Uses an explicit stack, so a deep list or nested value cannot exhaust the call stack.
    // Siblings are visited last first, since the last part pushed is popped first. The stack holds
    // pointers into each node's `parts`, which stay valid because `visit` may change a node's bits
    // but no caller here changes its parts.
    std::vector<V*> stack{&root};
    while (!stack.empty()) {
        V* node = stack.back();
        stack.pop_back();
        visit(*node);
        for (auto& part : node->parts)
            stack.push_back(&part);
    }
}

// Opaque values and Lean functions keep a runtime handle in `bits`, which must be released or
// cloned with the value.
bool holds_handle(const Value& node) {
    return node.kind == ValueKind::Opaque ||
           (node.kind == ValueKind::Function && node.function == FunctionKind::Lean);
}

// A Host function keeps its callback id in `bits`. The id is counted by reference, not cloned.
bool holds_host_function(const Value& node) {
    return node.kind == ValueKind::Function && node.function == FunctionKind::Host;
}

vorpa_value* scalar(ValueKind kind, uint64_t bits) {
    Value value;
    value.kind = kind;
    value.bits = bits;
    return new_c_value(std::move(value));
}

// The value `v` holds when it is of `kind`, else null.
const Value* of_kind(const vorpa_value* v, ValueKind kind) {
    // A NULL `v` reads as a value of another kind, so every accessor built on this answers NULL, 0
    // or false for it.
    return v != nullptr && as_value(v).kind == kind ? &as_value(v) : nullptr;
}

// Returns 0 for another kind, which is why the scalar getters give 0 (or false, or 0.0) instead of
// failing.
uint64_t bits_of(const vorpa_value* v, ValueKind kind) {
    const Value* value = of_kind(v, kind);
    return value != nullptr ? value->bits : 0;
}

// Takes over the given values as the parts of a new value of `kind`. A missing part makes
// no value; the parts given are freed all the same, as the caller handed them over.
vorpa_value* composite(ValueKind kind, vorpa_value* const* parts, size_t n, bool flag = false,
                       uint64_t bits = 0) {
    // A NULL array is accepted only when it holds no parts, as for `vorpa_value_none`. With parts,
    // it and any NULL entry both make the value incomplete.
    bool complete = parts != nullptr || n == 0;
    for (size_t i = 0; complete && i < n; ++i)
        complete = parts[i] != nullptr;
    if (!complete) {
        // Every non-NULL part given is freed, together with its references, so the caller never
        // has to clean up after a refused constructor.
        for (size_t i = 0; parts != nullptr && i < n; ++i)
            vorpa_value_free(parts[i]);
        return nullptr;
    }
    Value value;
    value.kind = kind;
    value.flag = flag;
    value.bits = bits;
    value.parts.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The Value is moved out and only its wrapper is deleted. Its handles and callback ids now
        // belong to the new value. Freeing the part with `vorpa_value_free` here would release
        // references the new value still holds.
        value.parts.push_back(std::move(as_value(parts[i])));
        forget_c_value(parts[i]);
    }
    return new_c_value(std::move(value));
}

vorpa_value* one_part(ValueKind kind, vorpa_value* part, bool flag) {
    // The address of the local `part` serves as a one-element array. `composite` takes over or
    // frees it either way.
    return composite(kind, &part, 1, flag);
}

const vorpa_value* part_of(const Value* value, size_t i) {
    // Returns NULL for a missing parent or an index past its parts. Otherwise it lends the part
    // without copying it.
    return value != nullptr && i < value->parts.size() ? as_c_value(value->parts[i]) : nullptr;
}

// A list or an array.
const Value* sequence(const vorpa_value* v) {
    // A List is tried first, then an Array, so the count and item accessors work on both kinds
    // alike.
    const Value* value = of_kind(v, ValueKind::List);
    return value != nullptr ? value : of_kind(v, ValueKind::Array);
}

// Text in a block of its own for C, freed with vorpa_string_free.
char* c_string(const std::string& text) {
    // Uses `malloc` so that `vorpa_string_free` can release it with `free`. It returns NULL when
    // the allocation fails.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

vorpa_value* number(ValueKind kind, std::string magnitude, bool negative) {
    Value value;
    value.kind = kind;
    // An empty magnitude is zero, and zero is never marked negative, so a parsed "-0" and 0 have
    // the same form.
    value.flag = negative && !magnitude.empty();
    value.bytes = std::move(magnitude);
    return new_c_value(std::move(value));
}

std::string magnitude_of(uint64_t n) {
    // The magnitude is stored little-endian, least significant byte first, with no high zero
    // bytes. For example, 0x1234 gives the bytes 34 12, and 0 gives no bytes.
    std::string magnitude;
    for (; n != 0; n >>= 8)
        magnitude.push_back(static_cast<char>(n));
    return magnitude;
}

// The magnitude as a u64 when it has at most 8 bytes.
std::optional<uint64_t> small_magnitude(const std::string& magnitude) {
    // More than 8 bytes cannot fit. The bytes are then folded from the most significant one down:
    // 34 12 gives 0x12 then 0x1234.
    if (magnitude.size() > 8) return std::nullopt;
    uint64_t n = 0;
    for (size_t i = magnitude.size(); i > 0; --i)
        n = n << 8 | static_cast<uint8_t>(magnitude[i - 1]);
    return n;
}

}  // namespace

void usage_panic(const char* function, const std::string& message) {
    // The API function's name is put in front of the message, so the panic says which call was
    // misused.
    runtime::lean_internal_panic((std::string(function) + ": " + message).c_str());
}

std::string null_argument(size_t position) {
    // Positions are 1-based, as the caller counts them.
    return null_argument("argument " + std::to_string(position));
}

std::string null_argument(const std::string& place) {
    return place +
           " is NULL: no value was made for it (a parse of text that is not a number, or a "
           "constructor given NULL, returns NULL)";
}

vorpa_value* new_c_value(Value value) {
    return new vorpa_value{std::move(value)};
}

void forget_c_value(vorpa_value* v) {
    // Deletes only the wrapper and releases no references. It is for values whose contents were
    // moved elsewhere, or whose references the caller has already released.
    delete v;
}

void release_references(const Value& value) {
    for_each_node(value, [](const Value& node) {
        // Callback ids start at 1, and a zero here stands for no reference, so nothing is released
        // for it.
        if (node.bits == 0) return;  // never a handle nor a callback id
        if (holds_handle(node)) vorpa_handle_release(node.bits);
        if (holds_host_function(node)) release_c_host_function(node.bits);
    });
}

void duplicate_references(Value& value) {
    for_each_node(value, [](Value& node) {
        if (node.bits == 0) return;
        // A cloned handle is a new handle, so the copy's bits are replaced. A Host function's id
        // stays shared, and only its reference count grows.
        if (holds_handle(node)) node.bits = vorpa_handle_clone(node.bits);
        if (holds_host_function(node)) retain_c_host_function(node.bits);
    });
}

}  // namespace vorpa::wire

using namespace vorpa::wire;

extern "C" uint8_t vorpa_value_kind(const vorpa_value* v) {
    // Every byte is some kind: none can stand for NULL.
    if (v == nullptr) usage_panic("vorpa_value_kind", "the value is NULL");
    return static_cast<uint8_t>(as_value(v).kind);
}

extern "C" vorpa_value* vorpa_value_nat(uint64_t x) {
    // `magnitude_of` gives 0 an empty magnitude.
    return number(ValueKind::Nat, magnitude_of(x), false);
}

extern "C" vorpa_value* vorpa_value_nat_parse(const char* digits) {
    // NULL text or text that `magnitude_from_decimal` refuses makes no value, which a later call
    // reports through `null_argument`.
    if (digits == nullptr) return nullptr;
    std::optional<std::string> magnitude = magnitude_from_decimal(digits);
    return magnitude ? number(ValueKind::Nat, std::move(*magnitude), false) : nullptr;
}

extern "C" bool vorpa_value_get_nat(const vorpa_value* v, uint64_t* out) {
    require_answer_pointer(out, "vorpa_value_get_nat", "out", "the number");
    const Value* value = of_kind(v, ValueKind::Nat);
    // It answers false for another kind, or for a magnitude above 2^64 - 1. In both cases `*out`
    // is left untouched.
    if (value == nullptr) return false;
    std::optional<uint64_t> n = small_magnitude(value->bytes);
    if (!n) return false;
    *out = *n;
    return true;
}

extern "C" vorpa_value* vorpa_value_int(int64_t x) {
    // The magnitude is computed in unsigned arithmetic, so INT64_MIN, whose magnitude is 2^63,
    // does not overflow.
    const uint64_t magnitude = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
    return number(ValueKind::Int, magnitude_of(magnitude), x < 0);
}

// An optional '-', then decimal digits.
extern "C" vorpa_value* vorpa_value_int_parse(const char* digits) {
    if (digits == nullptr) return nullptr;
    // Only a leading '-' marks the sign. The rest goes to the decimal parser unchanged.
    const bool negative = digits[0] == '-';
    std::optional<std::string> magnitude = magnitude_from_decimal(digits + (negative ? 1 : 0));
    return magnitude ? number(ValueKind::Int, std::move(*magnitude), negative) : nullptr;
}

extern "C" bool vorpa_value_get_int(const vorpa_value* v, int64_t* out) {
    require_answer_pointer(out, "vorpa_value_get_int", "out", "the number");
    const Value* value = of_kind(v, ValueKind::Int);
    if (value == nullptr) return false;
    std::optional<uint64_t> n = small_magnitude(value->bytes);
    // A negative value may reach 2^63, which is INT64_MIN, and a positive one only 2^63 - 1. For
    // 2^63 with the sign, 0 - n wraps to 2^63, which becomes INT64_MIN.
    const uint64_t limit = value->flag ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (!n || *n > limit) return false;
    *out = value->flag ? static_cast<int64_t>(0 - *n) : static_cast<int64_t>(*n);
    return true;
}

extern "C" char* vorpa_value_number_string(const vorpa_value* v) {
    // Nat and Int both carry a magnitude, so one routine prints either. A "-" is prefixed only for
    // a negative Int. NULL comes back for another kind or a failed allocation.
    const Value* value = of_kind(v, ValueKind::Nat);
    if (value == nullptr) value = of_kind(v, ValueKind::Int);
    if (value == nullptr) return nullptr;
    return c_string((value->flag ? "-" : "") + magnitude_decimal(value->bytes));
}

extern "C" vorpa_value* vorpa_value_bool(bool x) {
    return scalar(ValueKind::Bool, x ? 1 : 0);
}

extern "C" bool vorpa_value_get_bool(const vorpa_value* v) {
    // Any kind but Bool reads as false.
    return bits_of(v, ValueKind::Bool) != 0;
}

// Fixed-width numbers keep their bits; signed ones sign-extended to 64 bits.
#define VORPA_FIXED_WIDTH(name, Kind, T)                          \
    extern "C" vorpa_value* vorpa_value_##name(T x) {             \
        return scalar(ValueKind::Kind, static_cast<uint64_t>(x)); \
    }                                                             \
    extern "C" T vorpa_value_get_##name(const vorpa_value* v) {   \
        return static_cast<T>(bits_of(v, ValueKind::Kind));       \
    }
// Each getter returns 0 for another kind. USize and ISize are held as 64-bit values, and Char as
// its 32-bit code.
VORPA_FIXED_WIDTH(uint8, UInt8, uint8_t)
VORPA_FIXED_WIDTH(uint16, UInt16, uint16_t)
VORPA_FIXED_WIDTH(uint32, UInt32, uint32_t)
VORPA_FIXED_WIDTH(uint64, UInt64, uint64_t)
VORPA_FIXED_WIDTH(usize, USize, uint64_t)
VORPA_FIXED_WIDTH(int8, Int8, int8_t)
VORPA_FIXED_WIDTH(int16, Int16, int16_t)
VORPA_FIXED_WIDTH(int32, Int32, int32_t)
VORPA_FIXED_WIDTH(int64, Int64, int64_t)
VORPA_FIXED_WIDTH(isize, ISize, int64_t)
VORPA_FIXED_WIDTH(char, Char, uint32_t)
#undef VORPA_FIXED_WIDTH

extern "C" vorpa_value* vorpa_value_float(double x) {
    uint64_t bits;
    // The bits are copied, not converted, so NaN payloads and the sign of zero survive the round
    // trip.
    std::memcpy(&bits, &x, sizeof bits);
    return scalar(ValueKind::Float, bits);
}

extern "C" double vorpa_value_get_float(const vorpa_value* v) {
    const uint64_t bits = bits_of(v, ValueKind::Float);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

extern "C" vorpa_value* vorpa_value_float32(float x) {
    // A Float32 keeps its 32 bits in the low half of `bits`. Its getter takes back only those.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return scalar(ValueKind::Float32, bits);
}

extern "C" float vorpa_value_get_float32(const vorpa_value* v) {
    const uint32_t bits = static_cast<uint32_t>(bits_of(v, ValueKind::Float32));
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

extern "C" vorpa_value* vorpa_value_string(const char* utf8, size_t len) {
    Value value;
    value.kind = ValueKind::String;
    // NULL with a length of 0 is allowed and makes the empty string. The bytes are copied as
    // given, without a UTF-8 check here.
    if (len > 0 && utf8 == nullptr)
        usage_panic("vorpa_value_string", "`utf8` is NULL and `len` is not 0");
    if (len > 0) value.bytes.assign(utf8, len);
    return new_c_value(std::move(value));
}

extern "C" vorpa_value* vorpa_value_cstring(const char* utf8) {
    // A NULL C string makes the empty string instead of panicking.
    return vorpa_value_string(utf8, utf8 != nullptr ? std::strlen(utf8) : 0);
}

extern "C" const char* vorpa_value_get_string(const vorpa_value* v, size_t* len) {
    // `*len` is set even for another kind, to 0. The pointer is lent from the value and
    // NUL-terminated through `c_str`.
    const Value* value = of_kind(v, ValueKind::String);
    if (len != nullptr) *len = value != nullptr ? value->bytes.size() : 0;
    return value != nullptr ? value->bytes.c_str() : nullptr;
}

extern "C" char* vorpa_value_string_dup(const vorpa_value* v) {
    // The copy belongs to the caller, who frees it with `vorpa_string_free`.
    const Value* value = of_kind(v, ValueKind::String);
    return value != nullptr ? c_string(value->bytes) : nullptr;
}

extern "C" void vorpa_string_free(char* s) {
    std::free(s);
}

extern "C" vorpa_value* vorpa_value_unit(void) {
    return new_c_value(Value());
}

extern "C" vorpa_value* vorpa_value_byte_array(const uint8_t* data, size_t len) {
    Value value;
    value.kind = ValueKind::ByteArray;
    // A NULL `data` is accepted only for an empty array. The bytes are copied.
    if (len > 0 && data == nullptr)
        usage_panic("vorpa_value_byte_array", "`data` is NULL and `len` is not 0");
    if (len > 0) value.bytes.assign(reinterpret_cast<const char*>(data), len);
    return new_c_value(std::move(value));
}

extern "C" const uint8_t* vorpa_value_get_bytes(const vorpa_value* v, size_t* len) {
    const Value* value = of_kind(v, ValueKind::ByteArray);
    // The pointer is lent from the value and is valid only while the value lives. It is not
    // NUL-terminated.
    if (len != nullptr) *len = value != nullptr ? value->bytes.size() : 0;
    return value != nullptr ? reinterpret_cast<const uint8_t*>(value->bytes.data()) : nullptr;
}

extern "C" vorpa_value* vorpa_value_float_array(const double* data, size_t len) {
    Value value;
    value.kind = ValueKind::FloatArray;
    if (len > 0 && data == nullptr)
        usage_panic("vorpa_value_float_array", "`data` is NULL and `len` is not 0");
    // The doubles are copied, so the caller may free `data` at once.
    if (len > 0) value.floats.assign(data, data + len);
    return new_c_value(std::move(value));
}

extern "C" const double* vorpa_value_get_floats(const vorpa_value* v, size_t* len) {
    const Value* value = of_kind(v, ValueKind::FloatArray);
    if (len != nullptr) *len = value != nullptr ? value->floats.size() : 0;
    return value != nullptr ? value->floats.data() : nullptr;
}

extern "C" vorpa_value* vorpa_value_none(void) {
    // `none` has no part and a false flag, while `some` has one part and a true flag. The flag
    // tells them apart.
    return composite(ValueKind::Option, nullptr, 0);
}

extern "C" vorpa_value* vorpa_value_some(vorpa_value* x) {
    return one_part(ValueKind::Option, x, true);
}

extern "C" const vorpa_value* vorpa_value_get_option(const vorpa_value* v) {
    return part_of(of_kind(v, ValueKind::Option), 0);
}

extern "C" vorpa_value* vorpa_value_list(vorpa_value** items, size_t n) {
    // The items are taken over. If any is NULL, all the items given are freed and no list is made.
    return composite(ValueKind::List, items, n);
}

extern "C" vorpa_value* vorpa_value_array(vorpa_value** items, size_t n) {
    return composite(ValueKind::Array, items, n);
}

extern "C" size_t vorpa_value_count(const vorpa_value* v) {
    // Another kind counts 0, the same as an empty list.
    const Value* value = sequence(v);
    return value != nullptr ? value->parts.size() : 0;
}

extern "C" const vorpa_value* vorpa_value_item(const vorpa_value* v, size_t i) {
    return part_of(sequence(v), i);
}

extern "C" vorpa_value* vorpa_value_prod(vorpa_value* a, vorpa_value* b) {
    vorpa_value* parts[] = {a, b};
    return composite(ValueKind::Prod, parts, 2);
}

extern "C" const vorpa_value* vorpa_value_first(const vorpa_value* v) {
    return part_of(of_kind(v, ValueKind::Prod), 0);
}

extern "C" const vorpa_value* vorpa_value_second(const vorpa_value* v) {
    return part_of(of_kind(v, ValueKind::Prod), 1);
}

extern "C" vorpa_value* vorpa_value_ok(vorpa_value* x) {
    // `ok` and `error` both hold one part. Only the flag, true for ok, tells them apart.
    return one_part(ValueKind::Except, x, true);
}

extern "C" vorpa_value* vorpa_value_error(vorpa_value* e) {
    return one_part(ValueKind::Except, e, false);
}

extern "C" bool vorpa_value_is_ok(const vorpa_value* v) {
    // A value of another kind also reads as not ok.
    const Value* value = of_kind(v, ValueKind::Except);
    return value != nullptr && value->flag;
}

extern "C" const vorpa_value* vorpa_value_get_except(const vorpa_value* v) {
    return part_of(of_kind(v, ValueKind::Except), 0);
}

extern "C" vorpa_value* vorpa_value_ctor(uint32_t index, vorpa_value** fields, size_t n) {
    // The constructor index is kept in `bits`, and the fields are the parts.
    return composite(ValueKind::Ctor, fields, n, false, index);
}

extern "C" uint32_t vorpa_value_ctor_index(const vorpa_value* v) {
    return static_cast<uint32_t>(bits_of(v, ValueKind::Ctor));
}

extern "C" size_t vorpa_value_field_count(const vorpa_value* v) {
    const Value* value = of_kind(v, ValueKind::Ctor);
    return value != nullptr ? value->parts.size() : 0;
}

extern "C" const vorpa_value* vorpa_value_field(const vorpa_value* v, size_t i) {
    return part_of(of_kind(v, ValueKind::Ctor), i);
}

extern "C" const vorpa_value* vorpa_value_ctor_field(const vorpa_value* v, uint32_t ctor,
                                                     size_t i) {
    // Answers NULL unless the value was built with constructor `ctor`, so a field cannot be read
    // under the wrong constructor.
    const Value* value = of_kind(v, ValueKind::Ctor);
    return value != nullptr && value->bits == ctor ? part_of(value, i) : nullptr;
}

extern "C" vorpa_value* vorpa_value_clone(const vorpa_value* v) {
    if (v == nullptr) return nullptr;
    // The copy is made first and its references duplicated afterwards. The copy then owns handles
    // and ids of its own, and the original is left as it was.
    vorpa_value* copy = new_c_value(as_value(v));
    duplicate_references(as_value(copy));
    return copy;
}

extern "C" bool vorpa_value_equal(const vorpa_value* a, const vorpa_value* b) {
    // Two NULLs are equal, and NULL never equals a value.
    if (a == nullptr || b == nullptr) return a == b;
    return as_value(a) == as_value(b);
}

extern "C" void vorpa_value_free(vorpa_value* v) {
    if (v == nullptr) return;
    // References are released before the wrapper goes, so any handles and ids the tree holds are
    // given up with it. A NULL value does nothing.
    release_references(as_value(v));
    forget_c_value(v);
}
