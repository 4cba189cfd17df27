/*
 * Checks the JSON form of wire types, returns descriptions and type tables in both directions.
 * Each case is written with write_json and compared with an exact expected text, then read back
 * and compared with the original value. Reading errors are checked word for word, including the
 * line and column the reader reports, so changing the reader's messages or the point where it
 * stops means updating these strings.
 */
#include "codegen/core/boundary_json.h"

#include <gtest/gtest.h>

#include <random>

namespace vorpa::codegen::c {
namespace {

using wire::Type;
using wire::TypeTag;

// Serializes one wire type into a fresh string through a Writer bound to it; the text is returned
// only after write_json has finished with it.
std::string json_of(const Type& type) {
    std::string text;
    platform::json::Writer writer(text);
    write_json(writer, type);
    return text;
}

// Each row pairs a type with its exact JSON: simple tags are bare strings, and every other form is
// an object with one entry keyed by its form name; for example, except puts its two parts under
// "error" and "value", and inductive nests its index and args.
TEST(BoundaryJson, TypeForms) {
    const std::pair<Type, std::string> rows[] = {
        {Type::simple(TypeTag::Nat), R"("nat")"},
        {Type::simple(TypeTag::ByteArray), R"("byte_array")"},
        {Type::simple(TypeTag::FloatArray), R"("float_array")"},
        {Type::simple(TypeTag::Opaque), R"("opaque")"},
        {Type::option(Type::list(Type::simple(TypeTag::Int8))), R"({"option":{"list":"int8"}})"},
        {Type::array(Type::simple(TypeTag::Float32)), R"({"array":"float32"})"},
        {Type::prod(Type::simple(TypeTag::Char), Type::simple(TypeTag::Unit)),
         R"({"prod":["char","unit"]})"},
        {Type::except(Type::simple(TypeTag::String), Type::simple(TypeTag::ISize)),
         R"({"except":{"error":"string","value":"isize"}})"},
        {Type::function({Type::simple(TypeTag::Bool)}, Type::simple(TypeTag::UInt64)),
         R"({"function":{"params":["bool"],"result":"uint64"}})"},
        {Type::param(3), R"({"param":3})"},
        {Type::inductive(2, {Type::param(0)}), R"({"inductive":{"index":2,"args":[{"param":0}]}})"},
    };
    // Round trip for each row: the written text must match byte for byte, and reading that same
    // text must give a type equal to the original, so a writer change that the reader cannot undo
    // fails here.
    for (const auto& [type, text] : rows) {
        EXPECT_EQ(json_of(type), text);
        platform::json::Reader reader(text);
        const auto read = read_wire_type(reader);
        // ASSERT leaves the test before *read is dereferenced on a failed read.
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_TRUE(*read == type) << text;
    }
}

// Returns and the type table are checked by reading a text and writing it back, so the writer must
// reproduce key order and layout exactly, including "trivial":null for the opaque type and the
// three field kinds object, usize and scalar.
TEST(BoundaryJson, ReturnsAndTableRoundTrip) {
    const std::string returns_text =
        R"({"async":{"op":1,"rets":["unit",{"list":"nat"}],"value":"string"}})";
    platform::json::Reader reader(returns_text);
    const auto returns = read_wire_returns(reader);
    ASSERT_TRUE(returns) << returns.error().text();
    EXPECT_EQ(returns->kind, wire::ReturnsKind::Async);
    std::string written;
    platform::json::Writer writer(written);
    write_json(writer, *returns);
    EXPECT_EQ(written, returns_text);

    const std::string table_text =
        R"({"types":[{"name":"P","opaque":false,"params":1,"repr":"object","trivial":[0,1],)"
        R"("ctors":[{"name":"P.mk","tag":0,"size":1,"usize":1,"ssize":2,"fields":[)"
        R"({"name":"a","kind":{"object":0},"ty":{"param":0}},)"
        R"({"name":"b","kind":{"usize":1},"ty":"usize"},)"
        R"({"name":"c","kind":{"scalar":{"offset":0,"repr":"uint16"}},"ty":"uint16"}]}]},)"
        R"({"name":"H","opaque":true,"params":0,"repr":"object","trivial":null,"ctors":[]}]})";
    platform::json::Reader table_reader(table_text);
    const auto table = read_type_table(table_reader);
    ASSERT_TRUE(table) << table.error().text();
    // The table that was read must also pass its own validation, so the fixture's sizes and field
    // kinds have to stay consistent with one another.
    EXPECT_TRUE(table->validate().ok());
    std::string table_written;
    platform::json::Writer table_writer(table_written);
    write_json(table_writer, *table);
    EXPECT_EQ(table_written, table_text);
}

// Each row gives a malformed input and the full expected error, ending with the line and column
// where reading stopped; for example, "nats" fails at column 6, just past its closing quote.
TEST(BoundaryJson, ReadingErrors) {
    const std::pair<std::string, std::string> rows[] = {
        {R"("nats")",
         "unknown variant `nats`, expected one of `nat`, `int`, `bool`, `uint8`, "
         "`uint16`, `uint32`, `uint64`, `usize`, `int8`, `int16`, `int32`, `int64`, "
         "`isize`, `float`, `float32`, `char`, `string`, `unit`, `byte_array`, "
         "`float_array`, `option`, `list`, `array`, `prod`, `except`, `function`, "
         "`param`, `inductive`, `opaque` at line 1 column 6"},
        {R"({"param":1,"list":"nat"})",
         "invalid length 2, expected enum Type as a map of one entry at line 1 column 17"},
        {R"({"nat":1})",
         "invalid type: map, expected unit variant of enum Type at line 1 column 6"},
        {R"("list")",
         "invalid type: unit variant, expected variant of enum Type with content at line 1 column "
         "6"},
        {R"({"prod":["nat"]})", "invalid length 1, expected a pair of types at line 1 column 15"},
        {R"({"function":{"params":[],"result":"nat","x":1}})",
         "unknown field `x`, expected `params` or `result` at line 1 column 43"},
        {"7", "invalid type: integer `7`, expected enum Type at line 1 column 1"},
    };
    for (const auto& [text, message] : rows) {
        platform::json::Reader reader(text);
        const auto read = read_wire_type(reader);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().text(), message) << text;
    }
    // A boundary without its prefix field fails at column 10, the end of the object, because a
    // missing field is only known once the object closes.
    const auto boundary = boundary_from_json(R"({"id":"x"})");
    ASSERT_FALSE(boundary);
    EXPECT_EQ(boundary.error().text(), "missing field `prefix` at line 1 column 10");
}

}  // namespace
}  // namespace vorpa::codegen::c
