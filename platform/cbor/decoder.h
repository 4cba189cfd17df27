#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/cbor/decode_error.h"
#include "platform/cbor/head.h"

namespace vorpa::platform {
class Arena;
}

namespace vorpa::platform::cbor {

// Keys and variant names longer than this are refused; it is the size of the name buffer
// that a reader from a stream would need.
inline constexpr std::size_t kNameLimit = 4096;
// Records, lists, enumeration values and variant contents open at one time.
inline constexpr std::uint32_t kNestingBudget = 65536;
// A list's declared length reserves at most this much element storage up front.
inline constexpr std::size_t kListReservationBytes = 1 << 20;
// All lists of one payload together reserve at most this many bytes per payload byte up front
// (beyond one list's worth), so that nested lists with inflated lengths cannot claim address
// space out of all proportion to the input; past that, lists grow as their elements arrive.
inline constexpr std::size_t kReservationPerInputByte = 8;

class Decoder;

// One unit of a decoder's nesting budget, held for the lifetime of the object; false when
// none was left (the decoder then holds RecursionLimitExceeded).
class [[nodiscard]] NestingLevel {
  public:
    NestingLevel(NestingLevel&& other) noexcept
        : decoder_(std::exchange(other.decoder_, nullptr)) {}
    NestingLevel& operator=(NestingLevel&&) = delete;
    ~NestingLevel();

    explicit operator bool() const { return decoder_ != nullptr; }

  private:
    friend class Decoder;
    explicit NestingLevel(Decoder* decoder) : decoder_(decoder) {}
    Decoder* decoder_;
};

// A pull decoder over one CBOR payload held in memory. Offsets in errors are offsets into
// that payload. Identifiers are compared where they lie in the payload, so matching a key
// never copies or allocates.
//
// Readers report failure by returning false; the decoder keeps the first error, and once it
// has one no further reading makes sense. Keeping the error here rather than in every
// return value keeps the deep recursion of nested records fast and its frames small.
class Decoder {
  public:
    explicit Decoder(std::span<const std::uint8_t> input,
                     std::uint32_t nesting_budget = kNestingBudget)
        : begin_(input.data()),
          next_(begin_),
          end_(begin_ + input.size()),
          budget_(nesting_budget),
          reservation_budget_(kListReservationBytes + kReservationPerInputByte * input.size()) {}

    // A decoder over the same input at `position` (at most its size), with this one's nesting
    // and reservation budgets left and no arena, for a reader of a later part of the input on
    // another thread: its errors name the same offsets.
    Decoder at(std::uint64_t position) const {
        Decoder other(*this);
        other.next_ = begin_ + position;
        other.arena_ = nullptr;
        other.error_.reset();
        return other;
    }

    std::uint64_t position() const { return static_cast<std::uint64_t>(next_ - begin_); }
    std::uint64_t remaining_bytes() const { return static_cast<std::uint64_t>(end_ - next_); }
    // The input from the position on, for readers that look ahead; skip() then consumes
    // what they took (never more than rest() holds).
    // Both are inlined even where a large reader has used up the compiler's budget.
    [[gnu::always_inline]] std::span<const std::uint8_t> rest() const {
        return {next_, static_cast<std::size_t>(end_ - next_)};
    }
    [[gnu::always_inline]] void skip(std::size_t length) { next_ += length; }
    std::uint32_t remaining_levels() const { return budget_; }

    // Records the error (the first one stays) and returns false, for `return d.fail(...)`.
    bool fail(DecodeError error) {
        if (!error_) {
            error_ = std::move(error);
        }
        return false;
    }
    bool failed() const { return error_.has_value(); }
    // The error of a reader that returned false.
    DecodeError take_error() { return std::move(*error_); }

    // The next item head; Io at the end of the input, Syntax for reserved additional
    // information and for an indefinite length where none is possible.
    bool read_head(Head& head) {
        if (next_ >= end_) {
            return fail(DecodeError::io());
        }
        const std::uint8_t first = *next_;
        head.major = static_cast<Major>(first >> 5);
        head.info = first & 0x1f;
        head.argument = head.info;
        head.offset = position();
        ++next_;
        if (head.info < 24) {
            return true;
        }
        return read_argument(head);
    }

    // The next head that is not a tag.
    bool read_head_skipping_tags(Head& head) {
        do {
            if (!read_head(head)) {
                return false;
            }
        } while (head.major == Major::Tag);
        return true;
    }

    // Makes the next read return this head again.
    void put_back(const Head& head) { next_ = begin_ + head.offset; }

    // The next `length` bytes; Io when the input is shorter.
    bool read_bytes(std::uint64_t length, std::span<const std::uint8_t>& bytes) {
        if (length > remaining_bytes()) {
            next_ = end_;
            return fail(DecodeError::io());
        }
        bytes = {next_, static_cast<std::size_t>(length)};
        next_ += length;
        return true;
    }

    // How many bytes a list may reserve up front out of `wanted`, taken from the payload's
    // shared reservation budget.
    std::size_t grant_reservation(std::size_t wanted) {
        const std::size_t granted = std::min(wanted, reservation_budget_);
        reservation_budget_ -= granted;
        return granted;
    }

    // Where lists and boxed values read from now on take their memory: an arena that the
    // value being read owns, or the heap (null). Types that hold their parts otherwise ignore it.
    Arena* arena() const { return arena_; }
    void set_arena(Arena* arena) { arena_ = arena; }

    // Takes one unit of the nesting budget. Inlined into every record's reader, whose cost it
    // would otherwise double.
    [[gnu::always_inline]] NestingLevel enter() {
        // The decrement's borrow is the check for an exhausted budget, one instruction fewer.
        std::uint32_t left;
        if (__builtin_sub_overflow(budget_, 1u, &left)) {
            fail(DecodeError::recursion_limit());
            return NestingLevel(nullptr);
        }
        budget_ = left;
        return NestingLevel(this);
    }

  private:
    friend class NestingLevel;

    bool read_argument(Head& head);

    // The input, and the position as a pointer into it: the readers inlined into a record's
    // reader look ahead and move on without adding an offset to the input's start.
    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint32_t budget_;
    std::size_t reservation_budget_;
    Arena* arena_ = nullptr;
    std::optional<DecodeError> error_;
};

[[gnu::always_inline]] inline NestingLevel::~NestingLevel() {
    if (decoder_ != nullptr) {
        ++decoder_->budget_;
    }
}

}  // namespace vorpa::platform::cbor
