/*
 * Emits the Rust module `__meta` of a generated crate. `write_meta_module` writes the toolchain
 * constants, calls `write_declarations` for the static `DECLARATIONS` array, embeds the assurance
 * document both as a JSON string and, through `write_assurance`, as static records, and then
 * writes the accessor functions over those statics. The generated `declaration` and
 * `module_source` accessors find entries with `binary_search_by`, so `DECLARATIONS` must be
 * emitted sorted by Lean name and `SOURCES` by module name. `compiled_signature` is public and
 * supplies the signature text recorded for each declaration.
 */
#include "codegen/rust/meta_module.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codegen/core/assurance/document_json.h"
#include "codegen/core/assurance/source_display.h"
#include "codegen/rust/rust_syntax.h"
#include "platform/panic.h"
#include "vorpa/build_constants.h"

namespace vorpa::codegen::rust {
namespace {

// Renders text as a Rust string literal expression for the generated statics.
std::string literal(std::string_view text) {
    return rust_string_literal(text);
}

// Renders a list of texts as a Rust string slice literal.
std::string strings(const std::vector<std::string>& texts) {
    return rust_str_slice_literal(texts);
}

std::string_view boolean(bool value) {
    return value ? "true" : "false";
}

// Emits one `DeclarationInfo` per export, ordered by Lean name. `insert_or_assign` means that when
// two placements name the same Lean declaration, the later one's Rust path wins.
void write_declarations(SourceWriter& writer, const MetaInput& input) {
    std::unordered_map<std::string_view, std::string_view> paths;
    for (const NameMapping& mapping : input.placements)
        paths.insert_or_assign(mapping.lean_name, mapping.rust_path);
    // Sorting pointers leaves the interface's own export list in its original order.
    std::vector<const driver::Export*> exports;
    for (const driver::Export& e : input.success.interface.exports)
        exports.push_back(&e);
    // The byte-wise `std::string` order matches Rust's `str::cmp`, which the generated binary
    // search relies on. The stable sort keeps exports with equal names in their input order.
    std::stable_sort(exports.begin(), exports.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });

