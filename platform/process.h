#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace vorpa::platform {

// How a child process ended.
class ExitStatus {
  public:
    // From the status that waitpid reports.
    explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}

    bool success() const { return code() == 0; }
    // The exit code, when the child exited.
    std::optional<int> code() const;
    // The signal that ended the child, when one did.
    std::optional<int> signal() const;
    // "exit code: N", or "signal: N" for a child ended by a signal.
    std::string text() const;

  private:
    int wait_status_;
};

// Where a child's standard output or error goes.
enum class Stream {
    Capture,  // into a pipe that the runner drains into memory
    Inherit,  // the tool's own stream
    Null,     // /dev/null
};

// What each process of a contained child's group may use. Linux counts both limits per
// process (every process the child starts inherits them), not for the group as a whole.
struct GroupLimits {
    // RLIMIT_CPU: user plus system time. At the limit the process gets SIGXCPU, and one
    // second later SIGKILL if it survived that.
    std::optional<std::uint64_t> cpu_seconds{};
    // RLIMIT_AS: address space, so allocations beyond it fail.
    std::optional<std::uint64_t> memory_bytes{};
};

// One program to run: an argument vector (never a shell command line), the environment as
// the tool's own with edits applied in order, a working directory and the three streams.
// Standard input is /dev/null unless it is inherited or fed from bytes.
class Command {
  public:
    // A program named without a "/" is searched in the PATH of the child's environment.
    explicit Command(std::filesystem::path program) : program_(std::move(program)) {}

    Command& arg(std::string argument);
    Command& args(std::vector<std::string> arguments);
    Command& current_dir(std::filesystem::path directory);
    Command& env(std::string name, std::string value);
    Command& env_remove(std::string name);
    // Starts from an empty environment instead of the tool's (edits made so far are dropped).
    Command& env_clear();
    // Standard input is a pipe into which the runner writes these bytes, then closes it.
    Command& stdin_bytes(std::string bytes);
    Command& stdin_inherit();
    Command& stdout_to(Stream stream);
    Command& stderr_to(Stream stream);
    // Runs the child as the leader of a process group of its own, under `limits`, without
    // core dumps, and with SIGKILL as its parent-death signal. The runner kills the whole
    // group once the child has ended, when a deadline passes and when the Child is dropped,
    // so no process the child started outlives it (unless it left the group).
    Command& contained(GroupLimits limits = {});
    // Once the child itself has ended, stops reading its streams (and writing its standard
    // input) as soon as they have been silent for `quiet`: a process it left running in the
    // background may hold them open for ever. Unwritten input then counts as unread (EPIPE).
    Command& stop_reading_after_exit(std::chrono::milliseconds quiet);
    // Keeps at most `bytes` of each captured stream: a child that writes more is killed (its
    // group, when contained) and the output marked as overflowed.
    Command& capture_limit(std::size_t bytes);

    const std::filesystem::path& program() const { return program_; }

  private:
    friend class Child;
    enum class Input { Null, Inherit, Bytes };

    std::filesystem::path program_;
    std::vector<std::string> args_;
    std::optional<std::filesystem::path> directory_;
    bool clear_environment_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> env_edits_;
    Input input_ = Input::Null;
    std::string input_bytes_;
    Stream stdout_ = Stream::Capture;
    Stream stderr_ = Stream::Capture;
    std::optional<GroupLimits> group_;
    std::optional<std::chrono::milliseconds> quiet_after_exit_;
    std::size_t capture_limit_ = static_cast<std::size_t>(-1);
};

// What a finished child left behind.
struct ProcessOutput {
    ExitStatus status;
    std::string out;  // standard output as bytes, when captured
    std::string err;  // standard error as bytes, when captured
    // Set when the standard-input bytes could not all be written (the child closed its end
    // early: EPIPE).
    std::error_code input_error;
    // The deadline passed and the child (with its group, when contained) was killed.
    bool timed_out = false;
    // Standard output or error passed the capture limit; the child was killed.
    bool out_overflowed = false;
    bool err_overflowed = false;
    // The user plus system time of the child and of the children it waited for.
    std::chrono::microseconds cpu_time{0};
};

// A started child. Dropping one that has not been waited for kills and reaps it, so no
// child outlives its owner unnoticed.
class Child {
  public:
    // Starts the command. Errors: the program cannot be found or executed, the working
    // directory cannot be entered (ENOENT, EACCES, ...), or a NUL byte in an argument,
    // variable or path, or an empty variable name or one holding "=" (EINVAL).
    static std::expected<Child, std::error_code> spawn(const Command& command);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    pid_t id() const { return pid_; }

    // Writes standard input and drains standard output and error at the same time, so a
    // child that fills one pipe while the other is read never stalls; then waits for the
    // child. Every captured byte stays in memory. The tool must ignore SIGPIPE, as `main`
    // does, for a child that stops reading to show up as `input_error`.
    //
    // Once the deadline has passed while the child runs, the child (its whole group, when
    // contained) is killed and the output is marked `timed_out`. A contained child is
    // watched every 10 ms, and its group is killed as soon as it has ended; its streams are
    // then read to their end.
    std::expected<ProcessOutput, std::error_code> wait_with_output(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

  private:
    Child() = default;
    void kill_and_reap();
    // Kills the child, or its whole group when contained.
    void kill_all() const;

    pid_t pid_ = -1;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    std::string input_bytes_;
    bool contained_ = false;
    std::optional<std::chrono::milliseconds> quiet_after_exit_;
    std::size_t capture_limit_ = static_cast<std::size_t>(-1);
};

// Starts the command and waits for it with `Child::wait_with_output`.
std::expected<ProcessOutput, std::error_code> run(const Command& command);

}  // namespace vorpa::platform
