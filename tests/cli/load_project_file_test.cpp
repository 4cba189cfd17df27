// Reading vorpa.toml: the records, their defaults, and every message a user sees.
#include "config/load_project_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

using test::TempDirectory;

// Loaded keeps the path that was written next to the result of loading it, because every error
// text embeds that absolute temporary path and the tests rebuild the expected message from it.
struct Loaded {
    std::filesystem::path path;
    error::Result<config::ProjectFile> result;
};

// Writes text as vorpa.toml in dir and loads it from disk, so reading, parsing and checking all
// run as they do for a real project; the caller owns dir and must keep it alive while the path is
// used.
Loaded load(const TempDirectory& dir, std::string_view text) {
    const auto path = dir.write("vorpa.toml", text);
    return {path, config::load_project_file(path)};
}

// Each call gets its own temporary directory. On failure it records a non-fatal failure showing
// the error and the input, then returns a default ProjectFile, so the caller's comparisons still
// run and fail visibly instead of touching an empty result.
config::ProjectFile load_ok(std::string_view text) {
    TempDirectory dir;
    auto loaded = load(dir, text);
    if (!loaded.result) {
        ADD_FAILURE() << loaded.result.error().text() << "\nfor:\n" << text;
        return {};
    }
    // The Loaded is local, so its value can be moved out rather than copied.
    return std::move(*loaded.result);
}

// Each case gives a file and, after the code and the path, the whole message.
struct Refusal {
    // The whole vorpa.toml text; it may be empty.
    std::string_view file;
    // Everything after "error[VRP0107]: <path>: ", including the quoted line and the caret row
    // beneath it.
    std::string_view message;
};

