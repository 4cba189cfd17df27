/*
 * Tests the path matching behind the options that shape generated Rust, and the report of option
 * entries that matched nothing. A Shaping object is built from ShapingOptions and then asked about
 * types, fields and names as code is generated, and it remembers which entries answered.
 * check_paths, called afterwards, turns each entry that never selected anything into one
 * configuration error. The queries must therefore come before check_paths, or their entries would
 * be reported as unused.
 */
#include "codegen/rust/shaping.h"

#include <gtest/gtest.h>

namespace vorpa::codegen::rust {
namespace {

// Keeps the message of configuration errors and falls back to debug() for any other kind, so an
// unexpected error still reads clearly in a failed comparison.
std::vector<std::string> messages(const std::vector<error::CodegenError>& errors) {
    std::vector<std::string> texts;
    for (const error::CodegenError& error : errors) {
        const auto* configuration = std::get_if<error::CodegenError::Configuration>(&error.kind);
        texts.push_back(configuration ? configuration->message : error.debug());
    }
    return texts;
}

// "." selects every path. Any other entry selects itself and the paths that continue it after a
// dot, not mere string prefixes: "Geo" selects "Geo.Point" but not "Geometry". Matching is
// case-sensitive, a "#0" suffix is no dot continuation, and the empty entry selects nothing.
// "Geo." selects "Geo..x" because that path is "Geo." followed by ".x".
TEST(RustShaping, PathsSelectThemselvesAndWhatContinuesThemAfterADot) {
    const struct {
        std::string_view entry, path;
        bool selects;
    } cases[] = {
        {".", "Geo", true},
        {".", "Geo.Point.x", true},
        {"Geo", "Geo", true},
        {"Geo", "Geo.Point", true},
        {"Geo", "Geo.Point.x", true},
        {"Geo", "Geometry", false},
        {"Geo.", "Geo", false},
        {"Geo.", "Geo..x", true},
        {"geo", "Geo.Point", false},
        {"Geo.Point", "Geo", false},
        {"Geo.Point#0", "Geo.Point#0", true},
        {"Geo.Point", "Geo.Point#0", false},
        {"", "Geo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_selects(c.entry, c.path), c.selects) << c.entry << " / " << c.path;
}

// Matching type entries come first, in option order: a (Geo), b (.), c (Geo.Point). After them
// come the matching struct entries when the second argument is true, or the enum entries when it
// is false. So Geo.Point as a struct gets a, b, c and t.
TEST(RustShaping, TypeLinesComeBeforeStructOrEnumLinesEachInConfigurationOrder) {
    ShapingOptions options;
    options.type_attributes = {{"Geo", "#[a]"}, {".", "#[b]"}, {"Geo.Point", "#[c]"}};
    options.struct_attributes = {{"Geo.Shape", "#[s]"}, {"Geo", "#[t]"}};
    options.enum_attributes = {{"Geo", "#[e]"}};
    Shaping shaping(options);
    EXPECT_EQ(shaping.type_attributes("Geo.Point", true),
              (std::vector<std::string>{"#[a]", "#[b]", "#[c]", "#[t]"}));
    // A type of two constructors asks the enum list, so the struct entry naming it stays unused.
    EXPECT_EQ(shaping.type_attributes("Geo.Shape", false),
              (std::vector<std::string>{"#[a]", "#[b]", "#[e]"}));
    EXPECT_EQ(messages(shaping.check_paths()),
              (std::vector<std::string>{"struct-attributes path `Geo.Shape` selects no generated "
                                        "type"}));
}

// Each unused entry is reported once, even "Geometry", which appears twice. The reports come
// grouped by option in a fixed order: type, struct, field, skip-debug, disable-comments,
// extern-types.
TEST(RustShaping, EveryEntryThatSelectedNothingIsReportedOnceInOptionOrder) {
    ShapingOptions options;
    options.type_attributes = {{"Geometry", "#[a]"}, {"Geometry", "#[b]"}, {".", "#[c]"}};
    options.struct_attributes = {{"Geo.Missing", "#[s]"}};
    options.enum_attributes = {{"Geo.Shape", "#[e]"}};
    options.field_attributes = {{"Geo.Point.z", "#[f]"}, {"Geo.Point.x", "#[g]"}};
    options.skip_debug = {"Geo", "Nope"};
    options.disable_comments = {"Geo.area", "Geo.gone"};
    options.extern_types = {{"Geo.Handle", "other::Handle"}, {"geo.point", "other::Point"}};
    Shaping shaping(options);
    // These calls drop their results; they count only because they mark the Geo.Shape enum entry
    // and the Geo.Point.x field entry as used.
    shaping.type_attributes("Geo.Shape", false);
    shaping.field_attributes("Geo.Point.x");
    // "Geo" selects Geo.Point and Geo.Shape as dot continuations, and answering marks that
    // skip-debug entry as used.
    EXPECT_TRUE(shaping.skip_debug("Geo.Point"));
    EXPECT_TRUE(shaping.skip_debug("Geo.Shape"));
    EXPECT_FALSE(shaping.skip_debug("Other"));
    EXPECT_TRUE(shaping.disable_comments("Geo.area"));
    ASSERT_NE(shaping.extern_type("Geo.Handle"), nullptr);
    EXPECT_EQ(*shaping.extern_type("Geo.Handle"), "other::Handle");
    // Only the exact name maps: neither another letter case nor a prefix.
    EXPECT_EQ(shaping.extern_type("Geo.Point"), nullptr);
    EXPECT_EQ(shaping.extern_type("Geo"), nullptr);
    EXPECT_EQ(messages(shaping.check_paths()),
              (std::vector<std::string>{
                  "type-attributes path `Geometry` selects no generated type",
                  "struct-attributes path `Geo.Missing` selects no generated type",
                  "field-attributes path `Geo.Point.z` selects no field of a generated type",
                  "skip-debug path `Nope` selects no generated type",
                  "disable-comments path `Geo.gone` selects no generated type or function",
                  "extern-types maps the Lean type `geo.point`, which no exported declaration or "
                  "application extern uses",
              }));
}

// "." entries stay unreported even though no type, field or function was ever asked about;
// check_paths also works on a const Shaping.
TEST(RustShaping, DotEntriesAreNeverReportedEvenWithNothingGenerated) {
    ShapingOptions options;
    options.type_attributes = {{".", "#[a]"}};
    options.field_attributes = {{".", "#[f]"}};
    options.skip_debug = {"."};
    options.disable_comments = {"."};
    const Shaping shaping(options);
    EXPECT_TRUE(shaping.check_paths().empty());
}

}  // namespace
}  // namespace vorpa::codegen::rust
