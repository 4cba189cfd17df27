/*
 * Decodes strict base64. sextet maps each alphabet character to its 6-bit value, and base64_decode
 * strips the trailing padding, gathers sextets into bytes, and refuses a bad length, extra
 * padding, foreign characters or nonzero leftover bits.
 */
#include "selfupdate/base64.h"

namespace vorpa::selfupdate {
namespace {

// Returns -1 for anything outside the alphabet, including an "=" that is not part of the trailing
// padding.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    if (pad > 2) return std::nullopt;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int gathered = 0;
    for (const char c : text.substr(0, text.size() - pad)) {
        const int value = sextet(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(value);
        gathered += 6;
        // Each time 8 bits are gathered a byte is emitted. "TQ==" gives sextets 19 and 16, so 12
        // bits yield 0x4D ('M') with 4 zero bits left, and the text is accepted.
        if (gathered >= 8) {
            gathered -= 8;
            bytes.push_back(static_cast<char>((bits >> gathered) & 0xFF));
        }
        bits &= (1U << gathered) - 1;
    }
    if (bits != 0) return std::nullopt;
    return bytes;
}

}  // namespace vorpa::selfupdate
