// The configuration document: the exact bytes that the Rust output's build key hashes.
#include "config/configuration_json.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/load_project_file.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

// Writes the TOML to a temporary vorpa.toml, loads it as a project file, turns it into build
// settings and returns their configuration document. A load or encoding failure is recorded as a
// non-fatal test failure and yields an empty string, so the calling test carries on and its
// comparisons fail.
std::string document_of(std::string_view toml) {
    test::TempDirectory dir;
    auto file = config::load_project_file(dir.write("vorpa.toml", toml));
    if (!file) {
        ADD_FAILURE() << file.error().text();
        return {};
    }
    auto text = config::configuration_document(config::make_build_settings(*file));
    if (!text) {
        ADD_FAILURE() << text.error().message;
        return {};
    }
    return *text;
}

// Reads in binary mode so bytes, line endings included, are compared exactly; an unreadable
// fixture yields empty text, which the size assertion in the test rejects.
std::string fixture(const std::string& relative) {
    std::ifstream in(std::string(VORPA_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConfigurationDocument, DefaultsMatchTheGoldenFile) {
    const std::string golden = fixture("config/default-configuration.json");
    // Pinning the golden file's size makes an edited or truncated fixture fail here, instead of
    // quietly agreeing with changed output.
    ASSERT_EQ(golden.size(), 691u);
    // Default settings and a file that sets only the project must encode identically, so the
    // project value leaves no trace in the document.
    EXPECT_EQ(config::configuration_document(config::BuildSettings{}), golden);
    EXPECT_EQ(document_of("project = \"x\"\n"), golden);
}

TEST(ConfigurationDocument, FileOrderLeavesNoTraceButListOrderDoes) {
    const std::string a = document_of(R"(project = "x"
[lean]
exports = ["B", "A"]
name = "p"
lean-options = { one = "1", two = "2" }
[rust]
rust-externs = { f = "crate::f", g = "crate::g" }
extern-types = { S = "s::S", T = "t::T" }
skip-debug = ["P", "Q"]
disable-comments = ["M", "N"]
)");
    // Against the first file, this one reverses every table, key and map entry and repeats items
    // of skip-debug and disable-comments. Both files keep exports as ["B", "A"].
    const std::string b = document_of(R"(project = "x"
[rust]
disable-comments = ["N", "M", "N"]
skip-debug = ["Q", "P", "Q"]
extern-types = { T = "t::T", S = "s::S" }
rust-externs = { g = "crate::g", f = "crate::f" }
[lean]
lean-options = { two = "2", one = "1" }
name = "p"
exports = ["B", "A"]
)");
    // Equal documents mean those maps and those two lists are order-insensitive and ignore
    // repeats.
    EXPECT_EQ(a, b);

    // exports is a sequence instead: reordering it or repeating an entry changes the document.
    const std::string base = "project = \"x\"\n[lean]\nexports = [\"B\", \"A\"]\n";
    EXPECT_NE(document_of(base),
              document_of("project = \"x\"\n[lean]\nexports = [\"A\", \"B\"]\n"));
    EXPECT_NE(document_of(base),
              document_of("project = \"x\"\n[lean]\nexports = [\"B\", \"A\", \"A\"]\n"));
    // The order of [[rust.type-attributes]] entries is kept as well.
    EXPECT_NE(
        document_of("project = \"x\"\n[[rust.type-attributes]]\npath = \"A\"\nattribute = \"x\"\n"
                    "[[rust.type-attributes]]\npath = \"B\"\nattribute = \"x\"\n"),
        document_of("project = \"x\"\n[[rust.type-attributes]]\npath = \"B\"\nattribute = \"x\"\n"
                    "[[rust.type-attributes]]\npath = \"A\"\nattribute = \"x\"\n"));
}

TEST(ConfigurationDocument, AbsentZeroAndSetValuesAreDistinguished) {
    const std::string absent = document_of("project = \"x\"\n");
    const std::string on = document_of("project = \"x\"\n[rust]\nemit-rerun-if-changed = true\n");
    const std::string off = document_of("project = \"x\"\n[rust]\nemit-rerun-if-changed = false\n");
    // An unset emit-rerun-if-changed is written as null, distinct from true and false; the suffix
    // also shows it closes the rust object, with assurance's two empty lists last.
    EXPECT_TRUE(absent.ends_with(
        R"("emit-rerun-if-changed":null},"assurance":{"require-claims":[],"forbid-assumptions":[]}})"));
    EXPECT_NE(on.find(R"("emit-rerun-if-changed":true})"), std::string::npos);
    EXPECT_NE(off.find(R"("emit-rerun-if-changed":false})"), std::string::npos);

    // A worker-timeout of 0 is written as 0 rather than null.
    EXPECT_NE(document_of("project = \"x\"\n[lean]\nworker-timeout = 0\n")
                  .find(R"("worker-timeout":0,"worker-cpu-limit":null)"),
              std::string::npos);
    // A max-errors of 0, by contrast, gives exactly the document of leaving it out.
    EXPECT_EQ(document_of("project = \"x\"\n[lean]\nmax-errors = 0\n"), absent);
}

TEST(ConfigurationDocument, TextsAreEscapedOnlyWhereJsonNeedsIt) {
    const std::string text = document_of(R"(project = "x"
[lean]
toolchain-dir = 'C:\lean\bin'
lean-options = { "a/b" = "say \"hi\"\there", ctl = "\u0001\u001f\u007f", name = "Grüße" }
)");
    // The literal TOML string keeps its backslashes, and JSON doubles each one.
    EXPECT_NE(text.find(R"("toolchain-dir":"C:\\lean\\bin")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"lean-options\":{\"a/b\":\"say \\\"hi\\\"\\there\","
                        "\"ctl\":\"\\u0001\\u001f\x7f\",\"name\":\"Gr\xC3\xBC\xC3\x9F"
                        "e\"}"),
              std::string::npos)
        << text;
}

// 0xff never occurs in valid UTF-8, so this output path cannot become JSON text and encoding fails
// with the message below.
TEST(ConfigurationDocument, APathThatIsNotUtf8CannotBeWritten) {
    config::BuildSettings settings;
    settings.rust.out_dir = std::filesystem::path("gen/\xff");
    EXPECT_EQ(config::configuration_document(settings).error().message,
              "path contains invalid UTF-8 characters");
}

// A record encoded on its own must give the very bytes the document embeds for it, with lean first
// and assurance last.
TEST(ConfigurationDocument, RecordsReadTheSameStandingAloneAndInTheDocument) {
    config::LeanOptions lean;
    lean.exports = {"A"};
    config::AssurancePolicy policy{{"A"}, {}};
    std::string alone;
    platform::json::Writer writer(alone);
    write_json(writer, lean);
    std::string policy_alone;
    platform::json::Writer policy_writer(policy_alone);
    write_json(policy_writer, policy);

    // Aggregate order: lean options, default rust settings, then the assurance policy.
    const std::string document =
        *config::configuration_document(config::BuildSettings{lean, {}, policy});
    EXPECT_TRUE(document.starts_with("{\"lean\":" + alone + ",\"rust\":"));
    EXPECT_TRUE(document.ends_with(",\"assurance\":" + policy_alone + "}"));
}

// Python decodes and re-encodes compactly, writing non-ASCII raw; equality means no whitespace,
// the same escapes Python chooses, and the largest 64-bit integer kept exactly, since Python
// integers are unbounded.
TEST(ConfigurationDocument, IsCanonicalCompactJsonForAnIndependentEncoder) {
    const std::string text = document_of(R"(project = "x"
[lean]
root-modules = ["Main"]
name = "prog"
worker-memory-limit = 9223372036854775807
lean-options = { "x\ty" = "\u0000\n" }
[rust]
mode = "lean-oracle"
field-attributes = [{ path = "A.b", attribute = "#[doc = \"é\"]" }]
out-dir = "gen/rust"
emit-rerun-if-changed = true
[assurance]
forbid-assumptions = ["Net"]
)");
    // Python decodes the text and encodes it again, compactly, members in the order read.
    const auto run = test::run_program(
        "/usr/bin/env",
        {"python3", "-c",
         "import json,sys; t=sys.argv[1]; "
         "sys.stdout.write(json.dumps(json.loads(t), separators=(',',':'), ensure_ascii=False))",
         text});
    // A missing or failing python3 stops the test, showing its stderr.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text);
}

}  // namespace
}  // namespace vorpa::cli
