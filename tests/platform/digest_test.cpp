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

// The published SHA-256 examples (FIPS 180-2 and NIST's test vectors).
TEST(Sha256Hex, PublishedDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheirConcatenation) {
    // Pieces that straddle the 64-byte block in every way, and an empty one.
    std::string message;
    Sha256 incremental;
    for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 127u, 1000u}) {
        const std::string piece(size, static_cast<char>('a' + size % 26));
        message += piece;
        incremental.update(piece);
    }
    EXPECT_EQ(incremental.finish_hex(), sha256_hex(message));
    // Finishing leaves the digest open for more bytes.
    incremental.update("tail");
    EXPECT_EQ(incremental.finish_hex(), sha256_hex(message + "tail"));
    EXPECT_EQ(Sha256().finish_hex(), sha256_hex(""));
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
