/*
 * Tests how BIR declarations are written as C. A fixture program is run through the module
 * command, compared with golden text and compiled under -Werror by gcc and clang-14 at -O0 and
 * -O2. ModuleFixture builds small one-module programs from the helper builders and returns the
 * first error that write_c_declaration reports; a table of rows checks each expected error's debug
 * text. Other tests check the comments and mangled prototypes written for declarations that carry
 * an origin and a source position, and check that a case nest 10,000 deep is written in full with
 * output that grows linearly.
 */
#include "codegen/c/declaration_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codegen/c/body_text.h"
#include "platform/thread.h"
#include "tests/bir/bir_test_support.h"
#include "tests/helpers/golden.h"
#include "tests/helpers/read_file.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::c {
namespace {

using bir::IrType;

// The fixture program holds every statement, expression and terminator and each shape of
// declaration; its C text is golden, and builds warning-free with both compilers.
TEST(ModuleText, EveryFormIsGoldenCThatBuildsWarningFree) {
    // The output directory receives modules/Forms.c and forms_program.h, and both are compared
    // with the golden files.
    const test::TempDirectory out;
    const auto run = test::run_program(
        VORPA_C_FIXTURE, {"module", "--name", "forms", VORPA_C_FIXTURES "/forms.cbor", out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::filesystem::path golden = VORPA_SOURCE_DIR "/tests/fixtures/c/forms";
    test::expect_golden(test::read_file(out.path() / "modules/Forms.c"), golden / "Forms.c");
    test::expect_golden(test::read_file(out.path() / "forms_program.h"), golden / "forms_program.h");
    // Each compiler and level pair compiles Forms.c only to an object, with the output directory
    // on the include path so that forms_program.h resolves. EXPECT lets every pair report.
    for (const std::string compiler : {"gcc", "clang-14"}) {
        for (const std::string level : {"-O0", "-O2"}) {
            const auto built = test::run_program(
                compiler, {"-std=c11", "-Wall", "-Wextra", "-Werror", level, "-c", "-I", out.path(),
                           (out.path() / "modules/Forms.c").string(), "-o",
                           (out.path() / "Forms.o").string()});
            EXPECT_EQ(built.status, 0) << compiler << " " << level << "\n" << built.err;
        }
    }
}

// A program of one module "M" under construction, and its compilation context.
struct ModuleFixture {
    // Declarations stay in insertion order until error_of sorts them by name.
    bir::Program program;
    // No test here fills this in; it is passed to the context empty.
    ExternResolution resolution;
    // Maps a declaration to its init declaration. Only the [init] row sets an entry.
    std::map<std::string, std::string, std::less<>> initialized;

    // Returns a reference to the declaration just added. The next push_back may reallocate and
    // invalidate it, so use it before adding more.
    bir::Declaration& add(std::string name, bir::List<bir::Param> params, IrType result,
                          bir::List<bir::Stmt> stmts, bir::Terminator terminator) {
        program.declarations.push_back(bir::test::function(
            std::move(name), std::move(params), result, {std::move(stmts), std::move(terminator)}));
        return program.declarations.back();
    }

    // The first error of writing the declaration named `name`.
    std::string error_of(std::string_view name) {
        // Rows add callees such as g before f, and the sort puts everything in name order before
        // the lookup by name.
        std::sort(program.declarations.begin(), program.declarations.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        // The prefix is p__, with no source positions, and the fixture's init map.
        const CProgramContext context{"p__", program, resolution, {}, initialized};
        SourceWriter writer;
        const auto written = write_c_declaration(context, writer, *program.declaration(name));
        // A success yields the marker <written>, so a row that should fail shows up as a readable
        // mismatch.
        return written ? std::string("<written>") : written.error().debug();
    }
};

// These are the builders the rows need. num keeps the literal text unchanged, so a non-numeral
// such as 1e3 reaches the writer as written.
bir::Param param(std::uint32_t var, IrType ty) {
    return {var, ty, false};
}
bir::Terminator ret(std::uint32_t var) {
    return {bir::Terminator::Ret{bir::Arg{bir::Arg::Var{var}}}};
}
bir::Terminator unreachable() {
    return {bir::Terminator::Unreachable{}};
}
bir::Stmt let(std::uint32_t var, IrType ty, bir::Expr expr) {
    return {bir::Stmt::Let{var, ty, std::move(expr)}};
}
bir::Expr num(std::string text) {
    return {bir::Expr::Lit{{bir::Literal::Num{std::move(text)}}}};
}
bir::Arg var(std::uint32_t v) {
    return {bir::Arg::Var{v}};
}

TEST(ModuleText, EveryErrorOfADeclaration) {
    struct Row {
        std::string expected;
        std::function<void(ModuleFixture&)> build;
    };
    const auto o = IrType::Object;
    // Each row builds a program whose f, or f._boxed, holds one fault, and gives the first error
    // that writing it must report.
    const std::vector<Row> rows = {
        {R"(Adapter { declaration: "f", message: "variable x_2 is bound at types u8 and obj" })",
         [&](ModuleFixture& f) {
             // x_2 is bound as u8 and then as obj, but a variable must keep one type across the
             // body.
             f.add("f", {param(1, o)}, o, {let(2, IrType::UInt8, num("1")), let(2, o, num("1"))},
                   ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "parameter x_1 is rebound in the body" })",
         [&](ModuleFixture& f) { f.add("f", {param(1, o)}, o, {let(1, o, num("1"))}, ret(1)); }},
        {R"(Adapter { declaration: "f", message: "decrement by more than one" })",
         [&](ModuleFixture& f) {
             // The decrement count of 2 is what the writer refuses.
             f.add("f", {param(1, o)}, o, {{bir::Stmt::Dec{1, 2, true, true}}}, ret(1));
         }},
        {R"(Adapter { declaration: "f", message: "box of non-scalar type obj" })",
         [&](ModuleFixture& f) {
             // Boxing needs a scalar source type, and obj is not one.
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Box{o, 1}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "unbox into non-scalar type tobj" })",
         [&](ModuleFixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, IrType::TObject, {bir::Expr::Unbox{1}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "numeric literal \"1e3\" is not a numeral" })",
         [&](ModuleFixture& f) { f.add("f", {param(1, o)}, o, {let(2, o, num("1e3"))}, ret(2)); }},
        {R"(Adapter { declaration: "f", message: "numeric literal of floating-point type" })",
         [&](ModuleFixture& f) {
             f.add("f", {param(1, o)}, o, {let(2, IrType::Float, num("1"))}, ret(1));
         }},
        {R"(Adapter { declaration: "f", message: "closure over g, which has more than 16 parameters but is not a boxed variant" })",
         [&](ModuleFixture& f) {
             // Seventeen object parameters is one more than 16, so a partial application of g is
             // refused unless g is a boxed variant.
             bir::List<bir::Param> many;
             for (std::uint32_t i = 1; i <= 17; ++i)
                 many.push_back(param(i, o));
             f.add("g", many, o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Pap{"g", {var(1)}}})}, ret(2));
         }},
        {R"(Adapter { declaration: "f", message: "closure over g, whose parameters are not all boxed" })",
         [&](ModuleFixture& f) {
             // A closure's target must take only boxed parameters, and g's single u8 is not boxed.
             f.add("g", {param(1, IrType::UInt8)}, o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Pap{"g", {}}})}, ret(2));
         }},
        {R"(Internal("scalar field access at type usize"))",
         [&](ModuleFixture& f) {
             // Reading a scalar field as usize is reported as an internal error, not an adapter
             // error.
             f.add("f", {param(1, o)}, o, {let(2, IrType::USize, {bir::Expr::Sproj{1, 0, 1}})},
                   ret(1));
         }},
        {R"(Internal("reference to unknown declaration \"g\""))",
         [&](ModuleFixture& f) {
             // g is never added, so the lookup fails.
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Fap{"g", {}}})}, ret(2));
         }},
        {R"(Internal("g applied to 2 arguments"))",
         [&](ModuleFixture& f) {
             f.add("g", {param(1, o)}, o, {}, ret(1));
             f.add("f", {param(1, o)}, o, {let(2, o, {bir::Expr::Fap{"g", {var(1), var(1)}}})},
                   ret(2));
         }},
        {R"(Internal("jump to block_3 outside its scope in f"))",
         [&](ModuleFixture& f) {
             // No Join declares block_3, so the jump has no enclosing scope.
             f.add("f", {param(1, o)}, o, {}, {bir::Terminator::Jmp{3, {}}});
         }},
        {R"(Internal("jump to block_3 with 0 arguments for 1 parameters in f"))",
         [&](ModuleFixture& f) {
             // The join point block_3 takes one parameter, x_2, but the jump passes none.
             bir::Block join_body{{}, ret(2)};
             f.add("f", {param(1, o)}, o,
                   {{bir::Stmt::Join{3, {param(2, o)}, bir::Box<bir::Block>(join_body)}}},
                   {bir::Terminator::Jmp{3, {}}});
         }},
        {R"(Internal("case without alternatives in f"))",
         [&](ModuleFixture& f) {
             f.add("f", {param(1, o)}, o, {}, {bir::Terminator::Case{std::string("T"), 1, o, {}}});
         }},
        {R"(Adapter { declaration: "f", message: "`[init f._init]` declaration has parameters" })",
         [&](ModuleFixture& f) {
             // f has a parameter and is marked [init] through initialized, which is refused; the
             // unreachable body is never written.
             f.add("f", {param(1, o)}, o, {}, unreachable());
             f.initialized["f"] = "f._init";
         }},
        {R"(Adapter { declaration: "f._boxed", message: "boxed declaration with `void` parameters" })",
         [&](ModuleFixture& f) {
             // f._boxed has 17 object parameters except x_5, which is void, and a boxed
             // declaration must not have any void parameter.
             bir::List<bir::Param> many;
             for (std::uint32_t i = 1; i <= 17; ++i)
                 many.push_back(param(i, i == 5 ? IrType::Void : o));
             f.add("f._boxed", many, o, {}, ret(1));
         }},
    };
    // A fresh fixture for each row means no declarations or init marks carry over between rows.
    for (const Row& row : rows) {
        ModuleFixture fixture;
        row.build(fixture);
        // Only the boxed row has no f, so it writes f._boxed; every other row writes f.
        const std::string name =
            std::any_of(fixture.program.declarations.begin(), fixture.program.declarations.end(),
                        [](const auto& d) { return d.name == "f._boxed"; })
                ? "f._boxed"
                : "f";
        EXPECT_EQ(fixture.error_of(name), row.expected);
    }
}