    writer.open("static DECLARATIONS: &[::vorpa::DeclarationInfo] = &[");
    for (const driver::Export* e : exports) {
        const bir::Declaration* declaration = input.success.bir.declaration(e->name);
        const assurance::ExportSummary* summary = input.document.export_summary(e->name);
        // Every export must have both a compiled declaration and a document summary. A missing one
        // breaks an invariant and panics instead of returning an error.
        if (declaration == nullptr) panic("exports are compiled");
        if (summary == nullptr) panic("the document summarizes every export");
        writer.open("::vorpa::DeclarationInfo {");
        writer.line(fmt::format("lean_name: {},", literal(e->name)));
        writer.line(fmt::format("module: {},", literal(e->module)));
        // `source_file` is `Some(...)` only when the export has a source, shown as
        // `source_display_path` renders its location against the project root.
        writer.line(fmt::format(
            "source_file: {},",
            e->source ? fmt::format("Some({})", literal(assurance::source_display_path(
                                                    e->source->location, input.project_root)))
                      : std::string("None")));
        // A range needs both a source and a range on it. Otherwise it stays `None`. The doubled
        // braces are fmt escapes for literal `{` and `}`.
        std::string range = "None";
        if (e->source && e->source->range) {
            const driver::Range& r = *e->source->range;
            range = fmt::format(
                "Some(::vorpa::SourceRange {{ start: ::vorpa::SourcePosition {{ line: {}, column: "
                "{} }}, end: ::vorpa::SourcePosition {{ line: {}, column: {} }} }})",
                r.start.line, r.start.column, r.end.line, r.end.column);
        }
        writer.line(fmt::format("range: {},", range));
        writer.line(fmt::format("lean_type: {},", literal(e->lean_type)));
        writer.line(
            fmt::format("compiled_signature: {},", literal(compiled_signature(*declaration))));
        // An export with no placement gets an empty `rust_path` string, not an absent value.
        const auto path = paths.find(e->name);
        writer.line(
            fmt::format("rust_path: {},", literal(path == paths.end() ? "" : path->second)));
        // The trust fields come from the export itself, while the assurance fields below come from
        // the document's summary of it.
        writer.open("trust: ::vorpa::ExportTrust {");
        writer.line(fmt::format("axioms: {},", strings(e->trust.axioms)));
        writer.line(fmt::format("depends_on_sorry: {},", boolean(e->trust.depends_on_sorry)));
        writer.line(fmt::format("unsafe_dependencies: {},", strings(e->trust.unsafe_dependencies)));
        writer.line(
            fmt::format("partial_dependencies: {},", strings(e->trust.partial_dependencies)));
        writer.line(fmt::format("extern_dependencies: {},", strings(e->trust.extern_dependencies)));
        writer.close("},");
        writer.open("assurance: ::vorpa::ExportAssurance {");
        writer.line(fmt::format("claims: {},", strings(summary->claims)));
        writer.line(fmt::format("assumptions: {},", strings(summary->assumptions)));
        writer.line(fmt::format("facilities: {},", strings(summary->facilities)));
        writer.line(fmt::format("roles: {},", strings(summary->roles)));
        writer.line(fmt::format("asynchronous: {},", boolean(summary->async)));
        writer.close("},");
        writer.close("},");
    }
    // The trailing blank line separates the array from the next item in the module.
    writer.close("];");
    writer.line("");
}

// Mirrors the assurance document as static Rust records, keeping the document's order within each
// list. Specifications, facilities, assumptions, claims and roles are written in that sequence.
void write_assurance(SourceWriter& writer, const assurance::AssuranceDocument& document) {
    writer.open("static ASSURANCE: ::vorpa::Assurance = ::vorpa::Assurance {");
    // The schema version is written with fmt's default formatting, as a bare number rather than a
    // string literal.
    writer.line(fmt::format("schema_version: {},", document.schema_version));
    writer.line(fmt::format("program: {},", literal(document.program)));
    writer.open("specifications: &[");
    for (const assurance::Specification& s : document.specifications)
        writer.line(fmt::format(
            "::vorpa::Specification {{ name: {}, kind: {}, statement: {}, definition: {}, package: "
            "{}, fingerprint: {} }},",
            literal(s.name), literal(s.kind), literal(s.statement),
            rust_option_literal(s.definition), rust_option_literal(s.package),
            literal(s.fingerprint)));
    writer.close("],");
    writer.open("facilities: &[");
    // Each facility keeps only the names of its operations. `asynchronous` is true only for
    // `FacilityForm::Async`, and every other form gives false.
    for (const assurance::Facility& f : document.facilities) {
        std::vector<std::string> operations;
        for (const assurance::Operation& operation : f.operations)
            operations.push_back(operation.name);
        writer.line(fmt::format(
            "::vorpa::Facility {{ name: {}, id: {}, asynchronous: {}, operations: {}, "
            "assumptions: {}, package: {}, fingerprint: {} }},",
            literal(f.name), literal(f.id), boolean(f.form == assurance::FacilityForm::Async),
            strings(operations), strings(f.assumptions), rust_option_literal(f.package),
            literal(f.fingerprint)));
    }
    writer.close("],");
    writer.open("assumptions: &[");
    for (const assurance::Assumption& a : document.assumptions)
        writer.line(fmt::format(
            "::vorpa::Assumption {{ name: {}, facility: {}, statement: {}, definition: {}, "
            "package: {}, fingerprint: {} }},",
            literal(a.name), literal(a.facility), literal(a.statement),
            rust_option_literal(a.definition), rust_option_literal(a.package),
            literal(a.fingerprint)));
    writer.close("],");
    writer.open("claims: &[");
    for (const assurance::Claim& c : document.claims) {
        writer.open("::vorpa::Claim {");
        writer.line(fmt::format("name: {},", literal(c.name)));
        writer.line(fmt::format("relation: {},", literal(c.relation)));
        writer.line(fmt::format("subjects: {},", strings(c.subjects)));
        writer.line(fmt::format("specifications: {},", strings(c.specifications)));
        writer.line(fmt::format("statement: {},", literal(c.statement)));
        // Any status other than `Proved` is emitted as `Incomplete`.
        writer.line(
            fmt::format("status: ::vorpa::ClaimStatus::{},",
                        c.status == assurance::ClaimStatus::Proved ? "Proved" : "Incomplete"));
        // Only the axioms of the claim's evidence trust are carried into the record.
        writer.line(fmt::format("evidence_axioms: {},", strings(c.evidence_trust.axioms)));
        writer.line(fmt::format("assumptions: {},", strings(c.assumptions)));
        writer.line(fmt::format("package: {},", rust_option_literal(c.package)));
        writer.line(fmt::format("fingerprint: {},", literal(c.fingerprint)));
        writer.close("},");
    }
    writer.close("],");
    writer.open("roles: &[");
    for (const assurance::Role& r : document.roles)
        writer.line(fmt::format("::vorpa::Role {{ name: {}, role: {}, exported: {} }},",
                                literal(r.name), literal(r.role), boolean(r.exported)));
    writer.close("],");
    writer.close("};");
    writer.line("");
}

}  // namespace

