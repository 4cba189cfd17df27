/*
 * Tests that parse_generate_response reads a plug-in's JSON response into its files and errors.
 * Each accepted text is compared with the expected response, and each refused text with the exact
 * error message, including its line and column. The accepted rows show three things: field order
 * does not matter, a two-element array stands for the object, and a repeated file key keeps its
 * last value.
 */
#include "codegen/core/generate_response.h"

#include <gtest/gtest.h>

namespace vorpa::codegen {
namespace {

TEST(GenerateResponse, AcceptedForms) {
    // Two files and no errors. The same value is expected from the object in either field order
    // and from the bare array form with leading blanks.
    const GenerateResponse two_files{{{"a.go", "package a\n"}, {"b/c.go", "x"}}, {}};
    // The fourth row repeats the file key "a" and reads as "new", so the later value wins. A
    // repeated top-level field such as `files` is refused instead.
    const std::pair<std::string_view, GenerateResponse> rows[] = {
        {R"({"files":{"a.go":"package a\n","b/c.go":"x"},"errors":[]})", two_files},
        {R"({"errors":[],"files":{"b/c.go":"x","a.go":"package a\n"}})", two_files},
        {" \t\r\n[{\"a.go\":\"package a\\n\",\"b/c.go\":\"x\"},[]]\n", two_files},
        {R"({"files":{"a":"old","a":"new"},"errors":["e1","e2"]})", {{{"a", "new"}}, {"e1", "e2"}}},
        {R"({"files":{},"errors":[]})", {}},
    };
    for (const auto& [text, expected] : rows) {
        const auto read = parse_generate_response(text);
        // ASSERT stops at the first refused text, so error() is read only when reading failed.
        ASSERT_TRUE(read) << text << ": " << read.error().text();
        EXPECT_EQ(*read, expected) << text;
    }
}

TEST(GenerateResponse, RefusedForms) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {R"({"x":1})", "unknown field `x`, expected `files` or `errors` at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n", "EOF while parsing a value at line 2 column 0"},
        {R"({"files":{},"errors":[],"note":"hi"})",
         "unknown field `note`, expected `files` or `errors` at line 1 column 30"},
        {R"({"files":{},"files":{},"errors":[]})", "duplicate field `files` at line 1 column 19"},
        {R"({"errors":[]})", "missing field `files` at line 1 column 13"},
        {R"({"files":{}})", "missing field `errors` at line 1 column 12"},
        {R"([{}])",
         "invalid length 1, expected struct GenerateResponse with 2 elements at line 1 "
         "column 4"},
        {R"([{},[],[]])", "trailing characters at line 1 column 8"},
        {R"([{},[],])", "trailing comma at line 1 column 8"},
        {R"("files")",
         "invalid type: string \"files\", expected struct GenerateResponse at line 1 column 7"},
        {R"({"files":{},"errors":[]}{})", "trailing characters at line 1 column 25"},
        {R"({"files":{"a":1},"errors":[]})",
         "invalid type: integer `1`, expected a string at line 1 column 15"},
        {R"({"files":[],"errors":[]})",
         "invalid type: sequence, expected a map at line 1 column 9"},
        {R"({"files":{},"errors":"e"})",
         "invalid type: string \"e\", expected a sequence at line 1 column 24"},
        {R"({"files":{},"errors":[1]})",
         "invalid type: integer `1`, expected a string at line 1 column 23"},
    };
    for (const auto& [text, message] : rows) {
        const auto read = parse_generate_response(text);
        // ASSERT_FALSE comes first so that error() is read only from a failed read.
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().text(), message) << text;
    }
}

}  // namespace
}  // namespace vorpa::codegen
