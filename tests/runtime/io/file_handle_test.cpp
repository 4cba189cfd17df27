// File handles on real files and pipes: when buffered bytes reach the file, where reads and
// writes land, line reading, locks, and how failures reach the program.

#include "runtime/io/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/io/exports.h"
#include "runtime/io/std_streams.h"
#include "tests/helpers/temp_directory.h"
#include "tests/runtime/io/io_test_support.h"

namespace vorpa::runtime {
namespace {

using test::bytes_of;
using test::expect_ok;
using test::ExportCall;
using test::failure_call;
using test::ok_value;
using test::text;
using test::text_of;

// IO.FS.Mode.
enum Mode : uint8_t { read_mode, write_mode, write_new_mode, read_write_mode, append_mode };

class FileHandles : public testing::Test {
  protected:
    void SetUp() override {
        // Failures are built through the program's exported constructors, and these stubs stand in
        // for them and record each call, so tests can compare the constructor, number, message and
        // file that a failure produced.
        test::register_stub_exports();
        path_ = text(file_.string());
    }
    // The fixture owns path_ for the whole test and releases it exactly once here; helpers that
    // pass it to primitives must not consume it.
    void TearDown() override { vorpa_dec(path_); }

    // The mode travels as its enum index; ok_value fails the test on an error result and hands
    // back the handle with one reference that the test must drop.
    vorpa_obj open(Mode mode) { return ok_value(vorpa_lean_io_prim_handle_mk(path_, mode)); }

    // Asks the file system directly, bypassing any handle, so the size counts only bytes that have
    // actually reached the file; -1 means the file does not exist.
    off_t file_size() const {
        struct stat info;
        return ::stat(file_.c_str(), &info) == 0 ? info.st_size : -1;
    }

