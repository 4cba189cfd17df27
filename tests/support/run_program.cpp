/*
 * Runs a program to completion with standard input from /dev/null and captures its standard output
 * and error through temporary files. It then returns the exit status and both texts.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vorpa::test {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_directory) {
    // mkstemp replaces the XXXXXX in place, so these arrays hold the paths used later.
    char out_path[] = "/tmp/vorpa-test-out-XXXXXX";
    char err_path[] = "/tmp/vorpa-test-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot create capture files");

    // argv[0] is the program path itself; a.data() stays valid while argv_text lives.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a child that reads input gets end of file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!working_directory.empty()) {
        // An empty working_directory keeps the caller's directory.
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    }
    pid_t pid;
    // posix_spawn does not search PATH, so `program` must be a path.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies through dup2; closing these lets the files be read after the
    // wait.
    close(out_fd);
    close(err_fd);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    ProgramRun run;
    // A signal death is reported shell-style, e.g. SIGKILL (9) gives 137.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    std::remove(out_path);
    std::remove(err_path);
    return run;
}

}  // namespace vorpa::test
