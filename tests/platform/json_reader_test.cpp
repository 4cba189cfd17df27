/*
 * Tests the JSON reader as a whole: the exact error texts with their line and column, the nesting
 * limit, how numbers are typed, how objects store repeated keys, string escapes and the wording
 * describe gives each value. Python's json module is used as a second parser, and write_canonical
 * turns our parse back into text in the same form as its output, so the two can be compared byte
 * for byte. The later tests drive the record layer, where read_document wraps a callback that
 * reads one value, read_record matches object members or array positions to a field table, and the
 * list and map helpers fill containers element by element.
 */
#include "platform/json/reader.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "platform/json/record.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/process.h"

namespace vorpa::platform::json {
namespace {

// Turns a result into text, so a success and each error can be compared in one string check.
std::string outcome(const ReadResult<Value>& value) {
    return value ? std::string("<value>") : value.error().text();
}

TEST(JsonReader, SyntaxErrorsCarryMessageAndPosition) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[\n1,\n2 x]", "expected `,` or `]` at line 3 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1.5e309", "number out of range at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n{}", "trailing characters at line 2 column 1"},
        {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(parse_value(c.input)), c.error) << c.input;
}

// Both arrays and objects count as levels and 127 is the deepest allowed: 126 arrays around one
// object pass, but 127 arrays around an empty object reach level 128 and fail at the 128th column,
// where that object opens.
TEST(JsonReader, NestsUpTo127Levels) {
    const std::string deepest = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_value(deepest).has_value());
    const std::string objects = std::string(126, '[') + R"({"a":1})" + std::string(126, ']');
    EXPECT_TRUE(parse_value(objects).has_value());
    EXPECT_EQ(outcome(parse_value(std::string(127, '[') + "{}" + std::string(127, ']'))),
              "recursion limit exceeded at line 1 column 128");
}

// A Number holds an unsigned 64-bit integer for a non-negative integer, a signed one for a
// negative integer, and a double otherwise. 18446744073709551616 is 2^64, one past the unsigned
// maximum, so it becomes a double, as does one below the signed minimum. An exponent or a fraction
// always gives a double, even for 1.0, and 1e-400 underflows to 0.0 with no error, whereas 1e400
// is out of range.
TEST(JsonReader, NumbersKeepIntegersApartFromFloats) {
    struct Case {
        std::string input;
        Number number;
    };
    const Case cases[] = {
        {"0", Number{std::uint64_t{0}}},
        {"18446744073709551615", Number{std::numeric_limits<std::uint64_t>::max()}},
        {"-5", Number{std::int64_t{-5}}},
        {"-9223372036854775808", Number{std::numeric_limits<std::int64_t>::min()}},
        // Beyond the integer ranges a number reads as floating point, as -0 does.
        {"18446744073709551616", Number{18446744073709551616.0}},
        {"-9223372036854775809", Number{-9223372036854775809.0}},
        {"1.0", Number{1.0}},
        {"1e2", Number{100.0}},
        {"2.5E-1", Number{0.25}},
        {"1e-400", Number{0.0}},
    };
    for (const Case& c : cases) {
        const auto value = parse_value(c.input);
        ASSERT_TRUE(value.has_value()) << c.input << ": " << value.error().text();
        ASSERT_NE(value->as_number(), nullptr) << c.input;
        EXPECT_EQ(*value->as_number(), c.number) << c.input;
    }
    // Negative zero cannot be held as an integer, so it stays a double whose sign bit is set.
    const auto negative_zero = parse_value("-0");
    ASSERT_TRUE(negative_zero.has_value());
    const double* zero = std::get_if<double>(&negative_zero->as_number()->value);
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(std::signbit(*zero));
}

// Keys iterate in byte order, so "é", whose first UTF-8 byte is 0xC3, sorts after the ASCII "a"
// and "b". The second "b" replaces the first, so find returns the object and not the 1, and find
// gives nullptr for an absent key.
TEST(JsonReader, ObjectsKeepTheLastOfRepeatedKeysInByteOrder) {
    const auto value = parse_value(R"({"b":1,"é":true,"a":[null,"x"],"b":{"c":-2}})");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    const Value::Object& object = *value->as_object();
    std::vector<std::string> keys;
    for (const auto& [key, member] : object)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "é"}));
    ASSERT_NE(value->find("b"), nullptr);
    EXPECT_EQ(*value->find("b"), (Value{Value::Object{{"c", Value{Number{std::int64_t{-2}}}}}}));
    EXPECT_EQ(value->find("missing"), nullptr);
    EXPECT_EQ(*value->find("a"), (Value{Value::Array{Value{nullptr}, Value{std::string("x")}}}));
}

TEST(JsonReader, StringsResolveEveryEscape) {
    const auto value = parse_value(R"("q\"b\\s\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000")");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    EXPECT_EQ(*value->as_string(), std::string("q\"b\\s/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 18));
}

