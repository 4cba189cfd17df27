#include "platform/cbor/schema.h"

#include <fmt/format.h>

namespace vorpa::platform::cbor::detail {
namespace {

// "struct variant Stmt::Let with 3 elements": what an array form must hold.
std::string with_count(std::string_view name, std::size_t count) {
    return fmt::format("{} with {} element{}", name, count, count == 1 ? "" : "s");
}

}  // namespace

bool fail_duplicate_field(Decoder& decoder, std::string_view key) {
    return decoder.fail(DecodeError::duplicate_field(key));
}

bool fail_missing_field(Decoder& decoder, std::string_view key) {
    return decoder.fail(DecodeError::missing_field(key));
}

namespace {

// The values in declaration order, one element each. An array that ends early, and one
// with elements left over, is refused: reading on would take the surplus for what follows.
// A record variant's message says how many elements it holds; a tuple variant's names the
// variant alone.
bool read_array_fields(Decoder& decoder, const Head& array, const FieldsView& fields, void* record,
                       bool record_variant) {
    const auto level = decoder.enter();
    if (!level) {
        return false;
    }
    const std::size_t count = fields.readers.size();
    const auto wrong_length = [&](std::uint64_t length) {
        return decoder.fail(DecodeError::invalid_length(
            length, record_variant ? with_count(fields.name, count) : std::string(fields.name)));
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (array.indefinite()) {
            Head next;
            if (!decoder.read_head(next)) {
                return false;
            }
            if (next.is_break()) {
                return wrong_length(i);
            }
            decoder.put_back(next);
        } else if (array.argument == i) {
            return wrong_length(i);
        }
        if (!fields.readers[i](decoder, record)) {
            return false;
        }
    }
    if (!array.indefinite()) {
        return array.argument == count || wrong_length(array.argument);
    }
    Head next;
    if (!decoder.read_head(next)) {
        return false;
    }
    // The length of an indefinite array is not known without reading it: count the first
    // surplus element.
    return next.is_break() || wrong_length(count + 1);
}

}  // namespace

bool read_bytes_as_list(Decoder& decoder, const Head& head, std::string_view element) {
    std::optional<std::uint8_t> first;
    const bool read =
        for_each_chunk(decoder, head, [&](const Head&, std::span<const std::uint8_t> chunk) {
            if (!first && !chunk.empty()) {
                first = chunk.front();
            }
            return true;
        });
    if (!read) {
        return false;
    }
    return !first ||
           decoder.fail(DecodeError::invalid_type(fmt::format("integer `{}`", *first), element));
}

bool fail_list_too_long(Decoder& decoder, std::uint64_t length, std::size_t max_size) {
    return decoder.fail(
        DecodeError::invalid_length(length, fmt::format("at most {} elements", max_size)));
}

bool read_record_fields_item(Decoder& decoder, const FieldsView& fields, void* record) {
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return false;
    }
    if (head.major != Major::Map) {
        return decoder.fail(DecodeError::invalid_type(describe(head), "map"));
    }
    return fields.read_map(decoder, MapLength::of(head), record);
}

bool read_content_fields_item(Decoder& decoder, const FieldsView& fields, void* record,
                              bool map_allowed) {
    Head head;
    if (!decoder.read_head(head)) {
        return false;
    }
    if (head.major == Major::Array) {
        return read_array_fields(decoder, head, fields, record, map_allowed);
    }
    if (head.major == Major::Map) {
        if (map_allowed) {
            return fields.read_map(decoder, MapLength::of(head), record);
        }
        return decoder.fail(DecodeError::invalid_type("map", fields.name));
    }
    return fail_content_type(decoder, head, fields.name);
}

bool read_enum_form_item(Decoder& decoder, bool& has_payload) {
    Head head;
    if (!decoder.read_head_skipping_tags(head)) {
        return false;
    }
    if (head.major == Major::Text) {
        decoder.put_back(head);
        has_payload = false;
        return true;
    }
    if (head.major == Major::Map && !head.indefinite() && head.argument == 1) {
        has_payload = true;
        return true;
    }
    return decoder.fail(DecodeError::invalid_type(describe(head), "enum"));
}

bool fail_variant_form(Decoder& decoder, VariantForm form, std::string_view content_name,
                       bool has_payload) {
    if (form == VariantForm::Unit && has_payload) {
        // A payload after a unit variant's name is refused rather than skipped unread.
        Head payload;
        if (!decoder.read_head(payload)) {
            return false;
        }
        return decoder.fail(DecodeError::invalid_type(describe(payload), "unit variant"));
    }
    return decoder.fail(DecodeError::invalid_type(
        "unit variant", form == VariantForm::Value ? "newtype variant" : content_name));
}

}  // namespace vorpa::platform::cbor::detail
