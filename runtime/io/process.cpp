#include "runtime/io/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/constructors.h"
#include "runtime/io/environment_lock.h"
#include "runtime/io/exports.h"
#include "runtime/io/file_handle.h"
#include "runtime/io/io_result.h"
#include "runtime/values/string.h"

extern char** environ;

namespace vorpa::runtime {

namespace {

// The record behind a child object. The pidfd names the process even after it ended, so a
// signal never reaches another process that took over the pid. Only this record reaps the
// child, and only under its lock.
struct ChildProcess {
    std::mutex lock;
    pid_t pid;
    int pidfd;  // -1 where the kernel has none: then the pid, still held by the unreaped child
    bool reaped = false;
    uint32_t exit_code = 0;
};

void child_finalize(void* data) {
    auto* child = static_cast<ChildProcess*>(data);
    if (child->pidfd >= 0) ::close(child->pidfd);
    delete child;
}

void no_objects(void*, ObjectVisitor, void*) {}

const ExternalClass kChildClass{child_finalize, no_objects};

ChildProcess& expect_child(vorpa_obj child) {
    return *static_cast<ChildProcess*>(external_data(vorpa_ctor_get(child, 3), &kChildClass,
                                                     "expected an IO.Process.Child object"));
}

vorpa_obj errno_user_error(int system_errno) {
    return io_result_os_code_user_error(SysError::from_os(system_errno));
}

// Reaps the child if it has ended (or, with `block`, once it ends). Answers 0 when the
// record holds the exit code, EAGAIN while the child runs, else the errno.
int reap(ChildProcess& child, bool block) {
    if (child.reaped) return 0;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    if (got == 0) return EAGAIN;
    child.reaped = true;
    child.exit_code = exit_code_of_status(status);
    return 0;
}

// Blocks until the child has ended, without reaping it and without its lock.
int await_end(ChildProcess& child) {
    for (;;) {
        int outcome;
        if (child.pidfd >= 0) {
            pollfd ready{child.pidfd, POLLIN, 0};
            outcome = ::poll(&ready, 1, -1);
        } else {
            siginfo_t info;
            outcome = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT);
        }
        if (outcome >= 0) return 0;
        // Reaped meanwhile by a try_wait on another thread: the record has the code.
        if (errno == ECHILD) return 0;
        if (errno != EINTR) return errno;
    }
}

vorpa_obj some(vorpa_obj value) {
    vorpa_obj option = vorpa_alloc_ctor(1, 1, 0);
    vorpa_ctor_set(option, 0, value);
    return option;
}

// A child's end of one standard stream, and the runtime's end when it is piped.
struct StreamEnds {
    int parent = -1;
    int child = -1;
};

void close_ends(StreamEnds (&ends)[3], bool parent_too) {
    for (StreamEnds& end : ends) {
        if (end.child >= 0) ::close(end.child);
        if (parent_too && end.parent >= 0) ::close(end.parent);
    }
}

// The environment of the child: the parent's (when inherited) with the request's entries
// applied in order. Called with the environment lock held.
std::vector<std::string> child_environment(const SpawnRequest& request) {
    std::vector<std::string> entries;
    if (request.first_flag) {
        for (char** entry = environ; *entry != nullptr; ++entry)
            entries.emplace_back(*entry);
    }
    for (const auto& [raw_name, value] : request.env) {
        const std::string name = raw_name.substr(0, raw_name.find('\0')) + "=";
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                      entries.end());
        if (value) entries.push_back(name + value->substr(0, value->find('\0')));
    }
    return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

vorpa_obj spawn_failure(int error) {
    const char* text = std::strerror(error);
    return io_result_error(call_export(
        ExportSlot::other_error, static_cast<uint32_t>(error),
        mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text), std::strlen(text))));
}

}  // namespace

uint32_t exit_code_of_status(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return static_cast<uint32_t>(status);
}

