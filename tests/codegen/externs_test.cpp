/*
 * Tests extern resolution. resolve_externs checks every extern declaration against runtime
 * primitives, @[export] implementations and the provider's symbol mappings. The worker's
 * requirements tell it which externs are facility operations and give their Lean type and source.
 * Errors are gathered across all declarations and returned together. Each has a diagnostic code
 * and a text ending in the detail block that extern_detail builds. Smaller tests cover
 * extern_symbol, classify_extern_entries, primitive_matches and extern_detail on their own.
 */
#include "codegen/core/externs.h"

#include <gtest/gtest.h>

#include "tests/codegen/extern_fixtures.h"

namespace vorpa::codegen {
namespace {

using namespace test;
using error::DiagnosticCode;
using Declarations = bir::List<bir::Declaration>;
using Requirements = std::vector<driver::ExternRequirement>;

// The root that describe_source puts before source paths, which gives
// /work/demo/Demo/Net.lean:12:1 in the detail texts.
constexpr std::string_view kRoot = "/work/demo";

std::expected<ExternResolution, std::vector<error::CodegenError>> resolve(
    const Declarations& declarations, const Requirements& requirements,
    const ExternProvider& provider) {
    // Fixes the root and the source describer, so cases vary only the declarations, requirements
    // and provider.
    return resolve_externs(declarations, requirements, provider, kRoot, describe_source);
}

// Net.send: a facility operation (String → UInt32 → IO Unit) under the symbol demo_net_send.
bir::Declaration net_send(std::optional<std::string> exported_by = std::nullopt) {
    // The representation (@& obj, u32) -> obj in kNetSendDetail comes from these parameters: a
    // borrowed object, a UInt32 and an object result.
    return extern_decl("Net.send", {param(1, IrType::Object, true), param(2, IrType::UInt32)},
                       IrType::Object, standard("demo_net_send"), std::move(exported_by));
}
driver::ExternRequirement net_send_operation() {
    // source_at(12) produces the :12:1 suffix, since its ranges start at column 1.
    return requirement("Net.send", "Demo.Net", "String → UInt32 → IO Unit", source_at(12));
}
// The Lean type and Source lines come from the requirement; the Declaration, Symbol and
// representation lines come from the declaration.
constexpr std::string_view kNetSendDetail =
    "Declaration: Net.send\n"
    "Symbol: demo_net_send\n"
    "Lean type: String → UInt32 → IO Unit\n"
    "Expected runtime representation: (@& obj, u32) -> obj\n"
    "Source: /work/demo/Demo/Net.lean:12:1\n";

// Demo.hash: an extern that is no operation (ByteArray → UInt64).
bir::Declaration demo_hash(std::optional<std::string> exported_by = std::nullopt) {
    return extern_decl("Demo.hash", {param(1, IrType::Object, true)}, IrType::UInt64,
                       standard("demo_hash"), std::move(exported_by));
}
driver::ExternRequirement demo_hash_requirement() {
    return requirement("Demo.hash", std::nullopt, "ByteArray → UInt64", source_at(30));
}
constexpr std::string_view kDemoHashDetail =
    "Declaration: Demo.hash\n"
    "Symbol: demo_hash\n"
    "Lean type: ByteArray → UInt64\n"
    "Expected runtime representation: (@& obj) -> u64\n"
    "Source: /work/demo/Demo/Net.lean:30:1\n";

// Nat.add under the runtime's symbol, with the representation the runtime has.
bir::Declaration nat_add(std::optional<std::string> exported_by = std::nullopt) {
    // Two borrowed parameters, an object and a tobj, shown as (@& obj, @& tobj). Nat.add has no
    // requirement, so kNatAddDetail has no Lean type or Source line.
    return extern_decl("Nat.add", {param(1, IrType::Object, true), param(2, IrType::TObject, true)},
                       IrType::Object, standard("lean_nat_add"), std::move(exported_by));
}
constexpr std::string_view kNatAddDetail =
    "Declaration: Nat.add\n"
    "Symbol: lean_nat_add\n"
    "Expected runtime representation: (@& obj, @& tobj) -> obj\n";

// One expected error, with its code and its full text.
struct Expected {
    DiagnosticCode code;
    std::string text;
};

// resolve runs on the declarations, requirements and provider, and must fail with exactly the
// listed errors in that order.
struct ErrorCase {
    const char* what;
    Declarations declarations;
    Requirements requirements;
    ExternProvider provider;
    std::vector<Expected> errors;
};

TEST(ResolveExterns, ReportsEveryProblemWithItsCodeAndText) {
    // The labels group the codes: E1 and E6 are FacilityMismatch, E2 and E5 UnresolvedExtern, E3
    // ExternRepresentation, E4 RuntimeExternRemapped, E7 ConflictingExtern and E8
    // UnusedExternMapping. A provider hint line appears only with rust_externs, as E2 shows. In
    // the last case the per-declaration error comes before the unused mapping.
    const std::vector<ErrorCase> cases = {
        {"E1: an operation that an @[export] definition implements",
         {net_send("Net.sendImpl")},
         {net_send_operation()},
         rust_externs(),
         {{DiagnosticCode::FacilityMismatch,
           "`Net.send` is an operation of the facility Demo.Net, which the host implements, but "
           "the Lean definition Net.sendImpl (via @[export]) already implements the symbol "
           "`demo_net_send`; give the operation a symbol of its own\n\n" +
               std::string(kNetSendDetail)}}},
        {"E1: an operation under a runtime primitive's symbol, mapped by the C back end",
         {extern_decl("Net.add", {param(1, IrType::Object, true), param(2, IrType::Object, true)},
                      IrType::Object, standard("lean_nat_add"))},
         {requirement("Net.add", "Demo.Net")},
         host_facilities({{"lean_nat_add", "lean_nat_add"}}),
         {{DiagnosticCode::FacilityMismatch,
           "`Net.add` is an operation of the facility Demo.Net, which the host implements, but "
           "the vorpa runtime already implements the symbol `lean_nat_add`; give the operation "
           "a symbol of its own\n\n"
           "Declaration: Net.add\n"
           "Symbol: lean_nat_add\n"
           "Expected runtime representation: (@& obj, @& obj) -> obj\n"}}},
        {"E2: an operation without a mapping, with the provider's hint",
         {net_send()},
         {net_send_operation()},
         rust_externs(),
         {{DiagnosticCode::UnresolvedExtern,
           "the operation `Net.send` of the facility Demo.Net has no implementation\n\n" +
               std::string(kNetSendDetail) +
               "\nProvide a Rust mapping with Builder::rust_extern(\"demo_net_send\", "
               "\"crate::path::to::function\")"}}},
        {"E3: one parameter too few for the runtime primitive",
         {extern_decl("Nat.add", {param(1, IrType::Object)}, IrType::Object,
                      standard("lean_nat_add"))},
         {},
         host_facilities(),
         {{DiagnosticCode::ExternRepresentation,
           "vorpa runtime primitive `lean_nat_add` does not match the representation Lean's "
           "compiler expects: the runtime implements (@& obj, @& obj) -> obj, Lean passes (obj) "
           "-> obj\n\n"
           "Declaration: Nat.add\n"
           "Symbol: lean_nat_add\n"
           "Expected runtime representation: (obj) -> obj\n"}}},
        {"E3: a scalar of another width",
         {extern_decl("UInt32.add", {param(1, IrType::UInt32), param(2, IrType::UInt64)},
                      IrType::UInt32, standard("lean_uint32_add"))},
         {},
         host_facilities(),
         {{DiagnosticCode::ExternRepresentation,
           "vorpa runtime primitive `lean_uint32_add` does not match the representation Lean's "
           "compiler expects: the runtime implements (u32, u32) -> u32, Lean passes (u32, u64) "
           "-> u32\n\n"
           "Declaration: UInt32.add\n"
           "Symbol: lean_uint32_add\n"
           "Expected runtime representation: (u32, u64) -> u32\n"}}},
        {"E4: a runtime primitive mapped to the application",
         {nat_add()},
         {},
         rust_externs({{"lean_nat_add", "crate::add"}}),
         {{DiagnosticCode::RuntimeExternRemapped,
           "the Lean runtime symbol `lean_nat_add` is implemented by vorpa and cannot be "
           "remapped to `crate::add`\n\n" +
               std::string(kNatAddDetail)}}},
        {"E5: nothing implements the symbol",
         {demo_hash()},
         {demo_hash_requirement()},
         host_facilities(),
         {{DiagnosticCode::UnresolvedExtern,
           "unresolved Lean external symbol\n\n" + std::string(kDemoHashDetail) +
               "\nNothing implements it. If the host is to implement it, make it an operation of "
               "a facility: give it `@[vorpa_operation C]`, `C` being a declaration with "
               "`@[vorpa_facility \"ns.name\"]` (vorpa's Lean library)."}}},
        {"E6: a mapping for an extern that is no operation, not reported again as unused",
         {demo_hash()},
         {demo_hash_requirement()},
         rust_externs({{"demo_hash", "crate::hash"}}),
         {{DiagnosticCode::FacilityMismatch,
           "Builder::rust_extern maps `demo_hash` to `crate::hash`, but `Demo.hash` is not an "
           "operation of a facility; the host implements only operations: mark the declaration "
           "`@[vorpa_operation C]` with a facility `C`\n\n" +
               std::string(kDemoHashDetail)}}},
        {"E7: exported with @[export] under a runtime primitive's symbol, never E3",
         {extern_decl("Nat.add", {param(1, IrType::Object)}, IrType::Object,
                      standard("lean_nat_add"), "My.add")},
         {},
         host_facilities(),
         {{DiagnosticCode::ConflictingExtern,
           "the symbol `lean_nat_add` is provided both by the Lean definition My.add (via "
           "@[export]) and by the vorpa runtime\n\n"
           "Declaration: Nat.add\n"
           "Symbol: lean_nat_add\n"
           "Expected runtime representation: (obj) -> obj\n"}}},
        {"E7: exported with @[export] and mapped",
         {demo_hash("Demo.hashImpl")},
         {demo_hash_requirement()},
         rust_externs({{"demo_hash", "crate::hash"}}),
         {{DiagnosticCode::ConflictingExtern,
           "the symbol `demo_hash` is provided both by the Lean definition Demo.hashImpl (via "
           "@[export]) and by a Builder::rust_extern mapping\n\n" +
               std::string(kDemoHashDetail)}}},
        {"E8: a mapping that nothing uses",
         {},
         {},
         rust_externs({{"demo_unused", "crate::unused"}}),
         {{DiagnosticCode::UnusedExternMapping,
           "Builder::rust_extern provides `demo_unused`, but no extern declaration reachable "
           "from the root modules uses that symbol"}}},
        {"E3 together with an unused mapping: E3, then E8",
         {extern_decl("Nat.add", {param(1, IrType::Object)}, IrType::Object,
                      standard("lean_nat_add"))},
         {},
         rust_externs({{"demo_unused", "crate::unused"}}),
         {{DiagnosticCode::ExternRepresentation,
           "vorpa runtime primitive `lean_nat_add` does not match the representation Lean's "
           "compiler expects: the runtime implements (@& obj, @& obj) -> obj, Lean passes (obj) "
           "-> obj\n\n"
           "Declaration: Nat.add\n"
           "Symbol: lean_nat_add\n"
           "Expected runtime representation: (obj) -> obj\n"},
          {DiagnosticCode::UnusedExternMapping,
           "Builder::rust_extern provides `demo_unused`, but no extern declaration reachable "
           "from the root modules uses that symbol"}}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = resolve(c.declarations, c.requirements, c.provider);
        ASSERT_FALSE(result.has_value());
        // Asserting the count first stops the loop from indexing past a shorter error list.
        ASSERT_EQ(result.error().size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(result.error()[i].code(), c.errors[i].code);
            EXPECT_EQ(result.error()[i].text(), c.errors[i].text);
        }
    }
}

// An extern of another form than @[extern "symbol"] that a mapping names and that is no
// operation: resolution, which runs before the back end's checks of the extern's form, says
// what every mode needs (make it an operation), so mode LeanOracle's VRP0407 about the form
// never comes first.
TEST(ResolveExterns, AnAdhocExternMappedButNoOperationIsAFacilityMismatch) {
    // An adhoc entry has no symbol of its own, so the mapping is keyed by the declaration name
    // Demo.hash, the name extern_symbol gives adhoc entries.
    const bir::Declaration adhoc_hash = extern_decl("Demo.hash", {param(1, IrType::Object, true)},
                                                    IrType::UInt64, adhoc());
    const auto result = resolve({adhoc_hash}, {demo_hash_requirement()},
                                rust_externs({{"Demo.hash", "crate::hash"}}));
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().size(), 1u);
    EXPECT_EQ(result.error()[0].code(), DiagnosticCode::FacilityMismatch);
    EXPECT_TRUE(result.error()[0].text().starts_with(
        "Builder::rust_extern maps `Demo.hash` to `crate::hash`, but `Demo.hash` is not an "
        "operation of a facility"))
        << result.error()[0].text();
}

TEST(ResolveExterns, ExaminesEveryDeclarationBeforeReporting) {
    // Errors follow the list order. Demo.hash has nothing implementing it, Demo.mystery has an
    // opaque entry, and Nat.add, exported as My.add, clashes with the runtime. Demo.main is no
    // extern and Nat.sub fits its primitive, so neither adds an error. The two unused mappings
    // come last.
    const Declarations declarations = {
        demo_hash(),
        extern_decl("Demo.mystery", {}, IrType::Object, opaque()),
        function_decl("Demo.main", {}, IrType::Object),
        nat_add("My.add"),
        extern_decl("Nat.sub", {param(1, IrType::Object, true), param(2, IrType::Object, true)},
                    IrType::Object, standard("lean_nat_sub")),
    };
    const auto result = resolve(declarations, {},
                                rust_externs({{"a_unused", "crate::a"}, {"z_unused", "crate::z"}}));
    ASSERT_FALSE(result.has_value());
    std::vector<std::string> debug;
    for (const error::CodegenError& error : result.error())
        debug.push_back(error.debug().substr(0, error.debug().find(", message")));
    EXPECT_EQ(debug, (std::vector<std::string>{
                         "Extern { code: UnresolvedExtern",
                         "Adapter { declaration: \"Demo.mystery\"",
                         "Extern { code: ConflictingExtern",
                         "Extern { code: UnusedExternMapping",
                         "Extern { code: UnusedExternMapping",
                     }));
    EXPECT_EQ(result.error()[1].text(),
              "vorpa backend does not implement this compiler output: extern with an opaque "
              "entry\n\nLean declaration: Demo.mystery");
    // The fourth error names a_unused, so unused mappings are reported in key order, a_unused
    // before z_unused.
    EXPECT_NE(result.error()[3].text().find("`a_unused`"), std::string::npos);
}

TEST(ResolveExterns, ResolvesEachKindOfImplementation) {
    const Declarations declarations = {
        // Looked up under its own name: the C math function.
        extern_decl("acos", {param(1, IrType::Float)}, IrType::Float, adhoc()),
        // Types and proofs take no part in the representation.
        extern_decl("Array.size", {param(1, IrType::Erased), param(2, IrType::Object, true)},
                    IrType::Object, standard("lean_array_get_size")),
        demo_hash("Demo.hashImpl"),
        net_send(),
        // Borrow flags do not decide whether a primitive fits: the call plan bridges them.
        extern_decl("Nat.sub", {param(1, IrType::Object), param(2, IrType::Tagged)},
                    IrType::TObject, standard("lean_nat_sub")),
    };
    const Requirements requirements = {net_send_operation(), demo_hash_requirement()};
    // Only operations become mappings, each to itself. Net.send is the only operation here;
    // Demo.hash has a requirement but no facility, so it gets no mapping.
    const auto mappings = classify_extern_entries(declarations, requirements);
    ASSERT_TRUE(mappings.has_value());
    EXPECT_EQ(*mappings, (std::map<std::string, std::string>{{"demo_net_send", "demo_net_send"}}));

    // Passing those mappings back as the host's facilities resolves every declaration. acos has an
    // adhoc entry and is found as a runtime primitive under its own name.
    const auto result = resolve(declarations, requirements, host_facilities(*mappings));
    ASSERT_TRUE(result.has_value()) << result.error()[0].text();
    const ExternResolution expected = {
        {"Array.size", {ResolvedExtern::Runtime{wire::find_primitive("lean_array_get_size")}}},
        {"Demo.hash", {ResolvedExtern::LeanExport{"Demo.hashImpl"}}},
        {"Nat.sub", {ResolvedExtern::Runtime{wire::find_primitive("lean_nat_sub")}}},
        {"Net.send", {ResolvedExtern::Application{"demo_net_send", "demo_net_send"}}},
        {"acos", {ResolvedExtern::Runtime{wire::find_primitive("acos")}}},
    };
    EXPECT_EQ(*result, expected);
    // Kinds come out in the same order as the entries listed in expected, with acos last.
    std::vector<std::string_view> kinds;
    for (const auto& [name, resolved] : *result)
        kinds.push_back(resolved.kind_name());
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"runtime", "lean_export", "runtime",
                                                    "application", "runtime"}));

    // No declarations and no mappings give an empty resolution, not an error.
    const auto empty = resolve({}, {}, host_facilities());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(ExternSymbol, ByTheSelectedEntry) {
    // A standard entry gives its symbol. Adhoc and inline entries fall back to the declaration
    // name. An opaque entry is an Adapter error, and a declaration that is no extern is an
    // internal error.
    EXPECT_EQ(extern_symbol(extern_decl("A.b", {}, IrType::Object, standard("a_b"))), "a_b");
    EXPECT_EQ(extern_symbol(extern_decl("A.b", {}, IrType::Object, adhoc())), "A.b");
    EXPECT_EQ(extern_symbol(extern_decl("A.b", {}, IrType::Object, inline_entry())), "A.b");
    EXPECT_EQ(extern_symbol(extern_decl("A.b", {}, IrType::Object, opaque())).error().debug(),
              "Adapter { declaration: \"A.b\", message: \"extern with an opaque entry\" }");
    EXPECT_EQ(extern_symbol(function_decl("A.b", {}, IrType::Object)).error().text(),
              "internal vorpa code generator error: A.b is not an extern");
}

