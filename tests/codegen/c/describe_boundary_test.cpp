/*
 * Tests describe_boundary and its helpers, which turn a compiled program's driver records into a
 * Boundary: a type table, functions, host facilities and async facilities. The records are
 * interface exports and types, BIR declarations, facility records, extern requirements and their
 * resolution. Small builder functions make single records, and Fixture collects them; run() sorts
 * the declarations by name and calls describe_boundary with id "p", prefix "p__" and Lean version
 * "4.34.1". Tests compare JSON text, wire types, and the exact debug text and order of the errors.
 * The BoundaryFixture tests run vorpa-c-fixture on a stored CBOR response and check the golden
 * JSON and each type's fingerprint.
 */
#include "codegen/c/describe_boundary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "codegen/core/assurance/layout_descriptions.h"
#include "codegen/core/boundary_json.h"
#include "driver/records/response.h"
#include "tests/helpers/read_file.h"
#include "tests/helpers/run_program.h"

namespace vorpa::codegen::c {
namespace {

using driver::FacadeParam;
using driver::FacadeType;
using wire::Type;
using wire::TypeTag;

FacadeType builtin(FacadeType::Builtin b) {
    return {b};
}
FacadeType nat() {
    return builtin(FacadeType::Builtin::Nat);
}
FacadeType inductive(std::string name, std::vector<FacadeType> args = {}) {
    return {FacadeType::Inductive{std::move(name), std::move(args)}};
}
FacadeParam value(std::string name, FacadeType ty) {
    return {FacadeParam::Value{std::move(name), std::move(ty)}};
}
FacadeParam erased() {
    return {FacadeParam::Erased{}};
}

// Every export made here has module "M" and Lean type "T". Only its name, parameters and result
// vary.
driver::Export export_of(std::string name, std::vector<FacadeParam> params, FacadeType result) {
    driver::Export e;
    e.name = std::move(name);
    e.module = "M";
    e.lean_type = "T";
    e.params = std::move(params);
    e.result = std::move(result);
    return e;
}

// Compiled parameters get variable numbers 1, 2, ... in order, and the body is a function.
bir::Declaration declaration(std::string name, std::vector<bir::IrType> params,
                             bir::IrType result = bir::IrType::Object) {
    bir::Declaration d;
    d.name = std::move(name);
    d.module = "M";
    std::uint32_t var = 1;
    for (bir::IrType ty : params)
        d.params.push_back({var++, ty, false});
    d.result = result;
    d.body.kind = bir::Body::Function{};
    return d;
}

driver::TypeDecl type_decl(std::string name, std::vector<driver::CtorDecl> ctors,
                           bool opaque = false) {
    driver::TypeDecl t;
    t.name = std::move(name);
    t.opaque = opaque;
    t.repr = bir::IrType::Object;
    t.ctors = std::move(ctors);
    return t;
}

// A constructor's size is the number of its fields.
driver::CtorDecl ctor(std::string name, std::uint32_t tag, std::vector<driver::FieldDecl> fields) {
    driver::CtorDecl c;
    c.name = std::move(name);
    c.tag = tag;
    c.size = static_cast<std::uint32_t>(fields.size());
    c.fields = std::move(fields);
    return c;
}

// The field is kept as an object at position `index` of the constructor.
driver::FieldDecl object_field(std::string name, FacadeType ty, std::uint32_t index) {
    return {std::move(name), std::move(ty), {driver::FieldKind::Object{index}}};
}

// A program under construction: its records, the resolution of its externs, and the run.
struct Fixture {
    // The records describe_boundary reads: interface, BIR, assurance facilities and extern
    // requirements.
    driver::Success success;
    // Maps each host-operation declaration to its resolved extern.
    ExternResolution resolution;

    // Adds an export and a compiled declaration of the same name. The compiled parameter types are
    // given separately from the facade parameters, so a test can make the two disagree.
    void add(driver::Export e, std::vector<bir::IrType> compiled,
             bir::IrType result = bir::IrType::Object) {
        success.bir.declarations.push_back(declaration(e.name, std::move(compiled), result));
        success.interface.exports.push_back(std::move(e));
    }

