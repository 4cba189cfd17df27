// System queries: the process (title, ids, directories, environment, priority, resource
// use, executable path), the user and groups, the host (name, uname, uptime, processors,
// memory) and the high-resolution clock, with the values libuv gives on Linux.

#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/io/environment_lock.h"
#include "runtime/io/io_result.h"
#include "runtime/uv/address.h"
#include "runtime/uv/error_codes.h"
#include "runtime/uv/outcome.h"
#include "runtime/uv/reactor.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

// The process's environment block; the environ listing below walks it only while holding
// environment_lock, the same lock the setenv and unsetenv wrappers take.
extern char** environ;

namespace vorpa::runtime::uv {
namespace {

// Goes through the lossy string constructor, so bytes that do not form valid text, such as a path
// or a passwd field, still give a String rather than an error.
vorpa_obj text_value(const std::string& text) {
    return mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

vorpa_obj ok_text(const std::string& text) {
    return io_result_ok(text_value(text));
}

vorpa_obj ok_u64(uint64_t value) {
    return io_result_ok(vorpa_box_uint64(value));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which every
// caller here treats as missing.
std::string read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of a "Name:   value kB" line of /proc/meminfo in bytes, 0 when missing.
uint64_t meminfo_bytes(const char* name) {
    std::istringstream lines(read_file("/proc/meminfo"));
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(lines, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            // For "MemTotal" and the line "MemTotal:   16303428 kB", the ':' check keeps a longer
            // name with the same start from matching. strtoull skips the spaces and stops at "
            // kB", giving 16303428 * 1024 bytes.
            return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// The process's own control group directory of the unified hierarchy, "" when none.
std::string cgroup_directory() {
    std::istringstream lines(read_file("/proc/self/cgroup"));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the unified hierarchy's line starts with "0::". For example, "0::/user.slice/app"
        // gives "/sys/fs/cgroup/user.slice/app".
        if (line.compare(0, 3, "0::") == 0) return "/sys/fs/cgroup" + line.substr(3);
    }
    return "";
}

// A cgroup memory file: its number, UINT64_MAX for "max", 0 when missing.
uint64_t cgroup_memory_value(const char* file) {
    const std::string directory = cgroup_directory();
    std::string text;
    if (!directory.empty()) text = read_file((directory + "/" + file).c_str());
    if (text.empty()) return 0;
    // Checked before strtoull, because "max" parses as 0, which would read as missing.
    if (text.compare(0, 3, "max") == 0) return UINT64_MAX;
    return std::strtoull(text.c_str(), nullptr, 10);
}

uint64_t constrained_memory() {
    // UINT64_MAX for "max" is nonzero, so it is returned as is. Only a missing unified value falls
    // back to the version 1 limit file.
    const uint64_t unified = cgroup_memory_value("memory.max");
    if (unified != 0) return unified;
    const std::string v1 = read_file("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    return v1.empty() ? 0 : std::strtoull(v1.c_str(), nullptr, 10);
}

uint64_t free_memory() {
    // MemAvailable is preferred. sysinfo counts in units of mem_unit bytes, so its freeram is
    // multiplied by mem_unit. If both sources fail, the result is 0.
    const uint64_t available = meminfo_bytes("MemAvailable");
    if (available != 0) return available;
    struct sysinfo info {};
    return sysinfo(&info) == 0 ? uint64_t{info.freeram} * info.mem_unit : 0;
}

uint64_t total_memory() {
    const uint64_t total = meminfo_bytes("MemTotal");
    if (total != 0) return total;
    struct sysinfo info {};
    return sysinfo(&info) == 0 ? uint64_t{info.totalram} * info.mem_unit : 0;
}

std::mutex& title_mutex() {
    // Allocated once and never freed, so the mutex and the title below stay valid even while other
    // statics are being destroyed. Function-local statics are initialised once, even under
    // concurrent first calls.
    static auto* const mutex = new std::mutex;
    return *mutex;
}

// The title starts as the program's first argument.
std::string& process_title() {
    static auto* const title = [] {
        // /proc/self/cmdline separates the arguments with NUL bytes, so the text up to the first
        // NUL is argv[0]. If there is no NUL, npos makes substr take everything, and an unreadable
        // file gives "".
        const std::string arguments = read_file("/proc/self/cmdline");
        return new std::string(arguments.substr(0, arguments.find('\0')));
    }();
    return *title;
}

// The effective user's entry, its texts in `buffer`: 0, or an errno (ENOENT without one).
int effective_user(passwd& entry, std::vector<char>& buffer) {
    buffer.resize(4096);
    passwd* found = nullptr;
    int error = 0;
    // getpwuid_r reports ERANGE when the strings do not fit, so the buffer doubles (4096, 8192,
    // ...) until they do. The texts in `entry` point into `buffer`, so the caller must keep it
    // alive while using them.
    while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0) return error;
    // getpwuid_r returns 0 with a null result when no entry exists; that case becomes ENOENT.
    return found == nullptr ? ENOENT : 0;
}

// HOME when set and not empty, else the user's entry.
int home_directory(std::string& out) {
    {
        // HOME is copied into `out` before the lock is released, because a concurrent setenv could
        // invalidate the pointer getenv returned.
        std::lock_guard<std::mutex> guard(environment_lock());
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            out = home;
            return 0;
        }
    }
    std::vector<char> buffer;
    passwd entry{};
    const int error = effective_user(entry, buffer);
    if (error != 0) return error;
    out = entry.pw_dir;
    return 0;
}

vorpa_obj option_text(const char* text) {
    // A null field of the passwd entry becomes none.
    return text == nullptr ? option_none() : option_some(text_value(text));
}

// A String argument without NUL bytes, or none.
bool c_text(vorpa_obj s, std::string& out) {
    // The text later goes to C calls such as prctl, chdir and setenv as a NUL-terminated string.
    // An embedded NUL would silently cut it short, so such strings are rejected instead.
    const auto bytes = string_bytes_no_nul(s);
    if (!bytes) return false;
    out.assign(bytes->data(), bytes->size());
    return true;
}

uint64_t timeval_ms(const timeval& t) {
    // Microseconds are truncated: 2 s and 345678 µs give 2000 + 345 = 2345 ms.
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_usec) / 1000;
}

}  // namespace
}  // namespace vorpa::runtime::uv

using namespace vorpa::runtime;
using namespace vorpa::runtime::uv;

extern "C" vorpa_obj vorpa_lean_uv_get_process_title(void) {
    // This is the same lock the setter holds, so a reader never sees a title while it is being
    // replaced.
    std::lock_guard<std::mutex> guard(title_mutex());
    return ok_text(process_title());
}

extern "C" vorpa_obj vorpa_lean_uv_set_process_title(vorpa_obj title) {
    std::string text;
    if (!c_text(title, text)) return io_error_result(kEinval);
    std::lock_guard<std::mutex> guard(title_mutex());
    // The stored title keeps the full text, while PR_SET_NAME below renames only the calling
    // thread, and to at most 15 bytes.
    process_title() = text;
    // The kernel keeps 15 bytes of a thread's name.
    prctl(PR_SET_NAME, text.substr(0, 15).c_str());
    return io_result_ok_unit();
}

extern "C" vorpa_obj vorpa_lean_uv_uptime(void) {
    timespec now{};
    // CLOCK_BOOTTIME also counts time spent suspended. Only whole seconds are returned.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return io_errno_result(errno);
    return ok_u64(static_cast<uint64_t>(now.tv_sec));
}

extern "C" vorpa_obj vorpa_lean_uv_os_getpid(void) {
    return ok_u64(static_cast<uint64_t>(getpid()));
}

extern "C" vorpa_obj vorpa_lean_uv_os_getppid(void) {
    return ok_u64(static_cast<uint64_t>(getppid()));
}

// Records of (model, times; speed in MHz), times being (user, nice, sys, idle, irq) in ms.
extern "C" vorpa_obj vorpa_lean_uv_cpu_info(void) {
    const long ticks = sysconf(_SC_CLK_TCK);
    // With a clock tick rate of 100 per second, each tick is 1000 / 100 = 10 ms. If sysconf fails,
    // 10 ms is assumed.
    const uint64_t ms_per_tick = ticks > 0 ? 1000 / static_cast<uint64_t>(ticks) : 10;
    std::vector<std::string> models;
    {
        std::istringstream lines(read_file("/proc/cpuinfo"));
        std::string line;
        while (std::getline(lines, line)) {
            // Models are collected in the order of their "model name" lines, and the nth line is
            // later paired with cpu n.
            if (line.compare(0, 10, "model name") != 0) continue;
            const size_t colon = line.find(": ");
            models.push_back(colon == std::string::npos ? "" : line.substr(colon + 2));
        }
    }
    std::vector<vorpa_obj> values;
    std::istringstream lines(read_file("/proc/stat"));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned cpu = 0;
        unsigned long long user = 0, nice = 0, sys = 0, idle = 0, iowait = 0, irq = 0;
        // Skips lines that do not start with "cpu", such as "ctxt", and the aggregate line "cpu
        // ...", whose fourth character is a space.
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] == ' ') continue;
        // iowait must be parsed to reach irq, but it is left out of the reported times.
        if (std::sscanf(line.c_str(), "cpu%u %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice,
                        &sys, &idle, &iowait, &irq) != 7) {
            continue;
        }
        // A record with no object fields and five 8-byte scalars. For example, 1234 user ticks at
        // 10 ms per tick are stored as 12340.
        vorpa_obj times = counted_ctor(0, 0, 5 * sizeof(uint64_t));
        const uint64_t fields[5] = {user, nice, sys, idle, irq};
        for (size_t i = 0; i < 5; ++i) {
            vorpa_ctor_set_uint64(times, i * sizeof(uint64_t), fields[i] * ms_per_tick);
        }
        const std::string model = cpu < models.size() ? models[cpu] : "unknown";
        // scaling_cur_freq is in kHz, so dividing by 1000 gives MHz: 2400000 becomes 2400. A
        // missing file reads as "", which gives 0.
        const std::string frequency = read_file(
            ("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq")
                .c_str());
        // Two object fields (model, times) followed by the speed, stored as a scalar at offset 2 *
        // sizeof(vorpa_obj).
        vorpa_obj info = counted_ctor(0, 2, sizeof(uint64_t));
        vorpa_ctor_set(info, 0, text_value(model));
        vorpa_ctor_set(info, 1, times);
        vorpa_ctor_set_uint64(info, 2 * sizeof(vorpa_obj),
                              std::strtoull(frequency.c_str(), nullptr, 10) / 1000);
        values.push_back(info);
    }
    return io_result_ok(array_from_vector(std::move(values)));
}

