#pragma once

// Typed reading of a parsed TOML document into plain records, with the messages users see.
// Every record refuses keys it does not declare; keys are visited in the order they stand in
// the file, so the first problem in the file is the one reported.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "error/try.h"

namespace vorpa::config::toml_reading {

// A reading error and the key or value it concerns.
struct ReadingError {
    std::string message;
    toml::source_region where;
};

template <class T>
using Read = std::expected<T, ReadingError>;

// How a type error names the value it found: `string "x"`, "integer `3`", "sequence", ...
std::string describe(const toml::node& node);

// "invalid type: {found}, expected {expected}" at the value.
ReadingError invalid_type(const toml::node& node, std::string_view expected);

Read<std::string> read_string(const toml::node& node);
Read<std::filesystem::path> read_path(const toml::node& node);
Read<bool> read_bool(const toml::node& node);
Read<std::uint32_t> read_u32(const toml::node& node);
Read<std::uint64_t> read_u64(const toml::node& node);
Read<std::vector<std::string>> read_string_list(const toml::node& node);
// Written as an array, held ordered and without repeats.
Read<std::set<std::string>> read_string_set(const toml::node& node);

// The entries of a table in file order (the parser keeps them sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
    const toml::table& table);

// An array whose elements are read by `read_element`.
template <class V, class ReadElement>
Read<std::vector<V>> read_list(const toml::node& node, ReadElement read_element) {
    const toml::array* array = node.as_array();
    if (!array) return std::unexpected(invalid_type(node, "a sequence"));
    std::vector<V> list;
    list.reserve(array->size());
    for (const toml::node& element : *array) {
        Read<V> value = read_element(element);
        if (!value) return std::unexpected(std::move(value.error()));
        list.push_back(std::move(*value));
    }
    return list;
}

// A table of entries: any key, each value read by `read_value`.
template <class V, class ReadValue>
Read<std::map<std::string, V>> read_map(const toml::node& node, ReadValue read_value) {
    const toml::table* table = node.as_table();
    if (!table) return std::unexpected(invalid_type(node, "a map"));
    std::map<std::string, V> map;
    for (const auto& [key, value] : in_document_order(*table)) {
        Read<V> entry = read_value(*value);
        if (!entry) return std::unexpected(std::move(entry.error()));
        map.emplace(std::string(key->str()), std::move(*entry));
    }
    return map;
}

// Whether a record's key may be left out: a table may omit an `Optional` or
// `RequiredInArray` key; the array form may leave off trailing `Optional` values only.
enum class Need { Optional, Required, RequiredInArray };

template <class T>
struct Field {
    std::string_view key;
    Need need;
    std::function<std::expected<void, ReadingError>(const toml::node&, T&)> read;
};

// A field that stores what `read_value` reads into `member`.
template <class T, class M, class ReadValue>
Field<T> field(std::string_view key, M T::*member, ReadValue read_value,
               Need need = Need::Optional) {
    return Field<T>{key, need,
                    [member, read_value](const toml::node& node,
                                         T& record) -> std::expected<void, ReadingError> {
                        VORPA_TRY_ASSIGN(value, read_value(node));
                        record.*member = std::move(value);
                        return {};
                    }};
}

// A record's name (as in "struct Language") and its fields in declaration order.
template <class T>
struct Record {
    std::string_view name;
    std::vector<Field<T>> fields;
};

ReadingError unknown_field(const toml::key& key, const std::vector<std::string_view>& keys);
ReadingError missing_field(const toml::node& record, std::string_view key);
ReadingError too_short(const toml::array& array, std::string_view record, std::size_t fields);

// A record from a table (keys in file order; unknown keys refused; missing required keys
// reported after the others, in declaration order) or from an array of its values in
// declaration order. Absent values keep the defaults of a default-constructed `T`.
template <class T>
Read<T> read_record(const toml::node& node, const Record<T>& record) {
    T out{};
    if (const toml::table* table = node.as_table()) {
        std::vector<bool> seen(record.fields.size(), false);
        for (const auto& [key, value] : in_document_order(*table)) {
            std::size_t i = 0;
            while (i < record.fields.size() && record.fields[i].key != key->str()) ++i;
            if (i == record.fields.size()) {
                std::vector<std::string_view> keys;
                for (const Field<T>& f : record.fields) keys.push_back(f.key);
                return std::unexpected(unknown_field(*key, keys));
            }
            VORPA_TRY(record.fields[i].read(*value, out));
            seen[i] = true;
        }
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (!seen[i] && record.fields[i].need == Need::Required) {
                return std::unexpected(missing_field(node, record.fields[i].key));
            }
        }
        return out;
    }
    if (const toml::array* array = node.as_array()) {
        // Values beyond the record's fields are not read.
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (i >= array->size()) {
                if (record.fields[i].need == Need::Optional) continue;
                return std::unexpected(too_short(*array, record.name, record.fields.size()));
            }
            VORPA_TRY(record.fields[i].read(*array->get(i), out));
        }
        return out;
    }
    return std::unexpected(invalid_type(node, "struct " + std::string(record.name)));
}

// The error with the line and column it concerns and that line of the source, marked:
//
//   TOML parse error at line 3, column 1
//     |
//   3 | target = 1
//     | ^^^^^^
//   unknown field `target`, expected one of `out`, `options`, `extern-types`
//
// Characters that could act on a terminal show escaped, in the line and in the message; a
// long line shows a window around the column.
std::string render(std::string_view source, const toml::source_region& where,
                   std::string_view message);

}  // namespace vorpa::config::toml_reading