    // A default FacilityKind gives a plain host facility. Async{...} makes it an async facility
    // over an operation type.
    void add_facility(std::string lean_name, std::string id, driver::FacilityKind kind = {}) {
        driver::FacilityRecord record;
        record.name = std::move(lean_name);
        record.id = std::move(id);
        record.kind = std::move(kind);
        success.assurance.facilities.push_back(std::move(record));
    }

    // Adds a declaration, an extern requirement naming the facility with Lean type "IO Unit", and
    // a resolution to the symbol "sym_<name>". A nullopt facade leaves the Lean type as the only
    // source of a signature.
    void add_operation(std::string facility, std::string name, std::vector<bir::IrType> compiled,
                       std::optional<driver::FacadeSignature> facade) {
        success.bir.declarations.push_back(declaration(name, compiled));
        driver::ExternRequirement requirement;
        requirement.operation = driver::OperationRef{std::move(facility)};
        requirement.declaration = name;
        requirement.lean_type = "IO Unit";
        requirement.facade = std::move(facade);
        success.extern_requirements.push_back(std::move(requirement));
        resolution[name] = ResolvedExtern{ResolvedExtern::Application{"sym_" + name, "x"}};
    }

    std::expected<Boundary, std::vector<error::CodegenError>> run() {
        // Sorting before every call keeps declarations in name order even when a test adds more
        // records and runs the same fixture again.
        std::sort(success.bir.declarations.begin(), success.bir.declarations.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        return describe_boundary(
            {"p", "p__", std::nullopt, "4.34.1", success, success.bir, resolution});
    }
};

// The debug form of each error, in the order describe_boundary reported them.
std::vector<std::string> texts(const std::vector<error::CodegenError>& errors) {
    std::vector<std::string> out;
    for (const error::CodegenError& error : errors)
        out.push_back(error.debug());
    return out;
}

// A facade signature with the given parameters that returns IO Unit.
driver::FacadeSignature io_unit(std::vector<FacadeParam> params) {
    return {{}, std::move(params), {FacadeType::Io{builtin(FacadeType::Builtin::Unit)}}};
}

std::string json_of_facilities(const Boundary& boundary) {
    std::ostringstream out;
    for (const BoundaryFacility& facility : boundary.facilities) {
        out << facility.id << ' ' << facility.lean_name << ':';
        for (const BoundaryOperation& operation : facility.operations) {
            out << ' ' << operation.index << ' ' << operation.declaration << " [";
            for (const BoundaryParam& param : operation.params)
                out << param.name;
            out << ']';
        }
        out << '\n';
    }
    return out.str();
}

// With nothing exported every list is empty, and the runtime symbols come from the prefix:
// p__set_host_extern, p__types, p__initialize.
TEST(DescribeBoundary, EmptyProgram) {
    Fixture fixture;
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary_json(*boundary),
              R"({"id":"p","prefix":"p__","table":{"types":[]},"types":[],"functions":[],)"
              R"("facilities":[],"async_facilities":[],"run_main":null,)"
              R"("set_host_extern":"p__set_host_extern","types_symbol":"p__types",)"
              R"("initialize":"p__initialize"})");
}

TEST(DescribeBoundary, FacadeTypesToWireTypes) {
    // The indices map a type name to its table position, so T stands at 4.
    const TypeIndices indices = {{"T", 4}};
    std::vector<FacadeType> fifteen(15, nat()), sixteen(16, nat());
    struct Row {
        FacadeType facade;
        Type wire;
    };
    // A function type with 15 parameters becomes a wire function, while 16 or 0 parameters become
    // Opaque. An Opaque whose head is indexed becomes an inductive, and one with an unknown head
    // or no head stays Opaque.
    const Row rows[] = {
        {builtin(FacadeType::Builtin::FloatArray), Type::simple(TypeTag::FloatArray)},
        {{FacadeType::Prod{nat(), builtin(FacadeType::Builtin::String)}},
         Type::prod(Type::simple(TypeTag::Nat), Type::simple(TypeTag::String))},
        {{FacadeType::BaseIo{nat()}}, Type::simple(TypeTag::Opaque)},
        {{FacadeType::Function{fifteen, nat()}},
         Type::function(std::vector<Type>(15, Type::simple(TypeTag::Nat)),
                        Type::simple(TypeTag::Nat))},
        {{FacadeType::Function{sixteen, nat()}}, Type::simple(TypeTag::Opaque)},
        {{FacadeType::Function{{}, nat()}}, Type::simple(TypeTag::Opaque)},
        {{FacadeType::Opaque{"T", "T"}}, Type::inductive(4, {})},
        {{FacadeType::Opaque{"U", "U"}}, Type::simple(TypeTag::Opaque)},
        {{FacadeType::Opaque{std::nullopt, "x = y"}}, Type::simple(TypeTag::Opaque)},
        {inductive("T", {{FacadeType::Param{1}}}), Type::inductive(4, {Type::param(1)})},
    };
    for (const Row& row : rows) {
        const auto converted = facade_to_wire_type(indices, row.facade);
        ASSERT_TRUE(converted);
        EXPECT_TRUE(*converted == row.wire);
    }
    // A handle place keeps the Lean type that its wire type does not tell; none where it
    // mentions a type parameter, which stands for many types.
    const auto of = [](auto kind) { return FacadeType{std::move(kind)}; };
    const std::pair<FacadeType, std::string> held[] = {
        {of(FacadeType::Io{nat()}), "IO Nat"},
        {of(FacadeType::Eio{builtin(FacadeType::Builtin::String), of(FacadeType::List{nat()})}),
         "EIO String (List Nat)"},
        {of(FacadeType::BaseIo{of(FacadeType::Prod{nat(), nat()})}), "BaseIO (Nat × Nat)"},
        {of(FacadeType::Function{sixteen, nat()}),
         "Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → Nat → "
         "Nat → Nat → Nat"},
        {of(FacadeType::Io{of(FacadeType::Function{{nat()}, nat()})}), "IO (Nat → Nat)"},
        {of(FacadeType::Io{of(FacadeType::Param{0})}), ""},
        {of(FacadeType::Opaque{"T", "T Nat"}), "T Nat"},
        {of(FacadeType::Opaque{"T", "T"}), ""},
        {of(FacadeType::Opaque{std::nullopt, "x = y"}), "x = y"},
    };
    for (const auto& [facade, lean_type] : held) {
        const auto converted = facade_to_wire_type(indices, facade);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->lean_type, lean_type);
    }
    // The Lean type survives inside a container: the list's element keeps "IO Nat".
    const auto nested = facade_to_wire_type(indices, of(FacadeType::List{of(FacadeType::Io{nat()})}));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->element().lean_type, "IO Nat");
    // An inductive missing from the indices is an internal error.
    EXPECT_EQ(facade_to_wire_type(indices, inductive("V")).error().debug(),
              R"(Internal("type V is not described"))");
    // An async program nested in a value (here an Option) is refused with an AsyncInterface error.
    const FacadeType async{FacadeType::Async{"Op", {}, nat()}};
    EXPECT_EQ(facade_to_wire_type(indices, {FacadeType::Option{async}}).error().debug(),
              R"(Extern { code: AsyncInterface, message: "an async program over Op appears inside )"
              R"(a value; an async program crosses to the host only as what an exported function )"
              R"(returns" })");
}

