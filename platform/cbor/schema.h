#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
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
//     bool Param::read_cbor(Decoder& d, Param& out) { return cbor::read_record(d, kParam, out); }
//
// Values are read in place, into members of records that were made empty. A member of type
// std::optional<T> is optional: null, undefined or a missing key give nothing. Members are
// read by Schema<T>. An enumeration with content is a struct whose member `kind` is a
// std::variant of one struct per variant.

namespace vorpa::platform::cbor {

// How a value of type T is read, and the message name that stands for T when a list of T
// is given as a non-empty byte string. Types with a static read_cbor(Decoder&, T&) and a
// kMessageName are read by them; other types specialise this template.
template <class T>
struct Schema {
    static bool read(Decoder& decoder, T& out) { return T::read_cbor(decoder, out); }
    static constexpr std::string_view name() { return T::kMessageName; }
};

template <>
struct Schema<std::uint32_t> {
    static bool read(Decoder& decoder, std::uint32_t& out) { return read_u32(decoder, out); }
};

template <>
struct Schema<bool> {
    static bool read(Decoder& decoder, bool& out) { return read_bool(decoder, out); }
};

template <>
struct Schema<std::string> {
    static bool read(Decoder& decoder, std::string& out) { return read_text(decoder, out); }
    static constexpr std::string_view name() { return "a string"; }
};

template <class T>
struct Schema<std::optional<T>> {
    static bool read(Decoder& decoder, std::optional<T>& out) {
        return read_option(decoder, out, &Schema<T>::read);
    }
};

// Reads one whole value of T: the value, or the decode error.
template <class T>
Result<T> read(Decoder& decoder) {
    T value{};
    if (!Schema<T>::read(decoder, value)) {
        return std::unexpected(decoder.take_error());
    }
    return value;
}

namespace detail {

// A list given as a byte string: its bytes would be the elements, offered as integers,
// which no element type accepts; so only an empty one reads.
bool read_bytes_as_list(Decoder& decoder, const Head& head, std::string_view element);

// A list longer than its type can hold.
bool fail_list_too_long(Decoder& decoder, std::uint64_t length, std::size_t max_size);

}  // namespace detail

// A list: an array of definite or indefinite length, each element read in place by
// read_element(decoder, element) into a list type shaped like std::vector. A declared length
// reserves its elements up front, at most kListReservationBytes of them, out of the payload's
// shared reservation budget; a list type whose reserve also takes an arena takes that storage
// from the decoder's arena.
template <class List, class ReadElement>
bool read_list(Decoder& decoder, List& out, ReadElement&& read_element,
               std::string_view element_name) {
    using T = typename List::value_type;
    out.clear();
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return false;
    }
    if (head.major == Major::Bytes) {
        return detail::read_bytes_as_list(decoder, head, element_name);
    }
    if (head.major != Major::Array) {
        return decoder.fail(DecodeError::invalid_type(describe(head), "array"));
    }
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    const auto read_one = [&](std::uint64_t length) {
        if (out.size() == out.max_size()) {
            return detail::fail_list_too_long(decoder, length, out.max_size());
        }
        return read_element(decoder, out.emplace_back());
    };
    if (!head.indefinite()) {
        // Every element takes at least one byte, so a length the input cannot hold does not
        // reserve for more elements than bytes are left.
        const std::uint64_t wanted =
            std::min({head.argument, std::uint64_t{kListReservationBytes / sizeof(T)},
                      decoder.remaining_bytes()});
        const std::size_t count =
            decoder.grant_reservation(static_cast<std::size_t>(wanted) * sizeof(T)) / sizeof(T);
        if constexpr (requires { out.reserve(count, decoder.arena()); }) {
            out.reserve(count, decoder.arena());
        } else {
            out.reserve(count);
        }
        for (std::uint64_t i = 0; i < head.argument; ++i) {
            if (!read_one(head.argument)) {
                return false;
            }
        }
        return true;
    }
    for (;;) {
        Head next;
        if (!decoder.read_head(next)) {
            return false;
        }
        if (next.is_break()) {
            return true;
        }
        decoder.put_back(next);
        if (!read_one(out.size() + 1)) {
            return false;
        }
    }
}

template <class T>
struct Schema<std::vector<T>> {
    static bool read(Decoder& decoder, std::vector<T>& out) {
        return read_list(decoder, out, &Schema<T>::read, Schema<T>::name());
    }
};

