#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cbor/decoder.h"
#include "platform/cbor/found_item.h"
#include "platform/cbor/primitives.h"

// Schema-driven reading of records, enumerations and lists. A record type declares its
// fields once, as a table of keys and members; the readers below do the rest (keys in any
// order, as text or bytes; unknown, repeated and missing keys; the nesting budget):
//
//     constexpr auto kParam = cbor::record_schema<Param>("struct Param",
//         cbor::field<&Param::var>("var"), cbor::field<&Param::ty>("ty"),
//         cbor::field<&Param::borrow>("borrow"));
//     Result<Param> Param::read_cbor(Decoder& d) { return cbor::read_record(d, kParam); }
//
// A member of type std::optional<T> is optional: null, undefined or a missing key give
// nothing. Members are read by Schema<T>.

namespace vorpa::platform::cbor {

// How a value of type T is read, and the message name that stands for T when a list of T
// is given as a non-empty byte string. Types with a static read_cbor and kMessageName are
// read by them; other types specialise this template.
template <class T>
struct Schema {
    static Result<T> read(Decoder& decoder) { return T::read_cbor(decoder); }
    static constexpr std::string_view name() { return T::kMessageName; }
};

template <>
struct Schema<std::uint32_t> {
    static Result<std::uint32_t> read(Decoder& decoder) { return read_u32(decoder); }
};

template <>
struct Schema<bool> {
    static Result<bool> read(Decoder& decoder) { return read_bool(decoder); }
};

template <>
struct Schema<std::string> {
    static Result<std::string> read(Decoder& decoder) { return read_text(decoder); }
    static constexpr std::string_view name() { return "a string"; }
};

template <class T>
struct Schema<std::optional<T>> {
    static Result<std::optional<T>> read(Decoder& decoder) {
        return read_option(decoder, &Schema<T>::read);
    }
};

namespace detail {

// A list given as a byte string: its bytes would be the elements, offered as integers,
// which no element type accepts; so only an empty one reads.
Result<void> read_bytes_as_list(Decoder& decoder, const Head& head, std::string_view element);

}  // namespace detail

// A list: an array of definite or indefinite length, each element read by `read_element`.
// A declared length reserves at most kListReservationBytes of elements up front.
template <class T, class ReadElement>
Result<std::vector<T>> read_list(Decoder& decoder, ReadElement&& read_element,
                                 std::string_view element_name) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major == Major::Bytes) {
        if (auto read = detail::read_bytes_as_list(decoder, *head, element_name); !read) {
            return std::unexpected(std::move(read.error()));
        }
        return std::vector<T>{};
    }
    if (head->major != Major::Array) {
        return std::unexpected(DecodeError::invalid_type(describe(*head), "array"));
    }
    const auto level = decoder.enter();
    if (!level) {
        return std::unexpected(level.error());
    }
    std::vector<T> list;
    const auto push = [&]() -> Result<void> {
        auto element = read_element(decoder);
        if (!element) {
            return std::unexpected(std::move(element.error()));
        }
        list.push_back(std::move(*element));
        return {};
    };
    if (!head->indefinite()) {
        // Every element takes at least one byte, so a length the input cannot hold does not
        // reserve for more elements than bytes are left.
        list.reserve(std::min({head->argument, std::uint64_t{kListReservationBytes / sizeof(T)},
                               decoder.remaining_bytes()}));
        for (std::uint64_t i = 0; i < head->argument; ++i) {
            if (auto pushed = push(); !pushed) {
                return std::unexpected(std::move(pushed.error()));
            }
        }
        return list;
    }
    for (;;) {
        const auto next = decoder.read_head();
        if (!next) {
            return std::unexpected(next.error());
        }
        if (next->is_break()) {
            return list;
        }
        decoder.put_back(*next);
        if (auto pushed = push(); !pushed) {
            return std::unexpected(std::move(pushed.error()));
        }
    }
}

template <class T>
struct Schema<std::vector<T>> {
    static Result<std::vector<T>> read(Decoder& decoder) {
        return read_list<T>(decoder, &Schema<T>::read, Schema<T>::name());
    }
};

// ---- Records ----

using FieldReader = Result<void> (*)(Decoder&, void* record);

// A record's fields in declaration order: the order of the array form, of the search for
// missing fields and of the key list in "unknown field" messages.
struct FieldsView {
    std::string_view name;  // message name, used by record-variant contents
    std::span<const std::string_view> keys;
    std::span<const bool> optional;
    std::span<const FieldReader> readers;
};

template <class Record, std::size_t N>
struct RecordSchema {
    static_assert(N <= 64, "fields are tracked in one 64-bit mask");
    using Value = Record;
    std::string_view name;
    std::array<std::string_view, N> keys;
    std::array<bool, N> optional;
    std::array<FieldReader, N> readers;

    constexpr FieldsView view() const { return {name, keys, optional, readers}; }
};

template <auto Member>
struct Field {
    std::string_view key;
};

template <auto Member>
constexpr Field<Member> field(std::string_view key) {
    return {key};
}

namespace detail {

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <auto Member>
Result<void> read_field(Decoder& decoder, void* record) {
    using M = MemberOf<decltype(Member)>;
    auto value = Schema<typename M::Type>::read(decoder);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    static_cast<typename M::Class*>(record)->*Member = std::move(*value);
    return {};
}

// A record: a map after any tags.
Result<void> read_record_fields(Decoder& decoder, const FieldsView& fields, void* record);
// A record variant's content (a map, or an array of the values in declaration order) or,
// when maps are not allowed, a tuple variant's content. Tags are not skipped.
Result<void> read_content_fields(Decoder& decoder, const FieldsView& fields, void* record,
                                 bool map_allowed);

}  // namespace detail