// The caret row sits under the offending span at its 1-based column and is as wide as that span:
// in "project = 1" the value starts at column 11 and is one character wide, so one caret;
// `Project` is seven characters at column 1, so seven carets. For a missing field the span is the
// table that lacks it, whether that is a header or an inline table.
const Refusal kReadingErrors[] = {
    // An unknown key is met before the missing `project`.
    {"Project = \"x\"\n", R"(TOML parse error at line 1, column 1
  |
1 | Project = "x"
  | ^^^^^^^
unknown field `Project`, expected one of `project`, `lean`, `rust`, `assurance`, `c`, `go`, `python`, `swift`, `ts`, `plugins`)"},
    {"", R"(TOML parse error at line 1, column 1
  |
1 | 
  | ^
missing field `project`)"},
    // The key that comes first in the file is reported, whatever the parser's own order.
    {"project = \"x\"\n[c]\ntarget = 1\nout = 2\n", R"(TOML parse error at line 3, column 1
  |
3 | target = 1
  | ^^^^^^
unknown field `target`, expected one of `out`, `options`, `extern-types`)"},
    {"[c]\nproject = \"x\"\n", R"(TOML parse error at line 2, column 1
  |
2 | project = "x"
  | ^^^^^^^
unknown field `project`, expected one of `out`, `options`, `extern-types`)"},
    {"project = \"x\"\n[go.extern-types.Point]\npackage = \"geo\"\n",
     R"(TOML parse error at line 2, column 1
  |
2 | [go.extern-types.Point]
  | ^^^^^^^^^^^^^^^^^^^^^^^
missing field `name`)"},
    {"project = \"x\"\ngo = { extern-types = { Point = {} } }\n",
     R"(TOML parse error at line 2, column 33
  |
2 | go = { extern-types = { Point = {} } }
  |                                 ^^
missing field `package`)"},
    {"project = \"x\"\n[go.extern-types.Point]\npackage = \"geo\"\nname = \"P\"\nkind = 1\n",
     R"(TOML parse error at line 5, column 1
  |
5 | kind = 1
  | ^^^^
unknown field `kind`, expected `package` or `name`)"},
    {"project = \"x\"\n[assurance]\nrequire-claims = \"add\"\n",
     R"(TOML parse error at line 3, column 18
  |
3 | require-claims = "add"
  |                  ^^^^^
invalid type: string "add", expected a sequence)"},
    {"project = \"x\"\n[assurance]\nforbid-assumption = []\n",
     R"(TOML parse error at line 3, column 1
  |
3 | forbid-assumption = []
  | ^^^^^^^^^^^^^^^^^
unknown field `forbid-assumption`, expected `require-claims` or `forbid-assumptions`)"},
    {"project = \"x\"\n[c.options]\nlevel = 3\n", R"(TOML parse error at line 3, column 9
  |
3 | level = 3
  |         ^
invalid type: integer `3`, expected a string)"},
    {"project = \"x\"\nc = \"gen/c\"\n", R"(TOML parse error at line 2, column 5
  |
2 | c = "gen/c"
  |     ^^^^^^^
invalid type: string "gen/c", expected struct Language)"},
    {"project = \"x\"\nplugins = 1\n", R"(TOML parse error at line 2, column 11
  |
2 | plugins = 1
  |           ^
invalid type: integer `1`, expected a map)"},
    {"project = 1\n", R"(TOML parse error at line 1, column 11
  |
1 | project = 1
  |           ^
invalid type: integer `1`, expected path string)"},
    {"project = \"x\"\nc = []\n", R"(TOML parse error at line 2, column 5
  |
2 | c = []
  |     ^^
invalid length 0, expected struct Language with 3 elements)"},
    {"project = \"x\"\n[lean]\ndeny_sorry = false\n", R"(TOML parse error at line 3, column 1
  |
3 | deny_sorry = false
  | ^^^^^^^^^^
unknown field `deny_sorry`, expected one of `root-modules`, `exports`, `export-modules`, `assurance-modules`, `name`, `deny-sorry`, `deny-axioms`, `deny-unsafe`, `hermetic-worker-cache`, `hermetic`, `worker-timeout`, `worker-cpu-limit`, `worker-memory-limit`, `install-toolchain`, `toolchain-dir`, `lean-options`, `max-errors`)"},
    {"project = \"x\"\n[lean]\nmax-errors = 4294967296\n", R"(TOML parse error at line 3, column 14
  |
3 | max-errors = 4294967296
  |              ^^^^^^^^^^
invalid value: integer `4294967296`, expected u32)"},
    {"project = \"x\"\nlean = { worker-timeout = -1 }\n", R"(TOML parse error at line 2, column 27
  |
2 | lean = { worker-timeout = -1 }
  |                           ^^
invalid value: integer `-1`, expected u64)"},
    {"project = \"x\"\n[lean]\nworker-memory-limit = 1.5\n",
     R"(TOML parse error at line 3, column 23
  |
3 | worker-memory-limit = 1.5
  |                       ^^^
invalid type: floating point `1.5`, expected u64)"},
    {"project = \"x\"\n[lean]\ndeny-axioms = \"yes\"\n", R"(TOML parse error at line 3, column 15
  |
3 | deny-axioms = "yes"
  |               ^^^^^
invalid type: string "yes", expected a boolean)"},
    {"project = \"x\"\n[lean]\nexports = [\"A.b\", 2]\n", R"(TOML parse error at line 3, column 19
  |
3 | exports = ["A.b", 2]
  |                   ^
invalid type: integer `2`, expected a string)"},
    {"project = \"x\"\nlean = \"fast\"\n", R"(TOML parse error at line 2, column 8
  |
2 | lean = "fast"
  |        ^^^^^^
invalid type: string "fast", expected struct LeanOptions)"},
    {"project = \"x\"\n[rust]\nmode = \"Pure-Rust\"\n", R"(TOML parse error at line 3, column 8
  |
3 | mode = "Pure-Rust"
  |        ^^^^^^^^^^^
unknown variant `Pure-Rust`, expected `pure-rust` or `lean-oracle`)"},
    {"project = \"x\"\n[rust]\nmode = 1\n", R"(TOML parse error at line 3, column 8
  |
3 | mode = 1
  |        ^
invalid type: integer `1`, expected a string)"},
    {"project = \"x\"\n[rust]\nout_dir = \"gen\"\n", R"(TOML parse error at line 3, column 1
  |
3 | out_dir = "gen"
  | ^^^^^^^
unknown field `out_dir`, expected one of `mode`, `rust-externs`, `extern-types`, `type-attributes`, `struct-attributes`, `enum-attributes`, `field-attributes`, `skip-debug`, `disable-comments`, `embed-sources`, `facade-namespace`, `out-dir`, `emit-rerun-if-changed`)"},
    {"project = \"x\"\n[rust]\nskip-debug = { a = \"b\" }\n",
     R"(TOML parse error at line 3, column 14
  |
3 | skip-debug = { a = "b" }
  |              ^^^^^^^^^^^
invalid type: map, expected a sequence)"},
    {"project = \"x\"\n[[rust.type-attributes]]\nattribute = \"#[derive(Eq)]\"\n",
     R"(TOML parse error at line 2, column 1
  |
2 | [[rust.type-attributes]]
  | ^^^^^^^^^^^^^^^^^^^^^^^^
missing field `path`)"},
    {"project = \"x\"\n[rust]\nfield-attributes = [{ path = \"A\", attr = \"x\" }]\n",
     R"(TOML parse error at line 3, column 35
  |
3 | field-attributes = [{ path = "A", attr = "x" }]
  |                                   ^^^^
unknown field `attr`, expected `path` or `attribute`)"},
    {"project = \"x\"\n[rust]\nenum-attributes = [[\"A\"]]\n",
     R"(TOML parse error at line 3, column 20
  |
3 | enum-attributes = [["A"]]
  |                    ^^^^^
invalid length 1, expected struct Attribute with 2 elements)"},
    {"project = \"x\"\n[rust]\nstruct-attributes = [\"A\"]\n",
     R"(TOML parse error at line 3, column 22
  |
3 | struct-attributes = ["A"]
  |                      ^^^
invalid type: string "A", expected struct Attribute)"},
    // A reading error wins over a bad plug-in name.
    {"project = \"x\"\n[plugins.Go]\nout = 1\n", R"(TOML parse error at line 3, column 7
  |
3 | out = 1
  |       ^
invalid type: integer `1`, expected path string)"},
    // A key defined twice is the parser's own error.
    {"project = \"x\"\nproject = \"y\"\n", R"(TOML parse error at line 2, column 11
  |
2 | project = "y"
  |           ^
Error while parsing key-value pair: cannot redefine existing string 'project')"},
};

