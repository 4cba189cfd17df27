#include "platform/cbor/schema.h"

#include <fmt/format.h>

namespace vorpa::platform::cbor::detail {
namespace {

// "struct variant Stmt::Let with 3 elements": what an array form must hold.
std::string with_count(std::string_view name, std::size_t count) {
    return fmt::format("{} with {} element{}", name, count, count == 1 ? "" : "s");
}

Result<void> read_map_fields(Decoder& decoder, const Head& map, const FieldsView& fields,
                             void* record) {
    const auto level = decoder.enter();
    if (!level) {
        return std::unexpected(level.error());
    }
    std::uint64_t seen = 0;
    const auto read_entry = [&]() -> Result<void> {
        const auto index = read_identifier(decoder, fields.keys, IdentifierKind::Field);
        if (!index) {
            return std::unexpected(index.error());
        }
        const std::uint64_t bit = std::uint64_t{1} << *index;
        if (seen & bit) {
            return std::unexpected(DecodeError::duplicate_field(fields.keys[*index]));
        }
        seen |= bit;
        return fields.readers[*index](decoder, record);
    };
    if (!map.indefinite()) {
        for (std::uint64_t i = 0; i < map.argument; ++i) {
            if (auto entry = read_entry(); !entry) {
                return entry;
            }
        }
    } else {
        for (;;) {
            const auto next = decoder.read_head();
            if (!next) {
                return std::unexpected(next.error());
            }
            if (next->is_break()) {
                break;
            }
            decoder.put_back(*next);
            if (auto entry = read_entry(); !entry) {
                return entry;
            }
        }
    }
    for (std::size_t i = 0; i < fields.keys.size(); ++i) {
        if (!fields.optional[i] && !(seen & (std::uint64_t{1} << i))) {
            return std::unexpected(DecodeError::missing_field(fields.keys[i]));
        }
    }
    return {};
}

// The values in declaration order, one element each. An array that ends early, and one
// with elements left over, is refused: reading on would take the surplus for what follows.
Result<void> read_array_fields(Decoder& decoder, const Head& array, const FieldsView& fields,
                               void* record) {
    const auto level = decoder.enter();
    if (!level) {
        return std::unexpected(level.error());
    }
    const std::size_t count = fields.readers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (array.indefinite()) {
            const auto next = decoder.read_head();
            if (!next) {
                return std::unexpected(next.error());
            }
            if (next->is_break()) {
                return std::unexpected(
                    DecodeError::invalid_length(i, with_count(fields.name, count)));
            }
            decoder.put_back(*next);
        } else if (array.argument == i) {
            return std::unexpected(DecodeError::invalid_length(i, with_count(fields.name, count)));
        }
        if (auto read = fields.readers[i](decoder, record); !read) {
            return read;
        }
    }
    if (!array.indefinite()) {
        if (array.argument > count) {
            return std::unexpected(
                DecodeError::invalid_length(array.argument, with_count(fields.name, count)));
        }
        return {};
    }
    const auto next = decoder.read_head();
    if (!next) {
        return std::unexpected(next.error());
    }
    if (!next->is_break()) {
        // The length of an indefinite array is not known without reading it: count the
        // first surplus element.
        return std::unexpected(
            DecodeError::invalid_length(count + 1, with_count(fields.name, count)));
    }
    return {};
}

}  // namespace

Result<void> read_bytes_as_list(Decoder& decoder, const Head& head, std::string_view element) {
    std::optional<std::uint8_t> first;
    const auto read = for_each_byte_chunk(decoder, head, [&](std::span<const std::uint8_t> chunk) {
        if (!first && !chunk.empty()) {
            first = chunk.front();
        }
    });
    if (!read) {
        return read;
    }
    if (first) {
        return std::unexpected(
            DecodeError::invalid_type(fmt::format("integer `{}`", *first), element));
    }
    return {};
}

Result<void> read_record_fields(Decoder& decoder, const FieldsView& fields, void* record) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major != Major::Map) {
        return std::unexpected(DecodeError::invalid_type(describe(*head), "map"));
    }
    return read_map_fields(decoder, *head, fields, record);
}

Result<void> read_content_fields(Decoder& decoder, const FieldsView& fields, void* record,
                                 bool map_allowed) {
    const auto head = decoder.read_head();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major == Major::Array) {
        return read_array_fields(decoder, *head, fields, record);
    }
    if (head->major == Major::Map) {
        if (map_allowed) {
            return read_map_fields(decoder, *head, fields, record);
        }
        return std::unexpected(DecodeError::invalid_type("map", fields.name));
    }
    return std::unexpected(content_type_error(decoder, *head, fields.name));
}

Result<bool> read_enum_form(Decoder& decoder) {
    const auto head = decoder.read_head_skipping_tags();
    if (!head) {
        return std::unexpected(head.error());
    }
    if (head->major == Major::Text) {
        decoder.put_back(*head);
        return false;
    }
    if (head->major == Major::Map && !head->indefinite() && head->argument == 1) {
        return true;
    }
    return std::unexpected(DecodeError::invalid_type(describe(*head), "enum"));
}

Result<std::size_t> read_variant_name(Decoder& decoder, std::span<const std::string_view> names,
                                      std::span<const VariantForm> forms,
                                      std::span<const std::string_view> content_names,
                                      bool has_payload) {
    const auto index = read_identifier(decoder, names, IdentifierKind::Variant);
    if (!index) {
        return index;
    }
    const VariantForm form = forms[*index];
    if (form == VariantForm::Unit && has_payload) {
        // A payload after a unit variant's name is refused rather than skipped unread.
        const auto payload = decoder.read_head();
        if (!payload) {
            return std::unexpected(payload.error());
        }
        return std::unexpected(DecodeError::invalid_type(describe(*payload), "unit variant"));
    }
    if (form != VariantForm::Unit && !has_payload) {
        return std::unexpected(DecodeError::invalid_type(
            "unit variant", form == VariantForm::Value ? "newtype variant" : content_names[*index]));
    }
    return index;
}

}  // namespace vorpa::platform::cbor::detail
