// A program that writes through the standard handles, pauses on standard input, and ends in
// the way its argument names: "return" from main, "exit" (IO.Process.exit) or "force"
// (the exit that runs no hooks). tests/runtime/io/console_test.py watches what appears when.

#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/io/file_handle.h"
#include "runtime/io/std_streams.h"

using namespace vorpa::runtime;

namespace {

void write(HandleRecord* record, const char* text) {
    std::lock_guard<std::mutex> guard(record->lock);
    (void)record->write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HandleRecord* const* records = std_handle_records();
    write(records[1], "one\n");
    write(records[1], "prompt> ");
    write(records[2], "waiting\n");
    std::vector<uint8_t> line;
    {
        std::lock_guard<std::mutex> guard(records[0]->lock);
        (void)records[0]->read_line(line);
    }
    write(records[1], "two\n");
    if (std::strcmp(argv[1], "exit") == 0) vorpa_lean_io_exit(0);
    if (std::strcmp(argv[1], "force") == 0) vorpa_lean_io_force_exit(0);
    return 0;
}
