#include "platform/digest.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace vorpa::platform {
namespace {

// b3sum's digest of the bytes.
std::string b3sum(std::string bytes) {
    Command command("b3sum");
    command.arg("--no-names").stdin_bytes(std::move(bytes));
    auto ran = run(command);
    EXPECT_TRUE(ran && ran->status.success()) << "b3sum did not run";
    return ran ? ran->out.substr(0, ran->out.find('\n')) : "";
}

// The bytes that a python3 expression evaluates to; `f` frames one field, `le` gives an
// integer's little-endian bytes.
std::string python_bytes(const std::string& expression) {
    Command command("python3");
    command.args({"-c",
                  "import sys\n"
                  "def f(b): return len(b).to_bytes(8, 'little') + b\n"
                  "def le(n, size): return n.to_bytes(size, 'little')\n"
                  "sys.stdout.buffer.write(" +
                      expression + ")\n"});
    auto ran = run(command);
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message());
    return ran ? ran->out : "";
}

TEST(Blake3Hex, PublishedDigests) {
    EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(blake3_hex("abc"),
              "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3Hex, AgreesWithB3sumOnLargeInput) {
    // Long enough to go through the SIMD kernels, with a ragged tail.
    std::string bytes(5 * 1024 * 1024 + 1234, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    EXPECT_EQ(blake3_hex(bytes), b3sum(bytes));
}

TEST(FramedDigest, MatchesAnIndependentlyFramedStream) {
    const std::string stream = python_bytes("b'vorpa:' + f(b'worker') + f(b'a') + f(b'bc')");
    EXPECT_EQ(FramedDigest("worker").field("a").field("bc").finish_hex(), b3sum(stream));
}

TEST(FramedDigest, EveryFieldKindHasItsFraming) {
    // A 32-bit field is the eight bytes of its length 4 and then its four bytes, and so on;
    // an empty text is its length alone; a path that is not UTF-8 is framed lossily.
    const std::string stream = python_bytes(
        "b'vorpa:' + f(b'sysroot') + f(b'') + f(le(3, 4)) + f(le(2**40 + 5, 8))"
        " + f(le(2**100 + 7, 16)) + f('/a/\\ufffd'.encode())");
    const std::string digest = FramedDigest("sysroot")
                                   .field("")
                                   .field_u32(3)
                                   .field_u64((std::uint64_t{1} << 40) + 5)
                                   .field_u128((static_cast<unsigned __int128>(1) << 100) + 7)
                                   .field_path("/a/\xff")
                                   .finish_hex();
    EXPECT_EQ(digest, b3sum(stream));
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(FramedDigest, FramingSeparatesSplitsAndLabels) {
    const auto digest = [](std::string_view label, std::string_view a, std::string_view b) {
        return FramedDigest(label).field(a).field(b).finish_hex();
    };
    EXPECT_NE(digest("worker", "a", "bc"), digest("worker", "ab", "c"));
    EXPECT_NE(digest("worker", "a", "bc"), digest("sysroot", "a", "bc"));
    EXPECT_EQ(digest("worker", "a", "bc"), digest("worker", "a", "bc"));
}

}  // namespace
}  // namespace vorpa::platform
