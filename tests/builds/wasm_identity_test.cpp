/*
 * Tests the helpers that write a program identity into a WebAssembly custom section and read it
 * back. linked_program_identity returns the identity, or nullopt for a module without the section,
 * a module cut short, or bytes that are no module at all. Node's own WebAssembly API finds the
 * same section by name. The output checks compare the identity an index.js names with the one in
 * program.wasm, so a directory links its own program only when both files exist and agree.
 */
#include "builds/wasm_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::builds {
namespace {

// The explicit length keeps the embedded NUL bytes; built from the literal alone, the string would
// stop at the first one. These 8 bytes are a module header with no sections, which node also
// accepts as a module.
const std::string kEmptyModule{"\0asm\1\0\0\0", 8};
// 64 characters, so cutting 70 bytes off the end in the truncation check removes all of the
// identity and more.
const std::string kIdentity(64, 'a');

TEST(WasmIdentity, TheSectionNamesTheProgram) {
    const std::string module = with_program_identity(kEmptyModule, kIdentity);
    EXPECT_EQ(linked_program_identity(module), kIdentity);
    // A module with no such section gives nullopt, not an empty identity.
    EXPECT_EQ(linked_program_identity(kEmptyModule), std::nullopt);
    // Cut short, or no module at all: no identity, and no read past the end.
    EXPECT_EQ(linked_program_identity(module.substr(0, module.size() - 70)), std::nullopt);
    EXPECT_EQ(linked_program_identity("not a module"), std::nullopt);
    // Another custom section before it is passed over.
    std::string other = with_program_identity(kEmptyModule, "x");
    // Offset 11 is where the section name starts: 8 header bytes, then the section id, a one-byte
    // size and a one-byte name length. The 13 bytes replaced are the name vorpa.program that the
    // node test reads, so the first section keeps its shape under another name.
    other.replace(11, 13, "vorpa.progrxm");
    // The real section comes after the renamed one, so the reader must pass over a custom section
    // with a different name rather than stop at the first.
    other = with_program_identity(other, kIdentity);
    EXPECT_EQ(linked_program_identity(other), kIdentity);
}

// WebAssembly itself reads the section where the support package looks for it.
TEST(WasmIdentity, WebAssemblyReadsTheSection) {
    const test::TempDirectory dir;
    const auto path = dir.write("program.wasm", with_program_identity(kEmptyModule, kIdentity));
    // customSections returns every custom section with that name, so the printed count 1 shows the
    // module carries exactly one, and the decoded bytes are the identity.
    const auto run = test::run_program(
        "node", {"-e",
                 "const m = new WebAssembly.Module(require('fs').readFileSync(process.argv[1]));"
                 "const s = WebAssembly.Module.customSections(m, 'vorpa.program');"
                 "console.log(s.length, new TextDecoder().decode(s[0]))",
                 path.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 " + kIdentity + "\n");
}

TEST(WasmIdentity, AnOutputLinksItsProgramOrAnothers) {
    const test::TempDirectory dir;
    // The identity as the output's index.js names it; both checks compare it with program.wasm's
    // section.
    const std::string index_js = "L.Program.load(m, { identity: \"" + kIdentity + "\" });\n";
    EXPECT_FALSE(output_links_its_program(dir.path()));
    EXPECT_FALSE(output_links_another_program(dir.path(), index_js));
    dir.write("index.js", index_js);
    EXPECT_FALSE(output_links_its_program(dir.path()));  // not linked yet
    dir.write("program.wasm", with_program_identity(kEmptyModule, kIdentity));
    EXPECT_TRUE(output_links_its_program(dir.path()));
    EXPECT_FALSE(output_links_another_program(dir.path(), index_js));
    // A module naming a different 64-character identity: the directory now links another program,
    // not its own.
    dir.write("program.wasm", with_program_identity(kEmptyModule, std::string(64, 'b')));
    EXPECT_FALSE(output_links_its_program(dir.path()));
    EXPECT_TRUE(output_links_another_program(dir.path(), index_js));
    // Linked before modules named their program.
    dir.write("program.wasm", kEmptyModule);
    EXPECT_FALSE(output_links_its_program(dir.path()));
    // A module with no identity section at all still counts as another program's.
    EXPECT_TRUE(output_links_another_program(dir.path(), index_js));
}

}  // namespace
}  // namespace vorpa::builds
