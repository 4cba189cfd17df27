#pragma once

// IO.FS.Handle: an external object holding one counted reference to a HandleRecord, a file
// descriptor with its own read buffer, write buffer, buffering mode and lock. Records are
// shared between threads; every operation runs with the record's lock held. The process keeps
// weak references to all records so that pending output is flushed before an uncaught error
// is reported and when the process exits.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/core/vorpa_api.h"
#include "runtime/io/error_numbers.h"

namespace vorpa::runtime {

enum class Buffering : uint8_t { full = 0, line = 1, none = 2 };

// Which standard stream a record stands for; `other` for every other handle.
enum class StdKind : uint8_t { input = 0, output = 1, error = 2, other = 255 };

inline constexpr size_t kHandleBufferSize = 8192;

// An operation's outcome: success, or the OS error it met.
struct IoStatus {
    bool ok = true;
    SysError error;

    static IoStatus failure(int system_errno) { return {false, SysError::from_os(system_errno)}; }
};

class HandleRecord {
  public:
    // A strong reference to a new record, entered in the list of open records.
    static HandleRecord* create(int fd, bool no_close, bool readable, bool writable,
                                Buffering buffering, StdKind std_kind);

    void retain() { strong_.fetch_add(1, std::memory_order_relaxed); }
    // Drops a strong reference; the last one closes the descriptor (unless no_close) and frees
    // the buffers, without writing what is pending.
    void release();

    // The operations below expect `lock` held.
    // Whether bytes are available after refilling the read buffer (false at end of file).
    IoStatus fill_buf(bool& available);
    // Copies up to `count` bytes; fewer only at end of file or on failure.
    size_t read(uint8_t* out, size_t count, IoStatus& status);
    // One line, its line feed included when there is one; empty at end of file.
    IoStatus read_line(std::vector<uint8_t>& line);
    IoStatus write(const uint8_t* bytes, size_t count);
    IoStatus flush();
    IoStatus rewind();
    // The position in the file of the next byte the program reads or writes.
    IoStatus position(int64_t& result);

    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    Buffering buffering() const { return buffering_; }
    bool has_error() const { return has_error_ != 0; }
    // The C runtime's errno of the last failure; meaningful once has_error().
    int error_number() const { return errno_; }

    std::mutex lock;

  private:
    friend std::vector<HandleRecord*> live_records();
    friend void drop_weak(HandleRecord* record);

    HandleRecord(int fd, bool no_close, bool readable, bool writable, Buffering buffering,
                 StdKind std_kind);

    IoStatus record_failure(int system_errno);
    IoStatus write_all(const uint8_t* bytes, size_t count);

    std::atomic<uint32_t> strong_{1};
    std::atomic<uint32_t> weak_{1};  // all strong references share one weak reference
    bool no_close_;
    int fd_;
    std::vector<uint8_t> read_buffer_;  // its size is the number of bytes filled
    std::vector<uint8_t> write_buffer_;
    uint32_t has_error_ = 0;
    int errno_ = 0;
    size_t read_position_ = 0;
    bool readable_;
    bool writable_;
    Buffering buffering_;
    StdKind std_kind_;
};

// An IO.FS.Handle object that takes over the reference to `record`.
vorpa_obj mk_handle_object(HandleRecord* record);

// The record of an IO.FS.Handle (borrowed); anything else is an internal panic.
HandleRecord* expect_handle(vorpa_obj handle);

// A fully buffered handle over one end of a pipe, closed with its last reference.
vorpa_obj mk_pipe_handle_object(int fd, bool readable, bool writable);

// Flushes every live record that can be written to, dropping failures. Records that only read
// are passed over, so a thread blocked reading standard input does not hold up the exit.
void flush_all_handles();

}  // namespace vorpa::runtime
