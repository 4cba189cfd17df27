// The IO.FS.Handle primitives: opening, locking, reading, writing, flushing, rewinding and
// truncating. Failures of an open handle carry no file name; opening names the path.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/core/panic.h"
#include "runtime/io/file_handle.h"
#include "runtime/io/file_system.h"
#include "runtime/io/io_result.h"
#include "runtime/values/scalar_array.h"
#include "runtime/values/string.h"

using namespace vorpa::runtime;

namespace {

vorpa_obj handle_failure(const SysError& error) {
    // false with a boxed 0: the failure carries no path.
    return os_error_result_by_errno(error, false, vorpa_box(0));
}

vorpa_obj handle_result(const IoStatus& status) {
    return status.ok ? io_result_ok_unit() : handle_failure(status.error);
}

// IO.FS.Mode: read, write, writeNew, readWrite, append.
struct OpenMode {
    int flags;
    bool readable;
    bool writable;
};

// Indexed by the IO.FS.Mode tag, so the order must match. writeNew adds O_EXCL and fails on an
// existing file; append puts every write at the end.
constexpr OpenMode kOpenModes[] = {
    {O_RDONLY, true, false},
    {O_WRONLY | O_CREAT | O_TRUNC, false, true},
    {O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, false, true},
    {O_RDWR, true, true},
    {O_WRONLY | O_CREAT | O_APPEND, false, true},
};

IoStatus flock_retrying(int fd, int operation) {
    // flock is retried when a signal interrupts it; any other error is returned.
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return IoStatus::failure(errno);
    }
    return {};
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_io_prim_handle_mk(vorpa_obj path, uint8_t mode) {
    // A tag beyond the table is an internal panic rather than an out-of-range read.
    if (mode >= std::size(kOpenModes)) lean_internal_panic_unreachable();
    const char* native = path_without_nul(path);
    if (native == nullptr) return io_result_nul_path(path);
    const OpenMode& open_mode = kOpenModes[mode];
    int fd;
    do {
        // 0666 applies only when the mode creates the file, narrowed by the process umask;
        // O_CLOEXEC keeps the descriptor out of executed programs.
        fd = ::open(native, open_mode.flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error_result_by_errno(SysError::from_os(errno), true, path);
    return io_result_ok(mk_handle_object(HandleRecord::create(
        fd, false, open_mode.readable, open_mode.writable, Buffering::full, StdKind::other)));
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_lock(vorpa_obj handle, uint8_t exclusive) {
    // Locking works on the descriptor without taking the record's lock, and pending output is not
    // flushed.
    const int fd = expect_handle(handle)->fd();
    return handle_result(flock_retrying(fd, exclusive ? LOCK_EX : LOCK_SH));
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_try_lock(vorpa_obj handle, uint8_t exclusive) {
    const int fd = expect_handle(handle)->fd();
    const IoStatus status = flock_retrying(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    // With LOCK_NB, a lock held elsewhere fails with EWOULDBLOCK and is reported as ok false
    // (boxed 0); success is boxed 1.
    if (!status.ok && status.error.os_code == EWOULDBLOCK) return io_result_ok(vorpa_box(0));
    return status.ok ? io_result_ok(vorpa_box(1)) : handle_failure(status.error);
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_unlock(vorpa_obj handle) {
    return handle_result(flock_retrying(expect_handle(handle)->fd(), LOCK_UN));
}

extern "C" uint8_t vorpa_lean_io_prim_handle_is_tty(vorpa_obj handle) {
    return ::isatty(expect_handle(handle)->fd()) ? 1 : 0;
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_flush(vorpa_obj handle) {
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    return handle_result(record->flush());
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_rewind(vorpa_obj handle) {
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    return handle_result(record->rewind());
}

// Cuts the file where the program's next read or write would be.
extern "C" vorpa_obj vorpa_lean_io_prim_handle_truncate(vorpa_obj handle) {
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    int64_t at = 0;
    // position flushes pending writes and subtracts unread read-ahead, so the cut falls where the
    // program stands rather than at the descriptor's offset.
    if (IoStatus status = record->position(at); !status.ok) return handle_failure(status.error);
    if (::ftruncate(record->fd(), static_cast<off_t>(at)) != 0) {
        return handle_failure(SysError::from_os(errno));
    }
    return io_result_ok_unit();
}

// A byte array of up to `count` bytes: at most 1 MiB at first, then grown as bytes arrive,
// so that a huge count asked of a short file does not allocate the count.
extern "C" vorpa_obj vorpa_lean_io_prim_handle_read(vorpa_obj handle, size_t count) {
    constexpr size_t kFirstCapacity = 1 << 20;
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    vorpa_obj bytes = alloc_scalar_array(1, 0, std::min(count, kFirstCapacity));
    size_t got = 0;
    IoStatus status;
    while (got < count) {
        const size_t capacity = as<ScalarArrayObject>(bytes)->capacity;
        // A full array doubles its capacity, capped at count. Example: count 3 MiB grows 1, 2,
        // then 3 MiB.
        if (got == capacity) {
            bytes = reserve_scalar_array(bytes, std::min(count, capacity * 2), true);
            continue;
        }
        // Reads at most up to the current capacity; size is updated after each read, and a short
        // read means end of file or failure and stops the loop.
        const size_t want = std::min(count, capacity) - got;
        const size_t n = record->read(scalar_array_data(bytes) + got, want, status);
        got += n;
        as<ScalarArrayObject>(bytes)->size = got;
        if (n < want) break;
    }
    // Bytes read before a failure are discarded together with the array.
    if (!status.ok) {
        vorpa_dec(bytes);
        return handle_failure(status.error);
    }
    return io_result_ok(bytes);
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_write(vorpa_obj handle, vorpa_obj bytes) {
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    return handle_result(
        record->write(scalar_array_data(bytes), as<ScalarArrayObject>(bytes)->size));
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_get_line(vorpa_obj handle) {
    HandleRecord* record = expect_handle(handle);
    // The line is gathered into a local vector under the lock, and the String is built after the
    // lock is released.
    std::vector<uint8_t> line;
    {
        std::lock_guard<std::mutex> guard(record->lock);
        if (IoStatus status = record->read_line(line); !status.ok) {
            return handle_failure(status.error);
        }
    }
    return io_result_ok(mk_string_object_lossy(line.data(), line.size()));
}

extern "C" vorpa_obj vorpa_lean_io_prim_handle_put_str(vorpa_obj handle, vorpa_obj text) {
    HandleRecord* record = expect_handle(handle);
    std::lock_guard<std::mutex> guard(record->lock);
    // The String's size counts its terminating NUL, so one is subtracted.
    return handle_result(record->write(reinterpret_cast<const uint8_t*>(string_data(text)),
                                       as<StringObject>(text)->size - 1));
}
