#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/os_error.h"

extern char** environ;

namespace vorpa::platform {
namespace {

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Pipe ends are kept above the three standard descriptors, so that placing one end on 0, 1
// or 2 in the child never overwrites another end that is still to be placed, and close-on-exec
// stays set on every end the parent holds.
std::error_code above_standard_streams(UniqueFd& fd) {
    if (fd.get() > STDERR_FILENO) return {};
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return last_os_error();
    fd.reset(moved);
    return {};
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
    Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    if (auto e = above_standard_streams(pipe.read)) return std::unexpected(e);
    if (auto e = above_standard_streams(pipe.write)) return std::unexpected(e);
    return pipe;
}

// The environment the child gets, as NAME=VALUE entries.
std::vector<std::string> child_environment(
    bool clear, const std::vector<std::pair<std::string, std::optional<std::string>>>& edits) {
    std::vector<std::string> entries;
    if (!clear) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            entries.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : edits) {
        std::erase_if(entries, [&](const std::string& entry) {
            return entry.size() > name.size() && entry.starts_with(name) &&
                   entry[name.size()] == '=';
        });
        if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
}

std::optional<std::string_view> lookup(const std::vector<std::string>& environment,
                                       std::string_view name) {
    std::optional<std::string_view> found;
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            found = std::string_view(entry).substr(name.size() + 1);
        }
    }
    return found;
}

bool is_executable_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file that runs for `program`: the name itself when it holds a "/", else the first
// executable file of that name in the PATH entries (an empty entry is the current directory).
std::expected<std::string, std::error_code> resolve_program(
    const std::string& program, const std::vector<std::string>& environment) {
    if (program.empty()) return std::unexpected(os_error(ENOENT));
    if (program.find('/') != std::string::npos) return program;
    const std::optional<std::string_view> search = lookup(environment, "PATH");
    if (!search) return std::unexpected(os_error(ENOENT));
    int failure = ENOENT;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(search->find(':', start), search->size());
        const std::string_view entry = search->substr(start, end - start);
        const std::string candidate =
            (entry.empty() ? std::string(".") : std::string(entry)) + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        if (::access(candidate.c_str(), F_OK) == 0) failure = EACCES;
        if (end == search->size()) break;
        start = end + 1;
    }
    return std::unexpected(os_error(failure));
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// How a contained child sets itself up, prepared before fork.
struct GroupSetup {
    pid_t parent;
    bool limit_cpu;
    rlim_t cpu_seconds;
    bool limit_memory;
    rlim_t memory_bytes;
};

GroupSetup group_setup(const GroupLimits& limits) {
    const auto to_rlim = [](std::uint64_t value) {
        return static_cast<rlim_t>(std::min<std::uint64_t>(value, RLIM_INFINITY));
    };
    return GroupSetup{
        ::getpid(),
        limits.cpu_seconds.has_value(),
        to_rlim(limits.cpu_seconds.value_or(0)),
        limits.memory_bytes.has_value(),
        to_rlim(limits.memory_bytes.value_or(0)),
    };
}

// Lowers a limit to soft and hard, never above the hard limit the tool itself has (raising
// it is not allowed).
bool lower_limit(int resource, rlim_t soft, rlim_t hard) {
    struct rlimit current;
    if (::getrlimit(resource, &current) != 0) return false;
    const struct rlimit wanted{std::min(soft, current.rlim_max), std::min(hard, current.rlim_max)};
    return ::setrlimit(resource, &wanted) == 0;
}

[[noreturn]] void report_exec_failure(int error_pipe) {
    const int failure = errno;
    [[maybe_unused]] const ssize_t reported = ::write(error_pipe, &failure, sizeof failure);
    ::_exit(127);
}

