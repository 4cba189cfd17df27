#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/cbor/decode_error.h"
#include "platform/cbor/head.h"

namespace vorpa::platform::cbor {

// Keys and variant names longer than this are refused; it is the size of the name buffer
// that a reader from a stream would need.
inline constexpr std::size_t kNameLimit = 4096;
// Records, lists, enumeration values and variant contents open at one time.
inline constexpr std::uint32_t kNestingBudget = 65536;
// A list's declared length reserves at most this much element storage up front.
inline constexpr std::size_t kListReservationBytes = 1 << 20;

class Decoder;

// One unit of a decoder's nesting budget, held for the lifetime of the object.
class [[nodiscard]] NestingLevel {
public:
    NestingLevel(NestingLevel&& other) noexcept : decoder_(other.decoder_) {
        other.decoder_ = nullptr;
    }
    NestingLevel& operator=(NestingLevel&&) = delete;
    ~NestingLevel();

private:
    friend class Decoder;
    explicit NestingLevel(Decoder& decoder) : decoder_(&decoder) {}
    Decoder* decoder_;
};

// A pull decoder over one CBOR payload held in memory. Offsets in errors are offsets into
// that payload. Identifiers are compared where they lie in the payload, so matching a key
// never copies or allocates.
class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> input,
                     std::uint32_t nesting_budget = kNestingBudget)
        : input_(input), budget_(nesting_budget) {}

    std::uint64_t position() const { return position_; }
    std::uint64_t remaining_bytes() const { return input_.size() - position_; }
    std::uint32_t remaining_levels() const { return budget_; }

    // The next item head; Io at the end of the input, Syntax for reserved additional
    // information and for an indefinite length where none is possible.
    Result<Head> read_head() {
        if (position_ >= input_.size()) {
            return std::unexpected(DecodeError::io());
        }
        const std::uint64_t offset = position_;
        const std::uint8_t first = input_[position_++];
        Head head{static_cast<Major>(first >> 5), static_cast<std::uint8_t>(first & 0x1f),
                  static_cast<std::uint64_t>(first & 0x1f), offset};
        if (head.info < 24) {
            return head;
        }
        return read_argument(head);
    }

    // The next head that is not a tag.
    Result<Head> read_head_skipping_tags() {
        Result<Head> head = read_head();
        while (head && head->major == Major::Tag) {
            head = read_head();
        }
        return head;
    }

    // Makes the next read return this head again.
    void put_back(const Head& head) { position_ = head.offset; }

    // The next `length` bytes; Io when the input is shorter.
    Result<std::span<const std::uint8_t>> read_bytes(std::uint64_t length) {
        if (length > input_.size() - position_) {
            position_ = input_.size();
            return std::unexpected(DecodeError::io());
        }
        const auto bytes = input_.subspan(position_, length);
        position_ += length;
        return bytes;
    }

    // Takes one unit of the nesting budget; RecursionLimitExceeded when none is left.
    Result<NestingLevel> enter() {
        if (budget_ == 0) {
            return std::unexpected(DecodeError::recursion_limit());
        }
        --budget_;
        return NestingLevel(*this);
    }

private:
    friend class NestingLevel;

    Result<Head> read_argument(Head head);

    std::span<const std::uint8_t> input_;
    std::uint64_t position_ = 0;
    std::uint32_t budget_;
};

inline NestingLevel::~NestingLevel() {
    if (decoder_ != nullptr) {
        ++decoder_->budget_;
    }
}

}  // namespace vorpa::platform::cbor
