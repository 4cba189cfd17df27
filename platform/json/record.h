#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Reads the next value as a map into `map`, each value read by `read_value(value&)`; a key
// given twice keeps its later value.
template <class Map, class ReadValue>
ReadResult<void> read_map_into(Reader& reader, Map& map, ReadValue&& read_value);

// Reads the next value as a list into `list`, each element read by `read_element(element&)`
// into a new element at its back.
template <class T, class ReadElement>
ReadResult<void> read_list_into(Reader& reader, std::vector<T>& list, ReadElement&& read_element);

// Reads the next value as a list of strings into `list`.
ReadResult<void> read_string_list(Reader& reader, std::vector<std::string>& list);

// Reads the next value as a map of strings into `map`; a key given twice keeps its later value.
template <class Map>
ReadResult<void> read_string_map(Reader& reader, Map& map);

// Reads `text` as one whole document, its value read by `read_value(reader, value&)`; only
// white space may follow the value.
template <class T, class ReadValue>
ReadResult<T> read_document(std::string_view text, ReadValue&& read_value);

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

template <class Map, class ReadValue>
ReadResult<void> read_map_into(Reader& reader, Map& map, ReadValue&& read_value) {
    return read_map(reader, [&](std::string key) -> ReadResult<void> {
        typename Map::mapped_type value{};
        if (auto read = read_value(value); !read) return read;
        map.insert_or_assign(std::move(key), std::move(value));
        return {};
    });
}

template <class T, class ReadElement>
ReadResult<void> read_list_into(Reader& reader, std::vector<T>& list, ReadElement&& read_element) {
    return read_list(reader, [&] { return read_element(list.emplace_back()); });
}

template <class Map>
ReadResult<void> read_string_map(Reader& reader, Map& map) {
    return read_map_into(reader, map,
                         [&](std::string& text) { return store(reader.read_string(), text); });
}

template <class T, class ReadValue>
ReadResult<T> read_document(std::string_view text, ReadValue&& read_value) {
    Reader reader(text);
    T value{};
    if (auto read = read_value(reader, value); !read) return std::unexpected(read.error());
    if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
    return value;
}

}  // namespace vorpa::platform::json