// Makes the child the leader of its own group under the limits. The parent learns of the
// child's exec only after this has run, so the group exists before anyone may kill it.
void contain_child(const GroupSetup& group, int error_pipe) {
    if (::setpgid(0, 0) != 0) report_exec_failure(error_pipe);
    // The signal comes when the thread that forked ends, not the whole tool: a contained
    // child is waited for by the thread that started it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_exec_failure(error_pipe);
    // The tool may have ended before the signal was armed.
    if (::getppid() != group.parent) ::_exit(127);
    // A process ended for its CPU time dumps core; a large one's dump does not belong in the
    // user's directory.
    if (!lower_limit(RLIMIT_CORE, 0, 0)) report_exec_failure(error_pipe);
    if (group.limit_cpu) {
        const rlim_t hard =
            group.cpu_seconds >= RLIM_INFINITY - 1 ? RLIM_INFINITY : group.cpu_seconds + 1;
        if (!lower_limit(RLIMIT_CPU, group.cpu_seconds, hard)) report_exec_failure(error_pipe);
    }
    if (group.limit_memory && !lower_limit(RLIMIT_AS, group.memory_bytes, group.memory_bytes)) {
        report_exec_failure(error_pipe);
    }
}

// Runs in the child between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(const std::array<int, 3>& streams, const char* directory,
                             const char* file, char* const* argv, char* const* envp,
                             const GroupSetup* group, int error_pipe) {
    if (group != nullptr) contain_child(*group, error_pipe);
    for (int target = 0; target < 3; ++target) {
        if (streams[target] >= 0 && ::dup2(streams[target], target) < 0) {
            report_exec_failure(error_pipe);
        }
    }
    // The tool ignores SIGPIPE; the programs it runs expect the default.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (directory != nullptr && ::chdir(directory) != 0) report_exec_failure(error_pipe);
    ::execve(file, argv, envp);
    report_exec_failure(error_pipe);
}

// Reads the errno that a child reports when it cannot exec; nothing arrives when it could.
int read_exec_failure(int fd) {
    int failure = 0;
    std::size_t got = 0;
    while (got < sizeof failure) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof failure ? failure : 0;
}

std::expected<int, std::error_code> wait_for(pid_t pid, struct rusage* usage = nullptr) {
    int status = 0;
    while (::wait4(pid, &status, 0, usage) < 0) {
        if (errno != EINTR) return std::unexpected(last_os_error());
    }
    return status;
}

// Whether the child has ended, leaving it unreaped: while it is a zombie its id cannot be
// reused, so its group can still be killed safely.
std::expected<bool, std::error_code> has_ended(pid_t pid) {
    siginfo_t info;
    while (true) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid;
        }
        if (errno != EINTR) return std::unexpected(last_os_error());
    }
}

