// Real output of Lean's compiler (tests/fixtures/lean-ir/, converted by scripts/lean-ir-fixture
// and encoded by cbor2 at build time) reads, validates and prints back as Lean printed it.

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <regex>
#include <sstream>

#include "bir/print.h"
#include "bir/validate.h"
#include "tests/bir/bir_test_support.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::bir {
namespace {

namespace fs = std::filesystem;
using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// Where the Bridge IR text form differs from Lean's own printer, line by line: each rewrite
// turns a line of ours into Lean's.
struct Difference {
    const char* what;
    std::regex ours;
    const char* lean;
};
const Difference kDifferences[] = {
    {"a case names the type it matches on", std::regex(R"(^( *)case\[[^\]]*\] )"), "$1case "},
    {"an extern line ends with its selected entry (Lean prints none)",
     std::regex(R"(^(extern .*) := adhoc all$)"), "$1"},
};

std::size_t indentation(const std::string& line) {
    return line.find_first_not_of(' ');
}

// Lean ends the last line of a join point's body, at whatever depth, with ";".
void end_join_bodies(std::vector<std::string>& lines) {
    static const std::regex join(R"(^ *block_\d+.* :=$)");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!std::regex_match(lines[i], join)) continue;
        std::size_t last = i;
        while (last + 1 < lines.size() && indentation(lines[last + 1]) > indentation(lines[i]))
            ++last;
        lines[last] += ';';
    }
}

std::string as_lean_prints_it(const std::string& ours) {
    std::istringstream text(ours);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        for (const Difference& difference : kDifferences) {
            line = std::regex_replace(line, difference.ours, difference.lean);
        }
        lines.push_back(line);
    }
    end_join_bodies(lines);
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

// A dump converted by the script and encoded by cbor2, or the script's error text.
std::expected<Program, std::string> convert(const std::string& dump) {
    const vorpa::test::TempDirectory directory;
    const auto ir = directory.write("dump.ir", dump);
    const auto json = directory.path() / "dump.json";
    const auto cbor = directory.path() / "dump.cbor";
    const auto run = vorpa::test::run_program(VORPA_LEAN_IR_SCRIPT, {ir.string(), json.string()});
    if (run.status != 0) return std::unexpected(run.err);
    const auto encoded =
        vorpa::test::run_program(VORPA_CBOR_FIXTURE_SCRIPT, {json.string(), cbor.string()});
    if (encoded.status != 0) return std::unexpected(encoded.err);
    auto program = decode<Program>(read_file(cbor));
    if (!program) return std::unexpected(program.error().text());
    return *std::move(program);
}

// The names of the declarations of a dump, in its order: the word after `def` or `extern` at
// the start of a line (no name of these dumps holds a blank).
std::vector<std::string> dumped_names(const std::string& dump) {
    static const std::regex header(R"(^(?:def|extern) (\S+))");
    std::vector<std::string> names;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, header)) names.push_back(match[1]);
    }
    return names;
}

Program converted(const std::string& stem) {
    const auto program =
        decode<Program>(read_file(std::string(VORPA_LEAN_IR_FIXTURES) + "/" + stem + ".cbor"));
    EXPECT_TRUE(program) << stem << ": " << program.error().text();
    return program ? *program : Program{};
}