extern "C" vorpa_obj vorpa_lean_uv_cwd(void) {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the path is longer than the buffer, so the buffer doubles and getcwd is
        // tried again. Any other errno is returned.
        if (errno != ERANGE) return io_errno_result(errno);
        buffer.resize(buffer.size() * 2);
    }
    return ok_text(buffer.data());
}

extern "C" vorpa_obj vorpa_lean_uv_chdir(vorpa_obj path) {
    std::string text;
    if (!c_text(path, text)) return io_error_result(kEinval);
    return chdir(text.c_str()) == 0 ? io_result_ok_unit() : io_errno_result(errno);
}

extern "C" vorpa_obj vorpa_lean_uv_os_homedir(void) {
    std::string home;
    const int error = home_directory(home);
    return error == 0 ? ok_text(home) : io_errno_result(error);
}

// TMPDIR, TMP, TEMP or TEMPDIR, else /tmp; without a trailing slash.
extern "C" vorpa_obj vorpa_lean_uv_os_tmpdir(void) {
    std::string directory = "/tmp";
    {
        std::lock_guard<std::mutex> guard(environment_lock());
        for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && value[0] != '\0') {
                directory = value;
                break;
            }
        }
    }
    // "/var/tmp/" becomes "/var/tmp", but "/" is left as is because its size is 1.
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return ok_text(directory);
}

