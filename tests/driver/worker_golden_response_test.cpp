// The golden responses of tests/fixtures/worker/golden: the bytes that the Lean worker's
// encoder writes, which no Lean toolchain can produce here. Each is held against an encoder
// that is not ours (cbor2, through scripts/cbor-fixture) and read by the tool's frame reader,
// so that the worker and the tool agree on one byte form.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "driver/worker_frame.h"
#include "tests/driver/records/response_json.h"
#include "tests/driver/response_fixtures.h"
#include "tests/helpers/read_file.h"

namespace vorpa::driver {
namespace {

// The bytes of an annotated hexadecimal file: pairs of hex digits, "#" to the end of a line
// being a note.
std::string bytes_of_hex(const std::string& annotated) {
    std::string digits;
    bool in_note = false;
    for (const char c : annotated) {
        if (c == '\n') {
            in_note = false;
        } else if (c == '#') {
            in_note = true;
        } else if (!in_note && std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (!in_note && c != ' ') {
            ADD_FAILURE() << "unexpected character " << c;
        }
    }
    EXPECT_EQ(digits.size() % 2, 0u);
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

struct GoldenResponse : ::testing::TestWithParam<std::string> {
    std::string golden(std::string_view extension) const {
        return vorpa::test::read_file(std::string(VORPA_SOURCE_DIR) +
                                      "/tests/fixtures/worker/golden/" + GetParam() +
                                      std::string(extension));
    }
};

TEST_P(GoldenResponse, IsTheDeterministicEncodingOfItsRecords) {
    const std::string bytes = bytes_of_hex(golden(".hex"));
    const std::string independent =
        vorpa::test::read_file(std::string(VORPA_WORKER_GOLDEN_CBOR) + "/" + GetParam() + ".cbor");
    ASSERT_FALSE(bytes.empty());
    const auto [at, _] =
        std::mismatch(bytes.begin(), bytes.end(), independent.begin(), independent.end());
    EXPECT_TRUE(bytes == independent)
        << "the bytes differ from offset " << (at - bytes.begin()) << " on (of " << bytes.size()
        << " and " << independent.size() << ")";
}

TEST_P(GoldenResponse, ReadsAsTheRecordsItDescribes) {
    const auto response = decode_response_frame(response_frame(bytes_of_hex(golden(".hex"))));
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(test::response_json(*response), golden(".json"));
}

INSTANTIATE_TEST_SUITE_P(Worker, GoldenResponse, ::testing::Values("success", "failure"));

}  // namespace
}  // namespace vorpa::driver
