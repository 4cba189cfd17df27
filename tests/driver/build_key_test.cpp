// The build key, checked against a digest that python3 and b3sum compute independently.
#include "driver/build_key.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "builds/rust_build_records.h"
#include "tests/standin/lake_project_fixture.h"
#include "tests/standin/standin_toolchain.h"
#include "vorpa/build_constants.h"

namespace vorpa::driver {
namespace {

struct BuildKey : ::testing::Test {
    BuildKey() {
        standin.install_toolchain();
        base = standin.root() / "base";
        root = test::write_lake_project(base / "proj", test::lake_manifest("demo"));
        context = BuildContext::for_host(base, base / "out", base / "work");
        auto resolved = resolve_project({}, "proj", context);
        if (!resolved) throw std::runtime_error(resolved.error().text());
        project = *std::move(resolved);
    }

    // Throws instead of returning the error, so each call in a test either yields a key or aborts
    // the test. The configuration defaults to the text "{}".
    std::string key(std::string_view configuration = "{}") const {
        const auto computed = build_key(project, context, configuration);
        if (!computed) throw std::runtime_error(computed.error().text());
        return *computed;
    }

    vorpa::test::StandinEnvironment standin;
    std::filesystem::path base;
    std::filesystem::path root;
    BuildContext context;
    LeanProject project;
};

TEST_F(BuildKey, EqualsTheIndependentlyFramedDigest) {
    const std::string configuration = builds::configuration_text(builds::Builder{});
    // /proc/self/exe is the running test binary, so the digest of the program that computes the
    // key is one of its fields.
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
    // The fields in the order build_key must frame them. The oracle frames and hashes them
    // independently, so a reordered, added or dropped field, or a different framing, makes the
    // comparison below fail.
    const std::vector<std::string> fields = {
        std::string(vorpa::test::kStandinPin),
        "4.34.1",
        std::string(vorpa::test::kStandinLeanCommit),
        project.toolchain.sysroot_identity,
        "u32:3",
        "u32:2",
        std::string(kVersion),
        "u32:2",
        project.worker_identity,
        std::string(kHostTriple),
        std::string(kHostTriple),
        "u32:64",
        "little",
        "proj",
        "demo",
        "lean-toolchain",
        test::b3sum_file(root / "lean-toolchain"),
        "lakefile.toml",
        test::b3sum_file(root / "lakefile.toml"),
        "lake-manifest.json",
        test::b3sum_file(root / "lake-manifest.json"),
        configuration,
        test::b3sum_file(executable),
    };
    EXPECT_EQ(key(configuration), test::framed_digest_oracle("build-key", fields));
    // Two computations from the same inputs agree, so nothing varying, such as time or iteration
    // order, enters the key.
    EXPECT_EQ(key(configuration), key(configuration));
}

// The key follows which configuration files exist and their bytes, not what was resolved earlier.
// Moving the manifest away changes the key, and putting it back restores the original exactly.
TEST_F(BuildKey, FollowsTheConfigurationFiles) {
    const std::string original = key();
    std::filesystem::rename(root / "lake-manifest.json", base / "manifest");
    const std::string without_manifest = key();
    EXPECT_NE(without_manifest, original);
    std::filesystem::rename(base / "manifest", root / "lake-manifest.json");
    EXPECT_EQ(key(), original);

    // A directory of a configuration file's name is no configuration file.
    std::filesystem::create_directory(root / "lakefile.lean");
    EXPECT_EQ(key(), original);
    std::filesystem::remove(root / "lakefile.lean");
    // A regular lakefile.lean with content is picked up beside lakefile.toml and changes the key.
    std::ofstream(root / "lakefile.lean") << "-- config\n";
    EXPECT_NE(key(), original);
    std::filesystem::remove(root / "lakefile.lean");

    // One appended newline is enough to change the key, so each configuration file is hashed byte
    // for byte.
    std::ofstream(root / "lakefile.toml", std::ios::app) << "\n";
    EXPECT_NE(key(), original);
}

// The pin is reread when the key is computed. The project was resolved with a supported toolchain,
// yet an older pin written afterwards makes build_key fail with UnsupportedToolchain instead of
// using the resolved toolchain.
TEST_F(BuildKey, ReadsThePinAfresh) {
    std::ofstream(root / "lean-toolchain") << "leanprover/lean4:v4.0.0\n";
    const auto computed = build_key(project, context, "{}");
    ASSERT_FALSE(computed.has_value());
    EXPECT_EQ(computed.error().code(), error::DiagnosticCode::UnsupportedToolchain);
}

// The set starts with the default key and every insert must add an element, so all thirteen keys
// (the default plus twelve variants) are pairwise distinct.
TEST_F(BuildKey, EveryInputChangesTheKey) {
    std::set<std::string> keys{key()};
    // Copies the fixture's project, so each variant differs from the default in exactly the one
    // field its lambda sets.
    const auto with_project = [&](auto change) {
        LeanProject changed = project;
        change(changed);
        return *build_key(changed, context, "{}");
    };
    const auto with_context = [&](auto change) {
        BuildContext changed = context;
        change(changed);
        return *build_key(project, changed, "{}");
    };
    // "{ }" differs from "{}" only by a space, which shows the configuration text enters the key
    // as bytes and is not parsed. The three path and name splits would all read "abc" if simply
    // concatenated, so distinct keys show that the fields are framed.
    const std::string variants[] = {
        key("{ }"),
        with_context([](BuildContext& c) { c.target = "wasm32-wasip1"; }),
        with_context([](BuildContext& c) { c.host = "aarch64-unknown-linux-gnu"; }),
        with_context([](BuildContext& c) { c.pointer_width = 32; }),
        with_context([](BuildContext& c) { c.endian = Endian::Big; }),
        with_project([](LeanProject& p) { p.worker_identity = std::string(64, '0'); }),
        with_project([](LeanProject& p) { p.toolchain.sysroot_identity = std::string(64, '1'); }),
        with_project([](LeanProject& p) { p.toolchain.lean_githash = "other"; }),
        with_project([](LeanProject& p) { p.toolchain.lean_version = "4.34.2"; }),
        // The same three characters split differently between project path and name.
        with_project([](LeanProject& p) { p.project_path = "a", p.name = "bc"; }),
        with_project([](LeanProject& p) { p.project_path = "ab", p.name = "c"; }),
        with_project([](LeanProject& p) { p.project_path = "", p.name = "abc"; }),
    };
    for (const std::string& variant : variants) {
        EXPECT_TRUE(keys.insert(variant).second) << "a change left the key as it was";
    }
    // Paths outside the project and the output directory do not enter the key.
    EXPECT_EQ(with_project([](LeanProject& p) { p.output_dir = "/elsewhere"; }), key());
}

// Fifteen builder options, one per row, and each must yield a configuration text not seen before,
// starting from the default text. The indices chosen below depend on this order: 0 is the first
// lean option, 7 the first rust option and 14 the last assurance option.
TEST_F(BuildKey, AnyBuilderOptionChangesTheConfigurationText) {
    std::vector<std::function<void(builds::Builder&)>> changes = {
        [](builds::Builder& b) { b.lean.root_modules = {"Demo"}; },
        [](builds::Builder& b) { b.lean.name = "other"; },
        [](builds::Builder& b) { b.lean.deny_sorry = false; },
        [](builds::Builder& b) { b.lean.worker_timeout = 1; },
        [](builds::Builder& b) { b.lean.toolchain_dir = "/opt/lean"; },
        [](builds::Builder& b) { b.lean.lean_options["maxHeartbeats"] = "0"; },
        [](builds::Builder& b) { b.lean.max_errors = 5; },
        [](builds::Builder& b) { b.rust.mode = config::Mode::LeanOracle; },
        [](builds::Builder& b) { b.rust.rust_externs["f"] = "crate::f"; },
        [](builds::Builder& b) { b.rust.field_attributes.push_back({"T.x", "#[doc(hidden)]"}); },
        [](builds::Builder& b) { b.rust.skip_debug.insert("T"); },
        [](builds::Builder& b) { b.rust.facade_namespace = "Demo"; },
        [](builds::Builder& b) { b.rust.emit_rerun_if_changed = false; },
        [](builds::Builder& b) { b.assurance.require_claims = {"Demo.add"}; },
        [](builds::Builder& b) { b.assurance.forbid_assumptions = {"Demo.ax"}; },
    };
    std::set<std::string> texts{builds::configuration_text(builds::Builder{})};
    for (const auto& change : changes) {
        builds::Builder builder;
        change(builder);
        const std::string text = builds::configuration_text(builder);
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // The text enters the key byte for byte (checked against the oracle above); one option
    // of each table is enough to see it through to the key.
    std::set<std::string> keys{key(builds::configuration_text(builds::Builder{}))};
    for (const std::size_t i : {std::size_t{0}, std::size_t{7}, std::size_t{14}}) {
        builds::Builder builder;
        changes[i](builder);
        EXPECT_TRUE(keys.insert(key(builds::configuration_text(builder))).second) << i;
    }
}

// The default text is compact JSON with kebab-case keys in a fixed order. Every key is present and
// unset optional values are written as null, so setting one to any value, for example
// emit-rerun-if-changed to false, alters the text.
TEST(BuilderConfiguration, DefaultTextWritesEveryKeyWithNullForAbsentValues) {
    EXPECT_EQ(
        builds::configuration_text(builds::Builder{}),
        R"({"lean":{"root-modules":[],"exports":[],"export-modules":[],"assurance-modules":[],)"
        R"("name":null,"deny-sorry":true,"deny-axioms":false,"deny-unsafe":false,)"
        R"("hermetic-worker-cache":false,"hermetic":false,"worker-timeout":null,)"
        R"("worker-cpu-limit":null,"worker-memory-limit":null,"install-toolchain":false,)"
        R"("toolchain-dir":null,"lean-options":{},"max-errors":0},)"
        R"("rust":{"mode":"pure-rust","rust-externs":{},"extern-types":{},"type-attributes":[],)"
        R"("struct-attributes":[],"enum-attributes":[],"field-attributes":[],"skip-debug":[],)"
        R"("disable-comments":[],"embed-sources":false,"facade-namespace":null,"out-dir":null,)"
        R"("emit-rerun-if-changed":null},)"
        R"("assurance":{"require-claims":[],"forbid-assumptions":[]}})");
}

}  // namespace
}  // namespace vorpa::driver
