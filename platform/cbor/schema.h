#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
//     bool Param::read_cbor(Decoder& d, Param& out) { return cbor::read_record<kParam>(d, out); }
//
// A schema is a constant that the readers take as a template argument, so each record and
// enumeration gets a reader of its own: a key is matched against its names as constants, and
// the member it names is read inline, without a call through a table of readers.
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
    [[gnu::always_inline]] static bool read(Decoder& decoder, std::uint32_t& out) {
        return read_u32(decoder, out);
    }
};

template <>
struct Schema<bool> {
    [[gnu::always_inline]] static bool read(Decoder& decoder, bool& out) {
        return read_bool(decoder, out);
    }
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

// Reserves the elements of a definite list of `length` up front, at most kListReservationBytes
// of them, out of the payload's shared reservation budget; a list type whose reserve also
// takes an arena takes that storage from the decoder's arena.
template <class List>
void reserve_list(Decoder& decoder, List& out, std::uint64_t length) {
    using T = typename List::value_type;
    // Every element takes at least one byte, so a length the input cannot hold does not
    // reserve for more elements than bytes are left.
    const std::uint64_t wanted = std::min(
        {length, std::uint64_t{kListReservationBytes / sizeof(T)}, decoder.remaining_bytes()});
    const std::size_t count =
        decoder.grant_reservation(static_cast<std::size_t>(wanted) * sizeof(T)) / sizeof(T);
    if constexpr (requires { out.reserve(count, decoder.arena()); }) {
        out.reserve(count, decoder.arena());
    } else {
        out.reserve(count);
    }
}

// Reads the next element of a list of `length` (as far as known) onto its end.
template <class List, class ReadElement>
bool read_list_element(Decoder& decoder, List& out, ReadElement& read_element,
                       std::uint64_t length) {
    if (out.size() == out.max_size()) {
        return fail_list_too_long(decoder, length, out.max_size());
    }
    return read_element(decoder, out.emplace_back());
}

}  // namespace detail