// A fresh directory per case keeps one case's file from being read by the next. ASSERT_FALSE stops
// the test as soon as a case loads, since calling error() on a success would be meaningless. The
// expected text is the VRP0107 code, the path, ": " and the message.
TEST(LoadProjectFile, ReadingErrorsNameThePathThePlaceAndTheProblem) {
    for (const Refusal& refusal : kReadingErrors) {
        TempDirectory dir;
        const auto loaded = load(dir, refusal.file);
        ASSERT_FALSE(loaded.result) << refusal.file;
        EXPECT_EQ(loaded.result.error().text(),
                  "error[VRP0107]: " + loaded.path.string() + ": " + std::string(refusal.message))
            << refusal.file;
    }
}

// accepted says whether loading succeeds, and built_in picks which of the two refusal texts
// applies. Per the cases, `rust` and `python` are refused as built-in generators; `Go`
// (uppercase), `2gen` (leading digit), `my_gen` (underscore) and the empty name break the naming
// rule; `lean` and `my-gen2` are taken as plug-ins.
TEST(LoadProjectFile, PluginNamesAreCheckedAfterReading) {
    struct Case {
        std::string_view name;
        bool accepted;
        bool built_in;
    };
    const Case cases[] = {
        {"rust", false, true},  {"python", false, true},  {"Go", false, false},
        {"2gen", false, false}, {"my_gen", false, false}, {"", false, false},
        {"lean", true, false},  {"my-gen2", true, false},
    };
    for (const Case& c : cases) {
        TempDirectory dir;
        // The name is quoted in the table header, so even an empty or uppercase name is valid TOML
        // and reaches the name check instead of failing as a parse error.
        const auto loaded =
            load(dir, "project = \"x\"\n[plugins.\"" + std::string(c.name) + "\"]\n");
        ASSERT_EQ(bool(loaded.result), c.accepted) << c.name;
        // Only refusals have a message to compare.
        if (c.accepted) continue;
        // The built-in refusal names the file; the naming rule does not.
        const std::string expected =
            c.built_in ? fmt::format(
                             "{}: `{}` is a built-in generator, configured in its own [{}] "
                             "table, not as a plugin",
                             loaded.path.string(), c.name, c.name)
                       : fmt::format(
                             "`{}` cannot name a generator: use lowercase letters, digits and "
                             "`-`, starting with a letter",
                             c.name);
        EXPECT_EQ(loaded.result.error().text(), "error[VRP0107]: " + expected);
    }
}

