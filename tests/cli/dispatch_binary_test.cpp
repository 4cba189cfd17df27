// The built `vorpa` dispatching its commands: what runs before any configuration is read,
// and the output list of `generate`.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using test::run_program;
using test::TempDirectory;

TEST(DispatchBinary, OutputOptionsBelongToGenerateAlone) {
    TempDirectory dir;
    // A configuration that cannot be read shows that none is read.
    dir.write("vorpa.toml", "not toml at all = =\n");
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"check", "--c_out=x"},
             {"runtime", "path", "--go_opt=k=v"},
             {"--python_out", "py", "ir", "Foo.f"},
             {"assurance", "--rust_out=r"},
             {"self", "update", "--zig_opt=a=b"},
         }) {
        const auto run = run_program(VORPA_BINARY, args, dir.path());
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_TRUE(run.out.empty()) << args[0];
        EXPECT_EQ(run.err,
                  "error[VRP0107]: --<language>_out and --<language>_opt are options of `vorpa "
                  "generate`\n")
            << args[0];
    }
}

TEST(DispatchBinary, GenerateRefusesItsOutputListBeforeAnyWork) {
    TempDirectory dir;
    dir.write("vorpa.toml", "project = \"lean\"\n[go]\noptions = { package = \"p\" }\n");
    const std::string at = dir.path().string();
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--c_out=out", "--go_out=out/go"},
         "outputs must be in separate directories: out and out/go overlap"},
        {{"--c_out=x/../out", "--go_out=" + at + "/out"},
         "outputs must be in separate directories: x/../out and " + at + "/out overlap"},
        {{"--c_out=a", "--c_out=b"}, "--c_out is given twice"},
        {{"--python_opt=package=a,package=b", "--python_out=p"},
         "--python_opt gives the option `package` twice"},
        {{"--go_opt=k=v", "--c_out=a"}, "--go_opt is given without an output for go"},
        {{"--rust_opt=k=v", "--rust_out=r"},
         "the Rust generator's settings are typed: set them in the [rust] table of vorpa.toml"},
        {{},
         "nothing to generate: pass --<language>_out=DIR, or set `out` of a language or "
         "`out-dir` of [rust] in vorpa.toml"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"generate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = run_program(VORPA_BINARY, args, dir.path());
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, "error[VRP0107]: " + c.error + "\n");
    }

    // An acceptable list gets as far as the body, which a development build stops at the
    // runtime distribution it has none of, having made nothing.
    const auto accepted = run_program(VORPA_BINARY, {"generate", "--c_out=out"}, dir.path());
    EXPECT_EQ(accepted.status, 1);
    EXPECT_TRUE(accepted.err.starts_with("error[VRP0108]: this vorpa is a development build"))
        << accepted.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Text from outside reaches the terminal escaped: ESC cannot clear the screen, nor a
// bidirectional override turn the message around.
TEST(DispatchBinary, MessagesShowControlCharactersEscaped) {
    TempDirectory dir;
    dir.write("vorpa.toml", "project = \"lean\"\n");
    const auto run = run_program(
        VORPA_BINARY,
        {"generate", "--go_out=g", "--go_opt=\x1b[2J\xE2\x80\xAEk=a,\x1b[2J\xE2\x80\xAEk=b"},
        dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "error[VRP0107]: --go_opt gives the option `\\u{1b}[2J\\u{202e}k` twice\n");
}

// Cargo takes one instruction per line and has no escape for a line break: a path holding
// one is refused before any line is printed.
TEST(DispatchBinary, BuildScriptRefusesALineBreakInWhatItTellsCargo) {
    TempDirectory dir;
    dir.write("vorpa.toml", "project = \"lean\"\n");
    ::setenv("TARGET", "x86_64-unknown-linux-gnu", 1);
    ::setenv("CARGO_CFG_TARGET_POINTER_WIDTH", "64", 1);
    ::setenv("CARGO_CFG_TARGET_ENDIAN", "little", 1);
    const auto run = run_program(
        VORPA_BINARY, {"build-script", "--out-dir=/out\ncargo::rustc-link-arg=-evil"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    for (const char* name : {"TARGET", "CARGO_CFG_TARGET_POINTER_WIDTH", "CARGO_CFG_TARGET_ENDIAN"})
        ::unsetenv(name);
    EXPECT_EQ(run.err,
              "error[VRP0107]: cannot tell cargo \"/out\\ncargo::rustc-link-arg=-evil\": it holds "
              "a line break, which would start another instruction\n");
}

}  // namespace
}  // namespace vorpa::cli
