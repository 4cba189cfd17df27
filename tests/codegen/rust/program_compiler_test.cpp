#include "codegen/rust/program_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cbor/decoder.h"
#include "platform/fs.h"
#include "tests/helpers/golden.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::rust {
namespace {

using bir::IrType;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The C back end's fixture program holds every statement, expression and terminator and each
// shape of declaration; its Rust text is golden (cargo builds it beside the corpus).
TEST(RustProgramCompiler, EveryFormIsGoldenRust) {
    const test::TempDirectory out;
    const auto run = test::run_program(
        VORPA_RUST_FIXTURE,
        {"program", "--prefix", "forms__", VORPA_C_FIXTURES "/forms.cbor", out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::filesystem::path golden = VORPA_SOURCE_DIR "/tests/bindings/rust/golden/forms";
    for (const std::string file : {"dump.rs", "modules/Forms.rs", "links.rs"}) {
        test::expect_golden(read_text(out.path() / file), golden / file);
    }
}

bir::Declaration function(std::string name, std::string module, bir::List<bir::Param> params,
                          IrType result) {
    bir::Declaration d;
    d.name = std::move(name);
    d.module = std::move(module);
    d.params = std::move(params);
    d.result = result;
    d.body.kind = bir::Body::Function{bir::Block{{}, {bir::Terminator::Unreachable{}}}};
    return d;
}

struct Compiled {
    std::expected<GeneratedFiles, std::vector<error::CodegenError>> result;
    std::string error;  // the first error in the developers' form
};

Compiled compile(const driver::Success& success) {
    const driver::WorkerToolchain toolchain{"4.34.1", "", 0, 3};
    const std::map<std::string, std::string> externs;
    const ShapingOptions shaping;
    const std::optional<ModuleSources> no_sources;
    Compiled compiled{
        compile_rust_program({success, toolchain, "App", "app", externs, ".", shaping, no_sources}),
        ""};
    if (!compiled.result) compiled.error = compiled.result.error().front().debug();
    return compiled;
}

driver::Success program_of(bir::List<bir::Module> modules, bir::List<bir::Declaration> decls) {
    driver::Success success;
    success.bir = bir::Program(3, std::move(modules), std::move(decls));
    return success;
}

TEST(RustProgramCompiler, AnEmptyProgramStillHasItsFrame) {
    const Compiled compiled = compile(program_of({}, {}));
    ASSERT_TRUE(compiled.result) << compiled.error;
    const GeneratedFiles& files = *compiled.result;
    // app.rs, names.json, externs.json, sources.json, manifest.json and assurance.json
    EXPECT_EQ(files.size(), 6u);
    const std::string& main = files.at("app.rs");
    EXPECT_EQ(main.find("include!"), std::string::npos);
    EXPECT_NE(main.find("    use ::vorpa::__runtime as rt;\n    use rt::Obj;\n"
                        "    const _: () = rt::assert_abi::<2>();\n"),
              std::string::npos);
    EXPECT_NE(main.find("    pub fn __initialize() {\n"
                        "        static INIT: ::std::sync::Once = ::std::sync::Once::new();\n"
                        "        INIT.call_once(|| unsafe {\n"
                        "            rt::end_initialization();\n        });\n    }\n}\n"),
              std::string::npos)
        << main;
    EXPECT_EQ(main.find("__lean_main"), std::string::npos);
}

TEST(RustProgramCompiler, ModulesInitializersAndEntry) {
    bir::List<bir::Module> modules;
    modules.push_back({"A", {}, {}});
    modules.push_back({"A.B",
                       {},
                       {{bir::Initializer::Io{"A.B.io"}},
                        {bir::Initializer::Value{"A.B.v", "A.B.v._init"}},
                        {bir::Initializer::Value{"A.B.w", "A.B.w._init"}}}});
    bir::List<bir::Declaration> decls;
    decls.push_back(function("A.B.io", "A.B", {{1, IrType::Void, false}}, IrType::Object));
    decls.push_back(function("A.B.v", "A.B", {}, IrType::UInt8));
    decls.push_back(function("A.B.v._init", "A.B", {{1, IrType::Void, false}}, IrType::Object));
    decls.push_back(function("A.B.w", "A.B", {}, IrType::Object));
    decls.push_back(function("A.B.w._init", "A.B", {{1, IrType::Void, false}}, IrType::Object));
    decls.push_back(function("main", "A", {{1, IrType::Void, false}}, IrType::Object));
    driver::Success success = program_of(std::move(modules), std::move(decls));
    success.entry_point = driver::EntryPoint{"main", false, true};
    const Compiled compiled = compile(success);
    ASSERT_TRUE(compiled.result) << compiled.error;
    const GeneratedFiles& files = *compiled.result;
    EXPECT_TRUE(files.contains("modules/A.rs"));
    EXPECT_TRUE(files.contains("modules/A-B.rs"));
    EXPECT_EQ(files.at("modules/A-B.rs")
                  .rfind("// Compiled Lean module A.B. Generated by vorpa; "
                         "do not edit.\n\n// Lean: A.B.io\n",
                         0),
              0u);
    const std::string& main = files.at("app.rs");
    EXPECT_NE(main.find("    include!(\"modules/A.rs\");\n    include!(\"modules/A-B.rs\");\n"),
              std::string::npos);
    EXPECT_NE(
        main.find("            // A.B\n"
                  "            rt::lean_dec(rt::check_initializer(\"A.B.io\", l_A_dB_dio()));\n"
                  "            { let v = rt::check_initializer(\"A.B.v\", l_A_dB_dv_d__init()); "
                  "I_l_A_dB_dv.set(rt::lean_unbox(v) as u8); rt::lean_dec(v); }\n"
                  "            { let v = rt::check_initializer(\"A.B.w\", l_A_dB_dw_d__init()); "
                  "I_l_A_dB_dw.set_obj(v); }\n"
                  "            rt::end_initialization();\n"),
        std::string::npos)
        << main;
    EXPECT_NE(main.find("\npub fn __lean_main_with(args: ::std::vec::Vec<::std::string::String>) "
                        "-> i32 {\n    ::vorpa::__runtime::run_main(__vrp::__initialize, "
                        "::vorpa::__runtime::MainFn::NoArgs(__vrp::l_main), true, args)\n}\n"),
              std::string::npos)
        << main;
}

TEST(RustProgramCompiler, ModulesDifferingOnlyInLetterCaseCollide) {
    bir::List<bir::Declaration> decls;
    decls.push_back(function("A.B.f", "A.B", {{1, IrType::Object, false}}, IrType::Object));
    decls.push_back(function("a.b.f", "a.b", {{1, IrType::Object, false}}, IrType::Object));
    bir::List<bir::Module> modules;
    modules.push_back({"A.B", {}, {}});
    modules.push_back({"a.b", {}, {}});
    const Compiled compiled = compile(program_of(std::move(modules), std::move(decls)));
    EXPECT_EQ(
        compiled.error,
        R"(Internal("Lean modules A.B and a.b differ only in letter case; their generated files would collide"))");
}

TEST(RustProgramCompiler, AnInvalidProgramIsOneValidationError) {
    bir::List<bir::Declaration> decls;
    decls.push_back(function("b", "M", {{1, IrType::Object, false}}, IrType::Object));
    decls.push_back(function("a", "M", {{1, IrType::Object, false}}, IrType::Object));
    const Compiled compiled = compile(program_of({{"M", {}, {}}}, std::move(decls)));
    ASSERT_FALSE(compiled.result);
    EXPECT_EQ(compiled.result.error().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<error::CodegenError::Validation>(
        compiled.result.error().front().kind));
}

// The conformance program's answer, compiled with the given mappings and shaping.
struct ShapedConformance {
    std::map<std::string, std::string> rust_externs = {
        {"conformance_store_get", "crate::host::store_get"},
        {"conformance_store_put", "crate::host::store_put"}};
    ShapingOptions shaping;

    std::expected<GeneratedFiles, std::vector<std::string>> compile() const {
        const auto payload = platform::read_file(VORPA_CONFORMANCE_RESPONSE);
        if (!payload) return std::unexpected(std::vector{payload.error().message()});
        platform::cbor::Decoder decoder(
            std::span(reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()));
        const auto response = driver::Response::read_cbor(decoder);
        if (!response) return std::unexpected(std::vector{response.error().text()});
        const driver::Success* success = response->outcome.success();
        if (!success) return std::unexpected(std::vector<std::string>{"a failure"});
        const std::optional<ModuleSources> no_sources;
        auto files = compile_rust_program({*success, response->toolchain, "Conformance",
                                           "conformance", rust_externs, ".", shaping, no_sources});
        if (files) return *std::move(files);
        std::vector<std::string> errors;
        for (const error::CodegenError& error : files.error())
            errors.push_back(error.debug());
        return std::unexpected(errors);
    }
};

TEST(RustProgramCompiler, ShapingPutsAttributesOnTypesAndFieldsAndDropsDebugAndComments) {
    ShapedConformance conformance;
    conformance.shaping.type_attributes = {{"Conformance", "#[doc(alias = \"lean\")]"}};
    conformance.shaping.struct_attributes = {{"Conformance.Point", "#[must_use]"}};
    conformance.shaping.enum_attributes = {{"Conformance.Tree", "#[non_exhaustive]"}};
    conformance.shaping.field_attributes = {{"Conformance.Point.tag", "#[doc(alias = \"t\")]"}};
    conformance.shaping.skip_debug = {"Conformance.Tree"};
    conformance.shaping.disable_comments = {"Conformance.addNat", "Conformance.Point"};
    const auto files = conformance.compile();
    ASSERT_TRUE(files) << ::testing::PrintToString(files.error());
    const std::string& main = files->at("conformance.rs");
    // The derive line, then the type's attribute lines, then the kind's; field attributes of a
    // struct stand on lines of their own.
    EXPECT_NE(main.find("\n\n#[derive(Clone, Debug, PartialEq)]\n#[doc(alias = \"lean\")]\n"
                        "#[must_use]\npub struct Point {\n    pub x: f64,\n    pub y: f64,\n"
                        "    #[doc(alias = \"t\")]\n    pub tag: ::std::string::String,\n}\n"),
              std::string::npos)
        << main;
    EXPECT_EQ(main.find("/// Lean: `Conformance.Point`"), std::string::npos);
    EXPECT_NE(main.find("/// Lean: `Conformance.Tree`\n#[derive(Clone, PartialEq, Eq, Hash)]\n"
                        "#[doc(alias = \"lean\")]\n#[non_exhaustive]\npub enum Tree {"),
              std::string::npos)
        << main;
    EXPECT_EQ(main.find("/// Lean: `Conformance.addNat"), std::string::npos);
    EXPECT_NE(main.find("/// Lean: `Conformance.addInt8"), std::string::npos);
}

TEST(RustProgramCompiler, ShapingEntriesThatSelectNothingAreConfigurationErrors) {
    ShapedConformance conformance;
    conformance.shaping.type_attributes = {{"Conformance.Pointless", "#[a]"}, {".", "#[b]"}};
    conformance.shaping.struct_attributes = {{"Conformance.Tree", "#[s]"}};
    conformance.shaping.skip_debug = {"Conformance.Point"};
    conformance.shaping.extern_types = {{"Conformance.Missing", "other::Missing"}};
    const auto files = conformance.compile();
    ASSERT_FALSE(files);
    EXPECT_EQ(
        files.error(),
        (std::vector<std::string>{
            R"(Configuration("type-attributes path `Conformance.Pointless` selects no generated type"))",
            R"(Configuration("struct-attributes path `Conformance.Tree` selects no generated type"))",
            R"(Configuration("extern-types maps the Lean type `Conformance.Missing`, which no exported declaration or application extern uses"))",
            R"(Configuration("extern-types maps the Lean type `Conformance.Missing`, whose layout vorpa cannot check: only an inductive type with type parameters alone (and no indices) can be provided from another crate"))",
        }));
}

TEST(RustProgramCompiler, ExternTypesComeFromTheUsersCrateWithTheirLayoutAsserted) {
    ShapedConformance conformance;
    conformance.shaping.extern_types = {{"Conformance.Point", "crate::geometry::Point"}};
    const auto files = conformance.compile();
    ASSERT_TRUE(files) << ::testing::PrintToString(files.error());
    const std::string& main = files->at("conformance.rs");
    EXPECT_EQ(main.find("pub struct Point"), std::string::npos);
    EXPECT_NE(main.find("pub fn translate(p: crate::geometry::Point, dx: f64) -> "
                        "crate::geometry::Point {"),
              std::string::npos)
        << main;
    EXPECT_NE(main.find("const _: () = ::vorpa::assert_layout::<crate::geometry::Point>(\""),
              std::string::npos);
    EXPECT_NE(main.find("\"); // Lean: Conformance.Point\n"), std::string::npos);
}

TEST(RustProgramCompiler, AnApplicationExternWithoutRustImplementationIsRefused) {
    ShapedConformance conformance;
    conformance.rust_externs.erase("conformance_store_put");
    const auto files = conformance.compile();
    ASSERT_FALSE(files);
    ASSERT_EQ(files.error().size(), 1u);
    EXPECT_NE(files.error().front().find("conformance_store_put"), std::string::npos)
        << files.error().front();
}

}  // namespace
}  // namespace vorpa::codegen::rust
