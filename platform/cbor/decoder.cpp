/*
 * Turns the bytes after an item's first byte into its argument, and a float head's raw bits into a
 * double. read_head calls read_argument only for additional information of 24 or more. The
 * argument is read through read_bytes, so a cut-off argument fails as Io and leaves the position
 * at the input's end.
 */
#include "platform/cbor/decoder.h"

#include <bit>
#include <cmath>

namespace vorpa::platform::cbor {

bool Decoder::read_argument(Head& head) {
    std::size_t width;
    switch (head.info) {
        // Info 24 to 27 give the argument in 1, 2, 4 or 8 following bytes; for example, info 25
        // followed by 0x01 0x00 gives 256.
        case 24:
            width = 1;
            break;
        case 25:
            width = 2;
            break;
        case 26:
            width = 4;
            break;
        case 27:
            width = 8;
            break;
        case kIndefinite:
            // Only strings, arrays and maps have an indefinite length; in major type 7
            // the same bits are the break.
            if (head.major == Major::Unsigned || head.major == Major::Negative ||
                head.major == Major::Tag) {
                return fail(DecodeError::syntax(head.offset));
            }
            // Zeroed so that an indefinite head never carries the value of its five info bits.
            head.argument = 0;
            return true;
        default:  // 28, 29, 30 are reserved
            return fail(DecodeError::syntax(head.offset));
    }
    std::span<const std::uint8_t> bytes;
    if (!read_bytes(width, bytes)) {
        return false;
    }
    std::uint64_t argument = 0;
    // The bytes are big-endian: each one shifts the earlier ones up by a byte.
    for (const std::uint8_t byte : bytes) {
        argument = (argument << 8) | byte;
    }
    head.argument = argument;
    return true;
}

namespace {

double half_to_double(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    double value;
    // An exponent of 0 is subnormal: mantissa × 2^-24.
    if (exponent == 0) {
        value = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? INFINITY : NAN;
    } else {
        // The implicit leading bit adds 1024, and the bias 15 plus the 10 mantissa bits gives
        // exponent − 25; 0x3c00 has exponent 15 and mantissa 0, so 1024 × 2^-10 = 1.0.
        value = std::ldexp(mantissa + 1024, exponent - 25);
    }
    // The sign is applied last, so 0x8000 gives −0.0.
    return (bits & 0x8000) ? -value : value;
}

}  // namespace

double Head::float_value() const {
    switch (info) {
        case 25:
            return half_to_double(static_cast<std::uint16_t>(argument));
        case 26:
            return std::bit_cast<float>(static_cast<std::uint32_t>(argument));
        // Info 27, and any other info, takes all 64 bits as a double.
        default:
            return std::bit_cast<double>(argument);
    }
}

}  // namespace vorpa::platform::cbor
