/*
 * Tests how Lean declaration names become operation names in each binding language. Each namer
 * takes a NameScope labelled with the language, plus a Lean name, and returns a name or a
 * configuration error. name_operations names a list in order within one scope, so collisions and
 * reserved prefixes are reported with the language's name and the operations involved.
 */
#include "codegen/host/operation_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa::codegen::host {
namespace {

using Texts = std::vector<std::string>;

// Expects an InvalidConfiguration code and returns the configuration's bare message, or text() for
// any other kind.
std::string message_of(const error::CodegenError& error) {
    EXPECT_EQ(error.code(), error::DiagnosticCode::InvalidConfiguration);
    const auto* configuration = std::get_if<error::CodegenError::Configuration>(&error.kind);
    return configuration != nullptr ? configuration->message : error.text();
}

// Builds operations carrying only a name, with both optional parts empty.
std::vector<assurance::Operation> operations(const Texts& names) {
    std::vector<assurance::Operation> out;
    for (const std::string& name : names)
        out.push_back({name, std::nullopt, std::nullopt});
    return out;
}

struct OperationCase {
    const char* lean_name;
    const char* ts;
    const char* swift;
    const char* python;
    const char* go;
};

TEST(OperationNames, EachBindingsForm) {
    // An empty Lean name gives "x" in TypeScript, "x_" in Swift, "_" in Python and "X_" in Go.
    const OperationCase cases[] = {
        {"Shop.Cart.add", "add", "add", "add", "Add"},
        {"Shop.Cart.removeAll", "removeAll", "removeAll", "remove_all", "RemoveAll"},
        // JavaScript's escape "_" never reaches a method name; Swift quotes, Python appends.
        {"Map.delete", "delete", "delete", "delete", "Delete"},
        {"Opts.default", "default", "`default`", "default", "Default"},
        {"Q.class", "class", "`class`", "class_", "Class"},
        {"Q.type", "type", "type", "type_", "Type"},
        // A leading digit: "x" in the camelCase bindings, "X" before Go's "_".
        {"Q.2d", "x_2d", "x_2d", "_2d", "X_2d"},
        // A quoted last component is the whole word, without guillemets.
        {"Q.«get.all»", "getAll", "getAll", "get_all", "GetAll"},
        {"", "x", "x_", "_", "X_"},
    };
    // The namers follow the order of expected[]: TypeScript, Swift, Python, Go.
    const OperationNamer namers[] = {ts_operation_name, swift_operation_name, python_operation_name,
                                     go_operation_name};
    for (const OperationCase& c : cases) {
        const char* expected[] = {c.ts, c.swift, c.python, c.go};
        for (std::size_t k = 0; k < 4; ++k) {
            // A fresh scope per call means no name claimed by an earlier case can collide.
            NameScope scope("Lang");
            EXPECT_EQ(namers[k](scope, c.lean_name), expected[k]) << c.lean_name << " " << k;
        }
    }
}

// An extern facility's operation is named from the last component of its declaration, as
// the operations of the assurance document are: a quoted component with a dot stays whole.
TEST(OperationNames, FacilityOperationsTakeTheLastComponent) {
    const struct {
        const char* declaration;
        const char* ts;
        const char* python;
    } cases[] = {
        {"Svc.«get.it»", "getIt", "get_it"},    {"Svc.put", "put", "put"},
        {"Svc.delete", "delete", "delete"},     {"Svc.class", "class", "class_"},
        {"Svc.«a.class»", "aClass", "a_class"}, {"plain", "plain", "plain"},
    };
    // Fresh scopes per case. The last component is taken after any dot outside «», so
    // "Svc.«a.class»" gives "aClass", which is not escaped the way a bare "class" is in Python.
    for (const auto& c : cases) {
        NameScope ts("TypeScript");
        NameScope python("Python");
        EXPECT_EQ(ts_facility_operation_name(ts, c.declaration), c.ts) << c.declaration;
        EXPECT_EQ(python_facility_operation_name(python, c.declaration), c.python) << c.declaration;
    }
}

TEST(OperationNames, SameLastComponentCollides) {
    NameScope scope("Python");
    // The second "run" collides with the first, and the message names both operations in list
    // order.
    const auto names =
        name_operations(scope, operations({"A.run", "B.run"}), python_operation_name);
    ASSERT_FALSE(names);
    EXPECT_EQ(message_of(names.error()),
              "operation A.run and operation B.run would both be named `run` in Python; rename "
              "one of them in Lean");
    // The name claimed before the error stays claimed.
    EXPECT_FALSE(scope.claim("run", "something else"));
}

TEST(OperationNames, ReservedPrefixNamesTheOperation) {
    NameScope scope("Go");
    // reserve("Set") reserves a prefix, so "SetAll", built from setAll, is refused.
    scope.reserve("Set");
    const auto name = go_operation_name(scope, "Store.setAll");
    ASSERT_FALSE(name);
    EXPECT_EQ(message_of(name.error()),
              "the Go name `SetAll` of operation Store.setAll starts with `Set`, which is "
              "reserved for generated internals");
}

TEST(OperationNames, NamesInOrder) {
    NameScope scope("Swift");
    EXPECT_EQ(name_operations(scope, operations({"Shop.Cart.add", "Shop.Cart.remove"}),
                              swift_operation_name),
              (Texts{"add", "remove"}));
    NameScope empty("Swift");
    // An empty list gives an empty list of names.
    EXPECT_EQ(name_operations(empty, operations({}), swift_operation_name), Texts{});
}

}  // namespace
}  // namespace vorpa::codegen::host