    // Reads the whole file through an independent stream, so pending bytes still held in a
    // handle's buffer are not seen.
    std::string contents() const {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Returns at most count bytes, fewer at end of file; the byte array is copied out and released
    // before returning.
    std::string read(vorpa_obj handle, size_t count) {
        vorpa_obj bytes = ok_value(vorpa_lean_io_prim_handle_read(handle, count));
        std::string got = bytes_of(bytes);
        vorpa_dec(bytes);
        return got;
    }

    // The String built here is released after put_str, so the primitive must not keep the caller's
    // reference.
    void put(vorpa_obj handle, std::string_view bytes) {
        vorpa_obj s = text(bytes);
        expect_ok(vorpa_lean_io_prim_handle_put_str(handle, s));
        vorpa_dec(s);
    }

    // The returned line keeps its trailing line feed when it has one; an empty string signals end
    // of file.
    std::string get_line(vorpa_obj handle) {
        vorpa_obj line = ok_value(vorpa_lean_io_prim_handle_get_line(handle));
        std::string got = text_of(line);
        vorpa_dec(line);
        return got;
    }

    test::TempDirectory dir_;
    // dir_ is declared before file_, and members are initialised in declaration order, so
    // dir_.path() already exists when this initialiser runs.
    std::filesystem::path file_ = dir_.path() / "f";
    vorpa_obj path_ = nullptr;
};

// The two written bytes stay in the handle's buffer, so the file is still empty until the explicit
// flush makes its size 2.
TEST_F(FileHandles, WritesWaitInTheBufferUntilAFlush) {
    vorpa_obj handle = open(write_mode);
    vorpa_obj ab = test::byte_array("ab");
    expect_ok(vorpa_lean_io_prim_handle_write(handle, ab));
    vorpa_dec(ab);
    EXPECT_EQ(file_size(), 0);
    expect_ok(vorpa_lean_io_prim_handle_flush(handle));
    EXPECT_EQ(file_size(), 2);
    vorpa_dec(handle);
}

// kHandleBufferSize - 1 bytes still fit in the buffer, so nothing reaches the file; the one extra
// byte fills it, and exactly kHandleBufferSize bytes are written out.
TEST_F(FileHandles, EightKibibytesPendingAreWrittenOut) {
    vorpa_obj handle = open(write_mode);
    put(handle, std::string(kHandleBufferSize - 1, 'x'));
    EXPECT_EQ(file_size(), 0);
    put(handle, "y");
    EXPECT_EQ(file_size(), static_cast<off_t>(kHandleBufferSize));
    vorpa_dec(handle);
}

TEST_F(FileHandles, TheFinalizerAndFlushAllWriteWhatIsPending) {
    vorpa_obj handle = open(write_mode);
    put(handle, "one");
    // flush_all_handles writes the pending "one" without closing the handle, which stays usable
    // for the next put.
    flush_all_handles();
    EXPECT_EQ(contents(), "one");
    put(handle, "two");
    // Dropping the last reference runs the finalizer, which writes the pending "two" before the
    // file is closed.
    vorpa_dec(handle);
    EXPECT_EQ(contents(), "onetwo");
}

// The read of 2 bytes may have filled the buffer further ahead, yet the write lands at offset 2
// and overwrites "23"; the following read then continues at offset 4 and returns "456".
TEST_F(FileHandles, AWriteAfterAReadLandsWhereTheReadStopped) {
    dir_.write("f", "0123456789");
    vorpa_obj handle = open(read_write_mode);
    EXPECT_EQ(read(handle, 2), "01");
    put(handle, "ab");
    expect_ok(vorpa_lean_io_prim_handle_flush(handle));
    EXPECT_EQ(contents(), "01ab456789");
    EXPECT_EQ(read(handle, 3), "456");
    vorpa_dec(handle);
}

// Asking for more than remains returns only the 3 bytes left, and a read at end of file gives an
// empty array rather than a failure.
TEST_F(FileHandles, ReadsStopAtTheEndOfTheFile) {
    dir_.write("f", "abc");
    vorpa_obj handle = open(read_mode);
    EXPECT_EQ(read(handle, 10), "abc");
    EXPECT_EQ(read(handle, 10), "");
    vorpa_dec(handle);
}

// 100000 bytes cycling through the alphabet: the 70000-byte read spans many buffer fills, and a
// SIZE_MAX request returns just the remaining 30000 bytes instead of failing.
TEST_F(FileHandles, AReadLargerThanTheBuffersReturnsEveryByte) {
    std::string data;
    for (int i = 0; i < 100000; ++i)
        data += static_cast<char>('a' + i % 26);
    dir_.write("f", data);
    vorpa_obj handle = open(read_mode);
    EXPECT_EQ(read(handle, 70000), data.substr(0, 70000));
    EXPECT_EQ(read(handle, SIZE_MAX), data.substr(70000));
    vorpa_dec(handle);
}

// "one\n\ntwo" yields "one\n", then the empty line as "\n", then "two" without a feed, then "" at
// end of file.
TEST_F(FileHandles, LinesKeepTheirLineFeedAndTheLastLineMayLackOne) {
    dir_.write("f", "one\n\ntwo");
    vorpa_obj handle = open(read_mode);
    EXPECT_EQ(get_line(handle), "one\n");
    EXPECT_EQ(get_line(handle), "\n");
    EXPECT_EQ(get_line(handle), "two");
    EXPECT_EQ(get_line(handle), "");
    vorpa_dec(handle);
}

// 3 * kHandleBufferSize + 5 bytes plus the feed come back from a single get_line, and the
// following "next" is not consumed with it.
TEST_F(FileHandles, ALineLongerThanTheBufferComesWhole) {
    const std::string line = std::string(3 * kHandleBufferSize + 5, 'z') + "\n";
    dir_.write("f", line + "next");
    vorpa_obj handle = open(read_mode);
    EXPECT_EQ(get_line(handle), line);
    EXPECT_EQ(get_line(handle), "next");
    vorpa_dec(handle);
}

// The stray 0xFF byte becomes the UTF-8 encoding of U+FFFD (EF BF BD), while the valid bytes
// around it are kept.
TEST_F(FileHandles, InvalidUtf8InALineIsReplaced) {
    dir_.write("f",
               "a\xff"
               "b\n");
    vorpa_obj handle = open(read_mode);
    EXPECT_EQ(get_line(handle),
              "a\xEF\xBF\xBD"
              "b\n");
    vorpa_dec(handle);
}

TEST_F(FileHandles, LineBufferingWritesThePendingBytesAtALineFeed) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    HandleRecord* record =
        HandleRecord::create(fd, false, false, true, Buffering::line, StdKind::other);
    {
        // Direct record calls are made with the record's own mutex held, as in every test here.
        std::lock_guard<std::mutex> guard(record->lock);
        // "w" has no line feed, so it stays pending and the file is still empty.
        ASSERT_TRUE(record->write(reinterpret_cast<const uint8_t*>("w"), 1).ok);
        EXPECT_EQ(file_size(), 0);
        // Once a line feed arrives, everything pending is written, including the "y" after the
        // feed, giving "wx\ny".
        ASSERT_TRUE(record->write(reinterpret_cast<const uint8_t*>("x\ny"), 3).ok);
        EXPECT_EQ(contents(), "wx\ny");
    }
    record->release();
}

// With Buffering::none each write reaches the file before write returns.
TEST_F(FileHandles, UnbufferedWritesReachTheFileAtOnce) {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    HandleRecord* record =
        HandleRecord::create(fd, false, false, true, Buffering::none, StdKind::other);
    {
        std::lock_guard<std::mutex> guard(record->lock);
        ASSERT_TRUE(record->write(reinterpret_cast<const uint8_t*>("ab"), 2).ok);
        EXPECT_EQ(contents(), "ab");
    }
    record->release();
}

// Full buffering may read far more than 3 of the 100 bytes from the descriptor, yet position
// reports 3: it counts what the program has received, not the descriptor's offset.
TEST_F(FileHandles, PositionCountsWhatTheProgramRead) {
    dir_.write("f", std::string(100, 'p'));
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    HandleRecord* record =
        HandleRecord::create(fd, false, true, false, Buffering::full, StdKind::other);
    {
        std::lock_guard<std::mutex> guard(record->lock);
        uint8_t three[3];
        IoStatus status;
        EXPECT_EQ(record->read(three, 3, status), 3u);
        int64_t at = -1;
        ASSERT_TRUE(record->position(at).ok);
        EXPECT_EQ(at, 3);
    }
    record->release();
}

// Although the read of 4 bytes may have buffered more, truncate cuts at offset 4; after rewind, a
// 10-byte read returns only "0123".
TEST_F(FileHandles, TruncateCutsAtTheProgramsPosition) {
    dir_.write("f", "0123456789");
    vorpa_obj handle = open(read_write_mode);
    EXPECT_EQ(read(handle, 4), "0123");
    expect_ok(vorpa_lean_io_prim_handle_truncate(handle));
    EXPECT_EQ(contents(), "0123");
    expect_ok(vorpa_lean_io_prim_handle_rewind(handle));
    EXPECT_EQ(read(handle, 10), "0123");
    vorpa_dec(handle);
}

// write_new creates the file, then refuses with errno 17 and the path once it exists; append adds
// at the end, and opening in write mode empties the file.
TEST_F(FileHandles, ModesCreateTruncateRefuseAndAppend) {
    vorpa_obj handle = open(write_new_mode);
    put(handle, "first");
    vorpa_dec(handle);
    // Clearing the record means failure_call's last entry can only come from the next call.
    test::stub_export_calls().clear();
    const ExportCall exists = failure_call(vorpa_lean_io_prim_handle_mk(path_, write_new_mode));
    EXPECT_EQ(exists, (ExportCall{"lean_mk_io_error_already_exists_file", 17, "file already exists",
                                  file_.string()}));
    handle = open(append_mode);
    put(handle, "+more");
    vorpa_dec(handle);
    EXPECT_EQ(contents(), "first+more");
    handle = open(write_mode);
    vorpa_dec(handle);
    EXPECT_EQ(contents(), "");
}

// A missing file fails with errno 2 and names the path; a path with a NUL is refused with errno 22
// and the full three-byte name, rather than being cut at the NUL and opened as "a".
TEST_F(FileHandles, OpeningFailuresNameThePath) {
    test::stub_export_calls().clear();
    EXPECT_EQ(failure_call(vorpa_lean_io_prim_handle_mk(path_, read_mode)),
              (ExportCall{"lean_mk_io_error_no_file_or_directory", 2, "no such file or directory",
                          file_.string()}));
    vorpa_obj nul_path = text(std::string("a\0b", 3));
    EXPECT_EQ(failure_call(vorpa_lean_io_prim_handle_mk(nul_path, write_mode)),
              (ExportCall{"lean_mk_io_error_invalid_argument_file", 22, "string contains NUL bytes",
                          std::string("a\0b", 3)}));
    vorpa_dec(nul_path);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a"));
}

// A handle opened for writing only fails a read with errno 9 and no file name, and the record
// keeps that error: has_error is set and error_number is 9.
TEST_F(FileHandles, AMissingDirectionFailsWithBadDescriptor) {
    vorpa_obj handle = open(write_mode);
    test::stub_export_calls().clear();
    EXPECT_EQ(
        failure_call(vorpa_lean_io_prim_handle_read(handle, 1)),
        (ExportCall{"lean_mk_io_error_invalid_argument", 9, "bad file descriptor", std::nullopt}));
    HandleRecord* record = expect_handle(handle);
    EXPECT_TRUE(record->has_error());
    EXPECT_EQ(record->error_number(), 9);
    vorpa_dec(handle);
}

// These are two separate openings of one file; a lock with flag 1 blocks even a try_lock with flag
// 0, while two flag-0 locks coexist, as the last lock and unlock show.
TEST_F(FileHandles, LocksExcludeOtherOpenings) {
    dir_.write("f", "");
    vorpa_obj first = open(read_mode);
    vorpa_obj second = open(read_mode);
    expect_ok(vorpa_lean_io_prim_handle_lock(first, 1));
    // try_lock reports a refusal as a boxed 0, not as an IO failure.
    EXPECT_EQ(ok_value(vorpa_lean_io_prim_handle_try_lock(second, 1)), vorpa_box(0));
    EXPECT_EQ(ok_value(vorpa_lean_io_prim_handle_try_lock(second, 0)), vorpa_box(0));
    expect_ok(vorpa_lean_io_prim_handle_unlock(first));
    EXPECT_EQ(ok_value(vorpa_lean_io_prim_handle_try_lock(second, 0)), vorpa_box(1));
    expect_ok(vorpa_lean_io_prim_handle_lock(first, 0));
    expect_ok(vorpa_lean_io_prim_handle_unlock(second));
    vorpa_dec(first);
    vorpa_dec(second);
}

TEST_F(FileHandles, AFileIsNoTerminal) {
    vorpa_obj handle = open(write_mode);
    EXPECT_EQ(vorpa_lean_io_prim_handle_is_tty(handle), 0);
    vorpa_dec(handle);
}

TEST_F(FileHandles, ATerminalIsOne) {
    // A pseudo-terminal pair is opened; its follower side is wrapped as the handle, and only the
    // controller is closed by the test itself.
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(::grantpt(controller), 0);
    ASSERT_EQ(::unlockpt(controller), 0);
    const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    vorpa_obj handle = mk_pipe_handle_object(terminal, true, true);
    EXPECT_EQ(vorpa_lean_io_prim_handle_is_tty(handle), 1);
    vorpa_dec(handle);
    ::close(controller);
}

TEST(FlushHooks, TheProgramsEndFlushesEveryHandle) {
    // The program's end-of-run flush hook must be flush_all_handles, so every open handle's
    // pending bytes are written out.
    EXPECT_EQ(flush_open_handles, &flush_all_handles);
}

TEST_F(FileHandles, PipeEndsCloseWithTheirLastReference) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    vorpa_obj reader = mk_pipe_handle_object(fds[0], true, false);
    vorpa_obj writer = mk_pipe_handle_object(fds[1], false, true);
    put(writer, "through");
    // The writer's pending "through" is written when its last reference is dropped, so the reader
    // sees all seven bytes although nothing flushed explicitly.
    vorpa_dec(writer);
    EXPECT_EQ(read(reader, 100), "through");
    vorpa_dec(reader);
}

TEST(StdStreams, EachThreadHasItsOwnCurrentStreams) {
    test::register_stub_exports();
    vorpa_obj mine = vorpa_alloc_ctor(0, 0, 0);
    // Setting stdout returns the stream that was current before, with a reference the test must
    // drop.
    vorpa_obj previous = ok_value(vorpa_lean_get_set_stdout(mine));
    vorpa_obj current = ok_value(vorpa_lean_get_stdout());
    EXPECT_EQ(current, mine);
    vorpa_dec(current);
    vorpa_obj other_thread = nullptr;
    // A new thread has not set its own stream, so it sees the default stdout record, index 1 of
    // the standard records.
    std::thread([&] { other_thread = ok_value(vorpa_lean_get_stdout()); }).join();
    EXPECT_EQ(other_thread, previous);
    EXPECT_EQ(expect_handle(other_thread), std_handle_records()[1]);
    // Putting the default back hands out the thread's own stream again.
    EXPECT_EQ(ok_value(vorpa_lean_get_set_stdout(previous)), mine);
    vorpa_dec(mine);
    vorpa_dec(other_thread);
}

TEST(StdStreams, StandardErrorIsUnbuffered) {
    // stderr never buffers; stdout line-buffers only when descriptor 1 is a terminal and otherwise
    // buffers fully.
    EXPECT_EQ(std_handle_records()[2]->buffering(), Buffering::none);
    EXPECT_EQ(std_handle_records()[1]->buffering(),
              ::isatty(1) ? Buffering::line : Buffering::full);
}

}  // namespace
}  // namespace vorpa::runtime
