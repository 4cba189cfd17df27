#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/cbor/decoder.h"

namespace vorpa::platform::cbor {

// The readers of single values from which every record reader is built. Each reads one
// value into `out` and leaves the decoder just behind it, or returns false with the error
// in the decoder. Tags in front of the value are skipped.

enum class IdentifierKind { Field, Variant };

// A name of at most 15 bytes as CBOR text, its one-byte head and its bytes, in two
// little-endian words: a key in the payload is matched by loading and comparing two words.
struct PackedName {
    static constexpr std::size_t kMaxSize = 15;

    std::uint64_t low = 0;   // the head and the first seven bytes
    std::uint64_t high = 0;  // the next eight

    // A longer name packs as nothing that a text matches: every text head is nonzero.
    static constexpr PackedName of(std::string_view name) {
        PackedName packed;
        if (name.size() > kMaxSize) {
            return packed;
        }
        packed.low = 0x60 | name.size();
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
            (i < 7 ? packed.low : packed.high) |= byte << (8 * ((i + 1) % 8));
        }
        return packed;
    }

    // The bits of the two words that hold a name of `size` bytes with its head; past
    // kMaxSize only the head's, which a packed name never matches.
    static constexpr PackedName mask_of(std::size_t size) {
        PackedName mask;
        const std::size_t kept = size <= kMaxSize ? size : 0;
        for (std::size_t i = 0; i <= kept; ++i) {
            (i < 8 ? mask.low : mask.high) |= std::uint64_t{0xff} << (8 * (i % 8));
        }
        return mask;
    }

    constexpr bool operator==(const PackedName&) const = default;

    // The top bits of the result pick the name's slot in a NameTable; `seed` (odd) is chosen
    // per table so that its names land in different slots.
    constexpr std::uint64_t hash(std::uint64_t seed) const {
        return (low ^ (high * 0x9e3779b97f4a7c15)) * seed;
    }
};

// The names that an identifier is matched against, in declaration order, with a perfect hash
// of those of at most 15 bytes: a name is found with one hash and one comparison.
struct NameList {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::span<const std::string_view> names;
    std::span<const PackedName> packed;
    std::span<const std::uint8_t> slots;  // by hash: the index of the only name that may match
    std::uint64_t seed = 1;
    unsigned shift = 63;

    // The index of the name packed as `name`, or npos. An empty slot holds 0, whose name lives
    // in another slot (or in none), so it never matches there.
    constexpr std::size_t find(const PackedName& name) const {
        if (packed.empty()) {
            return npos;
        }
        const std::size_t index = slots[name.hash(seed) >> shift];
        return packed[index] == name ? index : npos;
    }
};

template <std::size_t N>
struct NameTable {
    static_assert(N <= 256, "slots hold one-byte indices");
    static constexpr std::size_t kSlots = 4 * std::bit_ceil(N == 0 ? 1 : N);

    std::array<std::string_view, N> names;
    std::array<PackedName, N> packed;
    std::array<std::uint8_t, kSlots> slots{};
    std::uint64_t seed = 1;
    unsigned shift = 63;

    constexpr explicit NameTable(const std::array<std::string_view, N>& list) : names(list) {
        for (std::size_t i = 0; i < N; ++i) {
            packed[i] = PackedName::of(list[i]);
        }
        choose_hash();
    }
    constexpr NameList list() const { return {names, packed, slots, seed, shift}; }

    // The size of the longest name of at most PackedName::kMaxSize bytes.
    constexpr std::size_t longest_short_name() const {
        std::size_t longest = 0;
        for (const std::string_view name : names) {
            if (name.size() <= PackedName::kMaxSize) {
                longest = std::max(longest, name.size());
            }
        }
        return longest;
    }

  private:
    // Tries seeds on the smallest table first; names of more than 15 bytes are matched by
    // comparing texts and take no slot.
    constexpr void choose_hash() {
        std::uint64_t state = 0;
        for (std::size_t size = kSlots / 2; size <= kSlots; size *= 2) {
            shift = 64 - static_cast<unsigned>(std::countr_zero(size));
            for (int attempt = 0; attempt < 4096; ++attempt) {
                state = state * 6364136223846793005u + 1442695040888963407u;
                seed = state | 1;
                if (fills_distinct_slots()) {
                    return;
                }
            }
        }
        throw "two names of this table have one hash for every seed tried";
    }

