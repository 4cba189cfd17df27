#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/json/reader.h"

namespace vorpa::platform::json {

// One member of a record as JSON names it.
struct Field {
    std::string_view name;
    // A required member that is missing is an error; an optional one keeps its default.
    bool required = true;
};

// What a record reader needs to know of a record.
struct RecordShape {
    std::string_view name;          // messages expect "struct {name}"
    std::span<const Field> fields;  // in declaration order, which the array form follows
    // Keys that the record does not have are skipped with their values; else refused with
    // "unknown field `{}`, expected {}".
    bool skip_unknown = true;
};

// Moves a read value into its member, or passes the failure on: the body of most member readers.
template <class T>
ReadResult<void> store(ReadResult<T> read, T& into) {
    if (!read) return std::unexpected(read.error());
    into = *std::move(read);
    return {};
}

// Reads the next value as a record and calls `read_member(index)` for every member present,
// in the order of the text, to read that member's value from the reader. Accepted forms:
// - an object: a key given twice is "duplicate field `{}`"; after the object the first
//   required member missing, in declaration order, is "missing field `{}`";
// - an array of the members' values in declaration order: a missing element is
//   "invalid length {}, expected struct {} with {} elements" for a required member (optional
//   ones keep their defaults), a surplus one "trailing characters".
// Anything else is "invalid type: {}, expected struct {}". The first error ends the reading.
template <class ReadMember>
requires std::is_invocable_r_v<ReadResult<void>, ReadMember&, std::size_t> ReadResult<void>
read_record(Reader& reader, const RecordShape& shape, ReadMember&& read_member);

// Reads the next value as an array and calls `read_element()` for each element; anything but
// an array is "invalid type: {}, expected a sequence".
template <class ReadElement>
requires std::is_invocable_r_v<ReadResult<void>, ReadElement&> ReadResult<void> read_list(
    Reader& reader, ReadElement&& read_element);

// Reads the next value as an object and calls `read_entry(key)` for each member, in the order
// of the text, to read the member's value; anything but an object is "invalid type: {},
// expected a map". Keys may repeat: what a repeated key means is the caller's choice.
template <class ReadEntry>
requires std::is_invocable_r_v<ReadResult<void>, ReadEntry&, std::string> ReadResult<void> read_map(
    Reader& reader, ReadEntry&& read_entry);

namespace detail {

// A borrowed callable, so that the record logic is compiled once.
class MemberReader {
  public:
    template <class F>
    explicit MemberReader(F& f)
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, std::size_t i) { return (*static_cast<F*>(o))(i); }) {}
    ReadResult<void> operator()(std::size_t index) const { return call_(object_, index); }

  private:
    void* object_;
    ReadResult<void> (*call_)(void*, std::size_t);
};

ReadResult<void> read_record(Reader& reader, const RecordShape& shape, MemberReader read_member);

}  // namespace detail

template <class ReadMember>
requires std::is_invocable_r_v<ReadResult<void>, ReadMember&, std::size_t> ReadResult<void>
read_record(Reader& reader, const RecordShape& shape, ReadMember&& read_member) {
    return detail::read_record(reader, shape, detail::MemberReader(read_member));
}

template <class ReadElement>
requires std::is_invocable_r_v<ReadResult<void>, ReadElement&> ReadResult<void> read_list(
    Reader& reader, ReadElement&& read_element) {
    if (auto begun = reader.begin_array(); !begun) return begun;
    while (true) {
        const auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto element = read_element(); !element) return element;
    }
}

template <class ReadEntry>
requires std::is_invocable_r_v<ReadResult<void>, ReadEntry&, std::string> ReadResult<void> read_map(
    Reader& reader, ReadEntry&& read_entry) {
    const auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Object) return std::unexpected(reader.invalid_type("a map"));
    if (auto begun = reader.begin_object(); !begun) return begun;
    while (true) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto entry = read_entry(**std::move(key)); !entry) return entry;
    }
}

}  // namespace vorpa::platform::json
