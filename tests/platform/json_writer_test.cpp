/*
 * Checks the streaming JSON Writer, which appends to the caller's string: a fixed sample document
 * in compact and pretty layout, which characters get escaped, and Python's json as an independent
 * encoder. The Writer keeps the first encoding error in status and ignores every later call, while
 * calls in an impossible order, such as a member without a key or a second top-level value, throw
 * Panic. The last test covers value_writer, which turns a parsed Value back into text that parses
 * equal.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include "platform/json/value_writer.h"

#include "platform/panic.h"
#include "tests/helpers/run_program.h"

namespace vorpa::platform::json {
namespace {

// One document with every kind of value, nested, with empty and filled containers.
void write_sample(Writer& w) {
    w.begin_object();
    w.key("name");
    w.string("demo");
    w.key("version");
    w.unsigned_integer(18446744073709551615ull);
    w.key("zero");
    w.unsigned_integer(0);
    w.key("flags");
    w.begin_array();
    w.boolean(true);
    w.boolean(false);
    w.null();
    w.end_array();
    w.key("empty_list");
    w.begin_array();
    w.end_array();
    w.key("empty_map");
    w.begin_object();
    w.end_object();
    w.key("nested");
    w.begin_array();
    w.begin_object();
    w.key("path");
    w.path("gen/c");
    w.end_object();
    w.begin_array();
    w.string("");
    w.end_array();
    w.end_array();
    w.end_object();
}

TEST(JsonWriter, CompactHasNoWhitespaceAtAll) {
    std::string text;
    Writer w(text);
    write_sample(w);
    EXPECT_TRUE(w.status());
    // Compact text has no spaces even after a colon or comma, and the full 64-bit unsigned maximum
    // is written exactly.
    EXPECT_EQ(text,
              R"({"name":"demo","version":18446744073709551615,"zero":0,"flags":[true,false,null],)"
              R"("empty_list":[],"empty_map":{},"nested":[{"path":"gen/c"},[""]]})");
}

TEST(JsonWriter, PrettyIndentsByTwoAndEndsWithALineFeed) {
    std::string text;
    Writer w(text, Layout::Pretty);
    write_sample(w);
    // Each level indents two more spaces, empty containers stay as [] and {} on one line, a colon
    // is followed by one space, and the document ends with a line feed.
    EXPECT_EQ(text, R"({
  "name": "demo",
  "version": 18446744073709551615,
  "zero": 0,
  "flags": [
    true,
    false,
    null
  ],
  "empty_list": [],
  "empty_map": {},
  "nested": [
    {
      "path": "gen/c"
    },
    [
      ""
    ]
  ]
}
)");
}

TEST(JsonWriter, AppendsToTheCallersText) {
    std::string text = "prefix:";
    Writer w(text);
    w.begin_array();
    w.string("a");
    w.end_array();
    EXPECT_EQ(text, R"(prefix:["a"])");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string_view("\0", 1), R"("\u0000")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},  // slash and DEL stay
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x98\x80",
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // line separator stays raw
    };
    for (const Case& c : cases) {
        std::string text;
        Writer w(text);
        w.string(c.text);
        EXPECT_EQ(text, c.json);
    }
}

TEST(JsonWriter, AnIndependentEncoderAgrees) {
    std::string compact;
    Writer c(compact);
    std::string pretty;
    Writer p(pretty, Layout::Pretty);
    for (Writer* w : {&c, &p}) {
        write_sample(*w);
    }
    // The same value with every control character, decoded and encoded again by Python.
    std::string controls;
    // Collects every byte from 0 to 31, one of each control character.
    for (char ch = 0; ch < 0x20; ++ch)
        controls += ch;
    std::string escaped;
    Writer e(escaped);
    e.string(controls + "\"\\/\x7f\xC3\xA9");

    // Python parses the compact sample and prints it both compactly and with indent=2, whose
    // separators match the Pretty layout. Since json.dumps writes no final line feed, the script
    // adds one to match the Writer's. It also re-encodes the decoded control-character string,
    // which must come out the same as ours.
    const std::string script =
        "import json,sys; v=json.loads(sys.argv[1]); s=json.loads(sys.argv[2]); "
        "sys.stdout.write(json.dumps(v, separators=(',',':'), ensure_ascii=False) + '|' + "
        "json.dumps(v, indent=2, ensure_ascii=False) + '\\n|' + "
        "json.dumps(s, ensure_ascii=False))";
    // The two texts go to Python as arguments, so the script reads nothing from stdin.
    const auto run = test::run_program("/usr/bin/env", {"python3", "-c", script, compact, escaped});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, compact + "|" + pretty + "|" + escaped);
}

// The path with an invalid byte fails, so text keeps only what was written before it, and the
// later key, string and end_object calls add nothing and keep the first message. The lone lead
// byte 0xC3 followed by an ASCII "(" shows that plain strings are checked the same way.
TEST(JsonWriter, TheFirstFailureIsKeptAndLaterCallsAreIgnored) {
    std::string text;
    Writer w(text);
    w.begin_object();
    w.key("out");
    w.path(std::filesystem::path("gen/\xff"));
    w.key("more");
    w.string("ignored");
    w.end_object();
    EXPECT_EQ(w.status().error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(text, R"({"out":)");

    std::string other;
    Writer t(other);
    t.string("\xc3\x28");
    EXPECT_EQ(t.status().error().message, "text contains invalid UTF-8 characters");
}

// A value inside an object without a key, and a second value after a finished top-level one, are
// usage errors and throw Panic, unlike bad text, which is reported through status.
TEST(JsonWriter, BrokenNestingIsAnInternalError) {
    std::string text;
    Writer w(text);
    w.begin_object();
    EXPECT_THROW(w.string("no member name"), Panic);

    std::string second;
    Writer twice(second);
    twice.null();
    EXPECT_THROW(twice.null(), Panic);
}

}  // namespace
}  // namespace vorpa::platform::json

namespace vorpa::platform::json {
namespace {

// Each parsed value must survive writing and parsing again unchanged, including the extreme
// integers, -0.0 and 1.5e300. Writing sorts object keys by byte order and keeps 3.0 as a float,
// Pretty text ends with a line feed, and to_text returns an error rather than text when a string
// holds invalid UTF-8.
TEST(JsonValueWriter, ValuesWriteBackToTextThatParsesEqual) {
    const char* texts[] = {
        R"({"b":[1,-2,3.0,1.5e300,-0.0,true,null],"a":{"z":"\u00e9\n","y":{}},"c":[]})",
        R"([18446744073709551615,-9223372036854775808,0.1])",
        R"("text")",
    };
    for (const char* text : texts) {
        const auto parsed = parse_value(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        const std::string written = to_compact_string(*parsed);
        EXPECT_EQ(parse_value(written), parsed) << written;
    }
    EXPECT_EQ(to_compact_string(*parse_value(R"({"b": 3.0, "a": [-1, 2]})")),
              R"({"a":[-1,2],"b":3.0})");
    EXPECT_EQ(to_text(*parse_value(R"({"b": [1], "a": {}})"), Layout::Pretty).value(),
              "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}\n");
    EXPECT_FALSE(to_text(Value{std::string("\xff")}, Layout::Compact).has_value());
}

}  // namespace
}  // namespace vorpa::platform::json