std::chrono::microseconds cpu_time_of(const struct rusage& usage) {
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

using Clock = std::chrono::steady_clock;

// One wait for a child: writes its input and reads its output at the same time, and, when the
// child is watched for its end, looks at it every kWatchIntervalMs while it runs.
class ChildWait {
  public:
    struct Streams {
        UniqueFd& in;
        UniqueFd& out;
        UniqueFd& err;
    };
    struct Watch {
        pid_t pid;
        bool contained;
        std::optional<Clock::time_point> deadline;
        std::optional<std::chrono::milliseconds> quiet_after_exit;
        std::size_t capture_limit;
        // Kills the child, or its whole group when contained.
        std::function<void()> kill_all;
    };

    ChildWait(Streams streams, const std::string& input, Watch watch)
        : streams_(streams), input_(input), watch_(std::move(watch)) {}

    // Until every stream has ended and, when watched, the child too.
    std::expected<void, std::error_code> run() {
        while (streams_.in || streams_.out || streams_.err || running()) {
            const int quiet_left = quiet_left_ms();
            if (quiet_left == 0) {
                let_go();
                break;
            }
            if (auto polled = poll_streams(running() ? kWatchIntervalMs : quiet_left); !polled)
                return polled;
            if (running()) {
                if (auto looked = look_at_child(); !looked) return looked;
            }
        }
        return {};
    }

    // The output so far, without the exit status and CPU time that reaping the child gives.
    void take_output(ProcessOutput& output) {
        output.out = std::move(out_);
        output.err = std::move(err_);
        output.input_error = input_error_;
        output.timed_out = timed_out_;
        output.out_overflowed = out_overflowed_;
        output.err_overflowed = err_overflowed_;
    }

  private:
    // A contained child, or one with a deadline or a quiet period after its end, is looked at
    // every 10 ms while it runs: its streams may stay open after it has ended (a process it
    // started holds them) or long past the deadline.
    static constexpr int kWatchIntervalMs = 10;

    bool running() const {
        const bool watched_for_end =
            watch_.contained || watch_.deadline.has_value() || watch_.quiet_after_exit;
        return watched_for_end && !ended_ && !timed_out_;
    }

    // After the child's end, how long the streams may still stay silent before they are let
    // go (-1: for ever).
    int quiet_left_ms() const {
        if (!ended_ || !watch_.quiet_after_exit) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_heard_ + *watch_.quiet_after_exit - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    // What a background process holds open is not the child's to deliver.
    void let_go() {
        if (streams_.in) {
            input_error_ = os_error(EPIPE);
            streams_.in.reset();
        }
        streams_.out.reset();
        streams_.err.reset();
    }

    // One poll of the open streams, and what they are ready for.
    std::expected<void, std::error_code> poll_streams(int timeout_ms) {
        std::array<pollfd, 3> watched;
        nfds_t count = 0;
        const auto watch = [&](const UniqueFd& fd, short events) {
            if (fd) watched[count++] = pollfd{fd.get(), events, 0};
        };
        watch(streams_.in, POLLOUT);
        watch(streams_.out, POLLIN);
        watch(streams_.err, POLLIN);
        if (::poll(watched.data(), count, timeout_ms) < 0) {
            if (errno != EINTR) return std::unexpected(last_os_error());
            count = 0;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            const int fd = watched[i].fd;
            if (fd == streams_.in.get()) {
                feed();
            } else if (fd == streams_.out.get()) {
                if (auto drained = drain(streams_.out, out_, out_overflowed_); !drained)
                    return drained;
            } else if (fd == streams_.err.get()) {
                if (auto drained = drain(streams_.err, err_, err_overflowed_); !drained)
                    return drained;
            }
        }
        return {};
    }

    void feed() {
        const ssize_t n =
            ::write(streams_.in.get(), input_.data() + written_, input_.size() - written_);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
            if (written_ == input_.size()) streams_.in.reset();
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            input_error_ = last_os_error();
            streams_.in.reset();
        }
    }

    // Takes what the pipe holds; at its end the pipe is closed. Past the capture limit the
    // child is killed and the pipe closed.
    std::expected<void, std::error_code> drain(UniqueFd& fd, std::string& into, bool& overflowed) {
        const ssize_t n = ::read(fd.get(), buffer_.data(), buffer_.size());
        if (n > 0) {
            last_heard_ = Clock::now();
            if (static_cast<std::size_t>(n) > watch_.capture_limit - into.size()) {
                overflowed = true;
                watch_.kill_all();
                fd.reset();
                return {};
            }
            into.append(buffer_.data(), static_cast<std::size_t>(n));
        } else if (n == 0) {
            fd.reset();
        } else if (errno != EINTR && errno != EAGAIN) {
            return std::unexpected(last_os_error());
        }
        return {};
    }

    std::expected<void, std::error_code> look_at_child() {
        const auto has = has_ended(watch_.pid);
        if (!has) return std::unexpected(has.error());
        if (*has) {
            ended_ = true;
            last_heard_ = Clock::now();
            if (watch_.contained) ::kill(-watch_.pid, SIGKILL);
        } else if (watch_.deadline && Clock::now() > *watch_.deadline) {
            timed_out_ = true;
            watch_.kill_all();
        }
        return {};
    }

    Streams streams_;
    const std::string& input_;
    Watch watch_;
    std::size_t written_ = 0;
    std::error_code input_error_;
    std::string out_;
    std::string err_;
    bool out_overflowed_ = false;
    bool err_overflowed_ = false;
    bool ended_ = false;
    bool timed_out_ = false;
    Clock::time_point last_heard_ = Clock::now();
    std::array<char, 65536> buffer_;
};

}  // namespace