// describe wraps scalars in backticks after their kind, re-escapes string contents inside quotes,
// and names arrays and objects only as sequence and map. 3.0 stays floating point because the
// reader typed it as a double.
TEST(JsonReader, DescribesValuesForMessages) {
    struct Case {
        std::string input;
        std::string description;
    };
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"7", "integer `7`"},
        {"-7", "integer `-7`"},
        {"1.5", "floating point `1.5`"},
        {"3.0", "floating point `3.0`"},
        {"1e20", "floating point `1e20`"},
        {R"("a\"b\n")", R"(string "a\"b\n")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(*parse_value(c.input)), c.description);
}

// Renders a value the way python's json.dumps(sort_keys=True, separators=(",", ":"),
// ensure_ascii=False) does, for documents without floating-point numbers.
void write_canonical(Writer& w, const Value& value) {
    if (value.is_null()) {
        w.null();
    } else if (const bool* b = value.as_bool()) {
        w.boolean(*b);
    } else if (const std::string* s = value.as_string()) {
        w.string(*s);
    } else if (const Number* n = value.as_number()) {
        w.unsigned_integer(std::get<std::uint64_t>(n->value));
    } else if (const Value::Array* array = value.as_array()) {
        w.begin_array();
        for (const Value& element : *array)
            write_canonical(w, element);
        w.end_array();
    } else {
        w.begin_object();
        for (const auto& [key, member] : *value.as_object()) {
            w.key(key);
            write_canonical(w, member);
        }
        w.end_object();
    }
}

// The documents cover escapes that Python must decode, a surrogate pair, a duplicate key where
// both sides keep the later value, "K" sorting before "k", and whitespace around the values.
// Python parses the same bytes from stdin and prints them compactly with sorted keys, and that
// output is the expected text.
TEST(JsonReader, AgreesWithPythonsReader) {
    const std::string documents[] = {
        R"({"z": [1, 2, {"y": null, "x": [true, false]}], "a": "\u00e9\ud834\udd1e\t/", "m": {}})",
        "  [ \"dup\" , {\"k\": 1, \"k\": 2, \"K\": 3} , [] , \"\\\"\\\\\\u001f\" ]\r\n",
        R"({"name": "«vorpa-worker»", "packages": [], "packagesDir": ".lake/packages"})",
    };
    const std::string script =
        "import json, sys\n"
        "sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read()), sort_keys=True,"
        " separators=(',', ':'), ensure_ascii=False))\n";
    for (const std::string& document : documents) {
        Command python("python3");
        python.args({"-c", script}).stdin_bytes(document);
        const auto oracle = run(python);
        ASSERT_TRUE(oracle.has_value() && oracle->status.success()) << document;

        const auto value = parse_value(document);
        ASSERT_TRUE(value.has_value()) << value.error().text();
        std::string ours;
        Writer writer(ours);
        write_canonical(writer, *value);
        EXPECT_EQ(ours, oracle->out) << document;
    }
}

// A record with one required and one optional member, as record readers declare them.
struct Pair {
    std::string first;
    std::optional<std::uint32_t> second;
};

// The bool marks a required field, and a field's position in this table is the index the
// read_record callback receives and also its position in array form.
constexpr Field kPairFields[] = {{"first", true}, {"second", false}};

ReadResult<void> read_pair_record(Reader& reader, Pair& pair, bool skip_unknown = true) {
    const RecordShape shape{"Pair", kPairFields, skip_unknown};
    // read_record calls back once for each member or element it matches, passing the index into
    // kPairFields, so 0 reads first and anything else reads second.
    return read_record(reader, shape, [&](std::size_t field) -> ReadResult<void> {
        if (field == 0) return store(reader.read_string(), pair.first);
        auto second = reader.read_u32();
        if (!second) return std::unexpected(second.error());
        pair.second = *second;
        return {};
    });
}

// read_document reads one value through the callback and then rejects any further input, which
// gives the trailing-characters cases below.
ReadResult<Pair> read_pair(std::string_view text, bool skip_unknown) {
    return read_document<Pair>(text, [&](Reader& reader, Pair& pair) {
        return read_pair_record(reader, pair, skip_unknown);
    });
}

