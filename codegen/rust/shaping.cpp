/*
 * Answers the facade writer's questions about the `[rust]` shaping options, and records in used_
 * each pair of option and entry path that selected at least one item. matching and selects do the
 * path test and the recording for the list and set options, and extern_type records its exact
 * lookups. check_paths must therefore run after the facade is written: any entry not recorded by
 * then is reported as selecting nothing. The options are held by reference and must outlive the
 * Shaping.
 */
#include "codegen/rust/shaping.h"

#include <fmt/format.h>

namespace vorpa::codegen::rust {

bool path_selects(std::string_view entry, std::string_view path) {
    if (entry == "." || entry == path) return true;
    // The character after the prefix must be a dot, so entry "Foo" selects "Foo" and "Foo.Bar" but
    // not "FooBar".
    return path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '.';
}

std::vector<std::string> Shaping::matching(std::string_view option,
                                           const std::vector<config::Attribute>& list,
                                           std::string_view path) {
    std::vector<std::string> attributes;
    // Each selecting entry adds its attribute in configuration order, so duplicate entries give
    // duplicate lines.
    for (const config::Attribute& entry : list) {
        if (!path_selects(entry.path, path)) continue;
        used_.emplace(std::string(option), entry.path);
        attributes.push_back(entry.attribute);
    }
    return attributes;
}

bool Shaping::selects(std::string_view option, const std::set<std::string>& paths,
                      std::string_view path) {
    bool any = false;
    // There is no early exit, so every matching entry is recorded as used, not just the first.
    for (const std::string& entry : paths) {
        if (!path_selects(entry, path)) continue;
        used_.emplace(std::string(option), entry);
        any = true;
    }
    return any;
}

std::vector<std::string> Shaping::type_attributes(std::string_view type, bool is_struct) {
    std::vector<std::string> lines = matching("type-attributes", options_.type_attributes, type);
    std::vector<std::string> kind =
        is_struct ? matching("struct-attributes", options_.struct_attributes, type)
                  : matching("enum-attributes", options_.enum_attributes, type);
    lines.insert(lines.end(), kind.begin(), kind.end());
    return lines;
}

std::vector<std::string> Shaping::field_attributes(std::string_view field_selector) {
    return matching("field-attributes", options_.field_attributes, field_selector);
}

bool Shaping::skip_debug(std::string_view type) {
    return selects("skip-debug", options_.skip_debug, type);
}

bool Shaping::disable_comments(std::string_view path) {
    return selects("disable-comments", options_.disable_comments, path);
}

const std::string* Shaping::extern_type(std::string_view lean_type) {
    // The lookup is exact, because extern-types keys are Lean type names rather than path
    // prefixes.
    const auto found = options_.extern_types.find(std::string(lean_type));
    if (found == options_.extern_types.end()) return nullptr;
    used_.emplace("extern-types", found->first);
    return &found->second;
}

std::vector<error::CodegenError> Shaping::check_paths() const {
    std::vector<ShapingSelector> selectors;
    const auto add_list = [&](std::string_view option, const std::vector<config::Attribute>& list) {
        for (const config::Attribute& entry : list)
            selectors.emplace_back(std::string(option), entry.path);
    };
    add_list("type-attributes", options_.type_attributes);
    add_list("struct-attributes", options_.struct_attributes);
    add_list("enum-attributes", options_.enum_attributes);
    add_list("field-attributes", options_.field_attributes);
    for (const std::string& path : options_.skip_debug)
        selectors.emplace_back("skip-debug", path);
    for (const std::string& path : options_.disable_comments)
        selectors.emplace_back("disable-comments", path);
    // Each extern-types entry is checked under its Lean type name, the same key that extern_type
    // records.
    for (const auto& [lean_type, rust_path] : options_.extern_types)
        selectors.emplace_back("extern-types", lean_type);

    std::vector<error::CodegenError> errors;
    std::set<ShapingSelector> reported;
    for (const ShapingSelector& selector : selectors) {
        const auto& [option, path] = selector;
        // An entry "." is never reported, and `reported` limits a repeated unused entry to one
        // error.
        if (path == "." || used_.contains(selector) || !reported.insert(selector).second) {
            continue;
        }
        std::string message;
        if (option == "disable-comments") {
            message =
                fmt::format("{} path `{}` selects no generated type or function", option, path);
        } else if (option == "field-attributes") {
            message =
                fmt::format("{} path `{}` selects no field of a generated type", option, path);
        } else if (option == "extern-types") {
            message = fmt::format(
                "extern-types maps the Lean type `{}`, which no exported declaration or "
                "application extern uses",
                path);
        } else {
            message = fmt::format("{} path `{}` selects no generated type", option, path);
        }
        errors.push_back(error::configuration(std::move(message)));
    }
    return errors;
}

}  // namespace vorpa::codegen::rust
