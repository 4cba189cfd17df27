/*
 * Tests ir_report, which prints the compiled form of a named declaration followed by every
 * declaration whose origin is that name. When nothing matches, it fails with VRP0107 and suggests
 * full declaration names.
 */
#include "cli/ir_report.h"

#include <gtest/gtest.h>

#include "tests/bir/bir_test_support.h"

namespace vorpa::cli {
namespace {

using namespace vorpa::bir::test;

// Every declaration has the same body, ret x_1 with result obj, so the expected texts differ only
// by name.
bir::Declaration made_from(std::string name, std::optional<std::string> origin) {
    bir::Declaration declaration =
        function(std::move(name), {}, bir::IrType::Object, block({}, ret(var(1))));
    declaration.origin = std::move(origin);
    return declaration;
}

TEST(IrReport, ADeclarationComesWithWhatTheCompilerMadeFromIt) {
    // Foo.h joins Foo.f's report through its origin, although its name lies outside Foo.f.
    // Foo.f._redArg._lambda_1 has origin Foo.f._redArg, so it appears under Foo.f._redArg but not
    // under Foo.f: origins are followed only one step.
    const bir::Program compiled = program({
        made_from("Bar.f", "Bar.f"),
        made_from("Bar.f._lambda_1", "Bar.f"),
        made_from("Foo.f", "Foo.f"),
        made_from("Foo.f._lambda_1", "Foo.f"),
        made_from("Foo.f._redArg", "Foo.f"),
        made_from("Foo.f._redArg._lambda_1", "Foo.f._redArg"),
        made_from("Foo.g", std::nullopt),
        made_from("Foo.h", "Foo.f"),
    });
    const auto text = [](std::string_view name) {
        return "def " + std::string(name) + " : obj :=\n  ret x_1\n";
    };
    const struct {
        std::string_view name;
        std::string printed;
    } cases[] = {
        {"Foo.f", text("Foo.f") + text("Foo.f._lambda_1") + text("Foo.f._redArg") + text("Foo.h")},
        {"Foo.f._redArg", text("Foo.f._redArg") + text("Foo.f._redArg._lambda_1")},
        {"Foo.g", text("Foo.g")},
    };
    // Foo.g has no origin, yet its own name still gives its report.
    for (const auto& c : cases) {
        const auto printed = ir_report(compiled, c.name);
        ASSERT_TRUE(printed) << c.name << ": " << printed.error().text();
        EXPECT_EQ(*printed, c.printed) << c.name;
    }

    // Names compare byte for byte; a name given without its namespaces, or a slip away from
    // one, gets the program's full names (not its compiler auxiliaries) as suggestions.
    const std::pair<std::string_view, std::string_view> missing[] = {
        {"Nope", ""},
        {"foo.f", "; did you mean `Foo.f`?"},
        {"Foo.f ", "; did you mean `Foo.f`?"},
        {"f", "; did you mean `Bar.f` or `Foo.f`?"},
        {"g", "; did you mean `Foo.g`?"},
        {"_lambda_1", ""},
    };
    // "f" matches both Bar.f and Foo.f by their last component and suggests both. "_lambda_1" gets
    // no suggestion because compiler auxiliaries are never offered.
    for (const auto& [name, suggested] : missing) {
        const auto printed = ir_report(compiled, name);
        ASSERT_FALSE(printed) << name;
        EXPECT_EQ(printed.error().text(), "error[VRP0107]: " + std::string(name) +
                                              " has no compiled code in the program" +
                                              std::string(suggested));
    }
}

}  // namespace
}  // namespace vorpa::cli
