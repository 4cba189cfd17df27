#include "selfupdate/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorpa::selfupdate {
namespace {

TEST(Base64Test, DecodesOnlyStrictStandardBase64) {
    const struct {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"+/+/", "\xfb\xff\xbf"},
        {"", std::nullopt},
        {"QUJDR", std::nullopt},  // 5 characters
        {"Q===", std::nullopt},   // three pads
        {"====", std::nullopt},
        {"QR==", std::nullopt},  // leftover bits not zero
        {"QUJ=", std::nullopt},
        {"QU=I", std::nullopt},  // pad inside
        {"QU I", std::nullopt},  // white space is not skipped
        {"QUI=\n", std::nullopt},
        {"-_-_", std::nullopt},                // the URL alphabet is not this one
        {std::string(86, 'A'), std::nullopt},  // 64 bytes without their pad
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(base64_decode(std::string(88 - 2, 'A') + "=="), std::string(64, '\0'));
}

}  // namespace
}  // namespace vorpa::selfupdate
