#pragma once

// Hand-built CBOR for reader tests: each function returns the encoding of one item (or of a
// head, for containers whose elements follow) as a byte string, so a test reads like the
// payload it feeds: map(2) + text("var") + integer(1) + ...

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cbor/schema.h"

namespace vorpa::test::cbor {

// A head in its shortest form.
inline std::string head(int major, std::uint64_t argument) {
    std::string out;
    const auto first = static_cast<char>(major << 5);
    if (argument < 24) {
        out += static_cast<char>(first | argument);
        return out;
    }
    int width = argument <= 0xff ? 1 : argument <= 0xffff ? 2 : argument <= 0xffffffff ? 4 : 8;
    out += static_cast<char>(first | (width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27));
    for (int i = width - 1; i >= 0; --i) {
        out += static_cast<char>((argument >> (8 * i)) & 0xff);
    }
    return out;
}

inline std::string integer(std::uint64_t value) {
    return head(0, value);
}
// The negative integer -1 - n.
inline std::string negative(std::uint64_t n) {
    return head(1, n);
}
inline std::string bytes(std::string_view content) {
    return head(2, content.size()) + std::string(content);
}
inline std::string text(std::string_view content) {
    return head(3, content.size()) + std::string(content);
}
inline std::string array(std::uint64_t count) {
    return head(4, count);
}
inline std::string map(std::uint64_t count) {
    return head(5, count);
}
inline std::string tag(std::uint64_t number) {
    return head(6, number);
}

inline const std::string kFalse = "\xf4";
inline const std::string kTrue = "\xf5";
inline const std::string kNull = "\xf6";
inline const std::string kUndefined = "\xf7";
inline const std::string kBreak = "\xff";
inline const std::string kIndefiniteBytes = "\x5f";
inline const std::string kIndefiniteText = "\x7f";
inline const std::string kIndefiniteArray = "\x9f";
inline const std::string kIndefiniteMap = "\xbf";

// A map of definite length from the given key and value encodings, in the order given.
inline std::string entries(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out = map(items.size());
    for (const auto& [key, value] : items) {
        out += key + value;
    }
    return out;
}

// An array of definite length from the given element encodings.
inline std::string elements(const std::vector<std::string>& items) {
    std::string out = array(items.size());
    for (const auto& item : items) {
        out += item;
    }
    return out;
}

// The one-entry map of a variant with content.
inline std::string variant(std::string_view name, const std::string& payload) {
    std::string out = map(1);
    out += text(name);
    out += payload;
    return out;
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : hex) {
        int value;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            continue;  // blanks between bytes
        }
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    return out;
}

inline std::span<const std::uint8_t> as_bytes(const std::string& encoded) {
    return {reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()};
}

// Reads one value of T from `encoded` with a fresh decoder, by T's schema.
template <class T>
platform::cbor::Result<T> decode(const std::string& encoded) {
    platform::cbor::Decoder decoder(as_bytes(encoded));
    return platform::cbor::read<T>(decoder);
}

// Reads one value of T from `encoded` with a fresh decoder, by read(decoder, value).
template <class T, class Read>
platform::cbor::Result<T> decode_with(const std::string& encoded, Read read) {
    platform::cbor::Decoder decoder(as_bytes(encoded));
    T value{};
    if (!read(decoder, value)) {
        return std::unexpected(decoder.take_error());
    }
    return value;
}

// The text form of a read's error, or "<read>" when it succeeded.
template <class R>
std::string error_text(const R& result) {
    return result ? std::string("<read>") : result.error().text();
}

// The text form of a semantic error without offset.
inline std::string semantic(std::string_view message) {
    return "Semantic(None, \"" + std::string(message) + "\")";
}

inline const std::string kIo =
    R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))";

}  // namespace vorpa::test::cbor