// ---- Records ----

using FieldReader = bool (*)(Decoder&, void* record);

// A record's fields in declaration order: the order of the array form, of the search for
// missing fields and of the key list in "unknown field" messages.
struct FieldsView {
    std::string_view name;  // message name, used by record-variant contents
    NameList keys;
    std::uint64_t required;  // one bit per field that must be given, by index
    std::span<const FieldReader> readers;
};

template <class Record, std::size_t N>
struct RecordSchema {
    static_assert(N <= 64, "fields are tracked in one 64-bit mask");
    using Value = Record;
    std::string_view name;
    NameTable<N> keys;
    std::uint64_t required;
    std::array<FieldReader, N> readers;

    constexpr FieldsView view() const { return {name, keys.list(), required, readers}; }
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

constexpr std::uint64_t required_mask(std::initializer_list<bool> optional) {
    std::uint64_t mask = 0;
    std::size_t index = 0;
    for (const bool is_optional : optional) {
        mask |= is_optional ? 0 : std::uint64_t{1} << index;
        ++index;
    }
    return mask;
}

template <auto Member>
bool read_field(Decoder& decoder, void* record) {
    using M = MemberOf<decltype(Member)>;
    return Schema<typename M::Type>::read(decoder,
                                          static_cast<typename M::Class*>(record)->*Member);
}

// The entries of the map whose head was just read.
bool read_map_fields(Decoder& decoder, const Head& map, const FieldsView& fields, void* record);

// The head of a definite map of fewer than 24 entries, the worker's form of every record,
// taken where it lies. False, reading nothing, for any other item: the general readers
// below then take it.
inline bool read_short_map_head(Decoder& decoder, Head& head) {
    const auto rest = decoder.rest();
    if (rest.empty() || rest[0] < 0xa0 || rest[0] > 0xb7) {
        return false;
    }
    head = {Major::Map, static_cast<std::uint8_t>(rest[0] & 0x1f), rest[0] & 0x1fu,
            decoder.position()};
    decoder.skip(1);
    return true;
}

bool read_record_fields_item(Decoder& decoder, const FieldsView& fields, void* record);
bool read_content_fields_item(Decoder& decoder, const FieldsView& fields, void* record,
                              bool map_allowed);

// A record: a map after any tags.
inline bool read_record_fields(Decoder& decoder, const FieldsView& fields, void* record) {
    Head head;
    if (read_short_map_head(decoder, head)) {
        return read_map_fields(decoder, head, fields, record);
    }
    return read_record_fields_item(decoder, fields, record);
}

// A record variant's content (a map, or an array of the values in declaration order) or,
// when maps are not allowed, a tuple variant's content. Tags are not skipped.
inline bool read_content_fields(Decoder& decoder, const FieldsView& fields, void* record,
                                bool map_allowed) {
    Head head;
    if (map_allowed && read_short_map_head(decoder, head)) {
        return read_map_fields(decoder, head, fields, record);
    }
    return read_content_fields_item(decoder, fields, record, map_allowed);
}

}  // namespace detail

template <class Record, auto... Members>
constexpr RecordSchema<Record, sizeof...(Members)> record_schema(std::string_view name,
                                                                 Field<Members>... fields) {
    static_assert(
        (std::same_as<typename detail::MemberOf<decltype(Members)>::Class, Record> && ...));
    return {name,
            NameTable<sizeof...(Members)>({fields.key...}),
            detail::required_mask(
                {detail::kIsOptional<typename detail::MemberOf<decltype(Members)>::Type>...}),
            {&detail::read_field<Members>...}};
}

// A record given as a map; anything else is "invalid type: {}, expected map".
template <class Record, std::size_t N>
bool read_record(Decoder& decoder, const RecordSchema<Record, N>& schema, Record& out) {
    return detail::read_record_fields(decoder, schema.view(), &out);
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
    bool (*read)(Decoder&, E&);     // makes the variant and reads what follows the name
};

template <class E, std::size_t N>
struct EnumSchema {
    NameTable<N> names;
    std::array<VariantForm, N> forms;
    std::array<std::string_view, N> content_names;
    std::array<bool (*)(Decoder&, E&), N> readers;
};

