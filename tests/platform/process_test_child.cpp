// A child program for the process runner's tests; its first argument says what it does.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) std::exit(10);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void print(std::string_view text) {
    write_all(1, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "interleave") {
        // Alternates 64 KiB blocks of 'o' on standard output and 'e' on standard error.
        const std::size_t total = std::strtoull(argv[2], nullptr, 10);
        const std::string out_block(65536, 'o');
        const std::string err_block(65536, 'e');
        for (std::size_t done = 0; done < total; done += out_block.size()) {
            const std::size_t n = std::min(out_block.size(), total - done);
            write_all(1, out_block.data(), n);
            write_all(2, err_block.data(), n);
        }
    } else if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            print(argv[i]);
            print("\n");
        }
    } else if (mode == "env") {
        const char* value = std::getenv(argv[2]);
        print(value ? value : "<unset>");
    } else if (mode == "cwd") {
        char buffer[4096];
        print(::getcwd(buffer, sizeof buffer) ? buffer : "<error>");
    } else if (mode == "cat") {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(0, buffer, sizeof buffer)) > 0) {
            write_all(1, buffer, static_cast<std::size_t>(n));
        }
    } else if (mode == "exit") {
        return std::atoi(argv[2]);
    } else if (mode == "kill-self") {
        ::kill(::getpid(), SIGKILL);
    } else if (mode == "group") {
        print(::getpgid(0) == ::getpid() ? "leader" : "member");
    } else if (mode == "limit") {
        // The soft and hard values of one limit, "inf" when there is none.
        const int resource = std::string_view(argv[2]) == "cpu"  ? RLIMIT_CPU
                             : std::string_view(argv[2]) == "as" ? RLIMIT_AS
                                                                 : RLIMIT_CORE;
        struct rlimit limit;
        ::getrlimit(resource, &limit);
        const auto text = [](rlim_t value) {
            return value == RLIM_INFINITY ? std::string("inf") : std::to_string(value);
        };
        print(text(limit.rlim_cur) + " " + text(limit.rlim_max));
    } else if (mode == "allocate") {
        // The block escapes through a volatile, so the compiler keeps the allocation.
        static void* volatile kept;
        kept = std::malloc(std::strtoull(argv[2], nullptr, 10));
        print(kept != nullptr ? "allocated" : "refused");
        std::free(kept);
    } else if (mode == "spin") {
        volatile unsigned long n = 0;
        while (true)
            n = n + 1;
    } else if (mode == "sleep") {
        ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
    } else if (mode == "grandchild") {
        // Starts a sleeper that holds the output streams and prints its id; then sleeps for
        // the seconds given (none: ends at once), after putting the id in the file given.
        const pid_t sleeper = ::fork();
        if (sleeper == 0) {
            ::sleep(600);
            ::_exit(0);
        }
        print(std::to_string(sleeper) + "\n");
        if (argc > 3) {
            const std::string partial = std::string(argv[3]) + ".partial";
            if (FILE* file = std::fopen(partial.c_str(), "w")) {
                std::fprintf(file, "%d", static_cast<int>(sleeper));
                std::fclose(file);
                std::rename(partial.c_str(), argv[3]);
            }
        }
        if (argc > 2) ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
    } else if (mode == "sigpipe") {
        struct sigaction current;
        ::sigaction(SIGPIPE, nullptr, &current);
        print(current.sa_handler == SIG_DFL ? "default" : "changed");
    } else {
        std::fputs("process_test_child: unknown mode\n", stderr);
        return 2;
    }
    return 0;
}