// Names are mangled under p__: for example, A.f becomes p__l_A_df and A.g._lambda_1 becomes
// p__l_A_dg_d__lambda__1. A void parameter gives the prototype (void).
TEST(ModuleText, SourceCommentsAndPrototypes) {
    ModuleFixture fixture;
    bir::Declaration& f =
        fixture.add("A.f", {param(1, IrType::Void)}, IrType::UInt8, {}, unreachable());
    f.origin = "A.f";
    bir::Declaration& g =
        fixture.add("A.g._lambda_1", {param(1, IrType::Object)}, IrType::Object, {}, ret(1));
    g.origin = "A.g";
    // The fourth field maps an origin to its file and optional position. A.f has no position, so
    // only its file is printed. A.g has 3:4, which is appended to the file.
    const CProgramContext context{
        "p__",
        fixture.program,
        fixture.resolution,
        {{"A.g", {"src/A.lean", error::Position{3, 4}}}, {"A.f", {"src/A.lean", std::nullopt}}},
        {}};
    SourceWriter writer;
    // Both declarations go to one writer in program order, and each is followed by a blank line.
    ASSERT_TRUE(write_c_declaration(context, writer, fixture.program.declarations[0]));
    ASSERT_TRUE(write_c_declaration(context, writer, fixture.program.declarations[1]));
    EXPECT_EQ(writer.out,
              "/* Lean: A.f */\n"
              "/* Source: src/A.lean */\n"
              "uint8_t p__l_A_df(void) {\n"
              "    vorpa_panic_unreachable();\n"
              "}\n"
              "\n"
              "/* Lean: A.g._lambda_1 */\n"
              "/* Compiled from: A.g */\n"
              "/* Source: src/A.lean:3:4 */\n"
              "vorpa_obj p__l_A_dg_d__lambda__1(vorpa_obj x_1) {\n"
              "    return x_1;\n"
              "}\n"
              "\n");
}

