/*
 * Renders what `vorpa inspect NAME` shows. The assurance document is built once per call and
 * serves the export, claim, specification, assumption and facility lookups. The compiled
 * declaration and the extern requirement come straight from the analysis. Each lookup is
 * independent, so one name can collect several sections, appended to one string in a fixed order;
 * an empty string at the end means none applied.
 */
#include "cli/inspect_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <ranges>

#include "bir/ir_type.h"
#include "cli/generate_command.h"
#include "cli/name_suggestion.h"
#include "codegen/core/assurance/builder.h"
#include "codegen/core/assurance/report.h"
#include "codegen/core/assurance/source_display.h"
#include "platform/overloaded.h"
#include "platform/text.h"

namespace vorpa::cli {
namespace {

namespace assurance = codegen::assurance;

// A list as the report shows it: joined, or "(none)" where an empty one must still say so.
std::string joined_or_none(const std::vector<std::string>& items) {
    // The list {"a", "b"} gives "a, b" and an empty list gives "(none)", so the trust and
    // assumption lines never end in a bare colon.
    return items.empty() ? std::string("(none)") : fmt::format("{}", fmt::join(items, ", "));
}

void export_section(std::string& out, const driver::Export& exported,
                    const assurance::AssuranceDocument& document, std::string_view project_path) {
    out += fmt::format("{} : {}\n", exported.name, exported.lean_type);
    out += fmt::format("module: {}\n", exported.module);
    // The source line appears only when the export has a source location, shown relative to the
    // project path.
    if (exported.source) {
        out += fmt::format("source: {}\n",
                           assurance::source_display_path(exported.source->location, project_path));
    }
    out += "exported: yes\n";
    // The document summarises every export; its section is shown without its title line.
    if (const assurance::ExportSummary* summary = document.export_summary(exported.name)) {
        const std::string section = assurance::render_export_report(document, *summary);
        // Everything after the first newline is kept; a rendered section with no newline is a
        // title alone and adds nothing.
        if (const auto newline = section.find('\n'); newline != std::string::npos) {
            out += section.substr(newline + 1);
        }
    }
    const driver::Trust& trust = exported.trust;
    out += "  == Trust, in full ==\n";
    out += fmt::format("    axioms: {}\n", joined_or_none(trust.axioms));
    // The flag prints as fmt renders a bool, "true" or "false".
    out += fmt::format("    depends on sorry: {}\n", trust.depends_on_sorry);
    out += fmt::format("    unsafe dependencies: {}\n", joined_or_none(trust.unsafe_dependencies));
    out +=
        fmt::format("    partial dependencies: {}\n", joined_or_none(trust.partial_dependencies));
    out += fmt::format("    extern dependencies: {}\n", joined_or_none(trust.extern_dependencies));
}

void claim_section(std::string& out, const assurance::Claim& claim) {
    std::string statement = claim.statement;
    // Newlines in the statement become spaces so the statement stays on its one report line.
    std::ranges::replace(statement, '\n', ' ');
    out += fmt::format("{} is the evidence of a claim:\n", claim.name);
    out += fmt::format("  [{}] {} of {}\n", assurance::status_text(claim.status), claim.relation,
                       fmt::join(claim.subjects, ", "));
    out += fmt::format("  statement: {}\n", statement);
    // Specifications are listed only when there are any, assumptions always; the evidence axioms
    // use a plain join, so an empty list leaves that line ending in its colon and space.
    if (!claim.specifications.empty()) {
        out += fmt::format("  specifications: {}\n", fmt::join(claim.specifications, ", "));
    }
    out += fmt::format("  assumptions: {}\n", joined_or_none(claim.assumptions));
    out += fmt::format("  evidence axioms: {}\n", fmt::join(claim.evidence_trust.axioms, ", "));
    out += fmt::format("  evidence depends on sorry: {}\n", claim.evidence_trust.depends_on_sorry);
    out += fmt::format("  fingerprint: {}\n", claim.fingerprint);
}

void specification_section(std::string& out, const assurance::Specification& specification,
                           const assurance::AssuranceDocument& document) {
    // Scans every claim in document order and keeps those whose specifications name this one,
    // which gives the cited-by list.
    std::vector<std::string> citing;
    for (const assurance::Claim& claim : document.claims) {
        if (std::ranges::find(claim.specifications, specification.name) !=
            claim.specifications.end()) {
            citing.push_back(claim.name);
        }
    }
    out += fmt::format("{} is a specification ({}), fingerprint {}\n", specification.name,
                       specification.kind, specification.fingerprint);
    out += fmt::format("  {}\n", assurance::collapse_whitespace(specification.statement,
                                                                specification.definition));
    out += fmt::format("  cited by: {}\n", joined_or_none(citing));
}

void facility_section(std::string& out, const assurance::Facility& facility) {
    std::vector<std::string> operations;
    // Operation names keep the facility's order; the host-assumption line is written only when
    // there are assumptions.
    for (const assurance::Operation& operation : facility.operations)
        operations.push_back(operation.name);
    out += fmt::format("{} is the facility {}: operations {}\n", facility.name, facility.id,
                       fmt::join(operations, ", "));
    if (!facility.assumptions.empty()) {
        out += fmt::format("  assumed of the host's implementation: {}\n",
                           fmt::join(facility.assumptions, ", "));
    }
}

void compiled_section(std::string& out, const bir::Declaration& declaration,
                      const bir::Program& program) {
    std::vector<std::string> params;
    for (const bir::Param& param : declaration.params) {
        // A borrowed parameter is marked with an "@& " prefix before its printed type, so a
        // borrowed and an owned parameter of one type read differently.
        params.push_back(
            fmt::format("{}{}", param.borrow ? "@& " : "", bir::printed_name(param.ty)));
    }
    out += fmt::format("compiled: ({}) -> {} in module {}\n", fmt::join(params, ", "),
                       bir::printed_name(declaration.result), declaration.module);
    // The declaration is its own origin too, but not its own auxiliary.
    std::vector<std::string> auxiliaries;
    // Auxiliaries are found by scanning the whole program for declarations whose origin is this
    // one, in program order.
    for (const bir::Declaration& other : program.declarations) {
        if (other.origin == declaration.name && other.name != declaration.name) {
            auxiliaries.push_back(other.name);
        }
    }
    if (!auxiliaries.empty()) {
        out += fmt::format("compiler auxiliaries: {}\n", fmt::join(auxiliaries, ", "));
    }
}

std::string entry_text(const bir::ExternEntry& entry) {
    using platform::quote_text;
    // Each of the four entry kinds has its own shape; the doubled braces are fmt's escape for
    // literal ones, so an adhoc entry reads Adhoc { backend: ... } with the backend quoted.
    return std::visit(Overloaded{
                          [](const bir::ExternEntry::Adhoc& e) {
                              return fmt::format("Adhoc {{ backend: {} }}", quote_text(e.backend));
                          },
                          [](const bir::ExternEntry::Inline& e) {
                              return fmt::format("Inline {{ backend: {}, pattern: {} }}",
                                                 quote_text(e.backend), quote_text(e.pattern));
                          },
                          [](const bir::ExternEntry::Standard& e) {
                              return fmt::format("Standard {{ backend: {}, symbol: {} }}",
                                                 quote_text(e.backend), quote_text(e.symbol));
                          },
                          [](const bir::ExternEntry::Opaque&) { return std::string("Opaque"); },
                      },
                      entry.kind);
}

void extern_section(std::string& out, const driver::ExternRequirement& requirement) {
    out += fmt::format("extern: {}\n", entry_text(requirement.entry));
    // The facility line is added only when the extern is an operation of one.
    if (requirement.operation) {
        out += fmt::format("operation of the facility {}\n", requirement.operation->facility);
    }
}

// The first record whose `field` is the name, or null.
template <class Record>
const Record* first_with(const std::vector<Record>& records, std::string Record::* field,
                         std::string_view name) {
    // The pointer to member is the projection, so each record's field is compared with the name;
    // with duplicates, the earliest one is used.
    const auto found = std::ranges::find(records, name, field);
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

error::Result<std::string> inspect_report(const driver::Analysis& analysis, std::string_view name,
                                          std::string_view program, std::string_view project_path) {
    // A failure to build the document ends the report before any section, through the analysis's
    // codegen failure.
    auto document =
        assurance::build_assurance_document(analysis.success, analysis.toolchain, program);
    if (!document) return std::unexpected(driver::codegen_failure(analysis, {document.error()}));

    std::string out;
    if (const driver::Export* exported =
            first_with(analysis.success.interface.exports, &driver::Export::name, name)) {
        export_section(out, *exported, *document, project_path);
    }
    if (const assurance::Claim* claim = document->claim(name)) claim_section(out, *claim);
    if (const auto* specification =
            first_with(document->specifications, &assurance::Specification::name, name)) {
        specification_section(out, *specification, *document);
    }
    if (const assurance::Assumption* assumption = document->assumption(name)) {
        out += fmt::format(
            "{} is an assumption of {} — assumed, never proved: {}\n", assumption->name,
            assumption->facility,
            assurance::collapse_whitespace(assumption->statement, assumption->definition));
    }
    if (const assurance::Facility* facility = document->facility(name)) {
        facility_section(out, *facility);
    }
    // The compiled declaration is found by the program's own lookup, while its auxiliaries and the
    // suggestion below scan the same program.
    const bir::Program& compiled = analysis.success.bir;
    if (const bir::Declaration* declaration = compiled.declaration(name)) {
        compiled_section(out, *declaration, compiled);
    }
    // Extern requirements are matched on their declaration field, not a name field.
    if (const auto* requirement = first_with(analysis.success.extern_requirements,
                                             &driver::ExternRequirement::declaration, name)) {
        extern_section(out, *requirement);
    }

    // Nothing appended means the name matched no section; the error then carries a suggestion
    // drawn from the compiled program's declarations.
    if (out.empty()) {
        return std::unexpected(error::DriverError::InvalidConfiguration{fmt::format(
            "{} is neither exported, part of the compiled program, nor an assurance record{}", name,
            declaration_suggestion(name, compiled))});
    }
    return out;
}

}  // namespace vorpa::cli