vorpa_obj spawn_child(const SpawnRequest& request) {
    StreamEnds ends[3];
    const StdioMode modes[3] = {request.stdin_mode, request.stdout_mode, request.stderr_mode};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int error = 0;
    if (request.cwd) {
        const std::string& cwd = *request.cwd;
        error =
            posix_spawn_file_actions_addchdir_np(&actions, cwd.substr(0, cwd.find('\0')).c_str());
    }
    for (int i = 0; i < 3 && error == 0; ++i) {
        if (modes[i] == StdioMode::piped) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                error = errno;
                break;
            }
            // Standard input: the child reads the pipe, the runtime writes it.
            ends[i].child = i == 0 ? fds[0] : fds[1];
            ends[i].parent = i == 0 ? fds[1] : fds[0];
            error = posix_spawn_file_actions_adddup2(&actions, ends[i].child, i);
        } else if (modes[i] == StdioMode::null) {
            error = posix_spawn_file_actions_addopen(&actions, i, "/dev/null",
                                                     i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    pid_t pid = -1;
    if (error == 0) {
        // The arguments go to the child as they are, one vector entry each: no quoting.
        std::vector<std::string> argv_texts{request.program.substr(0, request.program.find('\0'))};
        argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
        std::vector<char*> argv = c_strings(argv_texts);
        std::lock_guard<std::mutex> guard(environment_lock());
        std::vector<std::string> env_texts = child_environment(request);
        std::vector<char*> envp = c_strings(env_texts);
        error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    close_ends(ends, error != 0);
    if (error != 0) return spawn_failure(error);

    auto* record = new ChildProcess;
    record->pid = pid;
    record->pidfd = ::pidfd_open(pid, 0);
    vorpa_obj child = vorpa_alloc_ctor(0, 4, 0);
    for (int i = 0; i < 3; ++i) {
        vorpa_ctor_set(child, i,
                       ends[i].parent < 0 ? vorpa_box(0)
                                          : mk_pipe_handle_object(ends[i].parent, i != 0, i == 0));
    }
    vorpa_ctor_set(child, 3, mk_external(&kChildClass, record));
    return io_result_ok(child);
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

extern "C" vorpa_obj vorpa_lean_io_process_spawn(vorpa_obj spawn_args) {
    const SpawnRequest request = read_spawn_args(spawn_args);
    vorpa_dec(spawn_args);
    return spawn_child(request);
}

// Waits without the child's lock, so that a kill from another thread gets through; reaps
// under it.
extern "C" vorpa_obj vorpa_lean_io_process_child_wait(vorpa_obj, vorpa_obj child) {
    ChildProcess& record = expect_child(child);
    if (const int error = await_end(record); error != 0) return errno_user_error(error);
    std::lock_guard<std::mutex> guard(record.lock);
    if (const int error = reap(record, true); error != 0) return errno_user_error(error);
    return io_result_ok(vorpa_box_uint32(record.exit_code));
}

extern "C" vorpa_obj vorpa_lean_io_process_child_try_wait(vorpa_obj, vorpa_obj child) {
    ChildProcess& record = expect_child(child);
    std::lock_guard<std::mutex> guard(record.lock);
    const int error = reap(record, false);
    if (error == EAGAIN) return io_result_ok(vorpa_box(0));
    if (error != 0) return errno_user_error(error);
    return io_result_ok(some(vorpa_box_uint32(record.exit_code)));
}

// Succeeds once the child has ended, so a try_wait right after it answers the exit code;
// killing a child that has already ended succeeds too.
extern "C" vorpa_obj vorpa_lean_io_process_child_kill(vorpa_obj, vorpa_obj child) {
    ChildProcess& record = expect_child(child);
    std::lock_guard<std::mutex> guard(record.lock);
    if (record.reaped) return io_result_ok_unit();
    const int sent = record.pidfd >= 0 ? ::pidfd_send_signal(record.pidfd, SIGKILL, nullptr, 0)
                                       : ::kill(record.pid, SIGKILL);
    if (sent != 0 && errno != ESRCH) return errno_user_error(errno);
    if (const int error = await_end(record); error != 0) return errno_user_error(error);
    return io_result_ok_unit();
}

extern "C" uint32_t vorpa_lean_io_process_child_pid(vorpa_obj, vorpa_obj child) {
    const auto pid = static_cast<uint32_t>(expect_child(child).pid);
    vorpa_dec(child);
    return pid;
}

// The input pipe for the caller, and a child that no longer holds it: dropping the handle
// is how the caller ends the child's input.
extern "C" vorpa_obj vorpa_lean_io_process_child_take_stdin(vorpa_obj, vorpa_obj child) {
    vorpa_obj rest = vorpa_alloc_ctor(0, 4, 0);
    vorpa_ctor_set(rest, 0, vorpa_box(0));
    for (uint32_t i = 1; i < 4; ++i) {
        vorpa_obj field = vorpa_ctor_get(child, i);
        vorpa_inc(field);
        vorpa_ctor_set(rest, i, field);
    }
    vorpa_obj input = vorpa_ctor_get(child, 0);
    vorpa_inc(input);
    vorpa_dec(child);
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0, input);
    vorpa_ctor_set(pair, 1, rest);
    return io_result_ok(pair);
}