template <class E, std::same_as<Variant<E>>... V>
constexpr EnumSchema<E, sizeof...(V)> enum_schema(V... variants) {
    return {NameTable<sizeof...(V)>({variants.name...}),
            {variants.form...},
            {variants.content_name...},
            {variants.read...}};
}

// A unit variant: the alternative `Alternative` of E's `kind`.
template <class E, class Alternative>
constexpr Variant<E> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {}, [](Decoder&, E& out) {
                out.kind.template emplace<Alternative>();
                return true;
            }};
}

// A unit variant of a plain enumeration.
template <auto Value>
constexpr Variant<decltype(Value)> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {}, [](Decoder&, decltype(Value)& out) {
                out = Value;
                return true;
            }};
}

// A one-value variant whose payload is the alternative's one member.
template <class E, auto Member>
constexpr Variant<E> value_variant(std::string_view name) {
    return {name, VariantForm::Value, {}, [](Decoder& decoder, E& out) {
                using M = detail::MemberOf<decltype(Member)>;
                auto& alternative = out.kind.template emplace<typename M::Class>();
                return Schema<typename M::Type>::read(decoder, alternative.*Member);
            }};
}

// A record variant whose content has the fields of `Content`, a RecordSchema.
template <class E, const auto& Content>
constexpr Variant<E> record_variant(std::string_view name) {
    return {name, VariantForm::Record, Content.name, [](Decoder& decoder, E& out) {
                using Alternative = typename std::remove_cvref_t<decltype(Content)>::Value;
                auto& alternative = out.kind.template emplace<Alternative>();
                return detail::read_content_fields(decoder, Content.view(), &alternative, true);
            }};
}

// A tuple variant whose values, given as an array, fill the members of `Content` in order
// (its keys are not used).
template <class E, const auto& Content>
constexpr Variant<E> tuple_variant(std::string_view name) {
    return {name, VariantForm::Tuple, Content.name, [](Decoder& decoder, E& out) {
                using Alternative = typename std::remove_cvref_t<decltype(Content)>::Value;
                auto& alternative = out.kind.template emplace<Alternative>();
                return detail::read_content_fields(decoder, Content.view(), &alternative, false);
            }};
}

namespace detail {

// Reads the outer form of an enumeration value: `has_payload` is true when a payload follows
// the name (a one-entry map), false for a bare name.
bool read_enum_form_item(Decoder& decoder, bool& has_payload);

inline bool read_enum_form(Decoder& decoder, bool& has_payload) {
    const auto rest = decoder.rest();
    if (!rest.empty()) {
        if (rest[0] >= 0x60 && rest[0] <= 0x7f) {  // a text string: the name alone
            has_payload = false;
            return true;
        }
        if (rest[0] == 0xa1) {  // a map of one entry
            decoder.skip(1);
            has_payload = true;
            return true;
        }
    }
    return read_enum_form_item(decoder, has_payload);
}

// The error of a variant given in a form that does not suit it.
bool fail_variant_form(Decoder& decoder, VariantForm form, std::string_view content_name,
                       bool has_payload);

// Reads the variant's name and checks that the form given suits the variant; leaves the
// decoder at the payload.
inline bool read_variant_name(Decoder& decoder, const NameList& names,
                              std::span<const VariantForm> forms,
                              std::span<const std::string_view> content_names, bool has_payload,
                              std::size_t& index) {
    if (!read_identifier(decoder, names, IdentifierKind::Variant, index)) {
        return false;
    }
    // A unit variant has no payload; every other has one.
    if ((forms[index] == VariantForm::Unit) == has_payload) {
        return fail_variant_form(decoder, forms[index], content_names[index], has_payload);
    }
    return true;
}

}  // namespace detail

// An enumeration value: the text of a unit variant's name, or a map of one entry from the
// variant's name to its payload.
template <class E, std::size_t N>
bool read_enum(Decoder& decoder, const EnumSchema<E, N>& schema, E& out) {
    bool has_payload;
    if (!detail::read_enum_form(decoder, has_payload)) {
        return false;
    }
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    std::size_t index;
    if (!detail::read_variant_name(decoder, schema.names.list(), schema.forms, schema.content_names,
                                   has_payload, index)) {
        return false;
    }
    return schema.readers[index](decoder, out);
}

}  // namespace vorpa::platform::cbor