// A file that cannot be read as UTF-8 text is a VRP0105 read error with "cannot read" before the
// path, not a VRP0107 parse error with a caret excerpt. The cases share one directory because each
// load overwrites vorpa.toml.
TEST(LoadProjectFile, UnreadableFilesAreIoErrors) {
    TempDirectory dir;
    // The second entry passes an explicit length of 6 because its bytes include NULs, which would
    // otherwise cut the literal short.
    const Refusal cases[] = {
        {"project = \"x\"\n# \xff\n", "stream did not contain valid UTF-8"},
        // UTF-16 with its byte-order mark
        {std::string_view("\xff\xfep\0r\0", 6), "stream did not contain valid UTF-8"},
    };
    for (const Refusal& c : cases) {
        const auto loaded = load(dir, c.file);
        ASSERT_FALSE(loaded.result);
        EXPECT_EQ(
            loaded.result.error().text(),
            "error[VRP0105]: cannot read " + loaded.path.string() + ": " + std::string(c.message));
    }
    // A missing file produces the same VRP0105 form, followed by the operating system's message
    // and its error number.
    const auto missing = dir.path() / "absent.toml";
    EXPECT_EQ(config::load_project_file(missing).error().text(),
              "error[VRP0105]: cannot read " + missing.string() +
                  ": No such file or directory (os error 2)");
}

// With only `project`, every table takes its defaults: sorry is denied, the Rust mode is PureRust,
// and languages() is empty because no language or plug-in table exists.
TEST(LoadProjectFile, AFileWithOnlyTheProjectTakesEveryDefault) {
    const config::ProjectFile file = load_ok("project = \"../lean\"\n");
    EXPECT_EQ(file.project, "../lean");
    EXPECT_EQ(file.lean, config::LeanOptions{});
    EXPECT_TRUE(file.lean.deny_sorry);
    EXPECT_EQ(file.rust, config::RustOptions{});
    EXPECT_EQ(file.rust.mode, config::Mode::PureRust);
    EXPECT_EQ(file.assurance, config::AssurancePolicy{});
    EXPECT_TRUE(file.languages().empty());

    // A missing, an empty and an empty inline table read the same.
    EXPECT_EQ(load_ok("project = \"../lean\"\n[lean]\n[rust]\n[assurance]\n"), file);
    // An empty inline table reads the same as an absent table.
    EXPECT_EQ(load_ok("project = \"../lean\"\nlean = {}\nrust = {}\nassurance = {}\n"), file);
    // For these three tables an empty array reads as all defaults, while the same empty array for
    // a language table (`c = []`) is refused in kReadingErrors.
    EXPECT_EQ(load_ok("project = \"../lean\"\nlean = []\nrust = []\nassurance = []\n"), file);
}

