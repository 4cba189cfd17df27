/*
 * Writes heads in their shortest form and checks a text before it is written. Once error_ is set,
 * every method returns without appending, so the buffer ends just before the item that failed.
 */
#include "platform/cbor/encoder.h"

#include "platform/text.h"

namespace vorpa::platform::cbor {

void Encoder::head(Major major, std::uint64_t argument) {
    if (error_) return;
    const auto initial = static_cast<unsigned>(major) << 5;
    if (argument < 24) {
        out_ += static_cast<char>(initial | argument);
        return;
    }
    // For example, argument 500 needs width 2, so info is 25; an unsigned integer is then written
    // as 0x19 0x01 0xf4.
    const int width = argument <= 0xff         ? 1
                      : argument <= 0xffff     ? 2
                      : argument <= 0xffffffff ? 4
                                               : 8;
    const unsigned info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
    out_ += static_cast<char>(initial | info);
    // The most significant byte goes first, which is CBOR's big-endian order.
    for (int i = width - 1; i >= 0; --i) {
        out_ += static_cast<char>((argument >> (8 * i)) & 0xff);
    }
}

void Encoder::text(std::string_view text) {
    if (error_) return;
    // A text string that is not UTF-8 is not CBOR; no reader would take it.
    if (!is_utf8(text)) {
        error_ = EncodeError{"text string " + quote_text(text) + " is not valid UTF-8"};
        return;
    }
    // The length is the number of bytes in the UTF-8 text, not the number of characters.
    head(Major::Text, text.size());
    out_ += text;
}

void Encoder::boolean(bool value) {
    if (error_) return;
    // These are major type 7 with simple values 21 (true) and 20 (false), each in one byte.
    out_ += static_cast<char>(value ? 0xf5 : 0xf4);
}

std::expected<void, EncodeError> Encoder::status() const {
    // The first error is returned by copy, so status can be asked again.
    if (error_) return std::unexpected(*error_);
    return {};
}

}  // namespace vorpa::platform::cbor