std::optional<int> ExitStatus::code() const {
    if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
    return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
    if (WIFSIGNALED(wait_status_)) return WTERMSIG(wait_status_);
    return std::nullopt;
}

std::string ExitStatus::text() const {
    if (const auto exit_code = code()) return fmt::format("exit code: {}", *exit_code);
    return fmt::format("signal: {}", WTERMSIG(wait_status_));
}

Command& Command::arg(std::string argument) {
    args_.push_back(std::move(argument));
    return *this;
}

Command& Command::args(std::vector<std::string> arguments) {
    for (std::string& argument : arguments)
        args_.push_back(std::move(argument));
    return *this;
}

Command& Command::current_dir(std::filesystem::path directory) {
    directory_ = std::move(directory);
    return *this;
}

Command& Command::env(std::string name, std::string value) {
    env_edits_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Command& Command::env_remove(std::string name) {
    env_edits_.emplace_back(std::move(name), std::nullopt);
    return *this;
}

Command& Command::env_clear() {
    clear_environment_ = true;
    env_edits_.clear();
    return *this;
}

Command& Command::stdin_bytes(std::string bytes) {
    input_ = Input::Bytes;
    input_bytes_ = std::move(bytes);
    return *this;
}

Command& Command::stdin_inherit() {
    input_ = Input::Inherit;
    input_bytes_.clear();
    return *this;
}

Command& Command::stdout_to(Stream stream) {
    stdout_ = stream;
    return *this;
}

Command& Command::stderr_to(Stream stream) {
    stderr_ = stream;
    return *this;
}

Command& Command::stop_reading_after_exit(std::chrono::milliseconds quiet) {
    quiet_after_exit_ = quiet;
    return *this;
}

Command& Command::capture_limit(std::size_t bytes) {
    capture_limit_ = bytes;
    return *this;
}

Command& Command::contained(GroupLimits limits) {
    group_ = limits;
    return *this;
}

std::expected<Child, std::error_code> Child::spawn(const Command& command) {
    // Everything the child needs is prepared here: after fork it may not allocate.
    const std::string program = command.program_.native();
    bool invalid = has_nul(program);
    for (const std::string& argument : command.args_)
        invalid = invalid || has_nul(argument);
    for (const auto& [name, value] : command.env_edits_) {
        invalid = invalid || name.empty() || name.find('=') != std::string::npos || has_nul(name) ||
                  (value && has_nul(*value));
    }
    if (command.directory_) invalid = invalid || has_nul(command.directory_->native());
    if (invalid) return std::unexpected(os_error(EINVAL));

    std::vector<std::string> environment =
        child_environment(command.clear_environment_, command.env_edits_);
    const auto file = resolve_program(program, environment);
    if (!file) return std::unexpected(file.error());
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), command.args_.begin(), command.args_.end());
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(environment);

    Child child;
    std::array<int, 3> streams{-1, -1, -1};  // what the child gets as 0, 1 and 2
    UniqueFd null_device;
    std::array<UniqueFd, 3> child_ends;
    const auto open_null = [&]() -> std::expected<int, std::error_code> {
        if (!null_device) {
            null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
            if (!null_device) return std::unexpected(last_os_error());
            if (auto e = above_standard_streams(null_device)) return std::unexpected(e);
        }
        return null_device.get();
    };
    const auto place = [&](int target, bool piped, bool null,
                           UniqueFd& parent_end) -> std::error_code {
        if (null) {
            const auto fd = open_null();
            if (!fd) return fd.error();
            streams[target] = *fd;
        } else if (piped) {
            auto pipe = make_pipe();
            if (!pipe) return pipe.error();
            const bool child_reads = target == STDIN_FILENO;
            child_ends[target] = std::move(child_reads ? pipe->read : pipe->write);
            parent_end = std::move(child_reads ? pipe->write : pipe->read);
            streams[target] = child_ends[target].get();
        }
        return {};
    };
    using Input = Command::Input;
    if (auto e = place(STDIN_FILENO, command.input_ == Input::Bytes, command.input_ == Input::Null,
                       child.stdin_)) {
        return std::unexpected(e);
    }
    if (auto e = place(STDOUT_FILENO, command.stdout_ == Stream::Capture,
                       command.stdout_ == Stream::Null, child.stdout_)) {
        return std::unexpected(e);
    }
    if (auto e = place(STDERR_FILENO, command.stderr_ == Stream::Capture,
                       command.stderr_ == Stream::Null, child.stderr_)) {
        return std::unexpected(e);
    }
    auto error_pipe = make_pipe();
    if (!error_pipe) return std::unexpected(error_pipe.error());

    const char* directory = command.directory_ ? command.directory_->c_str() : nullptr;
    const GroupSetup group = group_setup(command.group_.value_or(GroupLimits{}));
    const bool contained = command.group_.has_value();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(last_os_error());
    if (pid == 0) {
        exec_child(streams, directory, file->c_str(), argv.data(), envp.data(),
                   contained ? &group : nullptr, error_pipe->write.get());
    }
    child.pid_ = pid;
    child.contained_ = contained;
    error_pipe->write.reset();
    for (UniqueFd& end : child_ends)
        end.reset();
    if (const int failure = read_exec_failure(error_pipe->read.get())) {
        (void)wait_for(pid);
        child.pid_ = -1;
        return std::unexpected(os_error(failure));
    }
    child.input_bytes_ = command.input_bytes_;
    child.quiet_after_exit_ = command.quiet_after_exit_;
    child.capture_limit_ = command.capture_limit_;
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      input_bytes_(std::move(other.input_bytes_)),
      contained_(other.contained_),
      quiet_after_exit_(other.quiet_after_exit_),
      capture_limit_(other.capture_limit_) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
        input_bytes_ = std::move(other.input_bytes_);
        contained_ = other.contained_;
        quiet_after_exit_ = other.quiet_after_exit_;
        capture_limit_ = other.capture_limit_;
    }
    return *this;
}