// The input sets every key once. It also shows that exports keeps its duplicate, that skip-debug
// is sorted and deduplicated, that struct-attributes accepts the two-element array form, and that
// enum-attributes accepts an array of tables. All of these must equal the record built below field
// by field.
TEST(LoadProjectFile, ReadsEveryKey) {
    const config::ProjectFile file = load_ok(R"(project = "lean"

[lean]
root-modules = ["Main", "Lib"]
exports = ["Lib.add", "Lib.add"]
export-modules = ["Lib.Api"]
assurance-modules = ["Lib.Specs"]
name = "_prog"
deny-sorry = false
deny-axioms = true
deny-unsafe = true
hermetic-worker-cache = true
hermetic = true
worker-timeout = 0
worker-cpu-limit = 60
worker-memory-limit = 9223372036854775807
install-toolchain = true
toolchain-dir = "C:\\lean\\toolchain"
lean-options = { "pp.all" = "true", maxHeartbeats = "0" }
max-errors = 4294967295

[rust]
mode = "lean-oracle"
rust-externs = { lean_add = "crate::ffi::add" }
extern-types = { "Lib.Point" = "geo::Point" }
type-attributes = [{ path = ".", attribute = "#[derive(Clone)]" }]
struct-attributes = [["Lib.S", "#[repr(C)]"]]
field-attributes = [{ path = "Lib.S.x", attribute = "#[doc(hidden)]" }]
skip-debug = ["b", "a", "b"]
disable-comments = ["Lib"]
embed-sources = true
facade-namespace = "Api"
out-dir = "gen/rust"
emit-rerun-if-changed = false

[[rust.enum-attributes]]
path = "Lib.E"
attribute = "#[non_exhaustive]"

[assurance]
require-claims = ["Lib.add"]
forbid-assumptions = ["Net"]

[c]
out = "gen/c"
options = { prefix = "lib" }

[c.extern-types."Lib.Point"]
package = "geo"
name = "Point"

[plugins.zig]
out = "gen/zig"
)");

    config::LeanOptions lean;
    lean.root_modules = {"Main", "Lib"};
    lean.exports = {"Lib.add", "Lib.add"};
    lean.export_modules = {"Lib.Api"};
    lean.assurance_modules = {"Lib.Specs"};
    lean.name = "_prog";
    lean.deny_sorry = false;
    lean.deny_axioms = true;
    lean.deny_unsafe = true;
    lean.hermetic_worker_cache = true;
    lean.hermetic = true;
    lean.worker_timeout = 0;
    lean.worker_cpu_limit = 60;
    lean.worker_memory_limit = 9223372036854775807ull;  // TOML's largest integer
    lean.install_toolchain = true;
    lean.toolchain_dir = "C:\\lean\\toolchain";
    lean.lean_options = {{"maxHeartbeats", "0"}, {"pp.all", "true"}};
    // 4294967295 is the largest u32 and is accepted; kReadingErrors shows 4294967296 refused.
    lean.max_errors = 4294967295u;
    EXPECT_EQ(file.lean, lean);

    config::RustOptions rust;
    rust.mode = config::Mode::LeanOracle;
    rust.rust_externs = {{"lean_add", "crate::ffi::add"}};
    rust.extern_types = {{"Lib.Point", "geo::Point"}};
    rust.type_attributes = {{".", "#[derive(Clone)]"}};
    rust.struct_attributes = {{"Lib.S", "#[repr(C)]"}};
    rust.enum_attributes = {{"Lib.E", "#[non_exhaustive]"}};
    rust.field_attributes = {{"Lib.S.x", "#[doc(hidden)]"}};
    // The file gives ["b", "a", "b"]; unlike exports, the result is sorted with the repeat
    // dropped.
    rust.skip_debug = {"a", "b"};
    rust.disable_comments = {"Lib"};
    rust.embed_sources = true;
    rust.facade_namespace = "Api";
    rust.out_dir = "gen/rust";
    rust.emit_rerun_if_changed = false;
    // Where each mapping was written, for the messages about it.
    const std::string& origin = file.rust.rust_extern_origins.at("lean_add");
    EXPECT_TRUE(origin.starts_with("the mapping on line 24 of /")) << origin;
    EXPECT_TRUE(origin.ends_with("/vorpa.toml ([rust] rust-externs)")) << origin;
    rust.rust_extern_origins = {{"lean_add", origin}};
    EXPECT_EQ(file.rust, rust);

    // The first list is require-claims and the second is forbid-assumptions.
    EXPECT_EQ(file.assurance, (config::AssurancePolicy{{"Lib.add"}, {"Net"}}));
    ASSERT_TRUE(file.c);
    // Language is built from out, options and extern-types, in that order; each extern type is a
    // package and a name.
    EXPECT_EQ(*file.c,
              (config::Language{"gen/c", {{"prefix", "lib"}}, {{"Lib.Point", {"geo", "Point"}}}}));
    EXPECT_EQ(file.plugins.at("zig").out, "gen/zig");
}