TEST(LeanIr, WhatTheConverterInfers) {
    // The module of private names; origins without compiler suffixes; dumped externs ad hoc.
    const Program boxing = converted("001-externBoxing-extern-boxed");
    ASSERT_EQ(boxing.declarations.size(), 2u);
    EXPECT_EQ(boxing.modules, (List<Module>{{"lean.externBoxing", {}, {}}}));
    const Declaration& boxed = boxing.declarations[1];
    EXPECT_EQ(boxed.module, "lean.externBoxing");
    EXPECT_EQ(boxed.origin, "_private.lean.externBoxing.0.Foo.bar");
    EXPECT_EQ(print_declaration(boxing.declarations[0]),
              "extern _private.lean.externBoxing.0.Foo.bar (x_0 : obj) (x_1 : u64) : u64 := "
              "adhoc all\n");

    // Callees the dump does not define: Lean's externs as Lean declares them, in the dump's
    // module; other definitions typed from their calls, in the module Outside.
    const Program hash = converted("013-computedFields-hash-of-constant");
    const Declaration* callee = hash.declaration("Exp.hash._override");
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(print_declaration(*callee), "def Exp.hash._override (x_1 : tobj) : u64 :=\n  ⊥\n");
    EXPECT_EQ(callee->module, "Outside");
    EXPECT_EQ(hash.modules, (List<Module>{{"Main", {}, {}}, {"Outside", {}, {}}}));
    const Program sum = converted("015-computedFields-recursive-nat-hash");
    const Declaration* add = sum.declaration("Nat.add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(print_declaration(*add),
              "extern Nat.add (x_1 : @& tobj) (x_2 : @& tobj) : tobj := c \"lean_nat_add\"\n");
    EXPECT_EQ(add->module, "Main");

    // Constructors of alternatives: from the dump's own constructor expressions, else from the
    // converter's table; the case's type from the constructors' names.
    const auto first_case = [](const Program& program, std::string_view name) {
        return std::get<Terminator::Case>(
            std::get<Body::Function>(program.declaration(name)->body.kind).block.terminator.kind);
    };
    const auto infos = [](const Terminator::Case& c) {
        std::vector<CtorInfo> out;
        for (const Alt& alt : c.alts) {
            if (const auto* ctor = std::get_if<Alt::Ctor>(&alt.kind)) out.push_back(ctor->info);
        }
        return out;
    };
    const auto overrides =
        first_case(converted("012-computedFields-ctor-overrides-and-hash"), "Exp.hash._override");
    EXPECT_EQ(overrides.type_name, "Exp._impl");
    EXPECT_EQ(infos(overrides), (std::vector<CtorInfo>{{"Exp.var._impl", 0, 0, 0, 12},
                                                       {"Exp.app._impl", 1, 2, 0, 8}}));
    const auto is_a3 = first_case(converted("053-computedFields-is-a3-tagged-box"), "g");
    EXPECT_EQ(infos(is_a3), (std::vector<CtorInfo>{{"Exp.a3._impl", 4, 0, 0, 0}}));
    const auto pairs = first_case(converted("reset-reuse/RR001-rr-swap-pair"), "f");
    EXPECT_EQ(pairs.type_name, "Prod");
}

