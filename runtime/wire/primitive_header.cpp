/*
 * Renders the runtime-primitive section of vorpa.h from the constant primitive tables and splices
 * it into a header's text. Each prototype is built from primitive_c_type for the result,
 * primitive_symbol for the name and render_primitive_params for the parameter list.
 * render_primitive_prototypes sorts every record by name first, so the output follows the names
 * and not the module order. replace_generated_section then swaps the text between the two markers
 * for that output.
 */
#include "runtime/wire/primitive_header.h"

#include <algorithm>

namespace vorpa::wire {

std::string primitive_symbol(std::string_view name) {
    // A name "abc" gives "vorpa_abc"; the name is appended as it is, with no escaping.
    std::string symbol = "vorpa_";
    symbol += name;
    return symbol;
}

std::string_view primitive_c_type(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::Owned:
        case PrimitiveKind::Borrowed:
            return "vorpa_obj";
        case PrimitiveKind::UInt8:
            return "uint8_t";
        case PrimitiveKind::UInt16:
            return "uint16_t";
        case PrimitiveKind::UInt32:
            return "uint32_t";
        case PrimitiveKind::UInt64:
            return "uint64_t";
        case PrimitiveKind::USize:
            return "size_t";
        case PrimitiveKind::Float:
            return "double";
        case PrimitiveKind::Float32:
            return "float";
    }
    // Reached only for a kind byte outside the enumerators, which then renders as an object.
    return "vorpa_obj";
}

std::vector<std::string> render_primitive_params(const PrimitiveKind* kinds, std::size_t count) {
    std::vector<std::string> params;
    params.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string param(primitive_c_type(kinds[i]));
        param += " a";
        param += std::to_string(i);
        if (kinds[i] == PrimitiveKind::Borrowed) param += " /* borrowed */";
        params.push_back(std::move(param));
    }
    return params;
}

std::string render_primitive_prototypes() {
    std::vector<const Primitive*> sorted;
    sorted.reserve(kPrimitiveCount);
    for (const PrimitiveTable& table : kPrimitiveTables) {
        for (std::size_t i = 0; i < table.count; ++i)
            sorted.push_back(&table.records[i]);
    }
    // string_view compares bytes as unsigned values, a prefix first.
    std::sort(sorted.begin(), sorted.end(),
              [](const Primitive* a, const Primitive* b) { return a->name < b->name; });

    std::string out;
    for (const Primitive* primitive : sorted) {
        out += primitive_c_type(primitive->result);
        out += ' ';
        out += primitive_symbol(primitive->name);
        out += '(';
        const std::vector<std::string> params =
            render_primitive_params(primitive->params, primitive->param_count);
        // A primitive of no parameters is declared "(void)", which in C means no arguments rather
        // than unspecified ones.
        if (params.empty()) out += "void";
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i > 0) out += ", ";
            out += params[i];
        }
        out += ");\n";
    }
    return out;
}

SectionReplacement replace_generated_section(std::string_view header, std::string_view section) {
    const std::size_t begin = header.find(kGeneratedSectionBegin);
    // The error texts are string literals, so the string_view in the result stays valid after the
    // call.
    if (begin == std::string_view::npos) return {{}, "vorpa.h has no BEGIN GENERATED marker"};
    const std::size_t end = header.find(kGeneratedSectionEnd);
    if (end == std::string_view::npos) return {{}, "vorpa.h has no END GENERATED marker"};
    if (end < begin) return {{}, "vorpa.h's generated-section markers are out of order"};

    // The end of the begin marker's text: whatever followed it up to the end marker is dropped and
    // replaced by one line feed and the section.
    const std::size_t begin_end = begin + kGeneratedSectionBegin.size();
    std::string out;
    out.reserve(begin_end + 1 + section.size() + (header.size() - end));
    out += header.substr(0, begin_end);
    out += '\n';
    out += section;
    out += header.substr(end);
    return {std::move(out), {}};
}

}  // namespace vorpa::wire