TEST(ClassifyExternEntries, MapsOperationSymbolsToThemselves) {
    const Declarations declarations = {
        extern_decl("A.op", {}, IrType::Object, standard("a_op")),
        extern_decl("A.own", {}, IrType::Object, adhoc()),
        extern_decl("A.plain", {}, IrType::Object, standard("a_plain")),
        function_decl("A.fn", {}, IrType::Object),
        extern_decl("A.hidden", {}, IrType::Object, opaque()),
    };
    const auto op = [](const char* name) { return requirement(name, "A.Io"); };
    // Requirements naming a declaration absent from the program (Gone.op) or marking no operation
    // (A.plain) add no mapping. The adhoc operation A.own is mapped under its name, and A.op under
    // its symbol.
    EXPECT_EQ(classify_extern_entries(declarations, {op("A.op"), op("A.own"), op("Gone.op"),
                                                     requirement("A.plain", std::nullopt)}),
              (std::map<std::string, std::string>{{"A.own", "A.own"}, {"a_op", "a_op"}}));
    // The first failure in program order ends the walk.
    EXPECT_EQ(classify_extern_entries(declarations, {op("A.hidden"), op("A.fn")}).error().text(),
              "internal vorpa code generator error: A.fn is not an extern");
    // Alone, the opaque A.hidden is reported as unsupported compiler output rather than as an
    // internal error.
    EXPECT_EQ(classify_extern_entries(declarations, {op("A.hidden")}).error().code(),
              DiagnosticCode::UnsupportedCompilerOutput);
}