// Borrowed parameters get an `@& ` prefix, and types print through `bir::printed_name`. A
// declaration with no parameters gives `() -> ` followed by the result's printed name.
std::string compiled_signature(const bir::Declaration& declaration) {
    std::vector<std::string> params;
    for (const bir::Param& param : declaration.params)
        params.push_back(
            fmt::format("{}{}", param.borrow ? "@& " : "", bir::printed_name(param.ty)));
    return fmt::format("({}) -> {}", fmt::join(params, ", "),
                       bir::printed_name(declaration.result));
}

// Writes the whole `__meta` module in one pass. The accessor functions refer to the statics
// `DECLARATIONS`, `ASSURANCE` and, when present, `SOURCES` that are written here.
void write_meta_module(SourceWriter& writer, const MetaInput& input) {
    writer.line("/// Static metadata about the generated declarations.");
    writer.open("pub mod __meta {");
    writer.line("/// The Lean release the code was compiled with.");
    writer.line(
        fmt::format("pub const LEAN_VERSION: &str = {};", literal(input.toolchain.lean_version)));
    writer.line(
        fmt::format("pub const LEAN_GITHASH: &str = {};", literal(input.toolchain.lean_githash)));
    writer.line(fmt::format("pub const BIR_VERSION: u32 = {};", input.success.bir.bir_version));
    writer.line(fmt::format("pub const GENERATOR_VERSION: &str = {};", literal(kVersion)));
    writer.line("");
    write_declarations(writer, input);
    writer.line("/// The program's assurance document, as `assurance.json` holds it.");
    // The same document also appears as records through `write_assurance` below. The JSON text is
    // the output of `assurance::to_json`, embedded as one string literal.
    writer.line(fmt::format("pub const ASSURANCE_JSON: &str = {};",
                            literal(assurance::to_json(input.document))));
    writer.line("");
    write_assurance(writer, input.document);
    writer.line(
        "/// The program's assurance: what its Lean code claims and proves of each export, and "
        "what it");
    writer.line("/// assumes of the host's facilities.");
    writer.open("pub fn assurance() -> &'static ::vorpa::Assurance {");
    writer.line("&ASSURANCE");
    writer.close("}");
    writer.line("");
    writer.line(
        "/// Metadata of the exported Lean declaration with fully qualified name `lean_name`.");
    writer.open(
        "pub fn declaration(lean_name: &str) -> ::core::option::Option<&'static "
        "::vorpa::DeclarationInfo> {");
    // The binary search is correct only because `write_declarations` sorted the array by
    // `lean_name`. An unknown name yields `None`.
    writer.line(
        "DECLARATIONS.binary_search_by(|d| d.lean_name.cmp(lean_name)).ok().map(|i| "
        "&DECLARATIONS[i])");
    writer.close("}");
    writer.line("");
    writer.line("/// Metadata of every exported declaration, sorted by Lean name.");
    writer.open("pub fn declarations() -> &'static [::vorpa::DeclarationInfo] {");
    writer.line("DECLARATIONS");
    writer.close("}");
    // Source lookup functions exist only when sources were embedded. The `std::map` iterates
    // modules in sorted key order, which is what `module_source`'s binary search needs.
    if (input.embedded_sources) {
        writer.line("");
        writer.open("static SOURCES: &[(&str, &str)] = &[");
        for (const auto& [module, text] : *input.embedded_sources)
            writer.line(fmt::format("({}, {}),", literal(module), literal(text)));
        writer.close("];");
        writer.line("");
        writer.line("/// The embedded Lean source text of `module`.");
        writer.open("pub fn module_source(module: &str) -> ::core::option::Option<&'static str> {");
        writer.line(
            "SOURCES.binary_search_by(|(m, _)| (*m).cmp(module)).ok().map(|i| SOURCES[i].1)");
        writer.close("}");
        writer.line("");
        writer.line(
            "/// The embedded Lean source text of the module defining the exported declaration "
            "`lean_name`.");
        writer.open("pub fn source(lean_name: &str) -> ::core::option::Option<&'static str> {");
        // Chains the two lookups and yields `None` if either the declaration or its module's
        // source is missing.
        writer.line("declaration(lean_name).and_then(|d| module_source(d.module))");
        writer.close("}");
    }
    // Closes `pub mod __meta`.
    writer.close("}");
}

}  // namespace vorpa::codegen::rust
