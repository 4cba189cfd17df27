/*
 * Tests the C program compiler two ways. The fixture binary is run as a separate process, and the
 * program directory it writes is compared with golden copies and compiled with gcc and clang-14,
 * with warnings treated as errors. compile_c_program is also called in-process on a decoded CBOR
 * response. Those calls check the derived names, the boundary's table of held types and the
 * whole-program errors that stop compilation. Each in-process test copies the Success from
 * fixture_response and changes only its copy, so no test sees another's changes.
 */
#include "codegen/c/program_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/codegen/generator_answers.h"
#include "tests/helpers/golden.h"
#include "tests/helpers/read_file.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::codegen::c {
namespace {

// Decodes the boundary fixture's CBOR response. A decoding failure is reported with its text
// through EXPECT_TRUE, because a helper that returns a value cannot use gtest's ASSERT macros.
driver::Response fixture_response() {
    const std::string payload = test::read_file(VORPA_BOUNDARY_FIXTURES "/response.cbor");
    platform::cbor::Decoder decoder(
        std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    auto response = driver::Response::read_cbor(decoder);
    EXPECT_TRUE(response) << response.error().text();
    return *std::move(response);
}

using test::paths_of;

// Turns errors into their debug strings so a test can compare the whole list, with each variant
// and message, against literal text. An empty input gives an empty vector.
std::vector<std::string> debug_texts(const std::vector<error::CodegenError>& errors) {
    std::vector<std::string> texts;
    for (const error::CodegenError& error : errors)
        texts.push_back(error.debug());
    return texts;
}

// The fixture: a structure, a recursive type, IO, BaseIO and async exports, two facilities of
// three operations, a runtime export whose borrowing differs from the runtime's, io and value
// initializers (an object and a float), constants and an entry point.
TEST(ProgramCompiler, FilesAreGoldenAndBuildWarningFree) {
    // The fixture binary's program subcommand is driven by command-line arguments, so its argument
    // handling is exercised too. The name my-app yields the my_app file prefix checked below.
    const test::TempDirectory out;
    const auto run = test::run_program(
        VORPA_C_FIXTURE,
        {"program", "--name", "my-app", VORPA_BOUNDARY_FIXTURES "/response.cbor", out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::filesystem::path program = out.path() / "program";
    const std::filesystem::path golden = VORPA_SOURCE_DIR "/tests/fixtures/c/program";
    // Only generated files are compared with goldens. vorpa.h is compared with the source include
    // file instead, so changes to that header need no golden update.
    for (const char* file : {"my_app_program.h", "my_app_program.c", "my_app_boundary.c",
                             "modules/Demo.c", "modules/Demo-Clock.c"}) {
        test::expect_golden(test::read_file(program / file), golden / file);
    }
    EXPECT_EQ(test::read_file(program / "vorpa.h"), test::read_file(VORPA_SOURCE_DIR "/include/vorpa.h"));
    // Each C file is compiled on its own with -c, with the program directory on the include path
    // so the generated header and vorpa.h resolve. One object path is reused, since only the exit
    // status matters.
    for (const std::string compiler : {"gcc", "clang-14"}) {
        for (const char* file :
             {"my_app_program.c", "my_app_boundary.c", "modules/Demo.c", "modules/Demo-Clock.c"}) {
            const auto built =
                test::run_program(compiler, {"-std=c11", "-Wall", "-Wextra", "-Werror", "-O2", "-c",
                                             "-I", program.string(), (program / file).string(),
                                             "-o", (out.path() / "file.o").string()});
            EXPECT_EQ(built.status, 0) << compiler << " " << file << "\n" << built.err;
        }
    }
}

// Names that C text must escape everywhere they appear: the files still build warning-free.
TEST(ProgramCompiler, HostileNamesBuildWarningFree) {
    // hostile_names.py rewrites the JSON boundary fixture into hostile.json, and
    // scripts/cbor-fixture converts that into CBOR, so the response being compiled carries the
    // rewritten names.
    const test::TempDirectory out;
    const auto json = out.path() / "hostile.json";
    const auto cbor = out.path() / "hostile.cbor";
    ASSERT_EQ(
        test::run_program(
            "python3", {VORPA_SOURCE_DIR "/tests/codegen/c/hostile_names.py",
                        VORPA_SOURCE_DIR "/tests/fixtures/boundary/response.json", json.string()})
            .status,
        0);
    ASSERT_EQ(
        test::run_program(VORPA_SOURCE_DIR "/scripts/cbor-fixture", {json.string(), cbor.string()})
            .status,
        0);
    // The program name itself holds comment delimiters, a quote, a backslash, a question mark, a
    // newline and a non-ASCII letter. It flows into file names, identifiers and text alike.
    const auto run = test::run_program(
        VORPA_C_FIXTURE,
        {"program", "--name", "my*/app/*\"\\?\n\u00e9", cbor.string(), out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Counts the .c files found anywhere under program. The expected four are the four C files of
    // the golden test, so a file whose odd name moved or dropped it would change the count.
    std::size_t built_files = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(out.path() / "program")) {
        // Only .c files are compiled; headers are checked only as far as these files include them.
        if (entry.path().extension() != ".c") continue;
        for (const std::string compiler : {"gcc", "clang-14"}) {
            const auto built = test::run_program(
                compiler, {"-std=c11", "-Wall", "-Wextra", "-Werror", "-c", "-I",
                           (out.path() / "program").string(), entry.path().string(), "-o",
                           (out.path() / "file.o").string()});
            EXPECT_EQ(built.status, 0) << compiler << " " << entry.path() << "\n" << built.err;
        }
        ++built_files;
    }
    EXPECT_EQ(built_files, 4u);
}

// compile_c_program's argument is filled positionally: the response's Success, the version string,
// the program name, a directory and the target triple.
TEST(ProgramCompiler, NamesFollowTheProgramName) {
    const driver::Response response = fixture_response();
    const auto program = compile_c_program(
        {*response.outcome.success(), "4.34.1", "2d-engine", ".", "x86_64-unknown-linux-gnu"});
    ASSERT_TRUE(program) << debug_texts(program.error())[0];
    // Worked example: in "2d-engine" the hyphen becomes an underscore and a leading underscore is
    // added before the digit, giving _2d_engine. The prefix appends two underscores, and
    // initialize and run_main are appended to that prefix.
    EXPECT_EQ(program->id, "_2d_engine");
    EXPECT_EQ(program->prefix, "_2d_engine__");
    EXPECT_EQ(program->initialize, "_2d_engine__initialize");
    EXPECT_EQ(program->run_main, "_2d_engine__run_main");
    // Module files keep the Lean module names Demo and Demo-Clock rather than the program id. Only
    // the top-level files carry the id.
    EXPECT_EQ(
        paths_of(program->files),
        (std::vector<std::string>{"program/_2d_engine_boundary.c", "program/_2d_engine_program.c",
                                  "program/_2d_engine_program.h", "program/modules/Demo-Clock.c",
                                  "program/modules/Demo.c", "program/vorpa.h"}));
    // The include guard is the id in upper case followed by _PROGRAM_H.
    EXPECT_NE(
        program->files.at("program/_2d_engine_program.h").find("#ifndef _2D_ENGINE_PROGRAM_H"),
        std::string::npos);
}

// A field whose wire type does not tell its handles apart (an IO Nat action is Opaque): the
// boundary loads its Lean type beside the type table, whose bytes stay as they were; the two
// Demo.Tree fields of Demo.Tree's own node mention its parameter and have none.
TEST(ProgramCompiler, TheBoundaryLoadsTheLeanTypesOfItsFieldsHandles) {
    const driver::Response response = fixture_response();
    driver::Success success = *response.outcome.success();
    for (driver::TypeDecl& type : success.interface.types) {
        if (type.name != "Demo.Point") continue;
        // Replaces the first field of Demo.Point's first constructor with IO Nat, so that one
        // field's handles need a Lean type that the wire type does not carry.
        type.ctors[0].fields[0].ty = driver::FacadeType{
            driver::FacadeType::Io{driver::FacadeType{driver::FacadeType::Builtin::Nat}}};
    }
    const auto program =
        compile_c_program({success, "4.34.1", "p", ".", "x86_64-unknown-linux-gnu"});
    ASSERT_TRUE(program) << debug_texts(program.error())[0];
    const std::string& boundary = program->files.at("program/p_boundary.c");
    // The array holds three entries, one for each field handle named in the test comment above,
    // and the 3 passed to vorpa_types_load_held must equal its length.
    EXPECT_NE(
        boundary.find("static const char *const p__held_types[] = {\"IO Nat\", \"\", \"\"};\n"),
        std::string::npos);
    EXPECT_NE(boundary.find("vorpa_types_load_held(p__type_table, "), std::string::npos);
    EXPECT_NE(boundary.find(", p__held_types, 3);"), std::string::npos);

    // Every generated file is written so the boundary's includes resolve, but only the boundary is
    // compiled.
    const test::TempDirectory out;
    for (const auto& [path, text] : program->files)
        out.write(path, text);
    const auto built = test::run_program(
        "gcc", {"-std=c11", "-Wall", "-Wextra", "-Werror", "-c", "-I",
                (out.path() / "program").string(), (out.path() / "program/p_boundary.c").string(),
                "-o", (out.path() / "boundary.o").string()});
    EXPECT_EQ(built.status, 0) << built.err;
}

TEST(ProgramCompiler, WholeProgramErrorsStopTheCompilation) {
    const driver::Response response = fixture_response();
    // Applies spoil to a fresh copy of the fixture's Success, compiles it for target and expects
    // failure. If compilation unexpectedly succeeds, it returns an empty vector, so the comparison
    // fails instead of reading an error that is not there.
    const auto errors_of = [&](const std::function<void(driver::Success&)>& spoil,
                               std::string_view target = "x86_64-unknown-linux-gnu") {
        driver::Success success = *response.outcome.success();
        spoil(success);
        const auto program = compile_c_program({success, "4.34.1", "p", ".", target});
        EXPECT_FALSE(program);
        return program ? std::vector<std::string>{} : debug_texts(program.error());
    };
    // Modules whose file names differ only in letter case.
    EXPECT_EQ(
        errors_of([](driver::Success& s) {
            // Moving Demo.initLog into a new module demo, and registering that module, gives two
            // modules whose names differ only in letter case.
            for (bir::Declaration& d : s.bir.declarations) {
                if (d.name == "Demo.initLog") d.module = "demo";
            }
            s.bir.modules.push_back({"demo", {}, {}});
        }),
        std::vector<std::string>{
            R"(Internal("Lean modules Demo and demo differ only in letter case; their generated files would collide"))"});
    // Pointing the entry point at a declaration that is not in the program is a whole-program
    // error.
    EXPECT_EQ(errors_of([](driver::Success& s) { s.entry_point->declaration = "absent"; }),
              std::vector<std::string>{R"(Internal("the entry point absent is not compiled"))"});
    // An export whose compiled declaration takes one parameter more than its Lean type.
    EXPECT_EQ(errors_of([](driver::Success& s) {
                  // Appending a parameter numbered 3 gives Demo.origin three compiled parameters
                  // against the two its Lean type has.
                  for (bir::Declaration& d : s.bir.declarations) {
                      if (d.name == "Demo.origin")
                          d.params.push_back({3, bir::IrType::Object, false});
                  }
              }),
              std::vector<std::string>{
                  R"(Internal("export Demo.origin has 2 parameters for 3 compiled parameters"))"});
    // Process primitives on WebAssembly: one error each, in declaration-name order.
    const auto with_process_externs = [](driver::Success& s) {
        // Builds two extern declarations in module Demo whose standard entries name process
        // primitives. Only the spawn declaration gets a parameter.
        for (const auto& [name, symbol] :
             {std::pair{"Demo.spawn", "lean_io_process_spawn"},
              std::pair{"Demo.cwd", "lean_io_process_get_current_dir"}}) {
            bir::Declaration d;
            d.name = name;
            d.module = "Demo";
            if (std::string_view(symbol) == "lean_io_process_spawn") {
                d.params = {{1, bir::IrType::Object, false}};
            }
            d.result = bir::IrType::Object;
            const bir::ExternEntry entry{bir::ExternEntry::Standard{"c", symbol}};
            d.body.kind = bir::Body::Extern{{entry}, entry, std::nullopt};
            s.bir.declarations.push_back(std::move(d));
        }
        // Re-sorting by name after the appends keeps the declarations in name order, which places
        // Demo.cwd before Demo.spawn.
        std::sort(s.bir.declarations.begin(), s.bir.declarations.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
    };
    // Because Demo.cwd sorts first, the first of the two errors names cwd and its primitive.
    const auto wasm = errors_of(with_process_externs, "wasm32-wasip1");
    ASSERT_EQ(wasm.size(), 2u);
    EXPECT_NE(
        wasm[0].find("the program uses Demo.cwd (runtime primitive "
                     "`lean_io_process_get_current_dir`), which wasm32-wasip1 does not provide"),
        std::string::npos);
    EXPECT_NE(wasm[1].find("Demo.spawn"), std::string::npos);
    // The same declarations compile for the native target, so the two errors come from the target
    // alone.
    driver::Success native = *response.outcome.success();
    with_process_externs(native);
    EXPECT_TRUE(compile_c_program({native, "4.34.1", "p", ".", "x86_64-unknown-linux-gnu"}));
}

}  // namespace
}  // namespace vorpa::codegen::c