// A list: an array of definite or indefinite length, each element read in place by
// read_element(decoder, element) into a list type shaped like std::vector, with its elements
// reserved by detail::reserve_list.
template <class List, class ReadElement>
bool read_list(Decoder& decoder, List& out, ReadElement&& read_element,
               std::string_view element_name) {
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
    if (!head.indefinite()) {
        detail::reserve_list(decoder, out, head.argument);
        for (std::uint64_t i = 0; i < head.argument; ++i) {
            if (!detail::read_list_element(decoder, out, read_element, head.argument)) {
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
        if (!detail::read_list_element(decoder, out, read_element, out.size() + 1)) {
            return false;
        }
    }
}

// Reads one element of a list by Schema<T>, a call the list's reader can inline.
template <class T>
inline constexpr auto kReadElement =
    [](Decoder& decoder, T& out) { return Schema<T>::read(decoder, out); };

template <class T>
struct Schema<std::vector<T>> {
    static bool read(Decoder& decoder, std::vector<T>& out) {
        return read_list(decoder, out, kReadElement<T>, Schema<T>::name());
    }
};

// ---- Records ----

using FieldReader = bool (*)(Decoder&, void* record);

// What a map's head says of its length, passed in registers to the reader of its entries.
struct MapLength {
    std::uint64_t entries = 0;  // unused when indefinite
    bool indefinite = false;

    static MapLength of(const Head& head) { return {head.argument, head.indefinite()}; }
};
// Reads the entries of a map whose head was just read into a record.
using MapReader = bool (*)(Decoder&, MapLength map, void* record);

// What the general readers of a record's less common forms need of its schema: the fields in
// declaration order, the order of the array form.
struct FieldsView {
    std::string_view name;  // message name, used by record-variant contents
    std::span<const FieldReader> readers;
    MapReader read_map;
};

template <class Record, std::size_t N>
struct RecordSchema {
    static_assert(N <= 64, "fields are tracked in one 64-bit mask");
    using Value = Record;
    std::string_view name;
    NameTable<N> keys;
    std::uint64_t required;
    std::array<FieldReader, N> readers;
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

// Inlined into the branch of its record's reader that the field's key selects.
template <auto Member>
[[gnu::always_inline]] inline bool read_field(Decoder& decoder, void* record) {
    using M = MemberOf<decltype(Member)>;
    return Schema<typename M::Type>::read(decoder,
                                          static_cast<typename M::Class*>(record)->*Member);
}

// The errors of a record's keys, out of line.
bool fail_duplicate_field(Decoder& decoder, std::string_view key);
bool fail_missing_field(Decoder& decoder, std::string_view key);

// By position in a map, the index of the field whose key was last read there for a record of
// `Schema` (declaration order at first): a writer puts a record's keys in one order of its own
// (the worker's is not the declaration's), so the key at a position is nearly always the one
// read there before, and is checked against that one name's constants without a lookup.
// Shared by the threads that read, which only ever store an index just read there.
template <std::size_t... I>
constexpr std::array<std::atomic<std::uint8_t>, sizeof...(I)> first_key_order(
    std::index_sequence<I...>) {
    return {std::uint8_t{I}...};
}
template <const auto& Schema>
constinit inline auto key_order =
    first_key_order(std::make_index_sequence<Schema.readers.size()>());

enum class KeyOutcome : std::uint8_t { Missed, Read, Failed };

// When the next key is the name of the field `predicted`: takes it and reads the field, inline
// in a branch of its own. Missed, reading nothing, for any other item.
template <const auto& Schema, std::size_t... I>
[[gnu::always_inline]] inline KeyOutcome read_predicted_field(Decoder& decoder,
                                                              std::size_t predicted,
                                                              std::uint64_t& seen, void* record,
                                                              std::index_sequence<I...>) {
    KeyOutcome outcome = KeyOutcome::Missed;
    const auto read_one = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
        if (!take_identifier<Schema.keys, Index>(decoder)) {
            return KeyOutcome::Missed;
        }
        constexpr std::uint64_t bit = std::uint64_t{1} << Index;
        if (seen & bit) {
            fail_duplicate_field(decoder, Schema.keys.names[Index]);
            return KeyOutcome::Failed;
        }
        seen |= bit;
        return Schema.readers[Index](decoder, record) ? KeyOutcome::Read : KeyOutcome::Failed;
    };
    (void)((predicted == I &&
            (outcome = read_one(std::integral_constant<std::size_t, I>()), true)) ||
           ...);
    return outcome;
}

// The key at `position` when it was not the predicted one, and its field: the key looked up
// among all names, remembered for the records that follow, its field read through the table.
// The field's index, or NameList::npos with the error in the decoder. `seen` stays in a
// register of the caller's loop.
template <const auto& Schema>
[[gnu::noinline]] std::size_t read_unpredicted_field(Decoder& decoder, std::uint64_t position,
                                                     std::uint64_t seen, void* record) {
    const std::size_t index = read_identifier<Schema.keys>(decoder, IdentifierKind::Field);
    if (index == NameList::npos) {
        return NameList::npos;
    }
    auto& order = key_order<Schema>;
    if (position < order.size()) {
        order[position].store(static_cast<std::uint8_t>(index), std::memory_order_relaxed);
    }
    if (seen & (std::uint64_t{1} << index)) {
        fail_duplicate_field(decoder, Schema.keys.names[index]);
        return NameList::npos;
    }
    return Schema.readers[index](decoder, record) ? index : NameList::npos;
}

// The entries of the map whose head was just read, into a record of `Schema`. Keys come in
// any order. Inlined into the reader of the record or variant, so that reading a small record
// takes one call.
template <const auto& Schema>
[[gnu::always_inline]] inline bool read_map_fields(Decoder& decoder, MapLength map, void* record) {
    constexpr std::size_t N = Schema.readers.size();
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    std::uint64_t seen = 0;
    for (std::uint64_t i = 0; map.indefinite || i < map.entries; ++i) {
        if (map.indefinite) {
            Head next;
            if (!decoder.read_head(next)) {
                return false;
            }
            if (next.is_break()) {
                break;
            }
            decoder.put_back(next);
        }
        const std::size_t predicted =
            i < N ? key_order<Schema>[i].load(std::memory_order_relaxed) : N;
        const KeyOutcome outcome = read_predicted_field<Schema>(decoder, predicted, seen, record,
                                                                std::make_index_sequence<N>());
        if (outcome == KeyOutcome::Failed) {
            return false;
        }
        if (outcome == KeyOutcome::Missed) {
            const std::size_t index = read_unpredicted_field<Schema>(decoder, i, seen, record);
            if (index == NameList::npos) {
                return false;
            }
            seen |= std::uint64_t{1} << index;
        }
    }
    // The first missing field in declaration order is the one named.
    const std::uint64_t missing = Schema.required & ~seen;
    return missing == 0 ||
           fail_missing_field(decoder, Schema.keys.names[std::countr_zero(missing)]);
}

// What the general readers of a record's less common forms need of `Schema`.
template <const auto& Schema>
constexpr FieldsView fields_of() {
    return {Schema.name, Schema.readers, &read_map_fields<Schema>};
}

// The head of a definite map of fewer than 24 entries, the worker's form of every record,
// taken where it lies. False, reading nothing, for any other item: the general readers
// below then take it.
[[gnu::always_inline]] inline bool read_short_map_head(Decoder& decoder, MapLength& map) {
    const auto rest = decoder.rest();
    if (rest.empty() || rest[0] < 0xa0 || rest[0] > 0xb7) {
        return false;
    }
    map = {rest[0] & 0x1fu, false};
    decoder.skip(1);
    return true;
}

bool read_record_fields_item(Decoder& decoder, const FieldsView& fields, void* record);
bool read_content_fields_item(Decoder& decoder, const FieldsView& fields, void* record,
                              bool map_allowed);

// A record: a map after any tags.
template <const auto& Schema>
[[gnu::always_inline]] inline bool read_record_fields(Decoder& decoder, void* record) {
    MapLength map;
    if (read_short_map_head(decoder, map)) {
        return read_map_fields<Schema>(decoder, map, record);
    }
    return read_record_fields_item(decoder, fields_of<Schema>(), record);
}

// A record variant's content (a map, or an array of the values in declaration order) or,
// when maps are not allowed, a tuple variant's content. Tags are not skipped.
template <const auto& Schema>
[[gnu::always_inline]] inline bool read_content_fields(Decoder& decoder, void* record,
                                                       bool map_allowed) {
    MapLength map;
    if (map_allowed && read_short_map_head(decoder, map)) {
        return read_map_fields<Schema>(decoder, map, record);
    }
    return read_content_fields_item(decoder, fields_of<Schema>(), record, map_allowed);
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

// A record of `Schema`, a RecordSchema, given as a map; anything else is "invalid type: {},
// expected map".
template <const auto& Schema>
[[gnu::always_inline]] inline bool read_record(
    Decoder& decoder, typename std::remove_cvref_t<decltype(Schema)>::Value& out) {
    return detail::read_record_fields<Schema>(decoder, &out);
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

namespace detail {

// The readers of variants, which make the variant and read what follows its name. They are
// inlined into the enumeration's reader at the branch of their name.

template <class E, class Alternative>
[[gnu::always_inline]] inline bool read_unit_variant(Decoder&, E& out) {
    out.kind.template emplace<Alternative>();
    return true;
}

template <auto Value>
[[gnu::always_inline]] inline bool read_plain_unit_variant(Decoder&, decltype(Value)& out) {
    out = Value;
    return true;
}

template <class E, auto Member>
[[gnu::always_inline]] inline bool read_value_variant(Decoder& decoder, E& out) {
    using M = MemberOf<decltype(Member)>;
    auto& alternative = out.kind.template emplace<typename M::Class>();
    return Schema<typename M::Type>::read(decoder, alternative.*Member);
}

template <class E, const auto& Content, bool MapAllowed>
[[gnu::always_inline]] inline bool read_fields_variant(Decoder& decoder, E& out) {
    using Alternative = typename std::remove_cvref_t<decltype(Content)>::Value;
    auto& alternative = out.kind.template emplace<Alternative>();
    return read_content_fields<Content>(decoder, &alternative, MapAllowed);
}

}  // namespace detail

// A unit variant: the alternative `Alternative` of E's `kind`.
template <class E, class Alternative>
constexpr Variant<E> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {}, &detail::read_unit_variant<E, Alternative>};
}

// A unit variant of a plain enumeration.
template <auto Value>
constexpr Variant<decltype(Value)> unit_variant(std::string_view name) {
    return {name, VariantForm::Unit, {}, &detail::read_plain_unit_variant<Value>};
}

// A one-value variant whose payload is the alternative's one member.
template <class E, auto Member>
constexpr Variant<E> value_variant(std::string_view name) {
    return {name, VariantForm::Value, {}, &detail::read_value_variant<E, Member>};
}

// A record variant whose content has the fields of `Content`, a RecordSchema.
template <class E, const auto& Content>
constexpr Variant<E> record_variant(std::string_view name) {
    return {name, VariantForm::Record, Content.name,
            &detail::read_fields_variant<E, Content, true>};
}

// A tuple variant whose values, given as an array, fill the members of `Content` in order
// (its keys are not used).
template <class E, const auto& Content>
constexpr Variant<E> tuple_variant(std::string_view name) {
    return {name, VariantForm::Tuple, Content.name,
            &detail::read_fields_variant<E, Content, false>};
}

namespace detail {

// Reads the outer form of an enumeration value: `has_payload` is true when a payload follows
// the name (a one-entry map), false for a bare name.
bool read_enum_form_item(Decoder& decoder, bool& has_payload);

[[gnu::always_inline]] inline bool read_enum_form(Decoder& decoder, bool& has_payload) {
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

// Makes the variant of `Schema` with the given index and reads its payload: one branch per
// variant, each calling its reader directly.
template <const auto& Schema, class E, std::size_t... I>
[[gnu::always_inline]] inline bool read_variant(Decoder& decoder, std::size_t index,
                                                bool has_payload, E& out,
                                                std::index_sequence<I...>) {
    bool read = false;
    const auto read_one = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
        constexpr VariantForm form = Schema.forms[Index];
        // A unit variant has no payload; every other has one.
        if ((form == VariantForm::Unit) == has_payload) {
            return fail_variant_form(decoder, form, Schema.content_names[Index], has_payload);
        }
        return Schema.readers[Index](decoder, out);
    };
    (void)((index == I && (read = read_one(std::integral_constant<std::size_t, I>()), true)) ||
           ...);
    return read;
}

}  // namespace detail

// A value of `Schema`, an EnumSchema: the text of a unit variant's name, or a map of one entry
// from the variant's name to its payload.
template <const auto& Schema, class E>
[[gnu::always_inline]] inline bool read_enum(Decoder& decoder, E& out) {
    bool has_payload;
    if (!detail::read_enum_form(decoder, has_payload)) {
        return false;
    }
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    const std::size_t index = read_identifier<Schema.names>(decoder, IdentifierKind::Variant);
    if (index == NameList::npos) {
        return false;
    }
    return detail::read_variant<Schema>(decoder, index, has_payload, out,
                                        std::make_index_sequence<Schema.readers.size()>());
}

}  // namespace vorpa::platform::cbor
