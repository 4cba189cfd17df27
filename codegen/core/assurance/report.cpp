/*
 * Renders the human assurance report as plain text. render_assurance_report writes a header from
 * the document's provenance and passes each selected export to render_export_report, which builds
 * four blocks. Each block is a list of one-line entries made by helpers that look names up in the
 * document; when a lookup fails, the entry shows the bare name in a marked form instead of
 * failing. collapse_whitespace flattens an assumption's text so it fits on its entry's line.
 */
#include "codegen/core/assurance/report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>

#include <iterator>
#include <vector>

#include "driver/records/standard_axioms.h"
#include "platform/text.h"

namespace vorpa::codegen::assurance {

namespace {

// The entry starts as "[status] relation name", followed by the specifications, the assumptions
// and the non-standard axioms, each part only when its list is not empty. A name the document
// lacks gives "[missing] name".
std::string claim_entry(const AssuranceDocument& document, const std::string& name) {
    const Claim* claim = document.claim(name);
    if (!claim) return fmt::format("[missing] {}", name);
    std::string entry =
        fmt::format("[{}] {} {}", status_text(claim->status), claim->relation, claim->name);
    if (!claim->specifications.empty())
        fmt::format_to(std::back_inserter(entry), " (of {})",
                       fmt::join(claim->specifications, ", "));
    if (!claim->assumptions.empty())
        fmt::format_to(std::back_inserter(entry), " \u2014 assuming {}",
                       fmt::join(claim->assumptions, ", "));
    // A project's own axiom can prove anything; "[proved]" alone would hide it.
    if (const auto axioms = driver::non_standard_axioms(claim->evidence_trust.axioms);
        !axioms.empty())
        fmt::format_to(std::back_inserter(entry), " \u2014 resting on non-standard axioms {}",
                       fmt::join(axioms, ", "));
    return entry;
}

// At most four entries, always in this order: non-standard axioms, sorry, unsafe, partial. With no
// issue the vector is empty, and write_block shows "(none)".
std::vector<std::string> trust_entries(const Trust& trust) {
    std::vector<std::string> entries;
    if (const auto axioms = driver::non_standard_axioms(trust.axioms); !axioms.empty())
        entries.push_back(fmt::format("non-standard axioms: {}", fmt::join(axioms, ", ")));
    if (trust.depends_on_sorry) entries.emplace_back("depends on sorry");
    if (!trust.unsafe_dependencies.empty())
        entries.push_back(fmt::format("unsafe: {}", fmt::join(trust.unsafe_dependencies, ", ")));
    if (!trust.partial_dependencies.empty())
        entries.push_back(fmt::format("partial: {}", fmt::join(trust.partial_dependencies, ", ")));
    return entries;
}

// An unknown assumption keeps its "[assumed]" mark but has no statement or facility.
std::string assumption_entry(const AssuranceDocument& document, const std::string& name) {
    const Assumption* assumption = document.assumption(name);
    if (!assumption) return fmt::format("[assumed] {}", name);
    return fmt::format("[assumed] {} : {} (of {})", name,
                       collapse_whitespace(assumption->statement, assumption->definition),
                       assumption->facility);
}

// A known facility shows as "id (name)", and an unknown one as the name alone.
std::string facility_entry(const AssuranceDocument& document, const std::string& name) {
    const Facility* facility = document.facility(name);
    return facility ? fmt::format("{} ({})", facility->id, name) : name;
}

// The title is indented two blanks and the entries four. An empty list still writes its title and
// "(none)", so every section has all four blocks.
void write_block(std::string& out, std::string_view title,
                 const std::vector<std::string>& entries) {
    fmt::format_to(std::back_inserter(out), "  == {} ==\n", title);
    if (entries.empty()) out += "    (none)\n";
    for (const std::string& entry : entries)
        fmt::format_to(std::back_inserter(out), "    {}\n", entry);
}

// One entry per name, in the order of `names`; the reserve matches that count.
template <class Entry>
std::vector<std::string> entries_of(const std::vector<std::string>& names, Entry entry) {
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (const std::string& name : names)
        entries.push_back(entry(name));
    return entries;
}

}  // namespace

std::string render_assurance_report(const AssuranceDocument& document,
                                    std::span<const ExportSummary* const> exports) {
    const Provenance& provenance = document.provenance;
    std::string out =
        fmt::format("program {}: Lean {} ({}), vorpa {}, assurance schema {}\n", document.program,
                    provenance.lean_version, provenance.lean_githash, provenance.vorpa_version,
                    document.schema_version);
    // The header is written even when no export is selected.
    if (exports.empty()) return out + "no matching exports\n";
    for (const ExportSummary* summary : exports) {
        // An empty line separates the header and each export's section from the next.
        out += '\n';
        out += render_export_report(document, *summary);
    }
    return out;
}

std::string render_export_report(const AssuranceDocument& document, const ExportSummary& summary) {
    std::string out = fmt::format("{}{}\n", summary.name, summary.async ? " (async)" : "");
    // Adapts a helper taking (document, name) to the one-argument form entries_of calls. It
    // captures `document` by reference, which holds because entries_of runs at once.
    const auto named = [&](auto entry) {
        return [&document, entry](const std::string& name) { return entry(document, name); };
    };
    write_block(out, "Claims", entries_of(summary.claims, named(claim_entry)));
    write_block(out, "Trust", trust_entries(summary.trust));
    write_block(out, "Assumptions", entries_of(summary.assumptions, named(assumption_entry)));
    write_block(out, "Facilities", entries_of(summary.facilities, named(facility_entry)));
    return out;
}

std::string collapse_whitespace(std::string_view statement,
                                const std::optional<std::string>& definition) {
    // A present definition wins even when it is empty, and then the result is empty.
    const std::string_view text = definition ? std::string_view(*definition) : statement;
    std::string out;
    bool pending_blank = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        bool valid = true;
        // The bytes from `start` to the new `pos` are the character just read. An invalid sequence
        // is never taken as whitespace and is copied unchanged.
        const char32_t c = platform::decode_utf8(text, pos, valid);
        if (valid && u_isUWhiteSpace(static_cast<UChar32>(c))) {
            // The flag is set only after some text, so leading whitespace is dropped. Trailing
            // whitespace sets it, but no later character writes the blank, so the end is trimmed
            // too. Example: "  a \n b  " becomes "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace vorpa::codegen::assurance