// (user name, uid?, gid?, shell?, home directory?) of the effective user.
extern "C" vorpa_obj vorpa_lean_uv_os_get_passwd(void) {
    std::vector<char> buffer;
    passwd entry{};
    const int error = effective_user(entry, buffer);
    if (error != 0) return io_errno_result(error);
    // Five object fields. uid and gid are always some; shell and home are none when the entry
    // leaves them null.
    vorpa_obj value = counted_ctor(0, 5, 0);
    vorpa_ctor_set(value, 0, text_value(entry.pw_name));
    vorpa_ctor_set(value, 1, option_some(vorpa_box_uint64(entry.pw_uid)));
    vorpa_ctor_set(value, 2, option_some(vorpa_box_uint64(entry.pw_gid)));
    vorpa_ctor_set(value, 3, option_text(entry.pw_shell));
    vorpa_ctor_set(value, 4, option_text(entry.pw_dir));
    return io_result_ok(value);
}

// Some (group name, members; gid), or none when no group has the id.
extern "C" vorpa_obj vorpa_lean_uv_os_get_group(uint64_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    int error = 0;
    // The same ERANGE doubling as effective_user. A zero return with a null result means no group
    // has the id, which is an ok none rather than an error.
    while ((error = getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(),
                               &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0) return io_errno_result(error);
    if (found == nullptr) return io_result_ok(option_none());
    std::vector<vorpa_obj> members;
    // gr_mem is a null-terminated list, and the null check covers an entry with no list at all.
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        members.push_back(text_value(*member));
    }
    vorpa_obj value = counted_ctor(0, 2, sizeof(uint64_t));
    vorpa_ctor_set(value, 0, text_value(entry.gr_name));
    vorpa_ctor_set(value, 1, array_from_vector(std::move(members)));
    // The gid is a scalar after the two object fields.
    vorpa_ctor_set_uint64(value, 2 * sizeof(vorpa_obj), entry.gr_gid);
    return io_result_ok(option_some(value));
}