TEST(PrimitiveMatches, ObjectsMatchWhateverTheirBorrowFlag) {
    const wire::Primitive& nat_add_primitive = *wire::find_primitive("lean_nat_add");
    // Every object kind matches lean_nat_add's object parameters, whatever borrow flags the two
    // parameters carry.
    for (const IrType object : {IrType::Object, IrType::TObject, IrType::Tagged}) {
        for (const bool borrow : {false, true}) {
            EXPECT_TRUE(primitive_matches(
                nat_add_primitive,
                extern_decl("f", {param(1, object, borrow), param(2, IrType::Object, !borrow)},
                            IrType::Object, standard("lean_nat_add"))));
        }
    }
    // A UInt64 parameter where the primitive takes an object does not match.
    EXPECT_FALSE(primitive_matches(
        nat_add_primitive, extern_decl("f", {param(1, IrType::Object), param(2, IrType::UInt64)},
                                       IrType::Object, standard("lean_nat_add"))));
    // A USize result where the primitive returns an object does not match either.
    EXPECT_FALSE(primitive_matches(
        nat_add_primitive, extern_decl("f", {param(1, IrType::Object), param(2, IrType::Object)},
                                       IrType::USize, standard("lean_nat_add"))));

    // A borrowed result matches nothing, not even an object.
    const wire::Primitive borrowed_result = {
        "x", 1, {wire::PrimitiveKind::Owned}, wire::PrimitiveKind::Borrowed};
    EXPECT_FALSE(primitive_matches(borrowed_result, extern_decl("f", {param(1, IrType::Object)},
                                                                IrType::Object, standard("x"))));
}

TEST(ExternDetail, LeavesOutWhatTheRequirementDoesNotTell) {
    const bir::Declaration declaration = demo_hash();
    // With no requirement, or one without a Lean type and source, the detail has only the
    // Declaration, Symbol and representation lines. The full requirement adds the Lean type and
    // Source lines.
    EXPECT_EQ(extern_detail(nullptr, declaration, "demo_hash", kRoot, describe_source),
              "Declaration: Demo.hash\nSymbol: demo_hash\n"
              "Expected runtime representation: (@& obj) -> u64\n");
    const driver::ExternRequirement bare = requirement("Demo.hash", std::nullopt);
    EXPECT_EQ(extern_detail(&bare, declaration, "demo_hash", kRoot, describe_source),
              "Declaration: Demo.hash\nSymbol: demo_hash\n"
              "Expected runtime representation: (@& obj) -> u64\n");
    const driver::ExternRequirement full = demo_hash_requirement();
    EXPECT_EQ(extern_detail(&full, declaration, "demo_hash", kRoot, describe_source),
              kDemoHashDetail);
}

}  // namespace
}  // namespace vorpa::codegen