// The file lists zeta, rust, go and alpha in that order. The test expects built-in languages first
// in their fixed order, then plug-ins sorted by name. [rust] is never among the languages, so only
// three entries come back.
TEST(LoadProjectFile, LanguagesComeInTheirFixedOrderThenPluginsByName) {
    const config::ProjectFile file = load_ok(R"(project = "x"
[plugins.zeta]
[rust]
[go]
[plugins.alpha]
out = "gen/alpha"
)");
    const auto languages = file.languages();
    ASSERT_EQ(languages.size(), 3u);
    EXPECT_EQ(languages[0].first, "go");
    EXPECT_EQ(languages[1].first, "alpha");
    EXPECT_EQ(languages[2].first, "zeta");
    // The pointer language() returns for a plug-in is the same one languages() lists.
    EXPECT_EQ(languages[1].second, file.language("alpha"));
    EXPECT_FALSE(languages[0].second->out);  // listed without an output directory

    EXPECT_EQ(file.language("go"), &*file.go);
    // The lookups return null for a table that is absent (c), for rust even though [rust] is
    // present, and for a name that differs only in case.
    EXPECT_EQ(file.language("c"), nullptr);
    EXPECT_EQ(file.language("rust"), nullptr);
    EXPECT_EQ(file.language("Alpha"), nullptr);
}

// The array form is positional, following declaration order: out, then options, then extern-types.
// Elements after the third, like "ignored", are not read. For assurance, the single inner list
// fills require-claims and forbid-assumptions stays empty.
TEST(LoadProjectFile, ArrayFormsReadValuesInDeclarationOrder) {
    const config::ProjectFile file = load_ok(R"(project = "x"
c = ["gen/c"]
python = ["gen/py", { package = "demo" }, { T = ["pkg", "Name"] }, "ignored"]
assurance = [["A"]]
)");
    EXPECT_EQ(*file.c, (config::Language{"gen/c", {}, {}}));
    EXPECT_EQ(*file.python,
              (config::Language{"gen/py", {{"package", "demo"}}, {{"T", {"pkg", "Name"}}}}));
    EXPECT_EQ(file.assurance, (config::AssurancePolicy{{"A"}, {}}));
}

// The ```toml blocks of a Markdown file, in order.
std::vector<std::string> toml_blocks(const std::filesystem::path& markdown) {
    std::ifstream in(markdown);
    // Fences must match a whole line exactly, so an indented fence or a "```toml" followed by
    // anything else is not recognised.
    std::vector<std::string> blocks;
    std::string line;
    std::ostringstream block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```toml") {
            inside = true;
            // The buffer is cleared at each opening fence, so every block starts empty even though
            // one stream is reused.
            block.str("");
        } else if (inside && line == "```") {
            inside = false;
            // A block is kept only when its closing fence is seen; a block still open at the end
            // of the file is dropped.
            blocks.push_back(block.str());
        } else if (inside) {
            block << line << '\n';
        }
    }
    return blocks;
}

// Every ```toml block in README.md and in the .md files directly under docs must parse as a
// complete project file. The directory comes from VORPA_SOURCE_DIR, defined at build time.
TEST(LoadProjectFile, TheDocumentedExamplesLoad) {
    const std::filesystem::path source = VORPA_SOURCE_DIR;
    std::vector<std::filesystem::path> pages{source / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs")) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    for (const std::filesystem::path& page : pages) {
        const std::vector<std::string> blocks = toml_blocks(page);
        // README.md and configuration.md must contain at least one block, so the test cannot pass
        // simply because no blocks were found there.
        if (page.filename() == "README.md" || page.filename() == "configuration.md") {
            EXPECT_FALSE(blocks.empty()) << page;
        }
        for (const std::string& block : blocks) {
            // The text is parsed directly, with the page name standing in for the file path in any
            // message.
            const auto loaded = config::parse_project_file(block, page.string());
            EXPECT_TRUE(loaded) << page << ":\n" << block << "\n" << loaded.error().text();
        }
    }
}

}  // namespace
}  // namespace vorpa::cli
