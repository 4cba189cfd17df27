#include "codegen/ts/ts_names.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codegen/core/names.h"
#include "codegen/host/identifiers.h"
#include "platform/json/writer.h"
#include "platform/panic.h"

namespace vorpa::codegen::ts {
namespace {

// The generated code's own locals and parameters: writer, reader, value, operation, the
// async options and handler.
constexpr std::array<std::string_view, 7> kGeneratedLocals = {"w",    "r",       "v",      "op",
                                                              "host", "options", "handler"};

// The global names the generated declarations and loader use: a type or class of the module
// named so would hide them.
constexpr std::array<std::string_view, 21> kGlobalNames = {
    "AbortSignal", "Array", "BigInt", "Boolean", "BufferSource", "Error",      "Float64Array",
    "Function",    "Map",   "Number", "Object",  "Promise",      "Record",     "ReadonlyArray",
    "Response",    "Set",   "String", "Symbol",  "URL",          "Uint8Array", "WebAssembly"};

// Methods that JavaScript gives a meaning of their own: `constructor` in a class body, and
// `then`, which makes the object a thenable that `await load()` would never resolve to.
constexpr std::array<std::string_view, 2> kSpecialMethods = {"constructor", "then"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool underscores_only(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '_'; });
}

}  // namespace

std::string ts_type_identifier(std::span<const std::string> words) {
    std::string text;
    host::concat_pascal_case(words, text);
    if (text.starts_with('_')) text.insert(text.begin(), 'X');
    if (host::is_ts_reserved(text) || listed(kGlobalNames, text)) text += '_';
    return text;
}

std::string ts_method_name(std::string name) {
    if (listed(kSpecialMethods, name)) name += '_';
    return name;
}

std::string ts_param_name(std::string_view name, std::size_t index) {
    std::string text = camel_case(name);
    if (name.empty() || underscores_only(text)) text = fmt::format("x{}", index);
    const bool generated =
        std::find(kGeneratedLocals.begin(), kGeneratedLocals.end(), text) != kGeneratedLocals.end();
    // Descriptor functions end in "Type" and async dispatchers start with "perform".
    const bool helper = text.starts_with("type") || (text.ends_with("Type") && text.size() > 4) ||
                        (text.starts_with("perform") && text.size() > 7);
    if (generated || helper || host::is_ts_reserved(text)) text += '_';
    return text;
}

std::string ts_field_name(std::string_view name, std::size_t index) {
    std::string text = camel_case(name);
    if (name.empty() || underscores_only(text)) return fmt::format("x{}", index);
    return text;
}

std::string ts_json_string(std::string_view text) {
    // Printable ASCII but the quote and the backslash, as most names are, stands as it is.
    const auto plain = [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; };
    if (std::ranges::all_of(text, plain)) {
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    }
    std::string out;
    platform::json::Writer writer(out);
    writer.string(text);
    if (!writer.status()) panic("the texts of a generate request are UTF-8");
    return out;
}

std::string ts_template_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' || text[i] == '`' ||
            (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{')) {
            out += '\\';
        }
        out += text[i];
    }
    return out;
}

std::string ts_doc_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t close; (close = text.find("*/")) != std::string_view::npos;) {
        out += text.substr(0, close);
        out += "* /";
        text.remove_prefix(close + 2);
    }
    out += text;
    return out;
}

std::string ts_doc_type(std::string_view lean_type) {
    std::string line(lean_type);
    std::replace(line.begin(), line.end(), '\n', ' ');
    return ts_doc_text(line);
}

}  // namespace vorpa::codegen::ts
