/*
 * Tests inspect_report, which prints what is known about one name in a worker's analysis. For an
 * export it prints the assurance section, and for an assurance record it prints what the document
 * says of that record; it also prints compiled code and extern entries. The analysis starts from a
 * recorded CBOR worker response, and inspected() adds compiled declarations and extern
 * requirements of each entry form to it. fingerprint_of builds the assurance document from that
 * same analysis, so the expected fingerprints are derived, not written out. Each case calls
 * inspect_report with "demo" and "proj" and compares the whole printed text or error text.
 */
#include "cli/inspect_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "codegen/core/assurance/builder.h"
#include "driver/records/response.h"
#include "platform/cbor/decoder.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::cli {
namespace {

using namespace vorpa::bir::test;

// The analysis of the project whose worker answered with the fixture of assurance records,
// read by the worker protocol's own reader.
driver::Analysis assurance_analysis() {
    // The fixture is decoded by driver::Response::read_cbor, so it must stay in the worker
    // protocol's encoding.
    const std::string bytes =
        read_file(std::string(VORPA_CLI_FIXTURES) + "/assurance-response.cbor");
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    auto response = driver::Response::read_cbor(decoder);
    EXPECT_TRUE(response.has_value());
    // A failed read or a non-success outcome yields an empty analysis, and the EXPECT above has
    // already marked the test as failed.
    if (!response || !response->outcome.success()) return {};
    return {*response->outcome.success(), response->toolchain, response->diagnostics};
}

// Every declaration goes into module Demo, and origin names the declaration it was compiled from;
// Demo.leaf has none.
bir::Declaration in_module(bir::Declaration declaration, std::optional<std::string> origin) {
    declaration.module = "Demo";
    declaration.origin = std::move(origin);
    return declaration;
}

// The fixture's records, with compiled code for the export Demo.b and externs of every entry
// form.
driver::Analysis inspected() {
    driver::Analysis analysis = assurance_analysis();
    using bir::IrType;
    // Demo.b's parameters print as (@& obj, u8) and its result as tobj. Its _boxed and _lambda_1
    // share the origin Demo.b, which is why they are listed as its compiler auxiliaries.
    bir::List<bir::Declaration> declarations = {
        in_module(function("Demo.b", {param(1, IrType::Object, true), param(2, IrType::UInt8)},
                           IrType::TObject, block({}, ret(var(1)))),
                  "Demo.b"),
        in_module(function("Demo.b._boxed", {param(1, IrType::Object), param(2, IrType::Object)},
                           IrType::TObject, block({}, ret(var(1)))),
                  "Demo.b"),
        in_module(function("Demo.b._lambda_1", {param(1, IrType::Erased)}, IrType::Object,
                           block({}, ret(var(1)))),
                  "Demo.b"),
        in_module(function("Demo.leaf", {}, IrType::Float32, block({}, unreachable())),
                  std::nullopt),
    };
    // These names are already in byte order (Demo.b, Demo.b._boxed, Demo.b._lambda_1, Demo.leaf),
    // and sorting keeps that true if entries are added.
    std::ranges::sort(declarations, {}, &bir::Declaration::name);
    analysis.success.bir = program(std::move(declarations));

    const auto requirement = [](std::string declaration, bir::ExternEntry entry) {
        driver::ExternRequirement made;
        made.declaration = std::move(declaration);
        made.entry = std::move(entry);
        return made;
    };
    auto& externs = analysis.success.extern_requirements;
    externs.push_back(requirement("Demo.ext.adhoc", {bir::ExternEntry::Adhoc{"c"}}));
    // The pattern holds a quote and a newline, and the extern report must print both escaped.
    externs.push_back(
        requirement("Demo.ext.inline", {bir::ExternEntry::Inline{"c", "#1 + \"\n\""}}));
    externs.push_back(
        requirement("Demo.Clock.now", {bir::ExternEntry::Standard{"c", "demo_clock_now"}}));
    // Linking Demo.Clock.now to the facility adds the line "operation of the facility
    // Demo.Clock.clock" to its report.
    externs.back().operation = driver::OperationRef{"Demo.Clock.clock"};
    // Opaque comes first for this declaration, so the report shows Opaque and not the Adhoc pushed
    // after it.
    externs.push_back(requirement("Demo.ext.opaque", {bir::ExternEntry::Opaque{}}));
    // Only the first requirement of a declaration is shown.
    externs.push_back(requirement("Demo.ext.opaque", {bir::ExternEntry::Adhoc{"c"}}));
    return analysis;
}

// The fingerprint that the document of the analysis gives the claim, the proved Lean property
// or the assumption of that name.
std::string fingerprint_of(const driver::Analysis& analysis, std::string_view name) {
    // This is the same document builder and language label that the report relies on, so
    // fingerprints follow whatever the fixture holds.
    const auto document =
        codegen::assurance::build_assurance_document(analysis.success, analysis.toolchain, "demo");
    EXPECT_TRUE(document.has_value());
    if (!document) return {};
    // Claims are looked up first, then specifications by name. A name found in neither fails the
    // test and gives an empty fingerprint.
    if (const auto* claim = document->claim(name)) return claim->fingerprint;
    for (const auto& specification : document->specifications) {
        if (specification.name == name) return specification.fingerprint;
    }
    ADD_FAILURE() << name;
    return {};
}

struct Case {
    std::string_view name;
    std::string printed;
};

// ASSERT stops at the first lookup that fails, since there is then no text to compare.
void expect_reports(const driver::Analysis& analysis, std::span<const Case> cases) {
    for (const Case& c : cases) {
        const auto printed = inspect_report(analysis, c.name, "demo", "proj");
        ASSERT_TRUE(printed) << c.name << ": " << printed.error().text();
        EXPECT_EQ(*printed, c.printed) << c.name;
    }
}

// Demo.b's source path is shown under "proj", the directory passed to inspect_report, and its
// compiled line comes from the declarations added in inspected().
TEST(InspectReport, AnExportShowsItsAssuranceSectionItsTrustAndItsCompiledForm) {
    const Case cases[] = {
        {"Demo.b",
         "Demo.b : Nat → Nat\n"
         "module: Demo\n"
         "source: proj/Demo.lean\n"
         "exported: yes\n"
         // The export's section of the assurance report, without its title line.
         "  == Claims ==\n"
         "    [proved] vorpa.satisfies Demo.b_correct (of Demo.Spec.sorted) — assuming B.a\n"
         "    [incomplete] acme.bounded Demo.both_bounded — assuming B.a, A.b\n"
         "  == Trust ==\n"
         "    partial: Demo.loop\n"
         "  == Assumptions ==\n"
         "    [assumed] A.b : trivial (of Demo.Clock.clock)\n"
         "    [assumed] B.a : ∀ t, t ≤ t (of Demo.Clock.clock)\n"
         "  == Facilities ==\n"
         "    demo.clock (Demo.Clock.clock)\n"
         "  == Trust, in full ==\n"
         "    axioms: propext\n"
         "    depends on sorry: false\n"
         "    unsafe dependencies: (none)\n"
         "    partial dependencies: Demo.loop\n"
         "    extern dependencies: demo_clock_now, demo_clock_tick, lean_nat_add\n"
         "compiled: (@& obj, u8) -> tobj in module Demo\n"
         "compiler auxiliaries: Demo.b._boxed, Demo.b._lambda_1\n"},
        // Without a source there is no source line; without compiled code no compiled line.
        {"Demo.B",
         "Demo.B : Nat → Nat\n"
         "module: Demo\n"
         "exported: yes\n"
         "  == Claims ==\n"
         "    [incomplete] acme.bounded Demo.both_bounded — assuming B.a, A.b\n"
         "  == Trust ==\n"
         "    depends on sorry\n"
         "    unsafe: Demo.unsafeThing\n"
         "  == Assumptions ==\n"
         "    [assumed] A.b : trivial (of Demo.Clock.clock)\n"
         "    [assumed] B.a : ∀ t, t ≤ t (of Demo.Clock.clock)\n"
         "  == Facilities ==\n"
         "    demo.clock (Demo.Clock.clock)\n"
         "  == Trust, in full ==\n"
         "    axioms: (none)\n"
         "    depends on sorry: true\n"
         "    unsafe dependencies: Demo.unsafeThing\n"
         "    partial dependencies: (none)\n"
         "    extern dependencies: demo_clock_unused\n"},
    };
    expect_reports(inspected(), cases);
}

TEST(InspectReport, AssuranceRecordsShowWhatTheDocumentSaysOfThem) {
    // One analysis is shared, so the fingerprints spliced into the expected texts come from the
    // same records the reports read.
    const driver::Analysis analysis = inspected();
    const Case cases[] = {
        // A claim's statement over several lines prints on one.
        {"Demo.b_correct",
         "Demo.b_correct is the evidence of a claim:\n"
         "  [proved] vorpa.satisfies of Demo.b\n"
         "  statement: B.a → Demo.Spec.sorted (Demo.b 3)\n"
         "  specifications: Demo.Spec.sorted\n"
         "  assumptions: B.a\n"
         "  evidence axioms: propext, Quot.sound\n"
         "  evidence depends on sorry: false\n"
         "  fingerprint: " +
             fingerprint_of(analysis, "Demo.b_correct") + "\n"},
        // No specifications: no line for them; no axioms: an empty list.
        {"Demo.both_bounded",
         "Demo.both_bounded is the evidence of a claim:\n"
         "  [incomplete] acme.bounded of Demo.b, Demo.B\n"
         "  statement: A.b → B.a → True\n"
         "  assumptions: B.a, A.b\n"
         "  evidence axioms: \n"
         "  evidence depends on sorry: true\n"
         "  fingerprint: " +
             fingerprint_of(analysis, "Demo.both_bounded") + "\n"},
        // The definition, on one line.
        {"Demo.Spec.sorted", "Demo.Spec.sorted is a specification (acme.order-spec), fingerprint " +
                                 fingerprint_of(analysis, "Demo.Spec.sorted") +
                                 "\n"
                                 "  fun l => ∀ i, l[i] ≤ l[i+1] -- \"sorted\" \\ done\n"
                                 "  cited by: Demo.b_correct\n"},
        {"Demo.Spec.bare", "Demo.Spec.bare is a specification (vorpa.property), fingerprint " +
                               fingerprint_of(analysis, "Demo.Spec.bare") +
                               "\n"
                               "  Prop\n"
                               "  cited by: (none)\n"},
        {"B.a", "B.a is an assumption of Demo.Clock.clock — assumed, never proved: ∀ t, t ≤ t\n"},
        {"A.b", "A.b is an assumption of Demo.Clock.clock — assumed, never proved: trivial\n"},
        {"Demo.Clock.clock",
         "Demo.Clock.clock is the facility demo.clock: operations Demo.Clock.now, "
         "Demo.Clock.tick\n"
         "  assumed of the host's implementation: A.b, B.a\n"},
        {"Demo.Timer.timer",
         "Demo.Timer.timer is the facility demo.timer: operations Demo.Timer.Op.sleep, "
         "Demo.Timer.Op.cancel\n"},
    };
    expect_reports(analysis, cases);
}

TEST(InspectReport, CompiledDeclarationsAndExterns) {
    const Case cases[] = {
        {"Demo.leaf", "compiled: () -> float32 in module Demo\n"},
        // An auxiliary has no auxiliaries of its own.
        {"Demo.b._lambda_1", "compiled: (◾) -> obj in module Demo\n"},
        {"Demo.ext.adhoc", "extern: Adhoc { backend: \"c\" }\n"},
        // Texts are quoted with escapes.
        {"Demo.ext.inline", "extern: Inline { backend: \"c\", pattern: \"#1 + \\\"\\n\\\"\" }\n"},
        {"Demo.Clock.now",
         "extern: Standard { backend: \"c\", symbol: \"demo_clock_now\" }\n"
         "operation of the facility Demo.Clock.clock\n"},
        // The first requirement of a declaration is the one shown.
        {"Demo.ext.opaque", "extern: Opaque\n"},
    };
    expect_reports(inspected(), cases);
}

TEST(InspectReport, ANameWithNothingToShowIsAnError) {
    const driver::Analysis analysis = inspected();
    // A role alone is no section; names compare byte for byte, and a slip from a compiled
    // declaration's name is met with that name.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Demo.model", ""},
        {"demo.b", "; did you mean `Demo.b`?"},
        {"Demo.b ", "; did you mean `Demo.b`?"},
        {"Nope", ""},
        {"", ""},
    };
    // The message is the same VRP0107 text for every name; only the suggestion differs. A case
    // slip and a trailing space still find Demo.b, while Nope and the empty name get no
    // suggestion.
    for (const auto& [name, suggested] : cases) {
        const auto printed = inspect_report(analysis, name, "demo", "proj");
        ASSERT_FALSE(printed) << name;
        EXPECT_EQ(printed.error().text(),
                  "error[VRP0107]: " + std::string(name) +
                      " is neither exported, part of the compiled program, nor an assurance "
                      "record" + std::string(suggested))
            << name;
    }
}

TEST(InspectReport, AnInconsistentResponseFailsBeforeAnythingPrints) {
    driver::Analysis analysis = inspected();
    // The first claim now depends on a claim the response never describes, so the whole report is
    // refused with VRP0503 instead of printing part of Demo.b's report.
    analysis.success.assurance.claims.at(0).dependencies.push_back("Gone.claim");
    const auto printed = inspect_report(analysis, "Demo.b", "demo", "proj");
    ASSERT_FALSE(printed);
    // The error ends with the toolchain and bridge IR versions taken from the analysis.
    EXPECT_EQ(printed.error().text(),
              "error[VRP0503]: internal vorpa code generator error: a record uses Gone.claim, "
              "which the worker did not describe\n\nLean toolchain: v4.34.1\nBridge IR: 3");
}

}  // namespace
}  // namespace vorpa::cli