template <class T>
std::string json_of(const T& value) {
    std::string text;
    platform::json::Writer writer(text);
    write_json(writer, value);
    return text;
}

TEST(DescribeBoundary, ExportResults) {
    // Op stands at index 2, which becomes the async result's "op" field. BaseIO results are
    // written as plain "value", IO as "io", and EIO as "eio" with both types, while an Option of
    // IO crosses as an opaque option.
    const TypeIndices indices = {{"Op", 2}};
    const std::pair<FacadeType, std::string> rows[] = {
        {{FacadeType::BaseIo{nat()}}, R"({"value":"nat"})"},
        {{FacadeType::Io{nat()}}, R"({"io":"nat"})"},
        {{FacadeType::Eio{builtin(FacadeType::Builtin::String), nat()}},
         R"({"eio":{"error":"string","value":"nat"}})"},
        {{FacadeType::Async{"Op", {builtin(FacadeType::Builtin::Unit)}, nat()}},
         R"({"async":{"op":2,"rets":["unit"],"value":"nat"}})"},
        {{FacadeType::Option{FacadeType{FacadeType::Io{nat()}}}},
         R"({"value":{"option":"opaque"}})"},
    };
    for (const auto& [result, expected] : rows) {
        const auto returns = export_returns(indices, result);
        ASSERT_TRUE(returns);
        EXPECT_EQ(json_of(*returns), expected);
    }
    // An async result over a type missing from the indices is an internal error.
    EXPECT_EQ(export_returns(indices, {FacadeType::Async{"Other", {}, nat()}}).error().debug(),
              R"(Internal("type Other is not described"))");
}

