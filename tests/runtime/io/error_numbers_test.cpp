// The translations into Lean's error numbers: the pure Windows tables, and the kinds of
// platform errors without a code. The system's errno and getaddrinfo tables are checked
// against Debian's headers by error_numbers_oracle.py.

#include "runtime/io/error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/io/platform_services.h"

namespace vorpa::runtime {
namespace {

// Zero and codes that are already negative (-4058, -1) come back unchanged. An unlisted code such
// as 99999 gives -4094, the same number that 10052, 10066 and 10003 give.
TEST(ErrorNumbers, WindowsCodes) {
    const struct {
        int32_t windows_code;
        int32_t number;
    } cases[] = {
        {0, 0},         {-4058, -4058}, {-1, -1},       {1, -4068},     {109, -4095},
        {4392, -4058},  {10052, -4094}, {10066, -4094}, {10003, -4094}, {10004, -4072},
        {10065, -4073}, {10044, -4025}, {10022, -4071}, {8, -4057},     {10035, -4088},
        {232, -4088},   {10036, -4082}, {1393, -4070},  {208, -4093},   {99999, -4094},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows_code);
        EXPECT_EQ(translate_os_error(c.windows_code), c.number);
    }
}

// Zero maps to 0. Most lookup codes land in the -30xx range, but 5 lands in the -40xx range.
TEST(ErrorNumbers, WindowsLookupCodes) {
    const struct {
        int32_t windows_code;
        int32_t number;
    } cases[] = {
        {0, 0},         {8, -3006},     {10022, -3002}, {10044, -3011}, {10047, -3005},
        {10109, -3010}, {11001, -3008}, {11002, -3001}, {11003, -3004}, {5, -4048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows_code);
        EXPECT_EQ(translate_lookup_error(c.windows_code), c.number);
    }
}

// The code is unsigned here, so all-ones is a valid input. It gives 22, as 0, 1, 37 and 1000 do.
TEST(ErrorNumbers, WindowsErrorsAsCRuntimeErrnos) {
    const struct {
        uint32_t windows_code;
        int crt_errno;
    } cases[] = {
        {183, 17}, {32, 13}, {1816, 12}, {200, 8},  {1000, 22}, {1, 22},           {2, 2},
        {19, 13},  {36, 13}, {37, 22},   {188, 8},  {202, 8},   {203, 22},         {145, 41},
        {4, 24},   {10, 7},  {215, 11},  {129, 10}, {0, 22},    {4294967295u, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows_code);
        EXPECT_EQ(errno_from_windows_error(c.windows_code), c.crt_errno);
    }
}

// With code 0 and an empty message, only the kind decides the number. other and invalid_data share
// -4094, and unexpected_eof gives -4095, the same as Windows code 109.
TEST(ErrorNumbers, KindsWithoutACode) {
    using K = SysError::Kind;
    const struct {
        K kind;
        int32_t number;
    } cases[] = {
        {K::not_found, -4058},     {K::permission_denied, -4092},
        {K::would_block, -4088},   {K::invalid_input, -4071},
        {K::timed_out, -4039},     {K::interrupted, -4072},
        {K::unsupported, -4049},   {K::unexpected_eof, -4095},
        {K::out_of_memory, -4057}, {K::invalid_data, -4094},
        {K::other, -4094},
    };
    for (const auto& c : cases) {
        // The enum is cast to int because SCOPED_TRACE needs a printable value.
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(uv_error_code(SysError{c.kind, 0, ""}), c.number);
    }
}

TEST(ErrorNumbers, WouldBlock) {
    EXPECT_TRUE(is_would_block(SysError{SysError::Kind::would_block, 0, ""}));
    // On some systems EAGAIN and EWOULDBLOCK are the same value. Both are checked so that either
    // spelling is recognised, while EBUSY, a different errno, is not.
    EXPECT_TRUE(is_would_block(SysError::from_os(EAGAIN)));
    EXPECT_TRUE(is_would_block(SysError::from_os(EWOULDBLOCK)));
    EXPECT_FALSE(is_would_block(SysError::from_os(EBUSY)));
    EXPECT_FALSE(is_would_block(SysError{SysError::Kind::timed_out, 0, ""}));
}

}  // namespace
}  // namespace vorpa::runtime
