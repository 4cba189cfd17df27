/*
 * Checks the exact JSON text the metadata writers produce for names, externs, sources and the
 * output manifest. The expected layout uses two-space indentation, one key per line, JSON null for
 * absent optional fields and a final line break. Empty input gives a one-line array. A name that
 * is not valid UTF-8 raises Panic instead of being written.
 */
#include "codegen/core/assurance/metadata_files.h"

#include <gtest/gtest.h>

#include "platform/panic.h"

namespace vorpa::codegen::assurance {
namespace {

TEST(MetadataFiles, EmptyListsAreOneLine) {
    // An empty list is written as "[]" on a single line, not as brackets on separate lines, and it
    // still ends with a line break.
    EXPECT_EQ(metadata_json_externs({}), "[]\n");
    EXPECT_EQ(metadata_json_names({}), "[]\n");
    EXPECT_EQ(metadata_json_sources({}), "[]\n");
}

TEST(MetadataFiles, NamesAndExterns) {
    // Fields are positional: lean name, kind, Rust path, renamed flag. The raw identifier r#type
    // appears unchanged in the output, so the writer copies path text without rewriting it.
    const NameInfo names[] = {{"Demo.f", "function", "crate::demo::f", false},
                              {"Demo.type", "function", "crate::demo::r#type", true}};
    EXPECT_EQ(metadata_json_names(names),
              "[\n"
              "  {\n"
              "    \"lean_name\": \"Demo.f\",\n"
              "    \"kind\": \"function\",\n"
              "    \"rust_path\": \"crate::demo::f\",\n"
              "    \"renamed\": false\n"
              "  },\n"
              "  {\n"
              "    \"lean_name\": \"Demo.type\",\n"
              "    \"kind\": \"function\",\n"
              "    \"rust_path\": \"crate::demo::r#type\",\n"
              "    \"renamed\": true\n"
              "  }\n"
              "]\n");
    // The six positional fields are declaration, key, resolution, implementation, Lean type and
    // source. std::nullopt in the last two becomes JSON null. The quotes inside the first Lean
    // type must come out escaped as \".
    const ExternInfo externs[] = {
        {"Demo.now", "demo_now", "application", "host::now", "IO \"UInt64\"", "Demo.lean:3:1"},
        {"Demo.tick", "demo_tick", "runtime", "vorpa::tick", std::nullopt, std::nullopt}};
    EXPECT_EQ(metadata_json_externs(externs),
              "[\n"
              "  {\n"
              "    \"declaration\": \"Demo.now\",\n"
              "    \"key\": \"demo_now\",\n"
              "    \"resolution\": \"application\",\n"
              "    \"implementation\": \"host::now\",\n"
              "    \"lean_type\": \"IO \\\"UInt64\\\"\",\n"
              "    \"source\": \"Demo.lean:3:1\"\n"
              "  },\n"
              "  {\n"
              "    \"declaration\": \"Demo.tick\",\n"
              "    \"key\": \"demo_tick\",\n"
              "    \"resolution\": \"runtime\",\n"
              "    \"implementation\": \"vorpa::tick\",\n"
              "    \"lean_type\": null,\n"
              "    \"source\": null\n"
              "  }\n"
              "]\n");
}

TEST(MetadataFiles, SourcesWithAndWithoutPositions) {
    // Position{3, 1} is line first, then column, as the expected "line": 3 and "column": 1 show.
    // Each nested object is indented two blanks deeper than its parent.
    const SourceInfo sources[] = {{"Demo.f", "Demo.lean", Position{3, 1}, Position{4, 20}},
                                  {"Demo.g", "Demo.lean", std::nullopt, std::nullopt}};
    EXPECT_EQ(metadata_json_sources(sources),
              "[\n"
              "  {\n"
              "    \"lean_name\": \"Demo.f\",\n"
              "    \"file\": \"Demo.lean\",\n"
              "    \"start\": {\n"
              "      \"line\": 3,\n"
              "      \"column\": 1\n"
              "    },\n"
              "    \"end\": {\n"
              "      \"line\": 4,\n"
              "      \"column\": 20\n"
              "    }\n"
              "  },\n"
              "  {\n"
              "    \"lean_name\": \"Demo.g\",\n"
              "    \"file\": \"Demo.lean\",\n"
              "    \"start\": null,\n"
              "    \"end\": null\n"
              "  }\n"
              "]\n");
}

TEST(MetadataFiles, Manifest) {
    OutputManifest manifest{
        "4.34.1",   "abc",
        3,          "1.108.38",
        2,          {"Demo", "Demo.Util"},
        5000000000, {{"Demo.f", "Demo", "crate::f", "Nat \u2192 Nat", std::nullopt}}};
    EXPECT_EQ(metadata_json_manifest(manifest),
              "{\n"
              "  \"lean_version\": \"4.34.1\",\n"
              "  \"lean_githash\": \"abc\",\n"
              "  \"bir_version\": 3,\n"
              "  \"generator_version\": \"1.108.38\",\n"
              "  \"runtime_abi\": 2,\n"
              "  \"modules\": [\n"
              "    \"Demo\",\n"
              "    \"Demo.Util\"\n"
              "  ],\n"
              "  \"declarations\": 5000000000,\n"
              "  \"exports\": [\n"
              "    {\n"
              "      \"lean_name\": \"Demo.f\",\n"
              "      \"module\": \"Demo\",\n"
              "      \"rust_path\": \"crate::f\",\n"
              "      \"lean_type\": \"Nat \u2192 Nat\",\n"
              "      \"source\": null\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(MetadataFiles, InvalidUtf8IsABrokenInvariant) {
    // The byte 0xff never occurs in UTF-8. The writer treats it as a broken invariant and panics,
    // rather than emitting invalid JSON.
    const NameInfo names[] = {{"bad\xff", "function", "f", false}};
    EXPECT_THROW(metadata_json_names(names), Panic);
}

}  // namespace
}  // namespace vorpa::codegen::assurance