    // Whether the seed and shift put each name in a slot of its own; fills the slots if so.
    constexpr bool fills_distinct_slots() {
        std::array<bool, kSlots> taken{};
        slots = {};
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].size() > PackedName::kMaxSize) {
                continue;
            }
            const std::size_t slot = packed[i].hash(seed) >> shift;
            if (taken[slot]) {
                return false;
            }
            taken[slot] = true;
            slots[slot] = static_cast<std::uint8_t>(i);
        }
        return true;
    }
};

namespace detail {

// The general readers; the inline readers below take the common short forms themselves.
std::size_t read_identifier_item(Decoder& decoder, const NameList& names, IdentifierKind kind);
bool read_u32_item(Decoder& decoder, std::uint32_t& out);
bool read_bool_item(Decoder& decoder, bool& out);
bool read_text_item(Decoder& decoder, std::string& out);

// By the low five bits of an item's first byte, the bits of the two words that hold a name of
// that size with its head. Past PackedName::kMaxSize only the head byte is kept, which matches
// no packed name: so a key is matched by comparing words, without checking its form first.
inline constexpr auto kPackedMasks = [] {
    std::array<PackedName, 32> masks{};
    for (std::size_t size = 0; size < masks.size(); ++size) {
        masks[size] = PackedName::mask_of(size);
    }
    return masks;
}();

// Whether the `size` bytes at `bytes` are ASCII, for a size of at most 16 with 16 bytes
// readable there: most names, checked without a call.
inline bool is_short_ascii(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t words[2];
    std::memcpy(words, bytes, 16);
    const unsigned bits = static_cast<unsigned>(8 * size);
    const std::uint64_t low = size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t high = size <= 8    ? 0
                               : size >= 16 ? ~std::uint64_t{0}
                                            : (std::uint64_t{1} << (bits - 64)) - 1;
    return (((words[0] & low) | (words[1] & high)) & 0x8080808080808080u) == 0;
}

}  // namespace detail

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::span<const std::uint8_t> bytes);

// A record key or a variant name: a text or byte string of definite length, at most
// kNameLimit bytes, matched byte for byte against `Names`, a NameTable known when compiling:
// the index of the match, or NameList::npos with the error in the decoder. Its seed, shift and
// slots are constants, so a name of at most 15 bytes costs one or two loaded words, a hash
// and one comparison with the name of its slot.
template <const auto& Names>
[[gnu::always_inline]] inline std::size_t read_identifier(Decoder& decoder, IdentifierKind kind) {
    // The second word is loaded only for tables with a name that reaches into it.
    constexpr bool wide = Names.longest_short_name() >= 8;
    const auto rest = decoder.rest();
    if (std::endian::native == std::endian::little && !Names.packed.empty() &&
        rest.size() >= (wide ? 16 : 8)) {
        // The item's first bytes, loaded as words where the input has room for them (it has
        // for every name), and masked to the size its head gives. A byte string's head
        // becomes a text's; the head of any other item, or of a longer string, then matches
        // none of the names.
        const std::size_t size = rest[0] & 0x1fu;
        PackedName packed;
        std::memcpy(&packed.low, rest.data(), 8);
        packed.low = (packed.low | 0x20) & detail::kPackedMasks[size].low;
        if constexpr (wide) {
            std::memcpy(&packed.high, rest.data() + 8, 8);
            packed.high &= detail::kPackedMasks[size].high;
        }
        const std::size_t found = Names.slots[packed.hash(Names.seed) >> Names.shift];
        if (packed.low == Names.packed[found].low &&
            (!wide || packed.high == Names.packed[found].high)) {
            decoder.skip(1 + size);
            return found;
        }
    }
    return detail::read_identifier_item(decoder, Names.list(), kind);
}

// Whether the next item is the name of `Names` with index `Index`, as text or bytes, which is
// then taken; false, reading nothing, for any other item (which may still be another name).
// One or two loaded words compared with constants, where read_identifier needs a hash.
template <const auto& Names, std::size_t Index>
[[gnu::always_inline]] inline bool take_identifier(Decoder& decoder) {
    constexpr PackedName name = Names.packed[Index];
    constexpr PackedName mask = PackedName::mask_of(Names.names[Index].size());
    constexpr bool wide = mask.high != 0;
    const auto rest = decoder.rest();
    if (std::endian::native != std::endian::little || rest.size() < (wide ? 16 : 8)) {
        return false;
    }
    std::uint64_t low;
    std::memcpy(&low, rest.data(), 8);
    if (((low | 0x20) & mask.low) != name.low) {
        return false;
    }
    if constexpr (wide) {
        std::uint64_t high;
        std::memcpy(&high, rest.data() + 8, 8);
        if ((high & mask.high) != name.high) {
            return false;
        }
    }
    decoder.skip(1 + Names.names[Index].size());
    return true;
}

