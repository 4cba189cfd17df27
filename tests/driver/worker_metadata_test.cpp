/*
 * Tests that a Metadata record writes itself as the golden JSON file byte for byte, and that
 * expected_metadata builds the same record from a Toolchain. It also tests that
 * Metadata::from_json reads back only well-formed records. Reading accepts either an object with
 * the nine keys in any order plus unknown keys, or an array of the nine values in field order.
 * Every other input yields std::nullopt.
 */
#include "driver/worker_metadata.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vorpa::driver {
namespace {

// The golden record holds two placeholders where a real one has digests.
std::string golden_metadata() {
    // Binary mode lets the comparison see the file's exact bytes; a missing file yields an empty
    // string, and the equality check then fails.
    std::ifstream in(std::string(VORPA_SOURCE_DIR) + "/tests/fixtures/worker/metadata.json",
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Designated initializers must follow the members' declaration order, so this list also fixes the
// order of Metadata's fields.
Metadata placeholder_metadata() {
    return {
        .identity = "@IDENTITY@",
        .lean_version = "4.34.1",
        .lean_githash = "0123456789abcdef0123456789abcdef01234567",
        .sysroot_identity = "8e2f4c1a9b7d3e6f0a5c2b8d4e1f7a3c9b6d0e2f5a8c1b4d7e0f3a6c9b2d5e8f",
        .host = "x86_64-unknown-linux-gnu",
        .adapter_version = 2,
        .protocol_version = 4,
        .bir_version = 3,
        .binary_blake3 = "@BINARY_BLAKE3@",
    };
}

TEST(WorkerMetadata, IsWrittenAsTheGoldenFileWithoutAFinalLineFeed) {
    EXPECT_EQ(placeholder_metadata().to_json(), golden_metadata());

    Toolchain toolchain;
    toolchain.lean_version = "4.34.1";
    toolchain.lean_githash = "0123456789abcdef0123456789abcdef01234567";
    toolchain.sysroot_identity = placeholder_metadata().sysroot_identity;
    // Only the three texts and the toolchain's version fields are passed in, so the adapter,
    // protocol and Bridge IR versions 2, 4 and 3 come from expected_metadata itself.
    EXPECT_EQ(
        expected_metadata("@IDENTITY@", toolchain, "x86_64-unknown-linux-gnu", "@BINARY_BLAKE3@"),
        placeholder_metadata());

    // Texts are escaped as JSON strings.
    Metadata quoted = placeholder_metadata();
    quoted.host = "a\"b\\c\n";
    // The trailing comma in the searched text shows that host is not the last member written.
    EXPECT_NE(quoted.to_json().find(R"("host": "a\"b\\c\n",)"), std::string::npos);
    EXPECT_EQ(Metadata::from_json(quoted.to_json()), quoted);
}

TEST(WorkerMetadata, ReadsObjectsAndArraysOfTheNineValuesAndNothingElse) {
    const Metadata expected = placeholder_metadata();
    const std::string golden = golden_metadata();
    const std::string values =
        R"("@IDENTITY@", "4.34.1", "0123456789abcdef0123456789abcdef01234567", )"
        R"("8e2f4c1a9b7d3e6f0a5c2b8d4e1f7a3c9b6d0e2f5a8c1b4d7e0f3a6c9b2d5e8f", )"
        R"("x86_64-unknown-linux-gnu", 2, 4, 3)";
    // Relies on golden starting with '{': copying it from index 1 after "{" + member + "," keeps
    // the result valid JSON with the new member first.
    const auto with_member = [&](std::string_view member) {
        std::string text(1, '{');
        text.append(member).append(",").append(golden, 1);
        return text;
    };
    // Replaces the first occurrence only; from must occur in golden, or find returns npos and
    // replace throws std::out_of_range.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = golden;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    // 4294967299 is 2^32 + 3, so a reader that truncated to 32 bits would see 3 and accept it. The
    // value 3.0 equals 3 but is still rejected, because only integers are read. The missing-key
    // case removes the host line together with its line feed, so the rest stays valid JSON. The
    // extra key holds a nested array and object, so unknown values of any shape must be skipped.
    const Case cases[] = {
        {"golden", golden, true},
        {"an extra key", with_member(R"("note": [1, {"x": null}])"), true},
        {"trailing whitespace", golden + " \t\r\n", true},
        {"keys in another order",
         R"({"binary_blake3": "@BINARY_BLAKE3@", "bir_version": 3, "protocol_version": 4,)"
         R"("adapter_version": 2, "host": "x86_64-unknown-linux-gnu",)"
         R"("sysroot_identity": "8e2f4c1a9b7d3e6f0a5c2b8d4e1f7a3c9b6d0e2f5a8c1b4d7e0f3a6c9b2d5e8f",)"
         R"("lean_githash": "0123456789abcdef0123456789abcdef01234567",)"
         R"("lean_version": "4.34.1", "identity": "@IDENTITY@"})",
         true},
        {"an array of the nine values", "[" + values + R"(, "@BINARY_BLAKE3@"])", true},
        {"an array of eight values", "[" + values + "]", false},
        {"an array of ten values", "[" + values + R"(, "@BINARY_BLAKE3@", 0])", false},
        {"a missing key",
         replaced(R"(  "host": "x86_64-unknown-linux-gnu",)"
                  "\n",
                  ""),
         false},
        {"a key given twice", with_member(R"("host": "x86_64-unknown-linux-gnu")"), false},
        {"a number as text", replaced(R"("bir_version": 3)", R"("bir_version": "3")"), false},
        {"a number beyond 32 bits", replaced(R"("bir_version": 3)", R"("bir_version": 4294967299)"),
         false},
        {"a negative number", replaced(R"("bir_version": 3)", R"("bir_version": -3)"), false},
        {"a fraction", replaced(R"("bir_version": 3)", R"("bir_version": 3.0)"), false},
        {"text as a number", replaced(R"("host": "x86_64-unknown-linux-gnu")", R"("host": 1)"),
         false},
        {"something after it", golden + "x", false},
        {"two records", golden + golden, false},
        {"a string", R"("metadata")", false},
        {"nothing", "", false},
        {"half a record", golden.substr(0, golden.size() / 2), false},
    };
    // Every rejected case must give std::nullopt rather than a partly filled record.
    for (const Case& c : cases) {
        const auto read = Metadata::from_json(c.text);
        if (c.reads) {
            EXPECT_EQ(read, expected) << c.name;
        } else {
            EXPECT_EQ(read, std::nullopt) << c.name;
        }
    }
}

}  // namespace
}  // namespace vorpa::driver
