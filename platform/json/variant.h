#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/json/reader.h"

// Enumerations in JSON: a variant without content is its name as a string, one with content
// an object whose one member is named after the variant and holds the content.
namespace vorpa::platform::json {

struct Variant {
    std::size_t index = 0;     // the position of its name in the list of variants
    bool has_content = false;  // an object: the content is the next value to read
};

// Reads the variant name and, for the object form, enters the object; the caller then reads
// the content and calls `end_variant`. Unknown names are "unknown variant `{}`,
// expected {}"; anything but a string or an object is "invalid type: {}, expected enum {}".
ReadResult<Variant> begin_variant(Reader& reader, std::string_view enum_name,
                                  std::span<const std::string_view> names);

// Closes the object of a variant with content: a second member is refused.
ReadResult<void> end_variant(Reader& reader, std::string_view enum_name);

// Fails for a variant that came with content where none belongs, or without where some does.
ReadResult<void> expect_content(Reader& reader, const Variant& variant, bool wanted,
                                std::string_view enum_name);

}  // namespace vorpa::platform::json