// An unsigned integer that fits 32 bits, also given as a tag-2 or tag-3 big integer.
[[gnu::always_inline]] inline bool read_u32(Decoder& decoder, std::uint32_t& out) {
    const auto rest = decoder.rest();
    if (!rest.empty() && rest[0] < 24) {
        out = rest[0];
        decoder.skip(1);
        return true;
    }
    if (rest.size() >= 2 && rest[0] == 24) {
        out = rest[1];
        decoder.skip(2);
        return true;
    }
    return detail::read_u32_item(decoder, out);
}

// false or true; anything else is "expected bool" at the offset of its head.
[[gnu::always_inline]] inline bool read_bool(Decoder& decoder, bool& out) {
    const auto rest = decoder.rest();
    if (!rest.empty() && (rest[0] == 0xf4 || rest[0] == 0xf5)) {
        out = rest[0] == 0xf5;
        decoder.skip(1);
        return true;
    }
    return detail::read_bool_item(decoder, out);
}

// A definite text of up to 255 bytes that is valid UTF-8 (names and most other texts), seen
// where it lies in the payload. False, reading nothing and recording no error, for any other
// item: the general reader then takes it.
inline bool read_short_text(Decoder& decoder, std::string_view& out) {
    const auto rest = decoder.rest();
    if (!rest.empty() && rest[0] >= 0x60 && rest[0] <= 0x78) {
        const bool long_head = rest[0] == 0x78;
        const std::size_t head = long_head ? 2 : 1;
        if (rest.size() >= head) {
            const std::size_t size = long_head ? rest[1] : rest[0] & 0x1f;
            const auto bytes = rest.subspan(head, std::min(size, rest.size() - head));
            const bool short_ascii = size <= 16 && rest.size() >= head + 16 &&
                                     detail::is_short_ascii(bytes.data(), size);
            if (bytes.size() == size && (short_ascii || is_utf8(bytes))) {
                out = {reinterpret_cast<const char*>(bytes.data()), size};
                decoder.skip(head + size);
                return true;
            }
        }
    }
    return false;
}

// A text string of any length, definite or in chunks, that is valid UTF-8.
inline bool read_text(Decoder& decoder, std::string& out) {
    std::string_view text;
    if (read_short_text(decoder, text)) {
        out.assign(text);
        return true;
    }
    return detail::read_text_item(decoder, out);
}

// Appends the content of the text string whose head was just read.
bool read_text_content(Decoder& decoder, const Head& head, std::string& out);

// Hands each chunk of the byte or text string whose head was just read to `visit` with the
// chunk's head and bytes, in order (a definite string is one chunk), in pieces of at most
// `piece` bytes; `visit` returns whether to go on. A chunk of another type, or itself
// indefinite, is a syntax error.
template <class Visit>
bool for_each_chunk(Decoder& decoder, const Head& head, Visit&& visit,
                    std::uint64_t piece = UINT64_MAX) {
    std::span<const std::uint8_t> bytes;
    const auto take = [&](const Head& chunk) {
        std::uint64_t left = chunk.argument;
        do {
            const std::uint64_t size = std::min(left, piece);
            if (!decoder.read_bytes(size, bytes) || !visit(chunk, bytes)) {
                return false;
            }
            left -= size;
        } while (left > 0);
        return true;
    };
    if (!head.indefinite()) {
        return take(head);
    }
    for (;;) {
        Head chunk;
        if (!decoder.read_head(chunk)) {
            return false;
        }
        if (chunk.is_break()) {
            return true;
        }
        if (chunk.major != head.major || chunk.indefinite()) {
            return decoder.fail(DecodeError::syntax(chunk.offset));
        }
        if (!take(chunk)) {
            return false;
        }
    }
}

// An optional value: null or undefined (not behind a tag) is absent; anything else is
// read by read_value(decoder, value).
template <class T, class ReadValue>
bool read_option(Decoder& decoder, std::optional<T>& out, ReadValue&& read_value) {
    Head head;
    if (!decoder.read_head(head)) {
        return false;
    }
    if (head.is_null_or_undefined()) {
        out.reset();
        return true;
    }
    decoder.put_back(head);
    return read_value(decoder, out.emplace());
}

}  // namespace vorpa::platform::cbor
