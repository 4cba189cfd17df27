// Handles and children under several threads, for ThreadSanitizer: writers sharing one handle
// while other threads flush every handle and make and drop records, and a kill that gets
// through while another thread waits. Bounded in count; prints what it checked.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/io/file_handle.h"
#include "runtime/io/process.h"
#include "runtime/values/scalar_array.h"

using namespace vorpa::runtime;

namespace {

// kWriters × kLinesPerWriter is the exact number of whole lines the read-back at the end must
// find: 4 × 2000 = 8000.
constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 2000;

// Raised by check and turned into main's exit status 1; it is a plain int, and check is only
// called from the main thread here.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        ++failures;
    }
}

void shared_handle_writes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    vorpa_obj handle = mk_handle_object(
        HandleRecord::create(fd, false, false, true, Buffering::full, StdKind::other));
    // The handle is marked before any writer thread gets a copy of it.
    vorpa_mark_mt(handle);
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // Each writer captures the handle value without taking a reference of its own, so the
        // single reference dropped after the joins must outlive every writer.
        threads.emplace_back([handle, w] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                const std::string line =
                    "writer " + std::to_string(w) + " line " + std::to_string(i) + "\n";
                vorpa_obj bytes =
                    mk_byte_array(reinterpret_cast<const uint8_t*>(line.data()), line.size());
                // The write's result is dropped unexamined, and the byte array is released
                // separately afterwards.
                vorpa_dec(vorpa_lean_io_prim_handle_write(handle, bytes));
                vorpa_dec(bytes);
            }
        });
    }
    // Keeps flushing every handle until writing is cleared, which happens only after all writers
    // and the maker have been joined, so flushes overlap the whole run of writes.
    std::thread flusher([&] {
        while (writing.load())
            flush_all_handles();
    });
    // Creates and releases 300 fully buffered records on /dev/null while the writers and the
    // flusher run.
    std::thread maker([&] {
        for (int i = 0; i < 300; ++i) {
            const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            HandleRecord* record =
                HandleRecord::create(null_fd, false, false, true, Buffering::full, StdKind::other);
            record->release();
        }
    });
    for (std::thread& t : threads)
        t.join();
    maker.join();
    writing = false;
    flusher.join();
    // Drops the handle's last reference; any lines still buffered must reach the file by now, or
    // the count below falls short.
    vorpa_dec(handle);

    FILE* in = std::fopen(path.c_str(), "r");
    int lines = 0;
    char buffer[64];
    while (std::fgets(buffer, sizeof(buffer), in) != nullptr) {
        // The comparison yields a bool, added as 0 or 1.
        lines += std::strncmp(buffer, "writer ", 7) == 0 && std::strchr(buffer, '\n') != nullptr;
    }
    std::fclose(in);
    check(lines == kWriters * kLinesPerWriter, "every line arrives whole");
}

void kill_during_wait() {
    SpawnRequest request;
    request.program = "sleep";
    request.args = {"30"};
    request.first_flag = true;
    vorpa_obj result = spawn_child(request);
    // Field 0 of the spawn result is the child; it takes its own reference before the result is
    // released.
    vorpa_obj child = vorpa_ctor_get(result, 0);
    vorpa_inc(child);
    vorpa_dec(result);
    vorpa_mark_mt(child);
    std::atomic<uint32_t> code{0};
    // The waiter blocks in child_wait; the 50 ms sleep lets it start blocking before the kill is
    // sent from this thread.
    std::thread waiter([&] {
        vorpa_obj waited = vorpa_lean_io_process_child_wait(vorpa_box(0), child);
        code = vorpa_unbox_uint32(vorpa_ctor_get(waited, 0));
        vorpa_dec(waited);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vorpa_dec(vorpa_lean_io_process_child_kill(vorpa_box(0), child));
    waiter.join();
    // 137 is 128 + 9, the number of SIGKILL.
    check(code.load() == 137, "a killed child exits with 137");
    vorpa_dec(child);
}

}  // namespace

int main() {
    char directory[] = "/tmp/vorpa-io-threads-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; failing to make the directory returns 2, apart from
    // the 1 of failed checks.
    if (::mkdtemp(directory) == nullptr) return 2;
    const std::string path = std::string(directory) + "/out";
    shared_handle_writes(path);
    kill_during_wait();
    ::unlink(path.c_str());
    ::rmdir(directory);
    if (failures == 0) std::printf("handles and children across threads: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
