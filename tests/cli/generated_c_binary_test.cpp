// The C that `vorpa generate --c_out` writes for the example and the conformance program, as a
// host that builds with strict ISO C flags compiles it: every file, with gcc and clang, under
// -std=c11 -Wpedantic -Werror. The stand-in toolchain and worker answer in place of Lean's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/helpers/run_program.h"
#include "tests/standin/edited_response.h"
#include "tests/standin/standin_toolchain.h"

namespace vorpa::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

struct Program {
    const char* name;
    fs::path project;  // its Lean project, copied
    std::vector<const char*> files;
};

// Generates the program's C package into `root`/gen/c and compiles each of its C files.
void expect_pedantic_clean(const Program& program, const fs::path& answer,
                           test::StandinEnvironment& standin) {
    const fs::path root = standin.root() / program.name;
    fs::create_directories(root);
    for (const char* file : program.files)
        fs::copy_file(program.project / file, root / file);
    standin.env().set("VORPA_STANDIN_WORKER_ACTIONS", "respond:" + answer.string());
    const std::string dist = (standin.root() / "dist").string();
    const auto generated =
        run_program(VORPA_BINARY, {"generate", "--c_out=gen/c", "--runtime-dir=" + dist}, root);
    ASSERT_EQ(generated.status, 0) << generated.err;

    const fs::path package = root / "gen/c";
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (entry.path().extension() == ".c") sources.push_back(entry.path());
    }
    ASSERT_GE(sources.size(), 3u) << program.name;
    for (const std::string compiler : {"gcc", "clang-14"}) {
        for (const fs::path& source : sources) {
            const auto built = run_program(
                compiler, {"-std=c11", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-c", "-I",
                           (package / "program").string(), "-I", (package / "include").string(),
                           source.string(), "-o", (root / "file.o").string()});
            EXPECT_EQ(built.status, 0) << program.name << ": " << compiler << " " << source << "\n"
                                       << built.err;
        }
    }
}

// A function's address reaches the runtime as `void *` (export registration, closures): ISO
// C converts no function pointer to an object pointer, and the generated C must not either.
TEST(GeneratedC, TheExampleAndTheConformanceProgramArePedanticClean) {
    test::StandinEnvironment standin;
    standin.install_toolchain();
    fs::create_directories(standin.root() / "dist");
    std::ofstream(standin.root() / "dist/VERSION") << "1.108.38\n";
    const fs::path source(VORPA_SOURCE_DIR);
    const auto conformance =
        test::edited_response(VORPA_CONFORMANCE_ANSWER, "pass", standin.root());
    ASSERT_TRUE(conformance) << conformance.error();

    expect_pedantic_clean({"hello",
                           source / "examples/hello",
                           {"Hello.lean", "lakefile.toml", "lake-manifest.json", "lean-toolchain",
                            "vorpa.toml"}},
                          VORPA_HELLO_RESPONSE, standin);
    expect_pedantic_clean({"conformance",
                           source / "tests/conformance/project",
                           {"Conformance.lean", "lakefile.toml", "lake-manifest.json",
                            "lean-toolchain", "vorpa.toml"}},
                          *conformance, standin);
}

}  // namespace
}  // namespace vorpa::cli