TEST(LeanIr, CallsMustAgreeWithTheCalleesDeclaration) {
    struct Row {
        const char* dump;
        const char* message;
    };
    const Row rows[] = {
        {"def f (x_1 : u64) : tobj :=\n  let x_2 : tobj := Nat.add x_1 x_1;\n  ret x_2\n",
         "line 2: Nat.add is called with other types than Lean declares"},
        {"def f (x_1 : obj) : obj :=\n  let x_2 : obj := Nat.add x_1;\n  ret x_2\n",
         "line 2: Nat.add is called with other types than Lean declares"},
        {"def f (x_1 : obj) (x_2 : u8) : obj :=\n  let x_3 : obj := g x_1;\n"
         "  let x_4 : obj := g x_2;\n  ret x_4\n",
         "line 3: g is called with other types than at line 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dump);
        const vorpa::test::TempDirectory directory;
        const auto dump = directory.write("dump.ir", row.dump);
        const auto run = vorpa::test::run_program(
            VORPA_LEAN_IR_SCRIPT, {dump.string(), (directory.path() / "dump.json").string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    }
}

// Join points as Lean prints them: the last line of the body, at whatever depth, ends with
// ";", and a dump in that form converts, validates and prints back.
TEST(LeanIr, JoinPointsAsLeanPrintsThem) {
    const char* const dumps[] = {
        "def f (x_1 : obj) : obj :=\n"
        "  block_2 (x_3 : obj) :=\n"
        "    ret x_3;\n"
        "  jmp block_2 x_1\n",
        "def f (x_1 : obj) (x_2 : u8) : obj :=\n"
        "  block_3 (x_4 : obj) :=\n"
        "    inc x_4;\n"
        "    ret x_4;\n"
        "  block_5 (x_6 : u8) :=\n"
        "    case x_6 : u8 of\n"
        "    Bool.false →\n"
        "      jmp block_3 x_1\n"
        "    Bool.true →\n"
        "      ⊥;\n"
        "  jmp block_5 x_2\n",
        // A join point inside another's body: each body ends with its own ";".
        "def f (x_1 : obj) : obj :=\n"
        "  block_2 (x_3 : obj) :=\n"
        "    block_4 (x_5 : obj) :=\n"
        "      ret x_5;\n"
        "    case x_3 : obj of\n"
        "    Bool.false →\n"
        "      jmp block_4 x_3\n"
        "    default →\n"
        "      jmp block_4 x_1;\n"
        "  jmp block_2 x_1\n",
    };
    for (const char* dump : dumps) {
        SCOPED_TRACE(dump);
        const auto program = convert(dump);
        ASSERT_TRUE(program) << program.error();
        std::string problems;
        for (const ValidationError& problem : validate_program(*program)) {
            problems += problem.text() + '\n';
        }
        EXPECT_EQ(problems, "");
        EXPECT_EQ(as_lean_prints_it(print_declaration(*program->declaration("f"))), dump);
    }

    const std::pair<const char*, const char*> refused[] = {
        {"def f (x_1 : obj) : obj :=\n  block_2 (x_3 : obj) :=\n    ret x_3\n  jmp block_2 x_1\n",
         "line 3: the body of block_2 does not end with `;` as Lean prints it"},
        {"def f (x_1 : u8) : obj :=\n  block_2 (x_3 : u8) :=\n    case x_3 : u8 of\n"
         "    Bool.false →\n      ⊥;\n    Bool.true →\n      ⊥;\n  jmp block_2 x_1\n",
         "line 5: `;` before the end of the body of block_2"},
        {"def f (x_1 : obj) : obj :=\n  ret x_1;\n", "line 2: unreadable statement 'ret x_1;'"},
    };
    for (const auto& [dump, message] : refused) {
        SCOPED_TRACE(dump);
        const auto program = convert(dump);
        ASSERT_FALSE(program);
        EXPECT_NE(program.error().find(message), std::string::npos) << program.error();
    }
}

// Lean through v4.35 draws variables and join points from one counter, from v4.36 from two.
// Bridge IR has one space of indices: a join point numbered like a variable gets a number
// after the largest in use, and every other number stays Lean's.
TEST(LeanIr, JoinPointsNumberedLikeVariables) {
    struct Row {
        const char* what;
        const char* dump;
        const char* printed;  // as Lean prints it, after the renumbering
    };
    const char* const shared =
        "def f (x_1 : obj) (x_2 : u8) : obj :=\n"
        "  block_3 (x_4 : obj) :=\n"
        "    ret x_4;\n"
        "  case x_2 : u8 of\n"
        "  Bool.false →\n"
        "    jmp block_3 x_1\n"
        "  Bool.true →\n"
        "    ret x_1\n";
    const Row rows[] = {
        {"one counter", shared, shared},
        {"two counters",
         "def f (x_1 : obj) (x_2 : u8) : obj :=\n"
         "  block_1 (x_3 : obj) :=\n"
         "    ret x_3;\n"
         "  block_2 (x_4 : obj) :=\n"
         "    jmp block_1 x_4;\n"
         "  block_7 (x_5 : obj) :=\n"
         "    jmp block_2 x_5;\n"
         "  case x_2 : u8 of\n"
         "  Bool.false →\n"
         "    jmp block_1 x_1\n"
         "  Bool.true →\n"
         "    jmp block_7 x_1\n",
         "def f (x_1 : obj) (x_2 : u8) : obj :=\n"
         "  block_8 (x_3 : obj) :=\n"
         "    ret x_3;\n"
         "  block_9 (x_4 : obj) :=\n"
         "    jmp block_8 x_4;\n"
         "  block_7 (x_5 : obj) :=\n"
         "    jmp block_9 x_5;\n"
         "  case x_2 : u8 of\n"
         "  Bool.false →\n"
         "    jmp block_8 x_1\n"
         "  Bool.true →\n"
         "    jmp block_7 x_1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto program = convert(row.dump);
        ASSERT_TRUE(program) << program.error();
        std::string problems;
        for (const ValidationError& problem : validate_program(*program)) {
            problems += problem.text() + '\n';
        }
        EXPECT_EQ(problems, "");
        EXPECT_EQ(as_lean_prints_it(print_declaration(*program->declaration("f"))), row.printed);
    }
}

// Real dumps call Lean's own externs of the runtime's primitives; the converter declares each
// from the runtime's list of primitives, with its symbol and Lean's parameters.
TEST(LeanIr, LeanExternsComeFromTheRuntimesPrimitives) {
    const auto program = convert(
        "def f (x_1 : @& obj) (x_2 : usize) (x_3 : u8) (x_4 : u32) (x_5 : obj) : obj :=\n"
        "  let x_6 : tobj := Array.size ◾ x_1;\n"
        "  let x_7 : u8 := UInt8.ofNat x_6;\n"
        "  let x_8 : u8 := UInt8.mul x_7 x_3;\n"
        "  let x_9 : obj := Array.uget ◾ x_1 x_2 ◾;\n"
        "  let x_10 : obj := Array.uset ◾ x_5 x_2 x_9 ◾;\n"
        "  let x_11 : u8 := USize.decLt x_2 x_2;\n"
        "  let x_12 : usize := USize.add x_2 x_2;\n"
        "  let x_13 : u8 := UInt32.decEq x_4 x_4;\n"
        "  let x_14 : obj := IO.FS.Handle.flush x_10 ◾;\n"
        "  ret x_14\n");
    ASSERT_TRUE(program) << program.error();
    std::string problems;
    for (const ValidationError& problem : validate_program(*program)) {
        problems += problem.text() + '\n';
    }
    EXPECT_EQ(problems, "");
    const std::pair<const char*, const char*> externs[] = {
        {"Array.size",
         "extern Array.size (x_1 : ◾) (x_2 : @& tobj) : tobj := c \"lean_array_get_size\"\n"},
        {"UInt8.ofNat", "extern UInt8.ofNat (x_1 : @& tobj) : u8 := c \"lean_uint8_of_nat\"\n"},
        {"UInt8.mul", "extern UInt8.mul (x_1 : u8) (x_2 : u8) : u8 := c \"lean_uint8_mul\"\n"},
        {"Array.uget",
         "extern Array.uget (x_1 : ◾) (x_2 : @& tobj) (x_3 : usize) (x_4 : ◾) : tobj := "
         "c \"lean_array_uget\"\n"},
        {"Array.uset",
         "extern Array.uset (x_1 : ◾) (x_2 : tobj) (x_3 : usize) (x_4 : tobj) (x_5 : ◾) : "
         "tobj := c \"lean_array_uset\"\n"},
        {"USize.decLt",
         "extern USize.decLt (x_1 : usize) (x_2 : usize) : u8 := c \"lean_usize_dec_lt\"\n"},
        {"USize.add",
         "extern USize.add (x_1 : usize) (x_2 : usize) : usize := c \"lean_usize_add\"\n"},
        {"UInt32.decEq",
         "extern UInt32.decEq (x_1 : u32) (x_2 : u32) : u8 := c \"lean_uint32_dec_eq\"\n"},
        {"IO.FS.Handle.flush",
         "extern IO.FS.Handle.flush (x_1 : @& tobj) (x_2 : void) : tobj := "
         "c \"lean_io_prim_handle_flush\"\n"},
    };
    for (const auto& [name, printed] : externs) {
        const Declaration* declaration = program->declaration(name);
        ASSERT_NE(declaration, nullptr) << name;
        EXPECT_EQ(print_declaration(*declaration), printed);
    }
}

TEST(LeanIr, EveryDumpConvertsValidatesAndPrintsBack) {
    const fs::path sources = VORPA_LEAN_IR_SOURCES;
    std::size_t dumps = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        if (entry.path().extension() != ".ir") continue;
        ++dumps;
        const fs::path relative = fs::relative(entry.path(), sources);
        SCOPED_TRACE(relative.string());
        const std::string dump = read_file(entry.path());
        const auto program =
            decode<Program>(read_file(fs::path(VORPA_LEAN_IR_FIXTURES) / relative.parent_path() /
                                       (relative.stem().string() + ".cbor")));
        ASSERT_TRUE(program) << program.error().text();

        std::string problems;
        for (const ValidationError& problem : validate_program(*program)) {
            problems += problem.text() + '\n';
        }
        EXPECT_EQ(problems, "");

        // The program lists its declarations sorted by name, together with the callees that
        // the dump does not define; the dump's own are printed in the dump's order.
        const std::vector<std::string> names = dumped_names(dump);
        std::string printed;
        for (const std::string& name : names) {
            const Declaration* declaration = program->declaration(name);
            ASSERT_NE(declaration, nullptr) << name;
            printed += print_declaration(*declaration);
        }
        EXPECT_EQ(as_lean_prints_it(printed), dump);
        for (const Declaration& declaration : program->declarations) {
            if (std::ranges::find(names, declaration.name) != names.end()) continue;
            const auto* callee = std::get_if<Body::Extern>(&declaration.body.kind);
            const bool standard =
                callee && std::holds_alternative<ExternEntry::Standard>(callee->selected.kind);
            EXPECT_TRUE(standard || declaration.module == "Outside")
                << declaration.name << " is neither in the dump nor an inferred callee";
        }
    }
    EXPECT_GT(dumps, 0u);
}

TEST(LeanIr, TheDifferencesAreTheOnlyOnes) {
    // Each rewrite touches exactly the lines it names and leaves Lean's own lines alone.
    EXPECT_EQ(as_lean_prints_it("  case[Exp._impl] x_1 : tobj of\n"), "  case x_1 : tobj of\n");
    EXPECT_EQ(as_lean_prints_it("extern f (x_0 : obj) : u64 := adhoc all\n"),
              "extern f (x_0 : obj) : u64\n");
    EXPECT_EQ(as_lean_prints_it("  block_1 :=\n    block_2 :=\n      ret x_1\n    jmp block_2\n"
                                "  jmp block_1\n"),
              "  block_1 :=\n    block_2 :=\n      ret x_1;\n    jmp block_2;\n  jmp block_1\n");
    const std::string lean =
        "def f (x_1 : obj) : obj :=\n  case x_1 : obj of\n  default →\n"
        "    let x_2 : obj := opaque x_1;\n    ret x_2\n";
    EXPECT_EQ(as_lean_prints_it(lean), lean);
}

}  // namespace
}  // namespace vorpa::bir
