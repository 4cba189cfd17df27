#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cbor/head.h"

namespace vorpa::platform::cbor {

struct EncodeError {
    std::string message;

    bool operator==(const EncodeError&) const = default;
};

// The tool's CBOR writer. It appends items to a caller's byte buffer in the order of the
// calls, every head in its shortest form and every length definite; a container's head
// gives its count and its elements (for a map: key, value, key, value, ...) follow. Keys are
// written in the order the caller gives them.
//
// The first failure (a text that is not UTF-8) is kept and every later call is ignored; what
// was appended before it stays in the buffer, which the caller then discards.
class Encoder {
  public:
    explicit Encoder(std::string& out) : out_(out) {}

    // The head of an item of any major type: the argument in the fewest bytes that hold it.
    void head(Major major, std::uint64_t argument);

    void unsigned_integer(std::uint64_t value) { head(Major::Unsigned, value); }
    void text(std::string_view text);
    void boolean(bool value);
    void array(std::uint64_t count) { head(Major::Array, count); }
    void map(std::uint64_t count) { head(Major::Map, count); }

    // The first failure, if any.
    std::expected<void, EncodeError> status() const;

  private:
    std::string& out_;
    std::optional<EncodeError> error_;
};

}  // namespace vorpa::platform::cbor