// Writing a body recurses through its blocks: a body nested 10,000 cases deep is written on
// the pipeline thread, where it is also built and freed.
TEST(ModuleText, DeeplyNestedCasesAreWrittenOnThePipelineThread) {
    constexpr std::size_t kDepth = 10000;
    const auto text = platform::run_on_thread("vorpa", platform::kPipelineStackSize, [] {
        ModuleFixture fixture;
        bir::Block block{{}, ret(1)};
        // Each round makes the previous block the default alternative of a case on x_1, beside a
        // Bool.false alternative that returns x_1. After kDepth rounds the nesting is that deep.
        for (std::size_t i = 0; i < kDepth; ++i) {
            bir::List<bir::Alt> alts;
            alts.push_back({bir::Alt::Ctor{{"Bool.false", 0, 0, 0, 0}, bir::Block{{}, ret(1)}}});
            alts.push_back({bir::Alt::Default{std::move(block)}});
            bir::Block outer{
                {},
                {bir::Terminator::Case{std::string("Bool"), 1, IrType::UInt8, std::move(alts)}}};
            // block was already moved into alts, so this assignment only takes the new outer
            // level.
            block = std::move(outer);
        }
        // The outermost block's statements and terminator become f's body.
        fixture.add("f", {param(1, IrType::UInt8)}, IrType::UInt8, std::move(block.stmts),
                    std::move(block.terminator));
        const CProgramContext context{"p__", fixture.program, fixture.resolution, {}, {}};
        SourceWriter writer;
        const auto written = write_c_declaration(context, writer, fixture.program.declarations[0]);
        // An error is returned as its debug text, so a failure shows the writer's message.
        return written ? writer.out : written.error().debug();
    });
    ASSERT_TRUE(text);
    std::size_t switches = 0;
    // Each case writes one switch, so the count must equal kDepth exactly.
    for (std::size_t at = text->find("switch ("); at != std::string::npos;
         at = text->find("switch (", at + 1))
        ++switches;
    EXPECT_EQ(switches, kDepth);
    // Linear in the depth: indentation stops growing.
    EXPECT_LT(text->size(), kDepth * 1000);
    // The text must end with the function's closing brace and a blank line, which shows the whole
    // body was written. On failure the last 200 characters are printed.
    EXPECT_TRUE(text->ends_with("}\n\n"))
        << text->substr(text->size() - std::min<std::size_t>(200, text->size()));
}

}  // namespace
}  // namespace vorpa::codegen::c
