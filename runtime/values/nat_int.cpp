/*
 * Converts Nat and Int values between runtime objects and BigInts, keeping every object canonical,
 * and parses decimal numerals, turns Nats into sizes and exponents, and gives small bignum helpers
 * to the primitives. Scalars are read through the header's inline boxing helpers and bignums
 * through bignum_value; results pass through nat_object_from_bigint or int_object_from_bigint. Bad
 * input ends in an internal panic.
 */
#include "runtime/values/nat_int.h"

#include <cstring>
#include <string>
#include <utility>

#include "runtime/core/panic.h"
#include "runtime/values/bigint_arith.h"

namespace vorpa::runtime {
namespace {

// Joins prefix and text into one message, e.g. "invalid Nat literal 12x", for the internal panic.
[[noreturn]] void panic_with_text(const char* prefix, std::string_view text) {
    std::string message(prefix);
    message.append(text);
    lean_internal_panic(message.c_str());
}

// Reads an optional '+' and one or more ASCII digits, and nothing else. The digits are
// checked here: GMP's own readers accept white space between them.
bool read_unsigned_decimal(std::string_view text, BigInt& value) {
    // A lone "+" is empty once its sign is dropped and is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = bigint_from_decimal_digits(text.data(), text.size());
    return true;
}

}  // namespace

BigInt int_to_bigint(vorpa_obj o) {
    if (!vorpa_is_scalar(o)) return copy_bigint(bignum_value(o));
    const int64_t v = int_scalar_value(o);
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return make_bigint(v < 0 ? BigSign::Negative : BigSign::Positive, &magnitude, 1);
}

BigInt nat_to_bigint(vorpa_obj o) {
    if (!vorpa_is_scalar(o)) return copy_bigint(bignum_value(o));
    return bigint_from_u64(vorpa_unbox(o));
}

BigInt nat_to_biguint(vorpa_obj o) {
    // Only a bignum can carry a negative sign; a scalar Nat has none to check.
    if (!vorpa_is_scalar(o) && bignum_value(o).sign == BigSign::Negative) {
        lean_internal_panic("Nat object holds a negative value");
    }
    return nat_to_bigint(o);
}

void panic_negative_nat(BigInt value) {
    // The digits are freed first, as this function never returns to its caller.
    free_bigint(value);
    lean_internal_panic("negative value converted to Nat");
}

vorpa_obj nat_object_from_biguint(BigInt value) {
    // The sign is set from the digit count alone: zero digits is Zero, anything else Positive.
    value.sign = value.size == 0 ? BigSign::Zero : BigSign::Positive;
    return nat_object_from_bigint(std::move(value));
}

vorpa_obj nat_object_from_u64(uint64_t value) {
    // On a 64-bit word, 2^63 - 1 is the largest scalar and 2^63 becomes a bignum.
    if (value <= kMaxNatScalar) return vorpa_box(static_cast<size_t>(value));
    return mk_bignum(bigint_from_u64(value));
}

vorpa_obj int_to_nat_strict(vorpa_obj o) {
    if (vorpa_is_scalar(o)) {
        if (int_scalar_value(o) < 0) lean_internal_panic("negative Int converted to Nat");
        // A non-negative Int scalar is boxed as the same word as the Nat scalar of its value, so
        // it is returned unchanged.
        return o;
    }
    // The copy is taken before the release; nat_object_from_bigint then panics on a negative sign.
    BigInt value = copy_bigint(bignum_value(o));
    vorpa_dec(o);
    return nat_object_from_bigint(std::move(value));
}

vorpa_obj nat_from_decimal(std::string_view text) {
    BigInt value;
    if (!read_unsigned_decimal(text, value)) panic_with_text("invalid Nat literal ", text);
    return nat_object_from_biguint(value);
}

vorpa_obj int_from_decimal(std::string_view text) {
    // "-+1" keeps its '-', so the reader refuses it.
    const bool negative = text.size() >= 1 && text[0] == '-' && (text.size() < 2 || text[1] != '+');
    BigInt value;
    if (!read_unsigned_decimal(negative ? text.substr(1) : text, value)) {
        panic_with_text("invalid Int literal ", text);
    }
    // Only a value with digits is marked Negative; "-0" ends as the scalar 0 either way.
    if (negative && value.size > 0) value.sign = BigSign::Negative;
    return int_object_from_bigint(std::move(value));
}

uint64_t nat_to_size(vorpa_obj n) {
    if (vorpa_is_scalar(n)) return vorpa_unbox(n);
    const BigInt& value = bignum_value(n);
    // A negative bignum, or one of more than one 64-bit digit, is a size no allocation can reach.
    if (value.sign == BigSign::Negative || value.size > 1) lean_internal_panic_out_of_memory();
    // The digit is read before n is released, since value refers into n.
    const uint64_t size = value.size == 0 ? 0 : bigint_digits(value)[0];
    vorpa_dec(n);
    return size;
}

uint32_t exponent_to_u32(vorpa_obj n, const char* operation) {
    // A bignum exponent is always too big, and so is the scalar 2^32, giving e.g. "Nat.pow
    // exponent is too big".
    if (!vorpa_is_scalar(n) || vorpa_unbox(n) > UINT32_MAX) {
        panic_with_text(operation, " exponent is too big");
    }
    return static_cast<uint32_t>(vorpa_unbox(n));
}

uint64_t bigint_log2(const BigInt& x) {
    if (x.sign != BigSign::Positive || x.size == 0) return 0;
    const uint64_t top = bigint_digits(x)[x.size - 1];
    // Example: digits {0, 1}, the value 2^64, give 1 * 64 + 63 - 63 = 64.
    return (x.size - 1) * 64 + 63 - static_cast<uint64_t>(__builtin_clzll(top));
}

vorpa_obj nat_add_u32(vorpa_obj x, uint32_t a) {
    const BigInt& value = bignum_value(x);
    // The result consumes its BigInt, so even adding 0 makes a copy instead of handing over x's
    // own value.
    if (a == 0) return nat_object_from_bigint(copy_bigint(value));
    const BigInt addend = bigint_from_u64(a);
    return nat_object_from_bigint(bigint_add(value, addend));
}

vorpa_obj nat_big_pred(vorpa_obj x) {
    const BigInt one = bigint_from_u64(1);
    // x is a bignum, so the result drops to a scalar only at the boundary: a bignum 2^63 on a
    // 64-bit word gives the scalar 2^63 - 1.
    return nat_object_from_bigint(bigint_sub(bignum_value(x), one));
}

bool number_equal(vorpa_obj a, vorpa_obj b) {
    const bool a_scalar = vorpa_is_scalar(a);
    const bool b_scalar = vorpa_is_scalar(b);
    // Canonical form keeps a scalar and a bignum from ever being equal, so when either is a scalar
    // the words themselves decide.
    if (a_scalar || b_scalar) return a == b;
    const BigInt& x = bignum_value(a);
    const BigInt& y = bignum_value(b);
    if (x.sign != y.sign) return false;
    if (x.sign == BigSign::Zero) return true;
    return x.size == y.size &&
           std::memcmp(bigint_digits(x), bigint_digits(y), x.size * sizeof(uint64_t)) == 0;
}

int64_t bignum_low_bits(const BigInt& x) {
    const uint64_t digit = x.size == 0 ? 0 : bigint_digits(x)[0];
    // Examples: -1 gives 0 - 1, all bits set, which is -1; 2^64 + 5 gives 5.
    return static_cast<int64_t>(x.sign == BigSign::Negative ? 0 - digit : digit);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_usize_to_nat(size_t n) {
    return nat_object_from_u64(n);
}

extern "C" vorpa_obj vorpa_uint64_to_nat_big(uint64_t v) {
    return nat_object_from_u64(v);
}

extern "C" vorpa_obj vorpa_cstr_to_nat(const char* digits) {
    return nat_from_decimal(digits);
}
