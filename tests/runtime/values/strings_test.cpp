// The string primitives: positions, characters and slices of valid and invalid UTF-8 against
// Python's decoder, and the growth of strings in place and in copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/io/lean_panic.h"
#include "runtime/values/nat_int.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"
#include "runtime/values/utf8.h"
#include "tests/helpers/run_program.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/stub_exports.h"

namespace vorpa::runtime {
namespace {

using Bytes = std::vector<uint8_t>;

// A String of any bytes, as String.fromUTF8 without the check makes it.
vorpa_obj string_of_bytes(const Bytes& bytes) {
    // The byte array from mk_byte_array goes straight into the unchecked conversion, so overlong
    // forms, surrogates and cut sequences all reach the String primitives as they are.
    return vorpa_lean_string_from_utf8_unchecked(mk_byte_array(bytes.data(), bytes.size()));
}

// Builds a String from the literal's bytes; the tests below use it for valid text and use
// string_of_bytes where the bytes may be invalid.
vorpa_obj string_of(std::string_view text) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string hex(const uint8_t* bytes, size_t count) {
    // An empty field prints as "-" so that every space-separated field of an answer line stays
    // non-empty, e.g. {0xC3, 0xA9} gives "c3a9" and {} gives "-".
    if (count == 0) return "-";
    std::string out;
    // Two hex digits and the NUL that snprintf always writes.
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

std::string hex(vorpa_obj s) {
    return hex(vorpa_string_bytes(s), vorpa_string_byte_size(s));
}

// A Nat result (consumed) as text.
std::string nat_text(vorpa_obj n) {
    // Positions stepped here stay small, so a boxed scalar is expected; unboxing a bignum would
    // give no number.
    EXPECT_TRUE(vorpa_is_scalar(n));
    return std::to_string(vorpa_unbox(n));
}

void encode(Bytes& out, uint32_t c) {
    char buffer[4];
    char* end = buffer;
    // push_code_point advances end past the bytes it writes, which is at most 4, the longest UTF-8
    // sequence.
    push_code_point(end, c);
    out.insert(out.end(), buffer, end);
}

uint32_t random_char(std::mt19937_64& random) {
    // One of four ranges, one per encoded length: printable ASCII 0x20 to 0x7E, 0x80 to 0x7FF,
    // 0x800 to 0xFFFF, and 0x10000 to 0x10FFFF.
    switch (random() % 4) {
        case 0:
            return 0x20 + random() % 0x5F;
        case 1:
            return 0x80 + random() % 0x780;
        case 2: {
            const uint32_t c = 0x800 + random() % 0xF800;
            // Surrogates move down by 0x800 into 0xD000 to 0xD7FF, so every result is a scalar
            // value, e.g. 0xD900 becomes 0xD100.
            return c >= 0xD800 && c <= 0xDFFF ? c - 0x800 : c;
        }
        default:
            return 0x10000 + random() % 0x100000;
    }
}

// Valid text, random bytes, and valid text with one byte changed or cut short.
Bytes random_text(std::mt19937_64& random) {
    Bytes bytes;
    // Up to five characters are encoded before one of the four treatments is applied.
    const size_t chars = random() % 6;
    for (size_t i = 0; i < chars; ++i)
        encode(bytes, random_char(random));
    switch (random() % 4) {
        case 0:
            break;
        case 1:
            bytes.resize(random() % 12);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
            break;
        case 2:
            if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        default:
            // Dropping the last byte cuts a multi-byte last character short; an ASCII last
            // character just disappears.
            if (!bytes.empty()) bytes.pop_back();
            break;
    }
    // Five four-byte characters make 20 bytes, so the cap can also cut inside a character; it
    // bounds the squared extract loop below to 15 by 15 positions.
    if (bytes.size() > 12) bytes.resize(12);
    return bytes;
}

// Our answer to one line of string_reference.py.
std::string our_answer(const Bytes& s_bytes, const Bytes& t_bytes, uint32_t c, size_t i, size_t j,
                       size_t n) {
    vorpa_obj s = string_of_bytes(s_bytes);
    vorpa_obj t = string_of_bytes(t_bytes);
    vorpa_obj bytes = vorpa_lean_string_to_utf8(s);
    std::ostringstream out;
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx",
                  static_cast<unsigned long long>(vorpa_lean_string_hash(s)));
    // The bool and byte results go through int so the stream prints digits, not characters; the
    // fields are validity, hash, compare and memcmp.
    out << int{vorpa_lean_string_validate_utf8(bytes)} << ' ' << hash << ' '
        << int{vorpa_lean_string_compare(s, t)} << ' '
        << int{vorpa_lean_string_memcmp(s, t, vorpa_box(i), vorpa_box(j), vorpa_box(n))};
    vorpa_dec(bytes);
    // Positions run two past the end, so a 3-byte text checks p = 0 to 5 and every primitive sees
    // out-of-range positions too.
    const size_t positions = s_bytes.size() + 3;
    for (size_t p = 0; p < positions; ++p) {
        char got[12];
        // got holds up to eight hex digits and the NUL, enough for any 32-bit character.
        std::snprintf(got, sizeof(got), "%x", vorpa_lean_string_utf8_get(s, vorpa_box(p)));
        // utf8_set consumes its string and may change it in place when unshared; the extra
        // reference forces a copy, so s keeps its bytes for the reads of later positions.
        vorpa_inc(s);
        vorpa_obj set = vorpa_lean_string_utf8_set(s, vorpa_box(p), c);
        out << ' ' << got << '/' << nat_text(vorpa_lean_string_utf8_next(s, vorpa_box(p))) << '/'
            << nat_text(vorpa_lean_string_utf8_prev(s, vorpa_box(p))) << '/'
            << int{vorpa_lean_string_is_valid_pos(s, vorpa_box(p))} << '/'
            << int{vorpa_lean_string_utf8_at_end(s, vorpa_box(p))} << '/' << hex(set);
        // Only the result of set is released here; s itself is still held by the reference taken
        // at the start.
        vorpa_dec(set);
    }
    // Every ordered pair of positions, including reversed bounds and bounds past the end, is
    // extracted.
    for (size_t b = 0; b < positions; ++b) {
        for (size_t e = 0; e < positions; ++e) {
            vorpa_obj piece = vorpa_lean_string_utf8_extract(s, vorpa_box(b), vorpa_box(e));
            out << ' ' << hex(piece);
            vorpa_dec(piece);
        }
    }
    // The reads above only borrowed s and t; these release the references made at the start.
    vorpa_dec(s);
    vorpa_dec(t);
    return out.str();
}

TEST(StringPrimitives, AgreeWithPythonAtEveryPosition) {
    // A fixed seed keeps the 600 cases, and so any reported mismatch, the same from run to run.
    std::mt19937_64 random(27);
    std::vector<Bytes> texts = {
        {},
        {'a', 0xC3, 0xA9},
        {0xED, 0xA0, 0x80},             // a surrogate
        {0xC0, 0x80},                   // an overlong NUL
        {0xF4, 0x90, 0x80, 0x80},       // above U+10FFFF
        {0x80, 'x', 0xBF},              // stray continuation bytes
        {0xE2, 0x82},                   // cut short
        {0xF0, 0x9F, 0x98, 0x80, 'z'},  // U+1F600
        {0xF8, 0xFF, 'q'},
    };
    // The fixed edge cases above come first, then random texts fill the list to 600.
    while (texts.size() < 600)
        texts.push_back(random_text(random));
    std::string input;
    std::vector<std::string> ours;
    for (size_t k = 0; k < texts.size(); ++k) {
        const Bytes& s = texts[k];
        // Compare with the next text, or with itself or a prefix of itself now and then.
        Bytes t = random() % 4 == 0 ? s : texts[(k + 1) % texts.size()];
        // random() % t.size() is below t.size(), so the prefix is always proper and may be empty.
        if (random() % 8 == 0 && !t.empty()) t.resize(random() % t.size());
        const uint32_t c = random_char(random);
        // i and j may point up to one byte past the end of their text, so memcmp also sees offsets
        // outside the string.
        const size_t i = random() % (s.size() + 2);
        const size_t j = random() % (t.size() + 2);
        const size_t n = random() % 4;
        char fields[64];
        // Each case line holds s and t in hex, then c in hex and i, j and n in decimal.
        std::snprintf(fields, sizeof(fields), " %x %zu %zu %zu\n", c, i, j, n);
        input += hex(s.data(), s.size()) + " " + hex(t.data(), t.size()) + fields;
        ours.push_back(our_answer(s, t, c, i, j, n));
    }
    test::TempDirectory directory;
    const auto cases = directory.write("cases.txt", input);
    // The reference script reads the case file and is expected to print one answer line per case,
    // in order, in the same format as our_answer.
    const test::ProgramRun run =
        test::run_program("python3", {VORPA_STRING_REFERENCE_SCRIPT, cases.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    size_t mismatches = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
        // Python printing fewer lines than there are cases stops the test, since the remaining
        // lines could not be paired.
        ASSERT_TRUE(std::getline(lines, line)) << "python answered " << k << " cases";
        // All mismatches are counted, but only the first five are printed in full.
        if (line != ours[k] && ++mismatches <= 5) {
            ADD_FAILURE() << "text " << hex(texts[k].data(), texts[k].size())
                          << "\n ours:   " << ours[k] << "\n python: " << line;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(StringPrimitives, PositionsThatAreNotScalars) {
    vorpa_obj s = string_of("a\xC3\xA9");
    // 10^20 exceeds the scalar range, so this position is a bignum.
    vorpa_obj big = nat_from_decimal("100000000000000000000");
    // At a non-scalar position, get gives the default 'A', get_opt gives none (boxed 0), at_end
    // holds, the position is not valid and prev goes to 0.
    EXPECT_EQ(vorpa_lean_string_utf8_get(s, big), uint32_t{'A'});
    EXPECT_EQ(vorpa_lean_string_utf8_get_opt(s, big), vorpa_box(0));
    EXPECT_TRUE(vorpa_lean_string_utf8_at_end(s, big));
    EXPECT_FALSE(vorpa_lean_string_is_valid_pos(s, big));
    EXPECT_EQ(vorpa_lean_string_utf8_prev(s, big), vorpa_box(0));
    // next still steps a bignum position: 10^20 becomes 10^20 + 1, computed as a Nat.
    vorpa_obj next = vorpa_lean_string_utf8_next(s, big);
    vorpa_obj expected = nat_from_decimal("100000000000000000001");
    EXPECT_TRUE(vorpa_lean_nat_dec_eq(next, expected));
    // The largest scalar position steps to the first bignum one.
    vorpa_obj past = vorpa_lean_string_utf8_next(s, vorpa_box(kMaxNatScalar));
    EXPECT_FALSE(vorpa_is_scalar(past));
    // A bound that is not a scalar extracts the string itself.
    EXPECT_EQ(vorpa_lean_string_utf8_extract(s, vorpa_box(1), big), s);
    EXPECT_EQ(vorpa_lean_string_utf8_extract(s, big, vorpa_box(1)), s);
    EXPECT_EQ(vorpa_get_rc(s), 3);
    // set consumes one reference and, for a position it cannot reach, returns s unchanged, so this
    // inc keeps the count at 4.
    vorpa_inc(s);
    EXPECT_EQ(vorpa_lean_string_utf8_set(s, big, 'x'), s);
    // A scalar position far past the end of a 3-byte text also steps back to 0.
    EXPECT_EQ(vorpa_lean_string_utf8_prev(s, vorpa_box(100)), vorpa_box(0));
    // s is released four times: the original, the two extract results and the reference taken
    // before set.
    for (vorpa_obj o : {next, expected, past, big, s, s, s, s})
        vorpa_dec(o);
}

// Every scalar value, encoded here by the rules of UTF-8, read back by the fast walk; and each
// byte that starts no sequence (continuation bytes, F8 to FF) read as itself, one byte long.
TEST(StringPrimitives, FastWalkDecodesEveryScalarValue) {
    std::string text;
    std::vector<uint32_t> values;
    // 1,112,064 values in all: 0 to 0x10FFFF without the 2,048 surrogates, encoded here by hand so
    // the test does not rely on push_code_point.
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        values.push_back(c);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    vorpa_obj s = string_of(text);
    size_t count = 0;
    size_t mismatches = 0;
    // Stopping after values.size() steps ends the loop even if the fast walk fails to advance or
    // never reaches the end.
    for (vorpa_obj p = vorpa_box(0); !vorpa_lean_string_utf8_at_end(s, p) && count < values.size();
         p = vorpa_lean_string_utf8_next_fast(s, p), ++count) {
        if (vorpa_lean_string_utf8_get_fast(s, p) != values[count] && ++mismatches <= 5) {
            ADD_FAILURE() << "U+" << std::hex << values[count] << " at byte " << std::dec
                          << vorpa_unbox(p);
        }
    }
    // One step per character means the walk neither skipped nor split any sequence.
    EXPECT_EQ(count, values.size());
    EXPECT_EQ(mismatches, 0u);
    vorpa_dec(s);

    // Only bytes 0x80 to 0xBF and 0xF8 to 0xFF are tried; each reads as 'A' and the walk steps
    // exactly one byte to the 'a' behind it.
    for (uint32_t byte = 0x80; byte <= 0xFF; ++byte) {
        if (byte >= 0xC0 && byte < 0xF8) continue;
        vorpa_obj odd = string_of_bytes({static_cast<uint8_t>(byte), 'a'});
        EXPECT_EQ(vorpa_lean_string_utf8_get_fast(odd, vorpa_box(0)), 'A') << byte;
        EXPECT_EQ(vorpa_lean_string_utf8_next_fast(odd, vorpa_box(0)), vorpa_box(1)) << byte;
        vorpa_dec(odd);
    }
}

// Lean code may pass any position but the end: one that starts no valid sequence (inside a
// character, or on bytes that are not UTF-8) reads as Lean's default character 'A', as the
// checked read gives it.
TEST(StringPrimitives, AFastReadOffACharacterStartIsTheDefaultCharacter) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> at;  // the character read at each byte position
    };
    const Case cases[] = {
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
         {'a', 0xE9, 'A', 0x20AC, 'A', 'A', 0x1F600, 'A', 'A', 'A'}},
        {{0xC3, 'b'}, {'A', 'b'}},                         // a lead without its continuation
        {{0xE2, 0x82, 'c'}, {'A', 'A', 'c'}},              // one continuation short
        {{0xF0, 0x9F, 0x98}, {'A', 'A', 'A'}},             // cut before the end of the text
        {{0xC0, 0xAF}, {'A', 'A'}},                        // overlong
        {{0xE0, 0x80, 0xAF}, {'A', 'A', 'A'}},             // overlong
        {{0xED, 0xA0, 0x80}, {'A', 'A', 'A'}},             // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, {'A', 'A', 'A', 'A'}},  // beyond U+10FFFF
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {'A', 'A', 'A', 'A', 'A'}},
        {{0xDF, 0xBF, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF},
         {0x7FF, 'A', 0xFFFF, 'A', 'A', 0x10FFFF, 'A', 'A', 'A'}},
    };
    for (const Case& c : cases) {
        vorpa_obj s = string_of_bytes(c.bytes);
        for (size_t p = 0; p < c.bytes.size(); ++p) {
            EXPECT_EQ(vorpa_lean_string_utf8_get_fast(s, vorpa_box(p)), c.at[p])
                << "byte " << p << " of case " << &c - cases;
            EXPECT_EQ(vorpa_lean_string_utf8_get(s, vorpa_box(p)), c.at[p])
                << "byte " << p << " of case " << &c - cases;
        }
        vorpa_dec(s);
    }
}

TEST(StringPrimitives, FastReadsAndCharacterViews) {
    // One character of each encoded length: 1 + 2 + 3 + 4 = 10 bytes.
    vorpa_obj s = string_of("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    std::vector<uint32_t> walked;
    for (vorpa_obj p = vorpa_box(0); !vorpa_lean_string_utf8_at_end(s, p);
         p = vorpa_lean_string_utf8_next_fast(s, p)) {
        walked.push_back(vorpa_lean_string_utf8_get_fast(s, p));
        EXPECT_EQ(vorpa_lean_string_utf8_get(s, p), walked.back());
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(vorpa_lean_string_length(s), vorpa_box(4));
    EXPECT_EQ(vorpa_lean_string_utf8_byte_size(s), vorpa_box(10));
    EXPECT_EQ(vorpa_lean_string_get_byte_fast(s, vorpa_box(1)), 0xC3);
    // The unboxed byte read takes a plain size_t position, not a boxed Nat.
    EXPECT_EQ(vorpa_lean_string_uget_byte_fast(s, 2), 0xA9);

    // Byte 3 starts the euro sign, so the result is some, constructor tag 1, holding the boxed
    // code point; byte 2 is inside é and gives none, boxed 0.
    vorpa_obj some = vorpa_lean_string_utf8_get_opt(s, vorpa_box(3));
    EXPECT_EQ(vorpa_obj_tag(some), 1u);
    EXPECT_EQ(vorpa_ctor_get(some, 0), vorpa_box(0x20AC));
    vorpa_dec(some);
    EXPECT_EQ(vorpa_lean_string_utf8_get_opt(s, vorpa_box(2)), vorpa_box(0));

    // String.data and String.mk: the characters as a list and back.
    vorpa_inc(s);
    vorpa_obj list = vorpa_lean_string_data(s);
    size_t count = 0;
    // Each list cell holds the head in field 0 and the tail in field 1; the empty list is a
    // scalar, which ends the walk.
    for (vorpa_obj cell = list; !vorpa_is_scalar(cell); cell = vorpa_ctor_get(cell, 1))
        EXPECT_EQ(vorpa_ctor_get(cell, 0), vorpa_box(walked[count++]));
    EXPECT_EQ(count, walked.size());
    // mk takes over the list and stores the character count in length, here 4.
    vorpa_obj back = vorpa_lean_string_mk(list);
    EXPECT_TRUE(vorpa_lean_string_dec_eq(back, s));
    EXPECT_EQ(as<StringObject>(back)->length, 4u);
    vorpa_dec(back);
    vorpa_dec(s);
}

TEST(StringPrimitives, GetBangReportsAnInvalidPosition) {
    // The stubs record each panic report, so the test can check whether get! reported one and with
    // which message.
    test::register_stub_exports();
    vorpa_obj s = string_of("a\xC3\xA9");
    EXPECT_EQ(vorpa_lean_string_utf8_get_bang(s, vorpa_box(1)), 0xE9u);
    EXPECT_TRUE(test::stub_export_calls().empty());
    // Byte 2 lies inside é: get! still returns the default 'A', and it also reports the position.
    EXPECT_EQ(vorpa_lean_string_utf8_get_bang(s, vorpa_box(2)), uint32_t{'A'});
    ASSERT_FALSE(test::stub_export_calls().empty());
    EXPECT_EQ(test::stub_export_calls()[0].message, "String.get!: invalid position");
    vorpa_dec(s);
}

TEST(StringPrimitives, OrderAndEquality) {
    struct Case {
        std::string a, b;
        // compare returns 0 for less, 1 for equal and 2 for greater.
        uint8_t compare;
    };
    const Case cases[] = {
        {"", "", 1},
        {"", "a", 0},
        {"a", "", 2},
        {"ab", "abc", 0},
        {"b", "abc", 2},
        {"\xC3\xA9", "z", 2},
        {std::string("a\0b", 3), "a", 2},
        {"same", "same", 1},
        {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", 2},
    };
    for (const Case& c : cases) {
        vorpa_obj a = string_of(c.a);
        vorpa_obj b = string_of(c.b);
        EXPECT_EQ(vorpa_lean_string_compare(a, b), c.compare) << c.a << " " << c.b;
        EXPECT_EQ(vorpa_lean_string_dec_lt(a, b), c.compare == 0) << c.a << " " << c.b;
        EXPECT_EQ(vorpa_lean_string_dec_eq(a, b), c.compare == 1) << c.a << " " << c.b;
        vorpa_dec(a);
        vorpa_dec(b);
    }
}

TEST(StringPrimitives, PushAndAppendGrowInPlaceOrCopy) {
    // Exclusive: in place while the capacity lasts, then a block of size + capacity + extra.
    vorpa_obj s = string_of("ab");
    vorpa_obj grown = vorpa_lean_string_push(s, 0xE9);
    EXPECT_EQ(as<StringObject>(grown)->capacity, 3u + 3 + 2);
    // Size 5 plus 1 for 'c' is 6, within 8, so the same object comes back.
    EXPECT_EQ(vorpa_lean_string_push(grown, 'c'), grown);
    EXPECT_EQ(copy_string_bytes(grown),
              "ab\xC3\xA9"
              "c");
    EXPECT_EQ(vorpa_lean_string_length(grown), vorpa_box(4));

    // Shared: a copy with room for twice the new size; the original is untouched.
    vorpa_inc(grown);
    vorpa_obj tail = string_of("\xE2\x82\xAC!");
    // grown is shared, so append copies it; append consumes the extra reference, which brings
    // grown's count back to 1.
    vorpa_obj copy = vorpa_lean_string_append(grown, tail);
    EXPECT_NE(copy, grown);
    EXPECT_EQ(vorpa_get_rc(grown), 1);
    EXPECT_EQ(copy_string_bytes(copy),
              "ab\xC3\xA9"
              "c\xE2\x82\xAC!");
    EXPECT_EQ(as<StringObject>(copy)->capacity, 2u * 10);  // 9 bytes and the NUL
    EXPECT_EQ(vorpa_lean_string_length(copy), vorpa_box(6));
    EXPECT_EQ(copy_string_bytes(grown),
              "ab\xC3\xA9"
              "c");

    // A shared string appended to itself.
    vorpa_inc(copy);
    vorpa_obj doubled = vorpa_lean_string_append(copy, copy);
    EXPECT_EQ(copy_string_bytes(doubled),
              "ab\xC3\xA9"
              "c\xE2\x82\xAC!ab\xC3\xA9"
              "c\xE2\x82\xAC!");
    EXPECT_EQ(vorpa_lean_string_length(doubled), vorpa_box(12));
    // tail was only borrowed by append, so it still needs its own release.
    for (vorpa_obj o : {grown, tail, copy, doubled})
        vorpa_dec(o);
}

TEST(StringPrimitives, SetReplacesInPlaceOrInACopy) {
    vorpa_obj s = string_of("a\xC3\xA9z");
    // Same width in place; wider in a copy; a shared string is never changed.
    vorpa_obj narrow = vorpa_lean_string_utf8_set(s, vorpa_box(1), 0xF1);
    EXPECT_EQ(narrow, s);
    vorpa_inc(narrow);
    // narrow is shared and 0x1F600 needs four bytes where 'a' had one, so the result is a new
    // string and narrow keeps "añz".
    vorpa_obj wide = vorpa_lean_string_utf8_set(narrow, vorpa_box(0), 0x1F600);
    EXPECT_EQ(copy_string_bytes(narrow), "a\xC3\xB1z");
    EXPECT_EQ(copy_string_bytes(wide), "\xF0\x9F\x98\x80\xC3\xB1z");
    EXPECT_EQ(vorpa_lean_string_length(wide), vorpa_box(3));
    vorpa_dec(narrow);
    vorpa_dec(wide);
}

TEST(StringPrimitives, OfUsizeAndByteConversions) {
    // SIZE_MAX checks the longest digit string; length equals the byte count since every digit is
    // ASCII.
    for (size_t n : {size_t{0}, size_t{7}, size_t{1234567890}, SIZE_MAX}) {
        vorpa_obj s = vorpa_lean_string_of_usize(n);
        EXPECT_EQ(copy_string_bytes(s), std::to_string(n));
        EXPECT_EQ(as<StringObject>(s)->length, std::to_string(n).size());
        vorpa_dec(s);
    }
    vorpa_obj s = string_of("x\xC3\xA9");
    vorpa_obj bytes = vorpa_lean_string_to_utf8(s);
    // The byte array holds only the 3 bytes of text, with no NUL.
    EXPECT_EQ(as<ScalarArrayObject>(bytes)->size, 3u);
    // from_utf8_unchecked takes over the byte array, so bytes is not released here.
    vorpa_obj back = vorpa_lean_string_from_utf8_unchecked(bytes);
    EXPECT_TRUE(vorpa_lean_string_dec_eq(back, s));
    EXPECT_EQ(vorpa_lean_string_length(back), vorpa_box(2));
    EXPECT_EQ(vorpa_lean_string_hash(s), vorpa_lean_string_hash(back));
    vorpa_dec(back);
    vorpa_dec(s);
}

vorpa_obj slice_of(vorpa_obj s, size_t start, size_t stop) {
    // A constructor of tag 0 with three object fields: the string, the start and the stop; it
    // takes over the reference to s.
    vorpa_obj slice = vorpa_alloc_ctor(0, 3, 0);
    vorpa_ctor_set(slice, 0, s);
    vorpa_ctor_set(slice, 1, vorpa_box(start));
    vorpa_ctor_set(slice, 2, vorpa_box(stop));
    return slice;
}

TEST(StringPrimitives, SlicesHashAndOrderTheirBytes) {
    vorpa_obj s = string_of("hello world");
    // The two slices each take over a reference to s, so s needs two.
    vorpa_inc(s);
    vorpa_obj world = slice_of(s, 6, 11);
    vorpa_obj hello = slice_of(s, 0, 5);
    vorpa_obj text = string_of("world");
    // A slice hashes like a String of the same bytes: "world" from byte 6 to 11.
    EXPECT_EQ(vorpa_lean_slice_hash(world), vorpa_lean_string_hash(text));
    EXPECT_TRUE(vorpa_lean_slice_dec_lt(hello, world));
    EXPECT_FALSE(vorpa_lean_slice_dec_lt(world, hello));
    EXPECT_FALSE(vorpa_lean_slice_dec_lt(world, world));
    for (vorpa_obj o : {world, hello, text})
        vorpa_dec(o);
}

}  // namespace
}  // namespace vorpa::runtime
