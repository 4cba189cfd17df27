/*
 * Pins the name functions that turn Lean names into target identifiers, file names and C symbols.
 * split_words decides where words end, and the case styles are built on those words. Special
 * characters become spelled suffixes, and characters outside ASCII letters and digits are escaped
 * as u followed by a hex code point. lean_name_components handles dots and guillemet quoting, and
 * the file-name, symbol and last-component functions build on that split.
 */
#include "codegen/core/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

namespace vorpa::codegen {
namespace {

using Words = std::vector<std::string>;

// One input with the words and the three case styles expected from it.
struct CaseRow {
    std::string input;
    Words words;
    std::string snake;
    std::string pascal;
    std::string camel;
};

TEST(Names, CaseStyles) {
    // camel_case lowers only the first character, so JSONValue gives jSONValue. UInt, USize and
    // ISize each stay one word. A name that would start with a digit, or would be empty, gets a
    // leading underscore.
    const std::vector<CaseRow> rows = {
        {"getX", {"get", "X"}, "get_x", "GetX", "getX"},
        {"JSONValue", {"JSON", "Value"}, "json_value", "JSONValue", "jSONValue"},
        {"IOError", {"IO", "Error"}, "io_error", "IOError", "iOError"},
        {"x2Y", {"x2", "Y"}, "x2_y", "X2Y", "x2Y"},
        {"toUSize", {"to", "Usize"}, "to_usize", "ToUsize", "toUsize"},
        {"UInt8", {"Uint8"}, "uint8", "Uint8", "uint8"},
        {"a_b", {"a", "b"}, "a_b", "AB", "aB"},
        {"Nat.add", {"Nat", "add"}, "nat_add", "NatAdd", "natAdd"},
        {"get!", {"get"}, "get_bang", "Getbang", "getbang"},
        {"x'", {"x"}, "x_prime", "Xprime", "xprime"},
        {"isEmpty?", {"is", "Empty"}, "is_empty_opt", "IsEmptyopt", "isEmptyopt"},
        {"Array.push!", {"Array", "push"}, "array_push_bang", "ArrayPushbang", "arrayPushbang"},
        {"?", {}, "_opt", "opt", "opt"},
        {"2d", {"2d"}, "_2d", "_2d", "_2d"},
        {"", {}, "_", "_", "_"},
        {"café", {"café"}, "cafue9", "Cafue9", "cafue9"},
        // Beyond the basic rules: ISize, separators only, several specials in order.
        {"toISize", {"to", "Isize"}, "to_isize", "ToIsize", "toIsize"},
        {"_._", {}, "_", "_", "_"},
        {"f?!'", {"f"}, "f_opt_bang_prime", "Foptbangprime", "foptbangprime"},
        {"«x y».z", {"x", "y", "z"}, "x_y_z", "XYZ", "xYZ"},
        // Non-ASCII letter case decides word ends like ASCII does.
        {"éA", {"é", "A"}, "ue9_a", "uc9A", "uc9A"},
        {"ÀBc", {"À", "Bc"}, "ue0_bc", "uc0Bc", "uc0Bc"},
        // Full case mappings: İ lowers to i and a combining dot, ß uppers to SS, and a
        // sigma at the end of a word lowers to the final form.
        {"İx", {"İx"}, "iu307x", "u130x", "u130x"},
        {"ßx", {"ßx"}, "udfx", "SSx", "sSx"},
        {"ΣΑΣ", {"ΣΑΣ"}, "u3c3u3b1u3c2", "u3a3u391u3a3", "u3a3u391u3a3"},
        // Other numbers are alphanumeric; a digit that is not ASCII does not lead.
        {"x²", {"x²"}, "xub2", "Xub2", "xub2"},
        {"٣a", {"٣a"}, "u663a", "u663a", "u663a"},
        {"日本.語", {"日本", "語"}, "u65e5u672c_u8a9e", "u65e5u672cu8a9e", "u65e5u672cu8a9e"},
    };
    // Each row checks the word split as well as every style, so a change in word ends shows up
    // even where the styles still agree.
    for (const CaseRow& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(split_words(row.input), row.words);
        EXPECT_EQ(snake_case(row.input), row.snake);
        EXPECT_EQ(pascal_case(row.input), row.pascal);
        EXPECT_EQ(camel_case(row.input), row.camel);
    }
}

// An absent file name or symbol means the row checks only the components.
struct ModuleRow {
    std::string input;
    Words components;
    std::optional<std::string> file_name;
    std::optional<std::string> symbol;
};

TEST(Names, ComponentsFileNamesAndSymbols) {
    // Dots split components except inside guillemets. a..b and a. show that empty components are
    // kept, and the empty name is a single empty component.
    const std::vector<ModuleRow> rows = {
        {"Init.Data.Nat", {"Init", "Data", "Nat"}, "Init-Data-Nat", "l_Init_dData_dNat"},
        {"Foo.Bar_baz", {"Foo", "Bar_baz"}, "Foo-Bar_baz", "l_Foo_dBar__baz"},
        {"A.«b c»", {"A", "b c"}, "A-+ab+b+20+c+bb+", "l_A_d_xab_b_x20_c_xbb_"},
        {"Foo.«bar.baz».x", {"Foo", "bar.baz", "x"}, std::nullopt, std::nullopt},
        {"a..b", {"a", "", "b"}, "a--b", "l_a_d_db"},
        {"", {""}, "", "l_"},
        {"a.", {"a", ""}, "a-", "l_a_d"},
        // A closing guillemet outside quoting stays; an opening one inside stays.
        {"a».b", {"a»", "b"}, std::nullopt, std::nullopt},
        {"«a«b».c", {"a«b", "c"}, std::nullopt, std::nullopt},
        // An unclosed guillemet quotes to the end.
        {"«a.b", {"a.b"}, std::nullopt, std::nullopt},
        {"a_b", {"a_b"}, "a_b", "l_a__b"},
        {"a.b", {"a", "b"}, "a-b", "l_a_db"},
        {"Foo.foo", {"Foo", "foo"}, "Foo-foo", "l_Foo_dfoo"},
        {"get!", {"get!"}, "get+21+", "l_get_x21_"},
        {"𝔸", {"𝔸"}, "+1d538+", "l__x1d538_"},
    };
    for (const ModuleRow& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(lean_name_components(row.input), row.components);
        if (row.file_name) {
            EXPECT_EQ(module_file_name(row.input), *row.file_name);
        }
        if (row.symbol) {
            EXPECT_EQ(mangle_c_symbol(row.input), *row.symbol);
        }
    }
}

// A dot between guillemets belongs to its component, so the last component of Svc.«get.it» is
// get.it and not a tail cut inside the quotes.
TEST(Names, LastComponentKeepsAQuotedComponentWhole) {
    // An unclosed guillemet quotes to the end, so «a.b has the one component a.b. A stray closing
    // guillemet quotes nothing, so a».b ends in b.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"Ns.Sub.read", "read"},
        {"read", "read"},
        {"trailing.", ""},
        {"", ""},
        {"Svc.«get.it»", "get.it"},
        {"«a.b»", "a.b"},
        {"«a.b».c", "c"},
        {"A.«b c»", "b c"},
        {"«a.b", "a.b"},
        {"a».b", "b"},
        {"ns.my-pkg", "my-pkg"},
        {"N.«»", ""},
    };
    for (const auto& [name, last] : rows)
        EXPECT_EQ(last_name_component(name), last) << name;
}

TEST(Names, PascalCasePathMarksPartsThatStartWithUnderscoreAndStartsUpperCase) {
    // A component whose Pascal form starts with an underscore, such as a digit-led or empty one,
    // gets an X in front. Any other first letter is upper-cased, and no components give empty
    // text.
    const std::vector<std::pair<Words, std::string>> rows = {
        {{"Foo", "2d", "bar"}, "FooX_2dBar"},
        {{"App", "run"}, "AppRun"},
        {{"run"}, "Run"},
        {{""}, "X_"},
        {{"a", "?"}, "Aopt"},
        {{"?"}, "Opt"},
        {{"ünï cödé"}, "UdcnuefCuf6due9"},
        {{"Repro", "ünï"}, "Reproudcnuef"},
        {{}, ""},
    };
    for (const auto& [components, expected] : rows) {
        EXPECT_EQ(pascal_case_path(components), expected);
    }
}

// Components are snake-cased and joined with underscores. The empty component becomes _, so a, _
// and b join to a___b.
TEST(Names, CApiNameJoinsSnakeCaseComponents) {
    EXPECT_EQ(c_api_name(Words{"Foo", "getX"}), "foo_get_x");
    EXPECT_EQ(c_api_name(Words{"2d"}), "_2d");
    EXPECT_EQ(c_api_name(Words{"a", "", "b"}), "a___b");
}

TEST(Names, EscapeWord) {
    // Every character except an ASCII letter or digit is spelled as u and its hex code point, the
    // underscore included. Escapes are not separated, so __ gives u5fu5f.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a_b", "au5fb"}, {"__", "u5fu5f"}, {"AZaz09", "AZaz09"}, {"é", "ue9"},
        {"₂", "u2082"},   {"x y", "xu20y"}, {"𝔸", "u1d538"},      {"", ""},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(escape_word(input), expected) << input;
}

TEST(Names, SpecialSuffixFollowsTheNameInOrder) {
    // Each special character adds its suffix in the order it appears, and a name without any adds
    // nothing.
    EXPECT_EQ(special_suffix("a?b!c'"), "_opt_bang_prime");
    EXPECT_EQ(special_suffix("plain"), "");
}

TEST(Names, ModuleFileNamesKeepLetterCase) {
    // Dots become dashes, and the letter case is kept.
    EXPECT_EQ(module_file_name("Foo.Bar"), "Foo-Bar");
    EXPECT_EQ(module_file_name("foo.bar"), "foo-bar");
}

TEST(Names, IdentCharacters) {
    // Each code point outside ASCII letters and digits becomes a single underscore whatever its
    // byte length, so the dash and é give one each.
    EXPECT_EQ(ident_chars("Foo.Bar-é9"), "Foo_Bar__9");
    EXPECT_EQ(lower_ident_chars("Foo.Bar-é9"), "foo_bar__9");
    EXPECT_EQ(ident_chars(""), "");
    // The push forms append to text already held instead of replacing it, and 日 likewise becomes
    // one underscore.
    std::string out = "pre_";
    push_lower_ident_chars("AB", out);
    push_ident_chars("日x", out);
    EXPECT_EQ(out, "pre_ab_x");
}

TEST(Names, IllFormedBytesReadAsReplacementCharacters) {
    // An ill-formed byte is read as U+FFFD. The mangled symbol spells it out, while the case
    // styles treat it as a word break and drop it.
    EXPECT_EQ(mangle_c_symbol("a\xff"), "l_a_xfffd_");
    // The literal is split so that b is not read as a further hex digit of the \xff escape.
    EXPECT_EQ(snake_case("a\xff"
                         "b"),
              "a_b");
}

}  // namespace
}  // namespace vorpa::codegen