TEST(JsonRecordReader, ReadsObjectsAndArraysByTheRecordsRules) {
    struct Case {
        std::string input;
        bool skip_unknown;
        std::string outcome;  // "first/second" or the error
    };
    // An object may list its members in any order, while an array gives them by position, and a
    // short array leaves the optional second field empty. An unknown member is skipped with its
    // whole nested value only when skip_unknown is set, and otherwise fails at the end of its key,
    // column 5. A missing required field is reported where the object closes, and a null for the
    // optional u32 is a type error, not an absent value. 4294967296 is 2^32, one past the u32
    // range.
    const Case cases[] = {
        {R"({"first":"a","second":2})", true, "a/2"},
        {R"({"second":2,"first":"a"})", true, "a/2"},
        {R"({"first":"a"})", true, "a/-"},
        {R"({"first":"a","second":null})", true,
         "invalid type: null, expected u32 at line 1 column 26"},
        {R"({"zz":[1,{"q":null}],"first":"a"})", true, "a/-"},
        {R"({"zz":1,"first":"a"})", false,
         "unknown field `zz`, expected `first` or `second` at line 1 column 5"},
        {R"({"first":"a","first":"b"})", true, "duplicate field `first` at line 1 column 20"},
        {R"({"second":1})", true, "missing field `first` at line 1 column 12"},
        {R"({"first":5})", true,
         "invalid type: integer `5`, expected a string at line 1 column 10"},
        {R"({"first":"a","second":4294967296})", true,
         "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
        {R"({"first":"a","second":-1})", true,
         "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {R"({"first":"a","second":1.0})", true,
         "invalid type: floating point `1.0`, expected u32 at line 1 column 25"},
        {R"({"first":"a","second":[1]})", true,
         "invalid type: sequence, expected u32 at line 1 column 22"},
        {R"(["a",4294967295])", true, "a/4294967295"},
        {R"(["a"])", true, "a/-"},
        {R"([])", true,
         "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
        {R"(["a",1,2])", true, "trailing characters at line 1 column 8"},
        {R"(["a",1,])", true, "trailing comma at line 1 column 8"},
        {R"("pair")", true,
         R"(invalid type: string "pair", expected struct Pair at line 1 column 6)"},
        {"null", true, "invalid type: null, expected struct Pair at line 1 column 4"},
        {R"({"first":"a"} x)", true, "trailing characters at line 1 column 15"},
    };
    for (const Case& c : cases) {
        const auto pair = read_pair(c.input, c.skip_unknown);
        const std::string got =
            pair ? pair->first + "/" + (pair->second ? std::to_string(*pair->second) : "-")
                 : pair.error().text();
        EXPECT_EQ(got, c.outcome) << c.input;
    }
}

// The wording depends on the count: none, one name, "or" for two, and "one of" with a list from
// three.
TEST(JsonRecordReader, NamesTheExpectedKeys) {
    const std::string_view names[] = {"a", "b", "c"};
    EXPECT_EQ(expected_names(std::span(names).first(0)), "there are no fields");
    EXPECT_EQ(expected_names(std::span(names).first(1)), "`a`");
    EXPECT_EQ(expected_names(std::span(names).first(2)), "`a` or `b`");
    EXPECT_EQ(expected_names(names), "one of `a`, `b`, `c`");
}

// read_list rejects the object before consuming anything, so the error points at column 0.
TEST(JsonRecordReader, ListsRefuseOtherValues) {
    Reader reader(R"({"k":"v"})");
    const auto read = read_list(reader, [&]() -> ReadResult<void> { return reader.skip_value(); });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
}

// Lists and maps as documents: their contents joined, or the error.
TEST(JsonRecordReader, ReadsListsAndMapsInto) {
    const auto strings = [](std::string_view text) {
        const auto list = read_document<std::vector<std::string>>(text, read_string_list);
        return list ? fmt::format("{}", fmt::join(*list, ",")) : list.error().text();
    };
    EXPECT_EQ(strings(R"(["a","b"])"), "a,b");
    EXPECT_EQ(strings("[]"), "");
    EXPECT_EQ(strings(R"(["a",1])"),
              "invalid type: integer `1`, expected a string at line 1 column 6");
    EXPECT_EQ(strings(R"({"a":"b"})"), "invalid type: map, expected a sequence at line 1 column 0");

    const auto map = [](std::string_view text) {
        const auto read = read_document<std::map<std::string, std::string>>(
            text, [](Reader& reader, auto& into) { return read_string_map(reader, into); });
        if (!read) return read.error().text();
        std::vector<std::string> entries;
        for (const auto& [key, value] : *read)
            entries.push_back(key + "=" + value);
        return fmt::format("{}", fmt::join(entries, ","));
    };
    // As with Value objects, the later "k" replaces the earlier one, and the std::map then orders
    // the entries by key.
    EXPECT_EQ(map(R"({"k":"1","j":"2","k":"3"})"), "j=2,k=3");
    EXPECT_EQ(map(R"(["a"])"), "invalid type: sequence, expected a map at line 1 column 0");

    const auto pairs = [](std::string_view text) {
        const auto read = read_document<std::vector<Pair>>(text, [](Reader& reader, auto& into) {
            return read_list_into(reader, into,
                                  [&](Pair& pair) { return read_pair_record(reader, pair); });
        });
        if (!read) return read.error().text();
        std::vector<std::string> entries;
        for (const Pair& pair : *read)
            entries.push_back(pair.first + "/" +
                              (pair.second ? std::to_string(*pair.second) : "-"));
        return fmt::format("{}", fmt::join(entries, ","));
    };
    // Elements may mix array and object form, because read_pair_record accepts either. The failing
    // case stops at column 21, where the second element's object closes without its required
    // field.
    EXPECT_EQ(pairs(R"([["a",1],{"first":"b"}])"), "a/1,b/-");
    EXPECT_EQ(pairs(R"([["a",1],{"second":2}])"), "missing field `first` at line 1 column 21");
    EXPECT_EQ(pairs(R"([] [])"), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace vorpa::platform::json
