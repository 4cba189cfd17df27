/*
 * Prints the generated Rust for one Lean declaration. `rust_report` finds the declaration in the
 * program and opens its module file among the generated files. It prints every block opened by a
 * "// Lean: NAME" marker through `print_blocks`. For a function listed in names.json, it also
 * prints the facade function from the aggregate module "<program>.rs", which
 * `rust_function_source` cuts out. Both scans work on text alone: blank lines end blocks and
 * functions, and each nested module adds four spaces of indentation.
 */
#include "cli/rust_report.h"

#include <vector>

#include <fmt/format.h>

#include "cli/configuration_error.h"
#include "cli/name_suggestion.h"
#include "codegen/core/names.h"
#include "platform/json/value.h"

namespace vorpa::cli {
namespace {

// The result always holds at least one part. Example: "a\n" splits into "a" and "".
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + separator.size());
    }
}

std::string_view trim_start(std::string_view text) {
    // Newline is not in the set, since the text is already split at newlines.
    const std::size_t first = text.find_first_not_of(" \t\r\f\v");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    const std::size_t last = text.find_last_not_of(" \t\r\f\v");
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Every block of the module file that the marker line of the declaration opens.
bool print_blocks(std::string_view module_text, std::string_view name, std::ostream& out) {
    const std::string marker = fmt::format("// Lean: {}", name);
    bool found = false, open = false;
    for (std::string_view line : split(module_text, "\n")) {
        // Removes the carriage return that CRLF files leave before splitting.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The marker itself is the block's first printed line. Later markers in the same file open
        // further blocks.
        if (!open && trim_start(line).starts_with(marker)) open = found = true;
        if (!open) continue;
        // A blank line closes the block and prints one empty separator. A block reaching the end
        // of the file gets no separator.
        if (trim(line).empty()) {
            out << "\n";
            open = false;
        } else {
            out << line << "\n";
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> rust_function_source(std::string_view source, std::string_view path) {
    std::vector<std::string_view> components;
    std::string_view function = path;
    // Example: "a::b::f" gives components "a" and "b" and the function "f". A path without "::"
    // means a function outside any module.
    if (const std::size_t at = path.rfind("::"); at != std::string_view::npos) {
        components = split(path.substr(0, at), "::");
        function = path.substr(at + 2);
    }
    const std::vector<std::string_view> lines = split(source, "\n");
    const auto indentation = [](std::string_view line) {
        return line.size() - trim_start(line).size();
    };
    std::vector<std::pair<std::string_view, std::size_t>> stack;
    // Generic and async facade functions are functions too: "<" may follow the name, and
    // "async" may precede "fn".
    const auto is_head = [&](std::string_view text) {
        if (text.starts_with("pub async fn ")) {
            // 13 is the length of "pub async fn " and 7 of "pub fn ".
            text.remove_prefix(13);
        } else if (text.starts_with("pub fn ")) {
            text.remove_prefix(7);
        } else {
            return false;
        }
        // The next character must open parameters or generics, so "f" does not match "fold(".
        return text.starts_with(function) && text.size() > function.size() &&
               (text[function.size()] == '(' || text[function.size()] == '<');
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t indent = indentation(lines[i]);
        const std::string_view text = trim_start(lines[i]);
        // Example: "pub mod geo {" names "geo". The indentation is kept so that only the "}" at
        // the same depth closes it.
        if (text.size() > 9 && text.starts_with("pub mod ") && text.ends_with(" {")) {
            stack.emplace_back(text.substr(8, text.size() - 10), indent);
            continue;
        }
        if (text == "}" && !stack.empty() && stack.back().second == indent) {
            stack.pop_back();
            continue;
        }
        // Example: "a::f" matches only at indentation 4 directly inside "pub mod a {".
        bool here =
            indent == 4 * stack.size() && stack.size() == components.size() && is_head(text);
        for (std::size_t c = 0; here && c < stack.size(); ++c)
            here = stack[c].first == components[c];
        if (!here) continue;
        std::size_t first = i;
        // Walks upward over doc comments and attributes at the same indentation, so they are
        // printed with the function.
        while (first > 0 && indentation(lines[first - 1]) == indent) {
            const std::string_view above = trim_start(lines[first - 1]);
            const bool attribute = above.starts_with("#[") && (above.size() != 2 || above == "#[");
            if (!above.starts_with("///") && !attribute) break;
            --first;
        }
        std::size_t end = i;
        // The function ends at the first blank line after its head.
        while (end < lines.size() && !trim(lines[end]).empty())
            ++end;
        std::string text_out;
        for (std::size_t l = first; l < end; ++l) {
            if (l > first) text_out += "\n";
            text_out += lines[l];
        }
        return text_out;
    }
    return std::nullopt;
}

error::Result<void> rust_report(const driver::Analysis& analysis,
                                const codegen::GeneratedFiles& files, std::string_view name,
                                std::string_view program_name, std::ostream& out) {
    const bir::Declaration* declaration = analysis.success.bir.declaration(name);
    // The error message is followed by suggestions of similarly named declarations, if there are
    // any.
    if (declaration == nullptr)
        return std::unexpected(
            invalid(fmt::format("{} has no compiled code in the program{}", name,
                                declaration_suggestion(name, analysis.success.bir))));
    const std::string module_path =
        "modules/" + codegen::module_file_name(declaration->module) + ".rs";
    const auto module = files.find(module_path);
    if (module == files.end())
        return std::unexpected(invalid(fmt::format("{} was not generated", module_path)));
    // The blocks are printed before names.json is read, so a later error leaves them in `out`.
    if (!print_blocks(module->second, name, out))
        return std::unexpected(
            invalid(fmt::format("no generated Rust found for {} in {}", name, module_path)));
    const auto names = files.find("names.json");
    if (names == files.end()) return std::unexpected(invalid("no name mappings generated"));
    auto parsed = platform::json::parse_value(names->second);
    if (!parsed)
        return std::unexpected(invalid(fmt::format("names.json: {}", parsed.error().text())));
    const auto* entries = parsed->as_array();
    if (entries == nullptr)
        return std::unexpected(invalid("names.json: the name mappings are not a JSON array"));
    // The first function entry with this Lean name decides. Other kinds print the blocks alone.
    for (const platform::json::Value& entry : *entries) {
        const platform::json::Value* lean_name = entry.find("lean_name");
        const platform::json::Value* kind = entry.find("kind");
        if (lean_name == nullptr || kind == nullptr || lean_name->as_string() == nullptr ||
            *lean_name->as_string() != name || kind->as_string() == nullptr ||
            *kind->as_string() != "function")
            continue;
        const platform::json::Value* rust_path = entry.find("rust_path");
        // A function entry without a textual `rust_path` ends the report after the blocks, with
        // success.
        if (rust_path == nullptr || rust_path->as_string() == nullptr) return {};
        const auto aggregate = files.find(std::string(program_name) + ".rs");
        if (aggregate == files.end())
            return std::unexpected(invalid("the aggregate module was not generated"));
        auto function = rust_function_source(aggregate->second, *rust_path->as_string());
        if (!function)
            return std::unexpected(invalid(
                fmt::format("the facade function {} was not found", *rust_path->as_string())));
        out << *function << "\n";
        return {};
    }
    return {};
}

}  // namespace vorpa::cli
