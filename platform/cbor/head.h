#pragma once

#include <cstdint>

namespace vorpa::platform::cbor {

// The major type of a CBOR item: the high three bits of its first byte.
enum class Major : std::uint8_t {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    Array = 4,
    Map = 5,
    Tag = 6,
    Simple = 7,  // simple values, floats and the break
};

inline constexpr std::uint64_t kSimpleFalse = 20;
inline constexpr std::uint64_t kSimpleTrue = 21;
inline constexpr std::uint64_t kSimpleNull = 22;
inline constexpr std::uint64_t kSimpleUndefined = 23;

inline constexpr std::uint8_t kIndefinite = 31;

// The head of one item: its major type, the additional information (low five bits) and
// the argument, with the payload offset of the head's first byte.
struct Head {
    Major major = Major::Unsigned;
    std::uint8_t info = 0;
    // The value, length, tag number or simple value; the raw bits of a float; unused for an
    // indefinite length and the break.
    std::uint64_t argument = 0;
    std::uint64_t offset = 0;

    bool indefinite() const { return info == kIndefinite && major != Major::Simple; }
    bool is_break() const { return major == Major::Simple && info == kIndefinite; }
    bool is_float() const { return major == Major::Simple && info >= 25 && info <= 27; }
    // A simple value (not a float, not the break) with the given number.
    bool is_simple(std::uint64_t value) const {
        return major == Major::Simple && info <= 24 && argument == value;
    }
    bool is_null_or_undefined() const {
        return is_simple(kSimpleNull) || is_simple(kSimpleUndefined);
    }
    // A float of any width as a 64-bit float.
    double float_value() const;
};

}  // namespace vorpa::platform::cbor