TEST(DescribeBoundary, TableHoldsReachableDeclarationsInInterfaceOrder) {
    Fixture fixture;
    auto& types = fixture.success.interface.types;
    // B is reached only through A's field; C through nothing; D is opaque, and its field
    // (naming E) is not looked through.
    types.push_back(type_decl("C", {ctor("C.mk", 0, {})}));
    types.push_back(type_decl("B", {ctor("B.mk", 0, {})}));
    types.push_back(type_decl("E", {ctor("E.mk", 0, {})}));
    types.push_back(
        type_decl("D", {ctor("D.mk", 0, {object_field("e", inductive("E"), 0)})}, true));
    types.push_back(type_decl(
        "A", {ctor("A.leaf", 0, {}),
              ctor("A.node", 1,
                   {object_field("b", inductive("B"), 0), object_field("a", inductive("A"), 1)})}));
    fixture.add(export_of("f", {value("a", inductive("A")), value("d", inductive("D"))},
                          {FacadeType::Opaque{"D", "D"}}),
                {bir::IrType::Object, bir::IrType::Object});
    // Reached types appear in interface order: C is unreachable and E lies behind the opaque D, so
    // the table is B, D, A at indices 0, 1 and 2.
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary) << texts(boundary.error())[0];
    std::vector<std::string> names;
    for (const wire::TypeDecl& decl : boundary->table.types)
        names.push_back(decl.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "D", "A"}));
    // An opaque declaration in the table has no constructors and an object representation.
    const wire::TypeDecl& opaque = boundary->table.types[1];
    EXPECT_TRUE(opaque.opaque);
    EXPECT_TRUE(opaque.ctors.empty());
    EXPECT_EQ(opaque.repr, wire::Repr::Object);
    EXPECT_TRUE(boundary->types[1].opaque);
    EXPECT_TRUE(boundary->types[1].params.empty());
    EXPECT_FALSE(boundary->types[1].structure);
    // The opaque head D reached as a declaration of the table becomes an Inductive.
    EXPECT_EQ(json_of(boundary->functions[0].returns),
              R"({"value":{"inductive":{"index":1,"args":[]}}})");
    // The fingerprint is 64 characters, the hex SHA-256 checked in
    // FingerprintIsTheDigestOfTheLayoutText.
    EXPECT_EQ(boundary->types[0].fingerprint.size(), 64u);
}