Child::~Child() {
    kill_and_reap();
}

void Child::kill_and_reap() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0) {
        kill_all();
        (void)wait_for(pid_);
        pid_ = -1;
    }
}

void Child::kill_all() const {
    // Only while the child is unreaped: its id, and so its group's, is still its own.
    if (contained_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

std::expected<ProcessOutput, std::error_code> Child::wait_with_output(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    // Once waited for, the child is gone; its id may already belong to another process.
    if (pid_ <= 0) return std::unexpected(os_error(ECHILD));
    if (stdin_) {
        if (input_bytes_.empty()) {
            stdin_.reset();
        } else if (::fcntl(stdin_.get(), F_SETFL, O_NONBLOCK) != 0) {
            return std::unexpected(last_os_error());
        }
    }
    ChildWait wait(
        {stdin_, stdout_, stderr_}, input_bytes_,
        {pid_, contained_, deadline, quiet_after_exit_, capture_limit_, [this] { kill_all(); }});
    if (auto waited = wait.run(); !waited) return std::unexpected(waited.error());

    struct rusage usage{};
    const auto status = wait_for(pid_, &usage);
    if (!status) return std::unexpected(status.error());
    pid_ = -1;
    ProcessOutput output{ExitStatus(*status), {}, {}, {}};
    wait.take_output(output);
    input_bytes_.clear();
    output.cpu_time = cpu_time_of(usage);
    return output;
}

std::expected<ProcessOutput, std::error_code> run(const Command& command) {
    auto child = Child::spawn(command);
    if (!child) return std::unexpected(child.error());
    return child->wait_with_output();
}

}  // namespace vorpa::platform
