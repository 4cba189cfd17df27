#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpa::selfupdate {

// Strict standard base64 (RFC 4648 alphabet, "=" padding): the length is a multiple of 4,
// at most two pad characters end the text, nothing outside the alphabet is skipped and the
// bits left after the last character are zero. Gives nothing for any other text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorpa::selfupdate