// (name, value) pairs; entries without "=" are left out.
extern "C" vorpa_obj vorpa_lean_uv_os_environ(void) {
    std::vector<std::pair<std::string, std::string>> entries;
    {
        std::lock_guard<std::mutex> guard(environment_lock());
        // Only plain strings are copied while the lock is held. Runtime objects are built after it
        // is released.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            if (equals == nullptr) continue;
            // The entry is split at the first '=', so "A=b=c" gives ("A", "b=c").
            entries.emplace_back(std::string(*entry, static_cast<size_t>(equals - *entry)),
                                 std::string(equals + 1));
        }
    }
    std::vector<vorpa_obj> values;
    values.reserve(entries.size());
    for (const auto& [name, value] : entries) {
        vorpa_obj pair = counted_ctor(0, 2, 0);
        vorpa_ctor_set(pair, 0, text_value(name));
        vorpa_ctor_set(pair, 1, text_value(value));
        values.push_back(pair);
    }
    return io_result_ok(array_from_vector(std::move(values)));
}

extern "C" vorpa_obj vorpa_lean_uv_os_getenv(vorpa_obj name) {
    std::string key;
    if (!c_text(name, key)) return io_error_result(kEinval);
    std::string value;
    {
        std::lock_guard<std::mutex> guard(environment_lock());
        const char* found = std::getenv(key.c_str());
        if (found == nullptr) return io_result_ok(option_none());
        // The value is copied before the lock is released, because setenv on another thread could
        // free what getenv pointed to.
        value = found;
    }
    return io_result_ok(option_some(text_value(value)));
}

extern "C" vorpa_obj vorpa_lean_uv_os_setenv(vorpa_obj name, vorpa_obj value) {
    std::string key, text;
    if (!c_text(name, key) || !c_text(value, text)) return io_error_result(kEinval);
    std::lock_guard<std::mutex> guard(environment_lock());
    // An overwrite flag of 1 replaces an existing value.
    return setenv(key.c_str(), text.c_str(), 1) == 0 ? io_result_ok_unit() : io_errno_result(errno);
}

extern "C" vorpa_obj vorpa_lean_uv_os_unsetenv(vorpa_obj name) {
    std::string key;
    if (!c_text(name, key)) return io_error_result(kEinval);
    std::lock_guard<std::mutex> guard(environment_lock());
    return unsetenv(key.c_str()) == 0 ? io_result_ok_unit() : io_errno_result(errno);
}

extern "C" vorpa_obj vorpa_lean_uv_os_gethostname(void) {
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zeroed and one byte less than its size is offered, so the name ends in a NUL
    // even if gethostname truncates it without one.
    if (gethostname(name, sizeof(name) - 1) != 0) return io_errno_result(errno);
    return ok_text(name);
}

// The priority, an Int64, of the process `pid` (0: this one).
extern "C" vorpa_obj vorpa_lean_uv_os_getpriority(uint64_t pid) {
    // getpriority may legitimately return -1, so errno is cleared first and only a -1 that comes
    // with a set errno counts as failure.
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (priority == -1 && errno != 0) return io_errno_result(errno);
    // The sign travels in the bit pattern: -5 becomes 0xFFFFFFFFFFFFFFFB, which the caller reads
    // back as the Int64 -5.
    return ok_u64(static_cast<uint64_t>(static_cast<int64_t>(priority)));
}

