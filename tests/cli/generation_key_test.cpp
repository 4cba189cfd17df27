/*
 * Tests the key that decides whether generated output can be reused. generation_key_document
 * renders nine inputs as one compact JSON object, and output_is_up_to_date compares a stored key
 * and input digests against the current project. Inputs gives each of the nine members a default
 * value and builds the document from them, so each test changes only the fields it checks.
 */
#include "cli/generation_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "builds/publish.h"
#include "platform/digest.h"
#include "tests/helpers/temp_directory.h"

namespace vorpa::cli {
namespace {

struct Inputs {
    std::string language = "demo";
    std::string generator = builtin_generator_label();
    // The options are given as b then a, yet the first test expects "a" to be written before "b".
    codegen::TextMap options{{"b", "2"}, {"a", "1"}};
    codegen::ExternTypeMap extern_types{{"Nat", {"pkg", "Big"}}};
    distribution::RuntimeInfo runtime{};
    std::optional<std::string> distribution_digest;
    config::LeanOptions lean{};
    config::AssurancePolicy assurance{};
    std::optional<std::string> wasi_sdk;

    std::string document() const {
        return generation_key_document({language, generator, options, extern_types, runtime,
                                        distribution_digest, lean, assurance, wasi_sdk});
    }
};

// Only the head, one joint in the middle and the tail are compared, so the runtime, lean and
// assurance objects may hold further fields between them.
TEST(GenerationKeyTest, DocumentHasTheNineMembersInOrderCompact) {
    Inputs inputs;
    inputs.runtime.version = "1.108.38";
    const std::string document = inputs.document();
    EXPECT_TRUE(document.starts_with(
        "{\"language\":\"demo\",\"generator\":\"builtin 1.108.38\",\"options\":{\"a\":\"1\","
        "\"b\":\"2\"},\"extern_types\":{\"Nat\":{\"package\":\"pkg\",\"name\":\"Big\"}},"
        "\"runtime\":{\"version\":\"1.108.38\",\"abi_version\":2,"))
        << document;
    EXPECT_NE(document.find("}},\"distribution_digest\":null,\"lean\":{\"root-modules\":[],"),
              std::string::npos)
        << document;
    EXPECT_TRUE(document.ends_with(
        ",\"assurance\":{\"require-claims\":[],\"forbid-assumptions\":[]},\"wasi_sdk\":null}"))
        << document;
    // A compact document has no newline anywhere, so the whole key is a single line.
    EXPECT_EQ(document.find("\n"), std::string::npos);
}

TEST(GenerationKeyTest, EveryInputChangesTheDocument) {
    // Each lambda changes exactly one of the nine members of Inputs.
    const std::function<void(Inputs&)> changes[] = {
        [](Inputs& i) { i.language = "c"; },
        [](Inputs& i) { i.generator = plugin_generator_label("/bin/vorpa-gen-demo", "ab"); },
        [](Inputs& i) { i.options["a"] = "3"; },
        [](Inputs& i) { i.extern_types["Nat"].name = "Small"; },
        [](Inputs& i) { i.runtime.version = "2"; },
        [](Inputs& i) { i.distribution_digest = "d"; },
        [](Inputs& i) { i.lean.deny_axioms = true; },
        [](Inputs& i) { i.assurance.require_claims = {"x"}; },
        [](Inputs& i) { i.wasi_sdk = "/opt/wasi-sdk"; },
    };
    // The set starts with the default document, so each changed document must differ both from it
    // and from the documents of every earlier change.
    std::set<std::string> documents{Inputs{}.document()};
    for (const auto& change : changes) {
        Inputs inputs;
        change(inputs);
        // insert returns false in second when an equal document is already in the set, which would
        // mean two inputs give one key.
        EXPECT_TRUE(documents.insert(inputs.document()).second) << inputs.document();
    }
    EXPECT_EQ(plugin_generator_label("/p/vorpa-gen-x", "ff"), "plugin /p/vorpa-gen-x ff");
}

TEST(GenerationKeyTest, UpToDateNeedsTheSameKeyAndACurrentOutput) {
    const test::TempDirectory temp;
    temp.write("proj/Main.lean", "def x := 1");
    const auto out = temp.path() / "out";
    // Nothing has been published yet, so there is no stored key to match.
    EXPECT_FALSE(output_is_up_to_date(out, temp.path() / "proj", "k1"));

    driver::BuildInfo record;
    record.build_key = "k1";
    // The digest is taken over the same text written to proj/Main.lean, and its key is relative to
    // the project directory.
    record.input_digests = {{"Main.lean", platform::blake3_hex("def x := 1")}};
    ASSERT_TRUE(builds::publish_outputs(out, {{"a.h", "A"}}, {}, record));
    EXPECT_TRUE(output_is_up_to_date(out, temp.path() / "proj", "k1"));
    EXPECT_FALSE(output_is_up_to_date(out, temp.path() / "proj", "k2"));
    // Keys compare exactly, so a trailing space makes a different key.
    EXPECT_FALSE(output_is_up_to_date(out, temp.path() / "proj", "k1 "));
    // A file in the output directory that publishing did not write makes the output no longer
    // current, even though the key still matches.
    temp.write("out/extra.h", "E");
    EXPECT_FALSE(output_is_up_to_date(out, temp.path() / "proj", "k1"));
}

}  // namespace
}  // namespace vorpa::cli
