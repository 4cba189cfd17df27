#pragma once

#include <string>
#include <string_view>

#include "platform/cbor/decoder.h"

namespace vorpa::platform::cbor {

// The found item of "invalid type: {}, expected {}" as a reader of records, identifiers,
// enumerations, lists, texts and integers describes it, from the item's head alone:
// "integer `7`", "floating point `1.5`", "boolean `true`", "null", "string", "sequence", ...
std::string describe(const Head& head);

// Fails with the error for an item that stands where a record variant's content is read
// and is neither a map nor an array. This description reads further into the item (a text
// is quoted, a tagged big integer shown with its value), so it can fail on its own account.
bool fail_content_type(Decoder& decoder, const Head& head, std::string_view expected);

// A float as "floating point `{}`" shows it: the fewest digits that read back as the
// value, in plain decimal, with ".0" added when there is no decimal point.
std::string format_float(double value);

}  // namespace vorpa::platform::cbor
