/*
 * Turns resolved externs and shaping options into Rust output, assurance metadata and diagnostics.
 * It writes adapters for externs the application implements, compile-time layout assertions for
 * mapped extern types, metadata entries and name mappings. Extern requirements are indexed by
 * declaration name through requirement_table, and the adapter and metadata passes look them up
 * there. Errors are appended to a caller-owned vector and the loop moves on, so one pass reports
 * every faulty extern.
 */
#include "codegen/rust/extern_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "codegen/core/assurance/source_display.h"
#include "codegen/core/text_forms.h"
#include "codegen/rust/extern_adapters.h"
#include "codegen/rust/rust_syntax.h"
#include "platform/overloaded.h"

namespace vorpa::codegen::rust {

namespace {

// A TOML key: bare when TOML allows it, else quoted.
std::string toml_key(std::string_view key) {
    // Bare keys may use only ASCII letters, digits, '_' and '-'. For example, "my_fn" stays bare,
    // but "Foo.bar" contains '.' and is quoted in JSON string syntax. An empty key is always
    // quoted.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    return bare ? std::string(key) : json_string_literal(key);
}

}  // namespace

// The key appears twice: as a Rust string literal in the builder call and as a TOML key in the
// inline table.
std::string rust_extern_advice(std::string_view key) {
    return fmt::format(
        "Provide a Rust mapping with Builder::rust_extern({}, \"crate::path::to::function\"), "
        "or in vorpa.toml: [rust] rust-externs = {{ {} = \"crate::path::to::function\" }}",
        rust_string_literal(key), toml_key(key));
}

// The table holds pointers into requirements, which must outlive it unchanged. For duplicate
// declaration names, insert_or_assign keeps the last entry.
RequirementTable requirement_table(const std::vector<driver::ExternRequirement>& requirements) {
    RequirementTable table;
    for (const driver::ExternRequirement& requirement : requirements)
        table.insert_or_assign(requirement.declaration, &requirement);
    return table;
}

void apply_extern_rules(FacadePlacement& placement, const bir::Program& program,
                        const ExternResolution& externs, const RequirementTable& requirements,
                        bool oracle, SourceWriter& adapters,
                        std::vector<error::CodegenError>& errors) {
    for (const auto& [name, resolved] : externs) {
        const auto* application = std::get_if<ResolvedExtern::Application>(&resolved.kind);
        // Only Application externs get an adapter; Runtime and LeanExport resolutions are skipped
        // here.
        if (application == nullptr) continue;
        const bir::Declaration* declaration = program.declaration(name);
        std::optional<std::string> symbol;
        // In LeanOracle mode the declaration's body must be an Extern body. Only the Standard
        // extern form is accepted, and its application symbol becomes the exported C symbol.
        if (oracle) {
            const auto& body = std::get<bir::Body::Extern>(declaration->body.kind);
            if (!std::holds_alternative<bir::ExternEntry::Standard>(body.selected.kind)) {
                errors.push_back(error::CodegenError{error::CodegenError::Extern{
                    error::DiagnosticCode::OracleExternForm,
                    fmt::format("LeanOracle mode can only provide application externs declared "
                                "with `@[extern \"symbol\"]`; {} uses another extern form",
                                name)}});
                continue;
            }
            symbol = application->symbol;
        }
        const auto requirement = requirements.find(name);
        if (requirement == requirements.end()) {
            errors.push_back(
                error::internal_error(fmt::format("no extern requirement for {}", name)));
            continue;
        }
        // Each adapter is written into its own SourceWriter and copied only on success, so a
        // failing extern leaves no partial text in adapters.
        SourceWriter adapter;
        if (auto written = write_extern_adapter(placement, adapter, *declaration,
                                                *requirement->second, application->target, symbol);
            !written) {
            errors.push_back(written.error());
            continue;
        }
        write_lines(adapters, adapter.out);
    }
}

std::vector<std::string> extern_type_layout_lines(
    const ShapingOptions& options,
    const std::map<std::string, std::string, std::less<>>& fingerprints,
    std::vector<error::CodegenError>& errors) {
    std::vector<std::string> lines;
    // Each mapped extern type needs a layout fingerprint. If none is found, a configuration error
    // is recorded and no assertion is emitted.
    for (const auto& [lean_type, rust_path] : options.extern_types) {
        const auto fingerprint = fingerprints.find(lean_type);
        if (fingerprint == fingerprints.end()) {
            errors.push_back(error::configuration(fmt::format(
                "extern-types maps the Lean type `{}`, whose layout vorpa cannot check: only an "
                "inductive type with type parameters alone (and no indices) can be provided from "
                "another crate",
                lean_type)));
            continue;
        }
        // For example, Lean type Foo mapped to crate::Foo with fingerprint F gives "const _: () =
        // ::vorpa::assert_layout::<crate::Foo>("F"); // Lean: Foo", which is checked when the Rust
        // crate compiles.
        lines.push_back(
            fmt::format("const _: () = ::vorpa::assert_layout::<{}>(\"{}\"); // Lean: {}",
                        rust_path, fingerprint->second, rust_comment_text(lean_type)));
    }
    return lines;
}

std::vector<assurance::ExternInfo> externs_metadata(const bir::Program& program,
                                                    const ExternResolution& externs,
                                                    const RequirementTable& requirements,
                                                    std::string_view project_root) {
    std::vector<assurance::ExternInfo> entries;
    for (const auto& [name, resolved] : externs) {
        assurance::ExternInfo entry;
        entry.declaration = name;
        // The metadata key is the declaration's extern symbol when it has one, and otherwise the
        // declaration name.
        entry.key = extern_symbol(*program.declaration(name)).value_or(name);
        entry.resolution = std::string(resolved.kind_name());
        // The implementation is chosen by kind: a runtime intrinsic path built from the
        // primitive's name, the Lean export name, or the application's Rust target.
        entry.implementation = std::visit(
            Overloaded{
                [](const ResolvedExtern::Runtime& r) {
                    return fmt::format("vorpa::__runtime::intrinsics::{}", r.primitive->name);
                },
                [](const ResolvedExtern::LeanExport& e) { return e.name; },
                [](const ResolvedExtern::Application& a) { return a.target; },
            },
            resolved.kind);
        // Lean type and source location are filled only when a requirement exists; otherwise they
        // keep their default values.
        if (const auto requirement = requirements.find(name); requirement != requirements.end()) {
            entry.lean_type = requirement->second->lean_type;
            entry.source =
                assurance::source_display_location(requirement->second->source, project_root);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<NameMapping> extern_type_mappings(const ShapingOptions& options) {
    std::vector<NameMapping> mappings;
    for (const auto& [lean_type, rust_path] : options.extern_types)
        mappings.push_back({lean_type, "extern type", rust_path, true});
    return mappings;
}

}  // namespace vorpa::codegen::rust
