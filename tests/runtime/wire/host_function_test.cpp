// The panics of host entry points, buffers and host functions. Each runs in a child process,
// which installs its own host: the entry points are set once per process.

#include "runtime/wire/host_function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/wire/host_entry.h"
#include "runtime/wire/type.h"
#include "runtime/wire/type_table.h"

namespace vorpa::wire {
namespace {

// What the test host answers to every dispatch.
int32_t answer_status = VORPA_OK;
// The bytes the dispatch writes into the runtime's buffer; when this is empty, test_dispatch
// leaves the buffer untouched.
std::string answer_bytes;

// Ignores the callback id and the input, and answers every call with answer_bytes and
// answer_status.
int32_t test_dispatch(uint64_t, const uint8_t*, size_t, vorpa_buffer* out) {
    if (!answer_bytes.empty()) {
        std::memcpy(vorpa_buffer_alloc(out, answer_bytes.size()), answer_bytes.data(),
                    answer_bytes.size());
    }
    return answer_status;
}

// Serves as both retain and release, so references to host callbacks are not tracked here.
void test_ref(uint64_t) {}

// Sets the answer before installing, because the entry points can be installed only once per
// process; each death test calls this at most once in its child.
void install_host(int32_t status, std::string bytes) {
    answer_status = status;
    answer_bytes = std::move(bytes);
    vorpa_set_host(test_dispatch, test_ref, test_ref);
}

// An empty table is enough, because the host function types here use only simple types.
const TypeTable& empty_table() {
    static const TypeTable table;
    return table;
}

// Applies a host function of (UInt32) -> Bool to 5.
void call_bool_function() {
    const Type param = Type::simple(TypeTag::UInt32);
    // Callback id 7 with one UInt32 parameter and a Bool result; the call's result is dropped, so
    // only a panic can be observed.
    vorpa_obj f =
        wrap_host_function(empty_table(), 7, &param, 1, Type::simple(TypeTag::Bool), true);
    vorpa_dec(vorpa_apply_1(f, vorpa_box(5)));
}

// The message becomes part of an anchored regex, so stderr must hold exactly that one panic line,
// and the child must exit with code 1.
#define EXPECT_PANIC(statement, text) \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), "^INTERNAL PANIC: " text "\n$")

TEST(HostFunctionDeathTest, HostEntryPointsAreInstalledOnce) {
    // install_host has already installed the entry points, so the second install panics.
    EXPECT_PANIC(
        {
            install_host(VORPA_OK, "\x01");
            vorpa_set_host(test_dispatch, test_ref, test_ref);
        },
        "the vorpa host entry points are already installed");
}

TEST(HostFunctionDeathTest, CallsWithoutAHostEndTheProcess) {
    const Type param = Type::simple(TypeTag::Nat);
    // Nothing installs a host in these children, so both wrapping and calling reach the same
    // panic.
    EXPECT_PANIC(wrap_host_function(empty_table(), 1, &param, 1, param, false),
                 "no vorpa host is installed to call host functions");
    EXPECT_PANIC(call_bool_function(), "no vorpa host is installed to call host functions");
}

TEST(HostFunctionDeathTest, ArityOutsideOneToFifteenEndsTheProcess) {
    const std::vector<Type> params(16, Type::simple(TypeTag::Nat));
    // Counts 0 and 16 are both refused, so the accepted range is 1 to 15; the vector holds 16
    // types so the pointer covers the larger count.
    EXPECT_PANIC(wrap_host_function(empty_table(), 1, params.data(), 0, params[0], true),
                 "a host function with 0 parameters");
    EXPECT_PANIC(wrap_host_function(empty_table(), 1, params.data(), 16, params[0], true),
                 "a host function with 16 parameters");
}

TEST(HostFunctionDeathTest, AFailedHostCallEndsTheProcessWithItsMessage) {
    struct Case {
        int32_t status;
        std::string message;
        const char* expected;
    };
    // Every status other than VORPA_OK, even an unnamed -5, ends the process with the dispatched
    // bytes as the message; the invalid byte 0xff shows as U+FFFD, whose UTF-8 bytes are ef bf bd.
    const std::vector<Case> cases = {
        {VORPA_FAILED, "boom", "a host function passed to Lean failed: boom"},
        {VORPA_MALFORMED, "bad", "a host function passed to Lean failed: bad"},
        {-5, "", "a host function passed to Lean failed: "},
        {VORPA_FAILED, "bo\xffm", "a host function passed to Lean failed: bo\xef\xbf\xbdm"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                install_host(c.status, c.message);
                call_bool_function();
            },
            ::testing::ExitedWithCode(1), std::string("^INTERNAL PANIC: ") + c.expected + "\n$");
    }
}

TEST(HostFunctionDeathTest, AMalformedAnswerEndsTheProcess) {
    // Bool 1 followed by two more bytes is refused, not cut short; the second answer, 5, is no
    // Bool at all.
    EXPECT_PANIC(
        {
            install_host(VORPA_OK, std::string("\x01\xaa\xbb", 3));
            call_bool_function();
        },
        "a host function passed to Lean returned malformed data: 2 unexpected bytes after the "
        "wire data");
    EXPECT_PANIC(
        {
            install_host(VORPA_OK, "\x05");
            call_bool_function();
        },
        "a host function passed to Lean returned malformed data: invalid Bool 5");
}

// The second fill of the same buffer panics.
void fill_twice() {
    vorpa_buffer out = {};
    fill_buffer(&out, Bytes(2, 1));
    fill_buffer(&out, Bytes(1, 3));
}

// Filling with no bytes still marks the buffer as filled, so the later alloc panics with the same
// message.
void alloc_into_filled() {
    vorpa_buffer out = {};
    fill_buffer(&out, Bytes());
    vorpa_buffer_alloc(&out, 4);
}

TEST(HostFunctionDeathTest, ABufferIsFilledOnce) {
    EXPECT_PANIC(fill_twice(), "a vorpa buffer was filled twice");
    EXPECT_PANIC(alloc_into_filled(), "a vorpa buffer was filled twice");
}

// An empty fill leaves a non-null data pointer with length and capacity 0, and that pointer is
// what marks the buffer as filled; vorpa_buffer_free resets data to null and len to 0.
TEST(HostBuffer, FilledBuffersAreFreedByTheHost) {
    vorpa_buffer empty{nullptr, 0, 0};
    fill_buffer(&empty, Bytes{});
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.len, 0u);
    EXPECT_EQ(empty.capacity, 0u);
    vorpa_buffer_free(&empty);
    EXPECT_EQ(empty.data, nullptr);

    vorpa_buffer out{nullptr, 0, 0};
    fill_buffer(&out, Bytes{1, 2, 3});
    ASSERT_EQ(out.len, 3u);
    EXPECT_EQ(out.capacity, 3u);
    EXPECT_EQ(out.data[2], 3);
    vorpa_buffer_free(&out);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.len, 0u);
}

}  // namespace
}  // namespace vorpa::wire
