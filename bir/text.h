#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/arena.h"
#include "platform/cbor/schema.h"

namespace vorpa::bir {

// A text of a program's node, such as the name of a called function or of a constructor, in
// 8 bytes: a pointer to its length and bytes. A text read as part of a program lives in the
// program's arena, like the lists of bir/list.h; every other text (one made by hand, a copy)
// on the heap. A moved text keeps its bytes where they are, so a text moved out of a program
// must not outlive the program. It reads, compares and prints as its std::string_view.
class Text {
  public:
    Text() = default;
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    Text(const S& text) : value_(on_heap(std::string_view(text))) {}
    Text(const Text& other) : Text(other.view()) {}
    Text(Text&& other) noexcept : value_(std::exchange(other.value_, 0)) {}
    Text& operator=(const Text& other) {
        if (this != &other) {
            Text copy(other);
            std::swap(value_, copy.value_);
        }
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        Text taken(std::move(other));
        std::swap(value_, taken.value_);
        return *this;
    }
    ~Text() { release(); }

    std::string_view view() const {
        if (value_ == 0) {
            return {};
        }
        const Stored* stored = pointer();
        return {reinterpret_cast<const char*>(stored + 1), stored->size};
    }
    operator std::string_view() const { return view(); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    static constexpr std::size_t max_size() { return UINT32_MAX; }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    template <class S>
        requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, Text>)
    friend bool operator==(const Text& a, const S& b) {
        return a.view() == std::string_view(b);
    }

    // Makes the text hold a copy of `text` taken from `arena` (the heap when null), for reading.
    void assign(std::string_view text, platform::Arena* arena);

  private:
    // The length, followed by the bytes.
    struct Stored {
        std::uint32_t size;
    };
    static constexpr std::uintptr_t kInArena = 1;
    static_assert(alignof(Stored) > 1, "the low bit of the pointer says where the text lives");

    // The bytes that `text` takes stored; std::length_error past max_size().
    static std::size_t stored_bytes(std::string_view text);
    static Stored* store(std::string_view text, void* memory);
    static std::uintptr_t on_heap(std::string_view text);
    Stored* pointer() const { return reinterpret_cast<Stored*>(value_ & ~kInArena); }
    void release() noexcept;

    std::uintptr_t value_ = 0;  // 0 for the empty text
};

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace vorpa::bir

template <>
struct fmt::formatter<vorpa::bir::Text> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const vorpa::bir::Text& text, Context& context) const {
        return fmt::formatter<std::string_view>::format(text.view(), context);
    }
};

// A text is read into the decoder's arena, when it has one.
template <>
struct vorpa::platform::cbor::Schema<vorpa::bir::Text> {
    static bool read(Decoder& decoder, bir::Text& out);
    static constexpr std::string_view name() { return "a string"; }
};
