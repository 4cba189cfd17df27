// One read of the synthetic program, for counting its instructions under callgrind and its
// page faults: `bir_read_once [MB] [reads]` (8 MB and one read by default). The program is
// made before the first read and each program is freed after it, so a tool that counts only
// within `read_program` sees the read alone.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "bench/bir/synthetic_program.h"
#include "bir/program.h"

namespace {

// Out of line, so that callgrind's --toggle-collect can name it.
[[gnu::noinline]] vorpa::platform::cbor::Result<vorpa::bir::Program> read_program(
    std::span<const std::uint8_t> bytes) {
    vorpa::platform::cbor::Decoder decoder(bytes);
    return vorpa::bir::Program::read_cbor(decoder);
}

struct Usage {
    long minor_faults = 0;
    double user_ms = 0;
    double system_ms = 0;
};

Usage usage_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return {usage.ru_minflt, ms(usage.ru_utime), ms(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const int reads = argc > 2 ? std::atoi(argv[2]) : 1;
    const std::string payload = vorpa::bench::synthetic_program(megabytes << 20);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    for (int i = 0; i < reads; ++i) {
        const Usage before = usage_now();
        const auto start = std::chrono::steady_clock::now();
        const auto program = read_program(bytes);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!program) {
            std::fprintf(stderr, "the synthetic program did not read: %s\n",
                         program.error().text().c_str());
            return 1;
        }
        const Usage after = usage_now();
        std::printf("%zu bytes, %.1f MB/s, %ld page faults, %.0f ms user, %.0f ms system\n",
                    payload.size(), payload.size() / seconds / 1e6,
                    after.minor_faults - before.minor_faults, after.user_ms - before.user_ms,
                    after.system_ms - before.system_ms);
    }
    return 0;
}
