/*
 * Exercises NameScope, which gives each target-language name to a single owner and refuses a
 * second claim or a name under a reserved prefix. It also covers the per-language function namers
 * that claim through it. A function namer starts from a given number of trailing Lean components
 * and adds earlier ones while the shorter name is held by a fixed claim. A failed call leaves the
 * scope unchanged.
 */
#include "codegen/core/name_scope.h"

#include <gtest/gtest.h>

#include "codegen/core/function_names.h"
#include "codegen/core/names.h"
#include "platform/panic.h"

namespace vorpa::codegen {
namespace {

// Returns the Configuration message of a refused result. It records a test failure and returns
// empty text when the result succeeded, or when it failed with another kind or code.
std::string configuration_message(const std::expected<std::string, error::CodegenError>& result) {
    EXPECT_FALSE(result.has_value());
    if (result)
        return "";
    const auto* configuration =
        std::get_if<error::CodegenError::Configuration>(&result.error().kind);
    EXPECT_NE(configuration, nullptr);
    EXPECT_EQ(result.error().code(), error::DiagnosticCode::InvalidConfiguration);
    return configuration ? configuration->message : "";
}

// With Run already held, the one-component name of App.run is taken, so the namer uses both
// components and gets AppRun.
TEST(NameScope, FunctionGrowsPastAFixedName) {
    NameScope scope("Go");
    ASSERT_EQ(scope.claim("Run", "the program's entry point"), "Run");
    EXPECT_EQ(go_function_name(scope, "App.run", 1), "AppRun");
    // The grown name is now held by a function, so a later claim of it fails.
    EXPECT_EQ(configuration_message(scope.claim("AppRun", "the type App")),
              "function App.run and the type App would both be named `AppRun` in Go; "
              "rename one of them in Lean");
}

TEST(NameScope, ClaimCollisionNamesBothOwners) {
    NameScope scope("Swift");
    ASSERT_TRUE(scope.claim("Value", "the type Foo.Value"));
    EXPECT_EQ(configuration_message(scope.claim("Value", "the type Bar.Value")),
              "the type Foo.Value and the type Bar.Value would both be named `Value` in Swift; "
              "rename one of them in Lean");
}

// Y.aB still has a component it could add, yet a name held by another function is refused instead
// of avoided.
TEST(NameScope, FunctionsWithTheSameIdentifierCollideEvenWithComponentsLeft) {
    NameScope scope("Go");
    ASSERT_EQ(go_function_name(scope, "X.a_b", 1), "AB");
    EXPECT_EQ(configuration_message(go_function_name(scope, "Y.aB", 1)),
              "function X.a_b and function Y.aB would both be named `AB` in Go; rename one of "
              "them in Lean");
}

// run has a single component, so there is nothing to grow into and the claim fails.
TEST(NameScope, WholeNameTakenByAFixedName) {
    NameScope scope("Go");
    ASSERT_TRUE(scope.claim("Run", "the program's entry point"));
    EXPECT_EQ(configuration_message(go_function_name(scope, "run", 1)),
              "the program's entry point and function run would both be named `Run` in Go; "
              "rename one of them in Lean");
}

// A name under a reserved prefix is refused outright rather than lengthened away from the prefix.
TEST(NameScope, ReservedPrefixIsRefusedAndNeverAvoidedByLengthening) {
    NameScope python("Python");
    python.reserve("_");
    EXPECT_EQ(configuration_message(python.claim("_helper", "the module's loader")),
              "the Python name `_helper` of the module's loader starts with `_`, which is "
              "reserved for generated internals");

    NameScope c("C");
    c.reserve("app__");
    // "Foo.«2d»" ends in a digit-led component, whose C form starts with "_".
    EXPECT_EQ(configuration_message(c_function_name(c, "Foo.«2d»", 1, "app")),
              "the C name `app__2d` of function Foo.«2d» starts with `app__`, which is "
              "reserved for generated internals");
    // Starting from two components gives app_foo__2d, which no longer begins with app__.
    EXPECT_EQ(c_function_name(c, "Foo.«2d»", 2, "app"), "app_foo__2d");
}

// Both the literal and the std::string overload of reserve add a prefix, and only names that start
// with one of the prefixes are refused.
TEST(NameScope, EveryReservedPrefixApplies) {
    NameScope scope("C");
    scope.reserve("a__");
    scope.reserve(std::string("b__"));
    EXPECT_FALSE(scope.claim("b__x", "o"));
    EXPECT_TRUE(scope.claim("b_x", "o"));
}

// Neither the refused reserved name nor the refused second Value takes a place in the scope.
TEST(NameScope, FailedCallsRecordNothing) {
    NameScope scope("Go");
    scope.reserve("Internal");
    ASSERT_FALSE(scope.claim("InternalState", "o"));
    ASSERT_TRUE(scope.claim("Value", "the type Value"));
    ASSERT_FALSE(scope.claim("Value", "another type"));
    // The first owner is still the one named after the failures.
    EXPECT_EQ(configuration_message(go_function_name(scope, "value", 1)),
              "the type Value and function value would both be named `Value` in Go; rename one "
              "of them in Lean");
}

TEST(NameScope, PerGeneratorIdentifiers) {
    NameScope c("C");
    EXPECT_EQ(c_function_name(c, "Foo.barBaz", 1, "app"), "app_bar_baz");
    EXPECT_EQ(c_function_name(c, "Foo.barBaz", 2, "app"), "app_foo_bar_baz");

    // The TypeScript namer drops the underscore its identifier adds to reserved words.
    NameScope ts("TypeScript");
    // pascal_case_path starts upper-case, so shifting the first letter from the 'A' range to the
    // 'a' range yields the camel form; the reserved word delete gets a trailing underscore here.
    const ComponentsIdentifier ts_identifier = [](std::span<const std::string> components) {
        std::string name = pascal_case_path(components);
        name.front() = static_cast<char>(name.front() - 'A' + 'a');
        return name == "delete" ? name + "_" : name;
    };
    EXPECT_EQ(ts_function_name(ts, "Map.delete", 1, ts_identifier), "delete");

    // Python and Swift hand their identifier to the scope directly.
    NameScope python("Python");
    const ComponentsIdentifier python_identifier = [](std::span<const std::string> components) {
        return c_api_name(components);
    };
    // c_api_name on the single last component getX gives get_x.
    EXPECT_EQ(python.name_function("Foo.getX", 1, python_identifier), "get_x");
}

// A two-component name accepts only suffix lengths 1 and 2; 0 and 3 panic.
TEST(NameScope, SuffixLengthOutsideTheNameIsABrokenInvariant) {
    NameScope scope("Go");
    EXPECT_THROW((void)go_function_name(scope, "A.b", 0), Panic);
    EXPECT_THROW((void)go_function_name(scope, "A.b", 3), Panic);
}

}  // namespace
}  // namespace vorpa::codegen