TEST(DescribeBoundary, OpaqueTypesTheInterfaceDoesNotDeclareGetDeclarationsOfTheirOwn) {
    Fixture fixture;
    auto& types = fixture.success.interface.types;
    types.push_back(type_decl("D", {ctor("D.mk", 0, {})}, true));
    types.push_back(type_decl(
        "S", {ctor("S.mk", 0, {object_field("m", {FacadeType::Opaque{"Ext.Map", "Ext.Map"}}, 0)})}));
    // Ext.Map and Std.HashMap are another package's: without a declaration a handle of one
    // could not be told from a handle of the other, or from a D.
    const FacadeType hash_map{FacadeType::Opaque{"Std.HashMap", "Std.HashMap Nat Nat"}};
    fixture.add(export_of("f", {value("m", hash_map), value("d", {FacadeType::Opaque{"D", "D"}}),
                                value("s", inductive("S")), value("p", {FacadeType::Opaque{std::nullopt, "x = y"}})},
                          hash_map),
                {bir::IrType::Object, bir::IrType::Object, bir::IrType::Object,
                 bir::IrType::Object});
    // Declared types come first, D then S. Std.HashMap (reached from parameter m) and Ext.Map
    // (reached from S's field) get declarations of their own after them, at indices 2 and 3.
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary) << texts(boundary.error())[0];
    std::vector<std::string> names;
    for (const wire::TypeDecl& decl : boundary->table.types)
        names.push_back(decl.name);
    EXPECT_EQ(names, (std::vector<std::string>{"D", "S", "Std.HashMap", "Ext.Map"}));
    // Each added declaration is opaque, has no constructors, and is named by its head.
    for (std::size_t i : {2, 3}) {
        EXPECT_TRUE(boundary->table.types[i].opaque);
        EXPECT_TRUE(boundary->table.types[i].ctors.empty());
        EXPECT_TRUE(boundary->types[i].opaque);
        EXPECT_EQ(boundary->types[i].lean_name, names[i]);
    }
    // The table with these added declarations must still pass its own validation.
    EXPECT_TRUE(boundary->table.validate());
    const Function& f = boundary->functions[0];
    EXPECT_TRUE(f.params[0].ty == Type::inductive(2, {}));
    EXPECT_TRUE(f.params[1].ty == Type::inductive(0, {}));
    // A type without a head has no name to tell it by: it stays Opaque.
    EXPECT_TRUE(f.params[3].ty == Type::simple(TypeTag::Opaque));
    EXPECT_EQ(json_of(f.returns), R"({"value":{"inductive":{"index":2,"args":[]}}})");
    // S's field refers to the added Ext.Map declaration at index 3.
    EXPECT_TRUE(boundary->table.types[1].ctors[0].fields[0].ty == Type::inductive(3, {}));
    // Another instance of Std.HashMap would be the same declaration: the place keeps which.
    EXPECT_EQ(f.params[0].ty.lean_type, "Std.HashMap Nat Nat");
    // D's head alone says all of "D", so its place keeps no Lean type.
    EXPECT_EQ(f.params[1].ty.lean_type, "");
}

TEST(DescribeBoundary, TableErrorsStopAtTheFirst) {
    // Each malformed type is the only type, returned by an export with no parameters; the run must
    // stop at exactly one error.
    const auto first_error = [](driver::TypeDecl decl) {
        Fixture fixture;
        fixture.success.interface.types.push_back(std::move(decl));
        fixture.add(export_of("f", {}, inductive("T")), {});
        const auto boundary = fixture.run();
        EXPECT_FALSE(boundary);
        EXPECT_EQ(boundary.error().size(), 1u);
        return boundary.error()[0].debug();
    };
    driver::TypeDecl erased = type_decl("T", {});
    erased.repr = bir::IrType::Erased;
    EXPECT_EQ(first_error(erased), R"(Internal("a type represented as ◾"))");
    driver::TypeDecl trivial = type_decl("T", {ctor("T.mk", 0, {})});
    // A trivial structure that names the constructor "T.other", which T does not have.
    trivial.trivial = driver::TrivialStructure{"T.other", 0};
    EXPECT_EQ(first_error(trivial), R"(Internal("trivial structure constructor of T missing"))");
    driver::TypeDecl voided =
        type_decl("T", {ctor("T.mk", 0, {{"h", nat(), {driver::FieldKind::Void{}}}})});
    EXPECT_EQ(first_error(voided),
              R"(Internal("type T has a field without a runtime representation"))");
    // A layout the runtime cannot carry is refused by the type's name, before any call.
    driver::TypeDecl late_tag = type_decl("T", {ctor("T.mk", 244, {object_field("n", nat(), 0)})});
    EXPECT_EQ(first_error(late_tag),
              R"(Adapter { declaration: "T", message: "the runtime cannot carry type T: )"
              R"(constructor T.mk has an invalid layout" })");
}

