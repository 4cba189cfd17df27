// The vectorised validator and the state machine against python3's strict decoder, on random
// valid and invalid byte strings of every length from 0 to 200, each at every alignment of a
// vector block: the three agree on validity, and on the character count of valid text.

#include "runtime/values/utf8_validate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/values/utf8.h"
#include "tests/runtime/python_reference.h"

namespace vorpa::runtime {
namespace {

// Prints, for each line of hex, the character count of the bytes when they decode strictly,
// else "invalid".
constexpr char kPythonCount[] = R"(
import sys
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    try:
        print(len(data.decode('utf-8', 'strict')))
    except UnicodeDecodeError:
        print('invalid')
)";

void push_character(std::string& out, std::mt19937& random) {
    // Mostly the edges of each encoded length, where the errors hide.
    static constexpr uint32_t kEdges[] = {0x00,   0x7F,   0x80,    0x7FF,    0x800,  0xD7FF,
                                          0xE000, 0xFFFF, 0x10000, 0x10FFFF, 0xFFFD, 0xFEFF};
    uint32_t c;
    switch (random() % 4) {
        case 0:
            c = kEdges[random() % std::size(kEdges)];
            break;
        case 1:
            c = random() % 0x80;
            break;
        default:
            do {
                c = random() % 0x110000;
            } while (c >= 0xD800 && c < 0xE000);
    }
    char buffer[4];
    char* end = buffer;
    push_code_point(end, c);
    out.append(buffer, end);
}

// A string of `length` bytes: valid characters with, in half the cases, one damage at a
// character boundary (a random byte, a lone continuation, a cut sequence, a surrogate, an
// overlong form, a value above U+10FFFF), and in some a last character cut short.
std::string random_case(size_t length, std::mt19937& random) {
    static const std::vector<std::string> kDamage = {"\x80",
                                                     "\xBF",
                                                     "\xC0\x80",
                                                     "\xC1\xBF",
                                                     "\xE0\x80\x80",
                                                     "\xE0\x9F\xBF",
                                                     "\xED\xA0\x80",
                                                     "\xED\xBF\xBF",
                                                     "\xF0\x80\x80\x80",
                                                     "\xF0\x8F\xBF\xBF",
                                                     "\xF4\x90\x80\x80",
                                                     "\xF5\x80\x80\x80",
                                                     "\xFF",
                                                     "\xE2\x82",
                                                     "\xF0\x9F\x98",
                                                     "\xC3"};
    const bool cut_last = random() % 8 == 0;
    std::string text;
    auto fill_to = [&](size_t end) {
        while (text.size() < end) {
            std::string c;
            push_character(c, random);
            if (text.size() + c.size() > end && !cut_last) c = "a";
            text += c;
        }
    };
    const bool damaged = length > 0 && random() % 2 == 0;
    fill_to(damaged ? random() % length : length);
    if (damaged) {
        if (random() % 4 == 0) {
            text += static_cast<char>(random() % 256);
        } else {
            text += kDamage[random() % kDamage.size()];
        }
        fill_to(length);
    }
    text.resize(length);
    return text;
}

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string verdict(bool valid, size_t characters) {
    return valid ? std::to_string(characters) : "invalid";
}

TEST(Utf8Validate, AgreesWithPythonAtEveryLengthAndAlignment) {
    std::mt19937 random(19);
    std::vector<std::string> cases;
    for (size_t length = 0; length <= 200; ++length) {
        for (int k = 0; k < 6; ++k)
            cases.push_back(random_case(length, random));
    }
    std::vector<std::string> lines;
    for (const std::string& c : cases)
        lines.push_back(hex(c));
    const std::vector<std::string> python =
        test::run_on_cases("python3", {"-c", kPythonCount}, lines);
    ASSERT_EQ(python.size(), cases.size());

    const bool vector = utf8_vector_validator_available();
    if (!vector) std::printf("no vectorised validator on this machine: the state machine only\n");
    std::vector<uint8_t> buffer(256 + 64);
    size_t mismatches = 0;
    for (size_t i = 0; i < cases.size() && mismatches < 10; ++i) {
        const std::string& c = cases[i];
        for (size_t alignment = 0; alignment < 32; ++alignment) {
            uint8_t* at = buffer.data() + alignment;
            std::memcpy(at, c.data(), c.size());
            size_t scalar_count = 0;
            const bool scalar = utf8_validate_scalar(at, c.size(), scalar_count);
            std::string ours = verdict(scalar, scalar_count);
            if (vector) {
                size_t vector_count = 0;
                const bool valid = utf8_validate_vector(at, c.size(), vector_count);
                const std::string vector_verdict = verdict(valid, vector_count);
                if (vector_verdict != ours) ours = "scalar " + ours + ", vector " + vector_verdict;
            }
            if (ours != python[i]) {
                ADD_FAILURE() << "bytes " << lines[i] << " at alignment " << alignment << ": ours "
                              << ours << ", python " << python[i];
                ++mismatches;
                break;
            }
        }
    }
}

// The counting decoder keeps counting the characters before the first invalid sequence.
TEST(Utf8Validate, CountStopsAtTheFirstInvalidSequence) {
    std::string text(40, 'a');
    text += "\xC3\xA9\xED\xA0\x80 more text beyond the vector block size";
    const Utf8Count count =
        validate_utf8_count(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_FALSE(count.valid);
    EXPECT_EQ(count.characters, 41u);
}

}  // namespace
}  // namespace vorpa::runtime
