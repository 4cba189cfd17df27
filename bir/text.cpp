/*
 * Stores a text as one block, a 32-bit length followed by the bytes, on the heap or in an arena;
 * value_ holds the block's address, with its low bit set for an arena block, and holds 0 for the
 * empty text, which owns nothing. stored_bytes sizes a block, store fills it, on_heap and assign
 * choose where it lives, and release frees only heap blocks, leaving arena blocks to their arena.
 */
#include "bir/text.h"

#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

namespace vorpa::bir {

std::size_t Text::stored_bytes(std::string_view text) {
    // The length must fit Stored::size, a uint32_t, hence the bound of UINT32_MAX.
    if (text.size() > max_size()) {
        throw std::length_error("bir::Text is too long");
    }
    return sizeof(Stored) + text.size();
}

Text::Stored* Text::store(std::string_view text, void* memory) {
    auto* stored = static_cast<Stored*>(memory);
    stored->size = static_cast<std::uint32_t>(text.size());
    std::memcpy(stored + 1, text.data(), text.size());
    return stored;
}

std::uintptr_t Text::on_heap(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(store(text, ::operator new(stored_bytes(text))));
}

// The old bytes go last: `text` may lie in them.
void Text::assign(std::string_view text, platform::Arena* arena) {
    std::uintptr_t fresh;
    // An empty text goes to on_heap, which stores nothing and yields 0, even when an arena is
    // given.
    if (arena == nullptr || text.empty()) {
        fresh = on_heap(text);
    } else {
        void* memory = arena->allocate(stored_bytes(text), alignof(Stored));
        fresh = reinterpret_cast<std::uintptr_t>(store(text, memory)) | kInArena;
    }
    release();
    value_ = fresh;
}

void Text::release() noexcept {
    if (value_ != 0 && !(value_ & kInArena)) {
        ::operator delete(pointer());
    }
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << text.view();
}

}  // namespace vorpa::bir

namespace vorpa::platform::cbor {

bool Schema<bir::Text>::read(Decoder& decoder, bir::Text& out) {
    std::string_view text;
    if (read_short_text(decoder, text)) {
        out.assign(text, decoder.arena());
        return true;
    }
    std::string long_text;
    if (!detail::read_text_item(decoder, long_text)) {
        return false;
    }
    // An over-long text fails the decode as an invalid length instead of letting stored_bytes
    // throw.
    if (long_text.size() > bir::Text::max_size()) {
        return decoder.fail(DecodeError::invalid_length(
            long_text.size(), fmt::format("at most {} bytes", bir::Text::max_size())));
    }
    out.assign(long_text, decoder.arena());
    return true;
}

}  // namespace vorpa::platform::cbor