TEST(DescribeBoundary, EnumerationsOfAnySizeAreCarried) {
    // 300 constructors: Lean represents the type as u16, whose values are numbers, not objects.
    std::vector<driver::CtorDecl> ctors;
    for (std::uint32_t tag = 0; tag < 300; ++tag)
        ctors.push_back(ctor("E.c" + std::to_string(tag), tag, {}));
    driver::TypeDecl big = type_decl("E", std::move(ctors));
    big.repr = bir::IrType::UInt16;
    Fixture fixture;
    fixture.success.interface.types.push_back(std::move(big));
    // Both the parameter and the result are compiled as UInt16, matching the type's
    // representation.
    fixture.add(export_of("f", {value("e", inductive("E"))}, inductive("E")),
                {bir::IrType::UInt16}, bir::IrType::UInt16);
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary) << texts(boundary.error())[0];
    EXPECT_EQ(boundary->table.types[0].ctors.size(), 300u);
    // All 300 constructors reach the table, and it validates.
    EXPECT_TRUE(boundary->table.validate());
}

TEST(DescribeBoundary, ExportsAreSortedAndEachFailureIsReported) {
    Fixture fixture;
    // The failures below come out in export-name order (f, g, h, missing), and every one is
    // reported, not just the first.
    fixture.add(export_of("b", {value("x", nat())}, nat()), {bir::IrType::Object});
    fixture.add(export_of("a", {value("x", nat())}, nat()), {bir::IrType::Object});
    fixture.add(export_of("f", {value("x", nat()), value("y", nat())}, nat()),
                {bir::IrType::Object, bir::IrType::Object, bir::IrType::Object});
    // g's value parameter x lines up with an Erased compiled slot, which is refused.
    fixture.add(export_of("g", {erased(), value("x", nat())}, nat()),
                {bir::IrType::Object, bir::IrType::Erased});
    fixture.add(export_of("h", {}, {FacadeType::Io{nat()}}), {}, bir::IrType::UInt8);
    // This export is added without a compiled declaration.
    fixture.success.interface.exports.push_back(export_of("missing", {}, nat()));
    const auto failed = fixture.run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(texts(failed.error()),
              (std::vector<std::string>{
                  R"(Internal("export f has 2 parameters for 3 compiled parameters"))",
                  R"(Internal("g: a runtime parameter is compiled as ◾"))",
                  R"(Internal("h: IO result compiled as a scalar"))",
                  R"(Internal("export missing has no compiled declaration"))",
              }));

    Fixture good;
    // An erased facade parameter still takes one compiled slot, so b's two compiled Objects match.
    good.add(export_of("b", {erased(), value("x", nat())}, nat()),
             {bir::IrType::Object, bir::IrType::Object});
    good.add(export_of("a", {}, nat()), {});
    const auto boundary = good.run();
    ASSERT_TRUE(boundary);
    ASSERT_EQ(boundary->functions.size(), 2u);
    // Functions come in export-name order, each named by the symbol prefix + "call_l_" + name.
    EXPECT_EQ(boundary->functions[0].symbol, "p__call_l_a");
    EXPECT_EQ(boundary->functions[1].symbol, "p__call_l_b");
    // Erased parameters cross nothing.
    ASSERT_EQ(boundary->functions[1].params.size(), 1u);
    EXPECT_EQ(boundary->functions[1].params[0].name, "x");
}

TEST(DescribeBoundary, HostOperationsAreNumberedFacilityByFacilityInIdOrder) {
    Fixture fixture;
    fixture.add_facility("Z.facility", "a.first");
    fixture.add_facility("A.facility", "b.second");
    // Walked in declaration-name order; grouped by the facility's id.
    fixture.add_operation("A.facility", "A.read", {bir::IrType::Object}, io_unit({erased()}));
    fixture.add_operation("Z.facility", "Z.read", {bir::IrType::Object}, io_unit({erased()}));
    // Without a facade, the Lean type "IO Unit" alone cannot give a signature, so A.write fails.
    fixture.add_operation("A.facility", "A.write", {}, std::nullopt);
    fixture.add_operation(
        "Z.facility", "Z.Sub.write", {bir::IrType::Void, bir::IrType::UInt32, bir::IrType::Object},
        io_unit({erased(), value("n", builtin(FacadeType::Builtin::UInt32)), erased()}));
    const auto failed = fixture.run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(
        texts(failed.error()),
        (std::vector<std::string>{
            R"(Extern { code: ExternSignature, message: "cannot generate a host adapter for )"
            R"(extern A.write (`IO Unit`): its Lean type does not determine a signature" })"}));

    // extern_requirements follow add_operation order, so index 2 is A.write's requirement.
    fixture.success.extern_requirements[2].facade = io_unit({});
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary) << texts(boundary.error())[0];
    EXPECT_EQ(json_of_facilities(*boundary),
              "a.first Z.facility: 0 Z.Sub.write [n] 1 Z.read []\n"
              "b.second A.facility: 2 A.read [] 3 A.write []\n");
}