template <class Record, auto... Members>
constexpr RecordSchema<Record, sizeof...(Members)> record_schema(std::string_view name,
                                                                 Field<Members>... fields) {
    static_assert(
        (std::same_as<typename detail::MemberOf<decltype(Members)>::Class, Record> && ...));
    return {name,
            {fields.key...},
            {detail::kIsOptional<typename detail::MemberOf<decltype(Members)>::Type>...},
            {&detail::read_field<Members>...}};
}

// A record given as a map; anything else is "invalid type: {}, expected map".
template <class Record, std::size_t N>
Result<Record> read_record(Decoder& decoder, const RecordSchema<Record, N>& schema) {
    Record record{};
    if (auto read = detail::read_record_fields(decoder, schema.view(), &record); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return record;
}

// The content of a record variant: a map of its fields or an array of their values.
template <class Record, std::size_t N>
Result<Record> read_content(Decoder& decoder, const RecordSchema<Record, N>& schema) {
    Record record{};
    if (auto read = detail::read_content_fields(decoder, schema.view(), &record, true); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return record;
}

// ---- Enumerations ----

enum class VariantForm : std::uint8_t {
    Unit,    // the text of its name
    Value,   // {name: value}
    Record,  // {name: {fields}} or {name: [values]}
    Tuple,   // {name: [values]}
};

template <class E>
struct Variant {
    std::string_view name;
    VariantForm form;
    std::string_view content_name;  // message name of a record or tuple variant
    Result<E> (*read)(Decoder&);    // reads what follows the name
};

template <class E, std::size_t N>
struct EnumSchema {
    std::array<std::string_view, N> names;
    std::array<VariantForm, N> forms;
    std::array<std::string_view, N> content_names;
    std::array<Result<E> (*)(Decoder&), N> readers;
};

template <class E, std::same_as<Variant<E>>... V>
constexpr EnumSchema<E, sizeof...(V)> enum_schema(V... variants) {
    return {{variants.name...}, {variants.form...}, {variants.content_name...}, {variants.read...}};
}

// A unit variant that is the alternative `Alternative` of the variant-holding type E.
template <class E, class Alternative>
constexpr Variant<E> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {}, [](Decoder&) -> Result<E> { return E{Alternative{}}; }};
}

// A unit variant of a plain enumeration.
template <auto Value>
constexpr Variant<decltype(Value)> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {},
            [](Decoder&) -> Result<decltype(Value)> { return Value; }};
}

// A one-value variant whose payload is the alternative's one member.
template <class E, auto Member>
constexpr Variant<E> value_variant(std::string_view name) {
    return {name, VariantForm::Value, {}, [](Decoder& decoder) -> Result<E> {
                using M = detail::MemberOf<decltype(Member)>;
                auto payload = Schema<typename M::Type>::read(decoder);
                if (!payload) {
                    return std::unexpected(std::move(payload.error()));
                }
                typename M::Class alternative{};
                alternative.*Member = std::move(*payload);
                return E{std::move(alternative)};
            }};
}

// A record variant whose content has the fields of `Content`, a RecordSchema.
template <class E, const auto& Content>
constexpr Variant<E> record_variant(std::string_view name) {
    return {name, VariantForm::Record, Content.name, [](Decoder& decoder) -> Result<E> {
                auto content = read_content(decoder, Content);
                if (!content) {
                    return std::unexpected(std::move(content.error()));
                }
                return E{std::move(*content)};
            }};
}

// A tuple variant whose values, given as an array, fill the members of `Content` in order.
template <class E, const auto& Content>
constexpr Variant<E> tuple_variant(std::string_view name) {
    return {name, VariantForm::Tuple, Content.name, [](Decoder& decoder) -> Result<E> {
                typename std::remove_cvref_t<decltype(Content)>::Value content{};
                auto read = detail::read_content_fields(decoder, Content.view(), &content, false);
                if (!read) {
                    return std::unexpected(std::move(read.error()));
                }
                return E{std::move(content)};
            }};
}

namespace detail {

// Reads the outer form of an enumeration value: true when a payload follows the name (a
// one-entry map), false for a bare name.
Result<bool> read_enum_form(Decoder& decoder);

// Reads the variant's name and checks that the form given suits the variant; leaves the
// decoder at the payload.
Result<std::size_t> read_variant_name(Decoder& decoder, std::span<const std::string_view> names,
                                      std::span<const VariantForm> forms,
                                      std::span<const std::string_view> content_names,
                                      bool has_payload);

}  // namespace detail

// An enumeration value: the text of a unit variant's name, or a map of one entry from the
// variant's name to its payload.
template <class E, std::size_t N>
Result<E> read_enum(Decoder& decoder, const EnumSchema<E, N>& schema) {
    const auto has_payload = detail::read_enum_form(decoder);
    if (!has_payload) {
        return std::unexpected(has_payload.error());
    }
    const auto level = decoder.enter();
    if (!level) {
        return std::unexpected(level.error());
    }
    const auto index = detail::read_variant_name(decoder, schema.names, schema.forms,
                                                 schema.content_names, *has_payload);
    if (!index) {
        return std::unexpected(index.error());
    }
    return schema.readers[*index](decoder);
}

}  // namespace vorpa::platform::cbor
