/*
 * Keeps each open descriptor in a HandleRecord with its own read-ahead buffer, write buffer and
 * buffering mode. IO.FS.Handle objects hold strong references to a record, while a process-wide
 * list holds a separate weak count on it. HandleRecord::create enters each new record in that list
 * and prunes records whose strong count has reached zero. live_records turns the list back into
 * strong references, so flush_all_handles can flush every writable record at exit or before an
 * uncaught error is reported. Reading flushes pending output first, and writing seeks back over
 * unread read-ahead, so reads and writes on one descriptor keep the program's order.
 */
#include "runtime/io/file_handle.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/constructors.h"
#include "runtime/core/object.h"
#include "runtime/core/panic.h"
#include "runtime/io/exports.h"
#include "runtime/io/platform_services.h"
#include "runtime/io/std_streams.h"

namespace vorpa::runtime {

namespace {

// The weak references of the open records, oldest first. Never destroyed: the exit flush
// runs after static destructors may have started.
struct OpenHandles {
    // Guards records; taken by create, when it prunes and appends, and by live_records, when it
    // scans.
    std::mutex lock;
    std::vector<HandleRecord*> records;
};

OpenHandles& open_handles() {
    // Local static initialization is thread-safe, so concurrent first calls all get the same list.
    static OpenHandles* const list = new OpenHandles;
    return *list;
}

// A flush at exit, so that neither a normal end nor IO.Process.exit loses buffered output.
void flush_at_exit() {
    flush_all_handles();
}

// vorpa_run_main flushes before it returns and before it reports an uncaught error.
[[maybe_unused]] const bool run_main_flushes = (flush_open_handles = flush_all_handles, true);

// Runs when an IO.FS.Handle object dies: pending output is written with failures dropped, then the
// object's strong reference goes. The guard's scope ends before release(), because release may
// delete the record and the mutex with it.
void handle_finalize(void* data) {
    auto* record = static_cast<HandleRecord*>(data);
    {
        std::lock_guard<std::mutex> guard(record->lock);
        (void)record->flush();
    }
    record->release();
}

// A record refers to no runtime objects, so there is nothing to visit.
void no_objects(void*, ObjectVisitor, void*) {}

const ExternalClass kHandleClass{handle_finalize, no_objects};

}  // namespace

// fetch_sub returns the count before the decrement, so 1 means this was the last weak reference
// and the record is freed.
void drop_weak(HandleRecord* record) {
    if (record->weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

// Strong references to the records still alive, in list order.
std::vector<HandleRecord*> live_records() {
    OpenHandles& list = open_handles();
    std::vector<HandleRecord*> alive;
    std::lock_guard<std::mutex> guard(list.lock);
    alive.reserve(list.records.size());
    for (HandleRecord* record : list.records) {
        uint32_t count = record->strong_.load(std::memory_order_relaxed);
        // Increments only while the count is nonzero, so a record whose last strong reference is
        // gone is never revived, even though the list still holds its weak reference. A failed
        // compare_exchange_weak reloads count and retries. Each record pushed owes one release()
        // by the caller.
        while (count != 0 &&
               !record->strong_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                      std::memory_order_relaxed)) {
        }
        if (count != 0) alive.push_back(record);
    }
    return alive;
}

HandleRecord::HandleRecord(int fd, bool no_close, bool readable, bool writable, Buffering buffering,
                           StdKind std_kind)
    : no_close_(no_close),
      fd_(fd),
      readable_(readable),
      writable_(writable),
      buffering_(buffering),
      std_kind_(std_kind) {}

HandleRecord* HandleRecord::create(int fd, bool no_close, bool readable, bool writable,
                                   Buffering buffering, StdKind std_kind) {
    // The exit hook is registered once, when the first record is created, before any record can
    // hold buffered output.
    static std::once_flag exit_flush;
    std::call_once(exit_flush, [] { std::atexit(flush_at_exit); });
    auto* record = new HandleRecord(fd, no_close, readable, writable, buffering, std_kind);
    OpenHandles& list = open_handles();
    std::lock_guard<std::mutex> guard(list.lock);
    // Dead records are compacted out in place, keeping the others in creation order. The list's
    // weak reference on each dead record is dropped, which frees the record when that was the last
    // weak reference.
    auto dead = [](HandleRecord* r) { return r->strong_.load(std::memory_order_acquire) == 0; };
    std::vector<HandleRecord*>& records = list.records;
    size_t kept = 0;
    for (HandleRecord* r : records) {
        if (dead(r)) {
            drop_weak(r);
        } else {
            records[kept++] = r;
        }
    }
    records.resize(kept);
    // weak_ starts at 1 for the strong references together; this adds the list's own, giving weak
    // 2 and strong 1. Example: release() takes strong to 0 and weak to 1; the next create prunes
    // the record, weak reaches 0 and it is deleted.
    record->weak_.fetch_add(1, std::memory_order_relaxed);
    records.push_back(record);
    return record;
}

void HandleRecord::release() {
    // Only the release that takes strong_ from 1 to 0 goes on; every earlier release returns here.
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (!no_close_) ::close(fd_);
    // Swapping with an empty vector gives the storage back, which clear() would keep; the record's
    // memory itself can stay until the list drops its weak reference.
    std::vector<uint8_t>().swap(read_buffer_);
    std::vector<uint8_t>().swap(write_buffer_);
    drop_weak(this);
}

IoStatus HandleRecord::record_failure(int system_errno) {
    // has_error_ stays set through later successes; errno_ keeps the C runtime's translation,
    // while the returned status carries the OS value.
    has_error_ = 1;
    errno_ = crt_errno_from_errno(system_errno);
    return IoStatus::failure(system_errno);
}

IoStatus HandleRecord::write_all(const uint8_t* bytes, size_t count) {
    // write may accept only part of the bytes, so the loop advances past what was written and
    // retries on EINTR; success means every byte reached the descriptor.
    while (count > 0) {
        const ssize_t written = ::write(fd_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return record_failure(errno);
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return {};
}

IoStatus HandleRecord::fill_buf(bool& available) {
    available = false;
    if (!readable_) return record_failure(EBADF);
    // Pending output goes out before the read moves the descriptor's offset, so bytes written
    // earlier land where the program wrote them.
    if (IoStatus status = flush(); !status.ok) return status;
    // Reading standard input while a prompt waits in line-buffered standard output: the
    // prompt is shown first. Input's lock is taken before output's, never the other way.
    if (std_kind_ == StdKind::input) {
        if (HandleRecord* output = std_output_record_if_made()) {
            std::lock_guard<std::mutex> guard(output->lock);
            if (output->buffering_ == Buffering::line) (void)output->flush();
        }
    }
    // The buffer is grown to full size for read() to fill, then cut to the count actually read; at
    // end of file got is 0, which leaves an empty buffer and available false.
    read_buffer_.resize(kHandleBufferSize);
    read_position_ = 0;
    ssize_t got;
    do {
        got = ::read(fd_, read_buffer_.data(), kHandleBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        // Clearing keeps read_position_ (0) equal to the size, so the next call refills instead of
        // serving stale bytes.
        read_buffer_.clear();
        return record_failure(error);
    }
    read_buffer_.resize(static_cast<size_t>(got));
    available = got > 0;
    return {};
}

size_t HandleRecord::read(uint8_t* out, size_t count, IoStatus& status) {
    size_t copied = 0;
    while (copied < count) {
        // Refills only once every buffered byte is consumed. Example: count 10 with 3 unread bytes
        // copies 3, refills, then copies 7. status is written only when a refill happens, so the
        // caller's value must start ok.
        if (read_position_ == read_buffer_.size()) {
            bool available = false;
            status = fill_buf(available);
            if (!status.ok || !available) break;
        }
        const size_t n = std::min(count - copied, read_buffer_.size() - read_position_);
        std::memcpy(out + copied, read_buffer_.data() + read_position_, n);
        read_position_ += n;
        copied += n;
    }
    return copied;
}

IoStatus HandleRecord::read_line(std::vector<uint8_t>& line) {
    line.clear();
    for (;;) {
        if (read_position_ == read_buffer_.size()) {
            bool available = false;
            if (IoStatus status = fill_buf(available); !status.ok) {
                // A failure discards the partial line gathered from earlier fills.
                line.clear();
                return status;
            }
            // At end of file, whatever was gathered is returned as the last line without a line
            // feed, or an empty line if nothing was gathered.
            if (!available) return {};
        }
        const uint8_t* start = read_buffer_.data() + read_position_;
        const size_t rest = read_buffer_.size() - read_position_;
        const void* feed = std::memchr(start, '\n', rest);
        // take runs up to and including the line feed, or covers the whole rest when none is
        // buffered; in that case the loop refills and keeps appending. Example: buffered "ab\ncd"
        // gives take 3 and leaves "cd" for the next call.
        const size_t take = feed == nullptr ? rest : static_cast<const uint8_t*>(feed) - start + 1;
        line.insert(line.end(), start, start + take);
        read_position_ += take;
        if (feed != nullptr) return {};
    }
}

IoStatus HandleRecord::write(const uint8_t* bytes, size_t count) {
    if (!writable_) return record_failure(EBADF);
    // Bytes read ahead but not consumed: move the descriptor back so the write lands where
    // the program has read up to.
    const auto unread = static_cast<off_t>(read_buffer_.size() - read_position_);
    read_buffer_.clear();
    read_position_ = 0;
    // Example: after one fill of 8192 bytes with 100 consumed, unread is 8092 and the offset moves
    // back by 8092.
    if (unread > 0 && ::lseek(fd_, -unread, SEEK_CUR) < 0) {
        return IoStatus::failure(errno);
    }
    switch (buffering_) {
        case Buffering::full:
            // Bytes are buffered only while the total stays below kHandleBufferSize. Example: 8000
            // pending plus 500 new makes 8500, so the 8000 are flushed and the 500 are written
            // directly.
            if (write_buffer_.size() + count < kHandleBufferSize) {
                write_buffer_.insert(write_buffer_.end(), bytes, bytes + count);
                return {};
            }
            break;
        case Buffering::line:
            write_buffer_.insert(write_buffer_.end(), bytes, bytes + count);
            // Only the new bytes are searched for a line feed. One found there flushes the whole
            // buffer, including any bytes after it.
            if (std::memchr(bytes, '\n', count) != nullptr ||
                write_buffer_.size() >= kHandleBufferSize) {
                return flush();
            }
            return {};
        case Buffering::none:
            break;
    }
    // Unbuffered, or a full buffer's worth: what is pending goes first, then the bytes
    // themselves, without copying them into the buffer.
    if (IoStatus status = flush(); !status.ok) return status;
    return write_all(bytes, count);
}

IoStatus HandleRecord::flush() {
    // Nothing pending means success without a system call.
    if (write_buffer_.empty()) return {};
    // The storage goes back at every flush; the bytes are dropped even when the write fails.
    std::vector<uint8_t> pending = std::exchange(write_buffer_, {});
    return write_all(pending.data(), pending.size());
}

IoStatus HandleRecord::rewind() {
    if (IoStatus status = flush(); !status.ok) return status;
    read_buffer_.clear();
    read_position_ = 0;
    // Read-ahead is dropped so that the next read refills from offset 0.
    if (::lseek(fd_, 0, SEEK_SET) < 0) return IoStatus::failure(errno);
    return {};
}

IoStatus HandleRecord::position(int64_t& result) {
    if (IoStatus status = flush(); !status.ok) return status;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return IoStatus::failure(errno);
    // The descriptor's offset lies past all read-ahead, so the unread part is subtracted. Example:
    // offset 8192 after one fill, with read_position_ 100, gives 100. The flush above makes the
    // offset include pending writes.
    result = static_cast<int64_t>(at) + static_cast<int64_t>(read_position_) -
             static_cast<int64_t>(read_buffer_.size());
    return {};
}

vorpa_obj mk_handle_object(HandleRecord* record) {
    return mk_external(&kHandleClass, record);
}

HandleRecord* expect_handle(vorpa_obj handle) {
    return static_cast<HandleRecord*>(
        external_data(handle, &kHandleClass, "expected an IO.FS.Handle object"));
}

vorpa_obj mk_pipe_handle_object(int fd, bool readable, bool writable) {
    return mk_handle_object(
        HandleRecord::create(fd, false, readable, writable, Buffering::full, StdKind::other));
}

void flush_all_handles() {
    // live_records gives each record a strong reference, so none is freed mid-loop; each is
    // released only after its lock is let go, since release may delete it.
    for (HandleRecord* record : live_records()) {
        if (record->writable()) {
            std::lock_guard<std::mutex> guard(record->lock);
            (void)record->flush();
        }
        record->release();
    }
}

}  // namespace vorpa::runtime