TEST(DescribeBoundary, AsyncFacilitiesAndTheOrderOfAllErrors) {
    Fixture fixture;
    fixture.success.interface.types.push_back(
        type_decl("Op", {ctor("Op.a", 0, {}), ctor("Op.b", 1, {}), ctor("Op.c", 2, {})}));
    fixture.success.interface.types.push_back(type_decl("Lone", {ctor("Lone.a", 0, {})}));
    fixture.add_facility("Timer", "z.timer", {driver::FacilityKind::Async{"Op", {}}});
    const FacadeType unit = builtin(FacadeType::Builtin::Unit);
    fixture.add(export_of("f", {}, {FacadeType::Async{"Op", {unit, nat()}, nat()}}), {});
    fixture.add(export_of("g", {}, {FacadeType::Async{"Op", {unit, nat()}, unit}}), {});
    const auto boundary = fixture.run();
    ASSERT_TRUE(boundary) << texts(boundary.error())[0];
    ASSERT_EQ(boundary->async_facilities.size(), 1u);
    const AsyncFacility& timer = boundary->async_facilities[0];
    EXPECT_EQ(timer.id, "z.timer");
    EXPECT_EQ(timer.lean_name, "Timer");
    EXPECT_EQ(timer.op_type, 0u);
    // Op.b's answer is the second ret type, Nat; op_type 0 is Op's index in the table.
    ASSERT_EQ(timer.operations.size(), 2u);  // three constructors, two answer types
    EXPECT_EQ(timer.operations[1].lean_name, "Op.b");
    EXPECT_TRUE(timer.operations[1].answer == Type::simple(TypeTag::Nat));

    // An export error, an async error and a host-operation error, reported in that order
    // though the host operation's declaration sorts first.
    fixture.add(export_of("e", {value("x", nat())}, nat()), {});
    // Lone is the operation type of no async facility.
    fixture.add(export_of("h", {}, {FacadeType::Async{"Lone", {}, unit}}), {});
    fixture.add_facility("Log", "log");
    fixture.add_operation(
        "Log", "A.log", {bir::IrType::Object},
        driver::FacadeSignature{{}, {value("x", nat())}, {FacadeType::Async{"Op", {}, unit}}});
    // A.put's facade has one parameter against two compiled ones.
    fixture.add_operation("Log", "A.put", {bir::IrType::Object, bir::IrType::Object},
                          io_unit({erased()}));
    const auto failed = fixture.run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(texts(failed.error()),
              (std::vector<std::string>{
                  R"(Internal("export e has 1 parameters for 0 compiled parameters"))",
                  R"(Extern { code: AsyncInterface, message: "h returns an async program over )"
                  R"(Lone, which is not the operation type of an async facility: give its )"
                  R"(`Vorpa.Async.Interface Lone` instance `@[vorpa_facility \"ns.name\"]`" })",
                  R"(Extern { code: AsyncInterface, message: "an operation of a facility returns )"
                  R"(an async program; an operation the host performs asynchronously is a )"
                  R"(constructor of an async facility's operation type" })",
                  R"(Internal("extern A.put signature arity mismatch"))",
              }));
}

