/*
 * Reads whole programs and their parts from CBOR, from parameters and extern entries up to modules
 * and declarations, and checks each against a record built by hand or an exact error message.
 * Fixture files are compared with every_form and with an inline lenient program, so every record
 * and variant is checked field by field, while hex encodings cover single records. The declaration
 * and extern_body builders make a minimal valid record that each error case changes by one entry,
 * so each message comes from that change alone; modules, initializers and programs are built
 * inline.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bir/program.h"
#include "tests/bir/bir_test_support.h"

namespace vorpa::bir {
namespace {

using namespace vorpa::bir::test;
using namespace vorpa::test::cbor;

// A fixture encoded from tests/fixtures/bir/<name>.json.
std::string fixture_bytes(const std::string& name) {
    // VORPA_BIR_FIXTURES names the fixture directory at build time, and the file comes back whole
    // as a string of bytes.
    return read_file(std::string(VORPA_BIR_FIXTURES) + "/" + name + ".cbor");
}

// Copies the bytes from_hex gives into the string decode takes.
std::string as_string(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(ReadProgramRecords, WorkerEncodingsReadAsTheRecordsTheyEncode) {
    EXPECT_EQ(
        decode<Param>(as_string(from_hex("a3 62 74 79 66 6f 62 6a 65 63 74 63 76 61 72 01 66 62 6f "
                                         "72 72 6f 77 f4"))),
        (Param{1, IrType::Object, false}));
    EXPECT_EQ(decode<ExternEntry>(
                  as_string(from_hex("a1 68 73 74 61 6e 64 61 72 64 a2 66 73 79 6d 62 6f 6c 61 "
                                     "66 67 62 61 63 6b 65 6e 64 61 63"))),
              (ExternEntry{ExternEntry::Standard{"c", "f"}}));
    // Both of the declaration's optional names are expected absent, and the extern body's selected
    // entry equals its one listed entry.
    const auto declaration = decode<Declaration>(as_string(from_hex(
        "a6 64 62 6f 64 79 a1 66 65 78 74 65 72 6e a3 67 65 6e 74 72 69 65 73 81 66 6f 70 61 "
        "71 75 65 68 73 65 6c 65 63 74 65 64 66 6f 70 61 71 75 65 6b 65 78 70 6f 72 74 65 64 "
        "5f 62 79 f6 64 6e 61 6d 65 61 66 66 6d 6f 64 75 6c 65 61 4d 66 6f 72 69 67 69 6e f6 "
        "66 70 61 72 61 6d 73 80 66 72 65 73 75 6c 74 64 76 6f 69 64")));
    const ExternEntry opaque{ExternEntry::Opaque{}};
    EXPECT_EQ(declaration, (Declaration{"f",
                                        "M",
                                        std::nullopt,
                                        {},
                                        IrType::Void,
                                        Body{Body::Extern{{opaque}, opaque, std::nullopt}}}));
}

// Builds the program the every_form fixture holds: every Stmt, Expr, Terminator, Alt, Arg,
// Literal, ExternEntry and Initializer variant appears at least once, with both Body kinds and
// parameters of twelve IrType values, so a change to any of them shows here and must be made in
// the fixture as well.
Program every_form() {
    // The reused constructor differs from prod in its last two counts only, so reading them into
    // the wrong members would show.
    const CtorInfo prod{"Prod.mk", 0, 2, 1, 8};
    const CtorInfo prod_reused{"Prod.mk", 0, 2, 0, 0};
    const CtorInfo bool_true{"Bool.true", 1, 0, 0, 0};
    const auto let = [](std::uint32_t v, IrType ty, Expr expr) {
        return Stmt{Stmt::Let{v, ty, std::move(expr)}};
    };
    List<Param> types;
    // One parameter per IrType value 0 to 11, vars 1 to 12, with borrow set only for i of 8 and 9,
    // so both bool values are read.
    for (std::uint32_t i = 0; i < 12; ++i) {
        types.push_back({i + 1, static_cast<IrType>(i), i == 8 || i == 9});
    }
    // Used both as a listed entry of Demo.add and as its selected one.
    const ExternEntry standard{ExternEntry::Standard{"c", "demo_add"}};
    // Var 14's forty digits and var 15's leading zero keep number literals as text, and var 16's
    // string mixes non-ASCII bytes, a newline and quotes, so any change to the text while reading
    // shows.
    Block walk = block(
        {
            let(3, IrType::Object, {Expr::Ctor{prod, {var(1), erased()}}}),
            let(4, IrType::Object, {Expr::Reset{2, 3}}),
            let(5, IrType::Object, {Expr::Reuse{4, prod_reused, true, {var(1), var(1)}}}),
            let(6, IrType::TObject, {Expr::Proj{1, 5}}),
            let(7, IrType::USize, {Expr::Uproj{2, 5}}),
            let(8, IrType::UInt64, {Expr::Sproj{3, 8, 5}}),
            let(9, IrType::TObject, {Expr::Fap{"Nat.add", {var(6), var(6)}}}),
            let(10, IrType::Object, {Expr::Pap{"Demo.walk._lambda_1", {var(9)}}}),
            let(11, IrType::TObject, {Expr::Ap{10, {var(6)}}}),
            let(12, IrType::TObject, {Expr::Box{IrType::UInt64, 8}}),
            let(13, IrType::UInt64, {Expr::Unbox{12}}),
            let(14, IrType::TObject, lit_num("1234567890123456789012345678901234567890")),
            let(15, IrType::TObject, lit_num("007")),
            let(16, IrType::Object,
                {Expr::Lit{{Literal::Str{"h\xC3\xA9llo \xE2\x97\xBE\n\"\xC2\xAB\xC2\xBB\""}}}}),
            let(17, IrType::UInt8, {Expr::IsShared{5}}),
            {Stmt::Join{1,
                        {{20, IrType::Object, true}},
                        block({{Stmt::Inc{20, 1, true, false}}}, ret(var(20)))}},
            {Stmt::Set{5, 0, erased()}},
            {Stmt::SetTag{5, 243}},
            {Stmt::Uset{5, 2, 7}},
            {Stmt::Sset{5, 3, 8, 13, IrType::UInt64}},
            {Stmt::Inc{1, 2, false, true}},
            {Stmt::Dec{1, 1, true, false}},
            {Stmt::Del{4}},
        },
        {Terminator::Case{std::string("Bool"),
                          2,
                          IrType::UInt8,
                          {{Alt::Ctor{bool_true, block({}, {Terminator::Jmp{1, {var(3)}}})}},
                           {Alt::Default{block({}, unreachable())}}}}});
    // Version 3, then the modules, one of whose imports holds non-ASCII bytes, then the
    // declarations; Demo.add alone has an exported_by, the counterpart to the absent ones tested
    // below.
    return Program{3,
                   {{"Init.Prelude", {}, {}},
                    {"Demo",
                     {"Init.Prelude", "Demo.\xC2\xABweird name\xC2\xBB"},
                     {{Initializer::Io{"Demo.initLog"}},
                      {Initializer::Value{"Demo.counter", "Demo.counter._init"}}}}},
                   {
                       {"Demo.add",
                        "Demo",
                        std::nullopt,
                        {{1, IrType::UInt64, false}, {2, IrType::UInt64, false}},
                        IrType::UInt64,
                        {Body::Extern{{{ExternEntry::Adhoc{"all"}},
                                       {ExternEntry::Inline{"cpp", "#1 + #2"}},
                                       standard,
                                       {ExternEntry::Opaque{}}},
                                      standard,
                                      "Demo.addImpl"}}},
                       {"Demo.types",
                        "Demo",
                        "Demo.types",
                        types,
                        IrType::Void,
                        {Body::Function{block({}, unreachable())}}},
                       {"Demo.walk",
                        "Demo",
                        "Demo.walk",
                        {{1, IrType::Object, false}, {2, IrType::UInt8, false}},
                        IrType::TObject,
                        {Body::Function{std::move(walk)}}},
                   }};
}

// Reading the fixture must give exactly every_form's program, declaration order included.
TEST(ReadProgram, ReadsEveryRecordAndVariantAsEncodedByCbor2) {
    const auto program = decode<Program>(fixture_bytes("every_form"));
    ASSERT_TRUE(program) << program.error().text();
    EXPECT_EQ(*program, every_form());
}

TEST(ReadProgram, ReadsTheLenientFormsAsTheWorkerForm) {
    // Byte-string keys, any key order, tags, indefinite lengths, long heads, big integers and
    // positional contents (tests/fixtures/bir/lenient.json).
    const auto program = decode<Program>(fixture_bytes("lenient"));
    ASSERT_TRUE(program) << program.error().text();
    // The lenient encodings must come out as this plain program, so none of their forms leaves a
    // trace in the record.
    const Program expected{
        3,
        {{"M", {}, {{Initializer::Value{"M.x", "M.x._init"}}}}},
        {{"f.g",
          "M",
          std::nullopt,
          {},
          IrType::TObject,
          {Body::Function{block(
              {{Stmt::Inc{9, 1, true, false}}, {Stmt::Let{2, IrType::TObject, lit_num("123")}}},
              ret(var(9)))}}}}};
    EXPECT_EQ(*program, expected);
}

TEST(ReadProgram, TakesTheProgramKeysInAnyOrderAndAsBytes) {
    const std::string modules = elements({entries({{text("name"), text("M")},
                                                   {text("imports"), array(0)},
                                                   {text("initializers"), array(0)}})});
    const Program expected{7, {{"M", {}, {}}}, {}};  // any version reads; the validator judges
    // Keys are matched by name, whatever their order and whether they are text or byte strings.
    for (const std::string& form : {entries({{text("bir_version"), integer(7)},
                                             {text("modules"), modules},
                                             {text("declarations"), array(0)}}),
                                    entries({{text("declarations"), array(0)},
                                             {text("modules"), modules},
                                             {text("bir_version"), integer(7)}}),
                                    entries({{bytes("modules"), modules},
                                             {bytes("declarations"), array(0)},
                                             {bytes("bir_version"), integer(7)}})}) {
        const auto program = decode<Program>(form);
        ASSERT_TRUE(program) << program.error().text();
        EXPECT_EQ(*program, expected);
    }
}

// A declaration with the given entries replacing or adding to a minimal one.
std::string declaration(std::vector<std::pair<std::string, std::string>> extra,
                        std::vector<std::string> without = {}) {
    // Origin is left out since it is optional, so a case can add it without a duplicate.
    std::vector<std::pair<std::string, std::string>> items = {
        {"name", text("f")},
        {"module", text("M")},
        {"params", array(0)},
        {"result", text("void")},
        {"body",
         variant("function",
                 entries({{text("block"), entries({{text("stmts"), array(0)},
                                                   {text("terminator"), text("unreachable")}})}}))},
    };
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [key, value] : items) {
        // Keys listed in `without` are dropped and keys in `extra` appended after, so a key kept
        // and also given in `extra` appears twice; a case that replaces a key names it in both.
        if (std::find(without.begin(), without.end(), key) == without.end()) {
            encoded.push_back({text(key), value});
        }
    }
    for (auto& [key, value] : extra) {
        encoded.push_back({text(key), value});
    }
    return entries(encoded);
}

// The keys here are already encoded items, as entries takes them, unlike the plain names
// declaration takes.
std::string extern_body(std::vector<std::pair<std::string, std::string>> content) {
    return variant("extern", entries(content));
}

TEST(ReadProgram, ReadsOptionalNamesAsAbsentWhenLeftOutNullOrUndefined) {
    // Left out, null and undefined all read as an absent origin.
    for (const std::string& form : {declaration({}), declaration({{"origin", kNull}}),
                                    declaration({{"origin", kUndefined}})}) {
        const auto read = decode<Declaration>(form);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->origin, std::nullopt);
    }
    const std::string entry_list = elements({text("opaque")});
    // exported_by reads as absent both when left out and when null.
    for (const std::string& content :
         {extern_body({{text("entries"), entry_list}, {text("selected"), text("opaque")}}),
          extern_body({{text("entries"), entry_list},
                       {text("selected"), text("opaque")},
                       {text("exported_by"), kNull}})}) {
        const auto body = decode<Body>(content);
        ASSERT_TRUE(body) << body.error().text();
        EXPECT_EQ(std::get<Body::Extern>(body->kind).exported_by, std::nullopt);
    }
}

TEST(ReadProgram, RefusesMalformedDeclarationsWithTheirMessages) {
    // Though it is a text, a key of 4097 bytes is refused as no str or bytes, so keys this long
    // are not taken as field names.
    const std::string long_key(4097, 'k');
    // The error for an unknown result lists all twelve type names.
    const std::string twelve_types =
        "one of `float`, `float32`, `uint8`, `uint16`, `uint32`, `uint64`, `usize`, `erased`, "
        "`object`, `tobject`, `tagged`, `void`";
    struct Case {
        std::string input;
        std::string error;
    };
    // Removing name and params reports only name, the first missing in field order; a byte string
    // for params reads as integers, the first refused as a Param; a negative var is refused
    // outright; tag 2 wraps a big unsigned integer whose nine bytes exceed 64 bits, giving
    // `integer too large`; and a cut after 20 bytes ends the input early, giving kIo rather than a
    // semantic error.
    const Case cases[] = {
        {declaration({}, {"module"}), semantic("missing field `module`")},
        {declaration({}, {"name", "params"}), semantic("missing field `name`")},
        {declaration({{"name", text("f")}}), semantic("duplicate field `name`")},
        {declaration({{"extra", integer(0)}}),
         semantic("unknown field `extra`, expected one of `name`, `module`, `origin`, `params`, "
                  "`result`, `body`")},
        {declaration({{long_key, integer(0)}}),
         semantic("invalid type: string, expected str or bytes")},
        {declaration({{"origin", integer(1)}}),
         semantic("invalid type: integer `1`, expected string")},
        {declaration({{"result", text("u8")}}, {"result"}),
         semantic("unknown variant `u8`, expected " + twelve_types)},
        {declaration({{"result", variant("float", integer(0))}}, {"result"}),
         semantic("invalid type: integer `0`, expected unit variant")},
        {declaration({{"params", bytes("\x01")}}, {"params"}),
         semantic("invalid type: integer `1`, expected struct Param")},
        {declaration({{"params", elements({entries({{text("var"), integer(4294967296)}})})}},
                     {"params"}),
         semantic("invalid value: integer `4294967296`, expected u32")},
        {declaration({{"params", elements({entries({{text("var"), negative(0)}})})}}, {"params"}),
         semantic("unexpected negative integer")},
        {declaration(
             {{"params", elements({entries({{text("var"), tag(2) + bytes(std::string(9, 1))}})})}},
             {"params"}),
         semantic("integer too large")},
        {declaration({{"body", variant("function", integer(7))}}, {"body"}),
         semantic("invalid type: integer `7`, expected struct variant Body::Function")},
        {declaration({{"body", variant("function", array(0))}}, {"body"}),
         semantic("invalid length 0, expected struct variant Body::Function with 1 element")},
        {declaration(
             {{"body", extern_body({{text("exported_by"), kNull}, {text("exported_by"), kNull}})}},
             {"body"}),
         semantic("duplicate field `exported_by`")},
        {declaration({{"body", extern_body({{text("entries"), bytes("\x02")}})}}, {"body"}),
         semantic("invalid type: integer `2`, expected enum ExternEntry")},
        {declaration({{"body", extern_body({{text("selected"), text("opaque")}})}}, {"body"}),
         semantic("missing field `entries`")},
        {declaration({{"body", extern_body({{text("entries"), array(0)},
                                            {text("selected"),
                                             variant("inline",
                                                     entries({{text("backend"), text("c")}}))}})}},
                     {"body"}),
         semantic("missing field `pattern`")},
        {declaration({{"body", extern_body({{text("entries"), array(0)},
                                            {text("selected"),
                                             variant("adhoc",
                                                     entries({{text("backend"), integer(3)}}))}})}},
                     {"body"}),
         semantic("invalid type: integer `3`, expected string")},
        {declaration({}).substr(0, 20), kIo},
    };
    for (const Case& c : cases) {
        // Only the first 60 bytes are printed, since one input carries a 4097-byte key.
        EXPECT_EQ(error_text(decode<Declaration>(c.input)), c.error)
            << testing::PrintToString(c.input.substr(0, 60));
    }
}

TEST(ReadProgram, RefusesMalformedModulesAndInitializers) {
    struct Case {
        std::string input;
        std::string error;
    };
    // bytes("a") reads as a sequence holding the integer 97, refused where a string or an
    // initializer is expected; a positional value initializer needs both decl and init_fn; io
    // needs a content; and a module must be a map.
    const Case cases[] = {
        {entries({}), semantic("missing field `name`")},
        {entries({{text("name"), text("M")}, {text("imports"), bytes("a")}}),
         semantic("invalid type: integer `97`, expected a string")},
        {entries({{text("name"), text("M")}, {text("initializers"), bytes("a")}}),
         semantic("invalid type: integer `97`, expected enum Initializer")},
        {entries({{text("name"), text("M")},
                  {text("initializers"), elements({variant("value", elements({text("d")}))})}}),
         semantic("invalid length 1, expected struct variant Initializer::Value with 2 elements")},
        {entries({{text("name"), text("M")},
                  {text("initializers"),
                   elements({variant("value", entries({{text("decl"), text("d")},
                                                       {text("init"), text("i")}}))})}}),
         semantic("unknown field `init`, expected `decl` or `init_fn`")},
        {entries({{text("name"), text("M")}, {text("initializers"), elements({text("io")})}}),
         semantic("invalid type: unit variant, expected newtype variant")},
        {elements({}), semantic("invalid type: sequence, expected map")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(decode<Module>(c.input)), c.error) << testing::PrintToString(c.input);
    }
    // Io takes a text content, and value's keys may come in either order.
    EXPECT_EQ(decode<Initializer>(variant("io", text("Demo.init"))),
              (Initializer{Initializer::Io{"Demo.init"}}));
    EXPECT_EQ(decode<Initializer>(variant(
                  "value", entries({{text("init_fn"), text("i")}, {text("decl"), text("d")}}))),
              (Initializer{Initializer::Value{"d", "i"}}));
    // Each map holds only a list whose first item has the wrong type, and that item's error is
    // reported rather than a missing field, so list items are judged as they are read, before the
    // map's missing fields.
    EXPECT_EQ(error_text(decode<Program>(entries({{text("modules"), bytes("\x05")}}))),
              semantic("invalid type: integer `5`, expected struct Module"));
    EXPECT_EQ(error_text(decode<Program>(entries({{text("declarations"), bytes("\x05")}}))),
              semantic("invalid type: integer `5`, expected struct Declaration"));
}

}  // namespace
}  // namespace vorpa::bir