// `priority` carries an Int64 from -20 (highest) to 19.
extern "C" vorpa_obj vorpa_lean_uv_os_setpriority(uint64_t pid, uint64_t priority) {
    const auto value = static_cast<int64_t>(priority);
    // For example, all-ones bits are -1 and accepted, while 20 is rejected with EINVAL before any
    // system call.
    if (value < -20 || value > 19) return io_error_result(kEinval);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(pid), static_cast<int>(value)) != 0) {
        return io_errno_result(errno);
    }
    return io_result_ok_unit();
}

// (system name, release, version, machine).
extern "C" vorpa_obj vorpa_lean_uv_os_uname(void) {
    utsname names{};
    if (uname(&names) != 0) return io_errno_result(errno);
    vorpa_obj value = counted_ctor(0, 4, 0);
    vorpa_ctor_set(value, 0, text_value(names.sysname));
    vorpa_ctor_set(value, 1, text_value(names.release));
    vorpa_ctor_set(value, 2, text_value(names.version));
    vorpa_ctor_set(value, 3, text_value(names.machine));
    return io_result_ok(value);
}

extern "C" vorpa_obj vorpa_lean_uv_hrtime(void) {
    return ok_u64(monotonic_now_ns());
}

// Sixteen figures in getrusage's order; the two times in milliseconds.
extern "C" vorpa_obj vorpa_lean_uv_getrusage(void) {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return io_errno_result(errno);
    // The order is (user ms, system ms, then ru_maxrss through ru_nivcsw). On Linux, ru_maxrss is
    // in kilobytes.
    const uint64_t figures[16] = {
        timeval_ms(usage.ru_utime),
        timeval_ms(usage.ru_stime),
        static_cast<uint64_t>(usage.ru_maxrss),
        static_cast<uint64_t>(usage.ru_ixrss),
        static_cast<uint64_t>(usage.ru_idrss),
        static_cast<uint64_t>(usage.ru_isrss),
        static_cast<uint64_t>(usage.ru_minflt),
        static_cast<uint64_t>(usage.ru_majflt),
        static_cast<uint64_t>(usage.ru_nswap),
        static_cast<uint64_t>(usage.ru_inblock),
        static_cast<uint64_t>(usage.ru_oublock),
        static_cast<uint64_t>(usage.ru_msgsnd),
        static_cast<uint64_t>(usage.ru_msgrcv),
        static_cast<uint64_t>(usage.ru_nsignals),
        static_cast<uint64_t>(usage.ru_nvcsw),
        static_cast<uint64_t>(usage.ru_nivcsw),
    };
    // No object fields and 16 scalars, so 16 * 8 = 128 bytes of data.
    vorpa_obj value = counted_ctor(0, 0, sizeof(figures));
    for (size_t i = 0; i < 16; ++i)
        vorpa_ctor_set_uint64(value, i * sizeof(uint64_t), figures[i]);
    return io_result_ok(value);
}

extern "C" vorpa_obj vorpa_lean_uv_exepath(void) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        // readlink neither NUL-terminates nor reports truncation. A result that fills the whole
        // buffer may be cut off, so the buffer doubles and readlink runs again. Only a shorter
        // result is known to be complete.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return io_errno_result(errno);
        if (static_cast<size_t>(length) < buffer.size()) {
            return ok_text(std::string(buffer.data(), static_cast<size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

extern "C" vorpa_obj vorpa_lean_uv_get_free_memory(void) {
    return ok_u64(free_memory());
}

extern "C" vorpa_obj vorpa_lean_uv_get_total_memory(void) {
    return ok_u64(total_memory());
}

// The control group's limit: 0 when unknown, UINT64_MAX when there is none.
extern "C" vorpa_obj vorpa_lean_uv_get_constrained_memory(void) {
    return ok_u64(constrained_memory());
}

// What the process may still use: the control group's room when it is the tighter bound.
extern "C" vorpa_obj vorpa_lean_uv_get_available_memory(void) {
    const uint64_t limit = constrained_memory();
    const uint64_t free = free_memory();
    // A limit that is unknown (0), absent (UINT64_MAX) or larger than physical memory does not
    // bind, so free memory is reported.
    if (limit == 0 || limit == UINT64_MAX || limit > total_memory()) return ok_u64(free);
    const uint64_t current = cgroup_memory_value("memory.current");
    // For a 512 MiB limit with 200 MiB in use and 8 GiB free, the room is 312 MiB, which is
    // returned. Without a unified hierarchy, memory.current reads as 0, so the room is the whole
    // limit.
    const uint64_t room = current >= limit ? 0 : limit - current;
    return ok_u64(room < free ? room : free);
}