TEST(DescribeBoundary, HostOperationFaultsStopAtTheFirst) {
    // Builds a valid facility with one operation, lets `spoil` remove one record, and returns the
    // only error.
    const auto first_error = [](const std::function<void(Fixture&)>& spoil) {
        Fixture fixture;
        fixture.add_facility("F", "f");
        fixture.add_operation("F", "op", {}, io_unit({}));
        spoil(fixture);
        const auto boundary = fixture.run();
        EXPECT_FALSE(boundary);
        EXPECT_EQ(boundary.error().size(), 1u);
        return boundary.error()[0].debug();
    };
    EXPECT_EQ(first_error([](Fixture& f) { f.success.bir.declarations.clear(); }),
              R"(Internal("extern op missing"))");
    EXPECT_EQ(first_error([](Fixture& f) { f.success.extern_requirements.clear(); }),
              R"(Internal("no extern requirement for op"))");
    EXPECT_EQ(first_error([](Fixture& f) { f.success.extern_requirements[0].operation.reset(); }),
              R"(Internal("op is implemented by the host but is no operation"))");
    EXPECT_EQ(first_error([](Fixture& f) { f.success.assurance.facilities.clear(); }),
              R"(Internal("the facility F has no record"))");
}

// The fixture program: a structure, a recursive inductive, exports returning IO Nat,
// BaseIO Nat and an async program, an opaque type, two extern facilities and an async one.
TEST(BoundaryFixture, GivesTheGoldenJsonWhichReadsBackEqual) {
    // The fixture's boundary output must equal the golden file byte for byte.
    const auto run =
        test::run_program(VORPA_C_FIXTURE, {"boundary", VORPA_BOUNDARY_FIXTURES "/response.cbor"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, test::read_file(VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json"));

    // Python's json.tool must parse the golden file, which shows it is well-formed JSON.
    const auto checked = test::run_program(
        "python3", {"-m", "json.tool", VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    const auto boundary = boundary_from_json(run.out);
    ASSERT_TRUE(boundary) << boundary.error().text();
    // Reading the output back and writing it again must reproduce it exactly; the "\n" is the line
    // end the fixture prints.
    EXPECT_EQ(boundary_json(*boundary) + "\n", run.out);
}

// Recomputes every fingerprint in the golden boundary independently. The stored response is
// decoded from CBOR, each named type's interface declaration is found by its Lean name, and its
// layout text is described. Python's SHA-256 of "vorpa-layout-1\nlean 4.34.1\n" + layout must
// equal the stored hex fingerprint.
TEST(BoundaryFixture, FingerprintIsTheDigestOfTheLayoutText) {
    const std::string payload = test::read_file(VORPA_BOUNDARY_FIXTURES "/response.cbor");
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    const auto response = driver::Response::read_cbor(decoder);
    ASSERT_TRUE(response);
    const driver::Interface& interface = response->outcome.success()->interface;
    const auto boundary =
        boundary_from_json(test::read_file(VORPA_SOURCE_DIR "/tests/fixtures/boundary/boundary.json"));
    ASSERT_TRUE(boundary);
    for (std::size_t i = 0; i < boundary->types.size(); ++i) {
        const NamedType& named = boundary->types[i];
        const auto decl = std::find_if(interface.types.begin(), interface.types.end(),
                                       [&](const auto& t) { return t.name == named.lean_name; });
        ASSERT_NE(decl, interface.types.end());
        std::string layout;
        // The stack is fresh for each type, so no earlier description leaves state behind.
        assurance::DescriptionStack stack;
        assurance::describe_type_layout(assurance::InterfaceTypes(interface.types), *decl, stack,
                                        layout);
        const auto digest =
            test::run_program("python3", {"-c",
                                          "import hashlib, sys\n"
                                          "text = 'vorpa-layout-1\\nlean 4.34.1\\n' + sys.argv[1]\n"
                                          "print(hashlib.sha256(text.encode()).hexdigest())",
                                          layout});
        ASSERT_EQ(digest.status, 0) << digest.err;
        // Python prints the hex digest with a newline, so the fingerprint is compared with "\n"
        // appended.
        EXPECT_EQ(digest.out, named.fingerprint + "\n") << named.lean_name << ": " << layout;
    }
}

}  // namespace
}  // namespace vorpa::codegen::c
