/*
 * Implements the path-taking file-system primitives as extern "C" entry points that return IO
 * results. Each one turns the path String into a C string through path_without_nul, refusing paths
 * that hold a NUL. It then calls the system and maps errno into a failure naming the path.
 * Temporary files and directories come from a template built from TMPDIR, whose tail is filled
 * with random characters and retried under exclusive creation until a name is free. Metadata is
 * packed into a constructor object with two time fields and scalar size, link count and kind.
 */
#include "runtime/io/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/io/environment_lock.h"
#include "runtime/io/file_handle.h"
#include "runtime/io/file_system_os.h"
#include "runtime/io/io_result.h"
#include "runtime/io/random_bytes.h"
#include "runtime/io/time_values.h"
#include "runtime/values/array.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {

namespace {

// Upper bound on creation attempts before the loops give up with EEXIST.
constexpr int kTempAttempts = 32767;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandomChars = 6;

// IO.FS.FileType.
enum class FileKind : uint8_t { directory = 0, file = 1, symlink = 2, other = 3 };

// Maps stat's mode bits to IO.FS.FileType; any mode that is not a directory, regular file or
// symbolic link becomes other.
FileKind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISREG(mode)) return FileKind::file;
    if (S_ISLNK(mode)) return FileKind::symlink;
    return FileKind::other;
}

// Text from the system, which promises no UTF-8.
vorpa_obj string_of_system_text(std::string_view text) {
    // Invalid UTF-8 from the system is converted lossily rather than failing.
    return mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

const char* path_without_nul(vorpa_obj path) {
    const char* bytes = string_data(path);
    // size counts the String's terminating NUL, hence the minus one. A NUL among the remaining
    // bytes would cut the C string short, so such a path is refused.
    const size_t size = as<StringObject>(path)->size - 1;
    return std::memchr(bytes, 0, size) == nullptr ? bytes : nullptr;
}

vorpa_obj path_error_result(int system_errno, vorpa_obj path) {
    return os_error_result_by_errno(SysError::from_os(system_errno), true, path);
}

vorpa_obj file_metadata(vorpa_obj path, bool follow_links) {
    const char* native = path_without_nul(path);
    if (native == nullptr) return io_result_nul_path(path);
    struct stat info;
    // stat follows a final symbolic link; lstat describes the link itself.
    if ((follow_links ? ::stat(native, &info) : ::lstat(native, &info)) != 0) {
        return path_error_result(errno, path);
    }
    // Scalar fields begin after the two object fields. The allocation reserves two 8-byte fields
    // and one byte: size at offset 0 of the scalar area, link count at 8, kind at 16.
    constexpr size_t kScalars = sizeof(vorpa_obj) * 2;
    vorpa_obj metadata = vorpa_alloc_ctor(0, 2, 2 * sizeof(uint64_t) + 1);
    vorpa_ctor_set(
        metadata, 0,
        mk_system_time(info.st_atim.tv_sec, static_cast<uint32_t>(info.st_atim.tv_nsec)));
    vorpa_ctor_set(
        metadata, 1,
        mk_system_time(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec)));
    vorpa_ctor_set_uint64(metadata, kScalars, static_cast<uint64_t>(info.st_size));
    vorpa_ctor_set_uint64(metadata, kScalars + 8, static_cast<uint64_t>(info.st_nlink));
    vorpa_ctor_set_uint8(metadata, kScalars + 16, static_cast<uint8_t>(kind_of(info.st_mode)));
    return io_result_ok(metadata);
}

std::string temp_template() {
    std::string directory;
    {
        // getenv is read under the runtime's environment lock so that environment changes made
        // through that lock do not race the read.
        std::lock_guard<std::mutex> guard(environment_lock());
        const char* tmpdir = std::getenv("TMPDIR");
        directory = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    }
    // Exactly one slash ends the directory. Example: TMPDIR "/var/tmp/" loses its slash and gets
    // it back, giving "/var/tmp/tmp.XXXXXXXX"; a lone "/" is kept as is.
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.back() != '/') directory += '/';
    return directory + "tmp.XXXXXXXX";
}

std::string random_temp_name(const std::string& template_text) {
    uint8_t random[kTempRandomChars] = {};
    // Without the system's random source the names are still tried in turn: a collision
    // only costs an attempt, and creation never replaces an existing entry.
    (void)fill_random(random, kTempRandomChars);
    // Keeps all but the template's last kTempRandomChars characters and appends that many random
    // ones, so the length is unchanged.
    std::string name = template_text.substr(0, template_text.size() - kTempRandomChars);
    for (uint8_t byte : random)
        name += kTempAlphabet[byte % (sizeof(kTempAlphabet) - 1)];
    return name;
}

int create_temp_file(const std::string& template_text, std::string& name, int& fd) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        name = random_temp_name(template_text);
        // O_EXCL makes creation fail with EEXIST instead of opening an existing file; mode 0600
        // gives read and write to the owner only.
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return 0;
        // EEXIST and EINTR move on to a fresh name; any other errno ends the loop and is returned.
        if (errno != EEXIST && errno != EINTR) return errno;
    }
    return EEXIST;
}

int create_temp_dir(const std::string& template_text, std::string& name) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        name = random_temp_name(template_text);
        // mkdir fails with EEXIST on any existing entry, so each directory made is new; mode 0700
        // limits access to the owner.
        if (::mkdir(name.c_str(), 0700) == 0) return 0;
        if (errno != EEXIST && errno != EINTR) return errno;
    }
    return EEXIST;
}

}  // namespace vorpa::runtime

using namespace vorpa::runtime;

namespace {

// The name becomes a String only to be carried in the failure, and that reference is dropped
// afterwards.
vorpa_obj temp_error_result(int system_errno, const std::string& name) {
    vorpa_obj path = string_of_system_text(name);
    vorpa_obj result = path_error_result(system_errno, path);
    vorpa_dec(path);
    return result;
}

// Two paths (borrowed) for one call; failures name the first.
template <class Call>
vorpa_obj two_path_call(vorpa_obj first, vorpa_obj second, Call call) {
    const char* a = path_without_nul(first);
    if (a == nullptr) return io_result_nul_path(first);
    const char* b = path_without_nul(second);
    if (b == nullptr) return io_result_nul_path(second);
    // errno is read right after the call; a failure always names the first path, even when the
    // second one caused it.
    return call(a, b) == 0 ? io_result_ok_unit() : path_error_result(errno, first);
}

template <class Call>
vorpa_obj one_path_call(vorpa_obj path, Call call) {
    const char* native = path_without_nul(path);
    if (native == nullptr) return io_result_nul_path(path);
    return call(native) == 0 ? io_result_ok_unit() : path_error_result(errno, path);
}

}  // namespace

extern "C" vorpa_obj vorpa_lean_io_metadata(vorpa_obj path) {
    return file_metadata(path, true);
}

extern "C" vorpa_obj vorpa_lean_io_symlink_metadata(vorpa_obj path) {
    return file_metadata(path, false);
}

extern "C" vorpa_obj vorpa_lean_io_create_tempfile(void) {
    std::string name;
    int fd = -1;
    // On failure, name holds the last name tried, and the error reports it.
    if (const int error = create_temp_file(temp_template(), name, fd); error != 0) {
        return temp_error_result(error, name);
    }
    // The pair holds the new read-write, fully buffered handle and then its name.
    vorpa_obj pair = vorpa_alloc_ctor(0, 2, 0);
    vorpa_ctor_set(pair, 0,
                   mk_handle_object(HandleRecord::create(fd, false, true, true, Buffering::full,
                                                         StdKind::other)));
    vorpa_ctor_set(pair, 1, string_of_system_text(name));
    return io_result_ok(pair);
}

extern "C" vorpa_obj vorpa_lean_io_create_tempdir(void) {
    std::string name;
    if (const int error = create_temp_dir(temp_template(), name); error != 0) {
        return temp_error_result(error, name);
    }
    return io_result_ok(string_of_system_text(name));
}

// The entries of a directory other than "." and "..", each with the directory as its root.
extern "C" vorpa_obj vorpa_lean_io_read_dir(vorpa_obj path) {
    const char* native = path_without_nul(path);
    if (native == nullptr) return io_result_nul_path(path);
    DIR* directory = ::opendir(native);
    if (directory == nullptr) return path_error_result(errno, path);
    std::vector<vorpa_obj> entries;
    int error = 0;
    for (;;) {
        // errno is cleared before each readdir because a null return means either the end or a
        // failure; only a nonzero errno marks failure.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        vorpa_obj value = vorpa_alloc_ctor(0, 2, 0);
        // Each entry takes its own reference to the borrowed path.
        vorpa_inc(path);
        vorpa_ctor_set(value, 0, path);
        vorpa_ctor_set(value, 1, string_of_system_text(entry->d_name));
        entries.push_back(value);
    }
    ::closedir(directory);
    // On failure the gathered entries are freed, so no partial listing is returned.
    if (error != 0) {
        for (vorpa_obj entry : entries)
            vorpa_dec(entry);
        return path_error_result(error, path);
    }
    return io_result_ok(array_from_vector(std::move(entries)));
}

extern "C" vorpa_obj vorpa_lean_io_create_dir(vorpa_obj path) {
    return one_path_call(path, [](const char* p) { return ::mkdir(p, 0777); });
}

extern "C" vorpa_obj vorpa_lean_io_remove_dir(vorpa_obj path) {
    return one_path_call(path, [](const char* p) { return ::rmdir(p); });
}

extern "C" vorpa_obj vorpa_lean_io_remove_file(vorpa_obj path) {
    return one_path_call(path, [](const char* p) { return ::unlink(p); });
}

extern "C" vorpa_obj vorpa_lean_chmod(vorpa_obj path, uint32_t mode) {
    return one_path_call(path, [mode](const char* p) { return change_mode(p, mode); });
}

extern "C" vorpa_obj vorpa_lean_io_rename(vorpa_obj from, vorpa_obj to) {
    return two_path_call(from, to, [](const char* a, const char* b) { return ::rename(a, b); });
}

extern "C" vorpa_obj vorpa_lean_io_hard_link(vorpa_obj target, vorpa_obj link) {
    return two_path_call(target, link, [](const char* a, const char* b) { return ::link(a, b); });
}

// The absolute path with every symbolic link resolved; the path is consumed.
extern "C" vorpa_obj vorpa_lean_io_realpath(vorpa_obj path) {
    // Unlike the other primitives here, this one owns path, so every branch builds its result
    // before the single vorpa_dec at the end.
    const char* native = path_without_nul(path);
    vorpa_obj result;
    if (native == nullptr) {
        result = io_result_nul_path(path);
    } else if (char* resolved = resolve_real_path(native); resolved == nullptr) {
        result = path_error_result(errno, path);
    } else {
        result = io_result_ok(string_of_system_text(resolved));
        // The block from resolve_real_path is freed once its text has been copied into a String.
        std::free(resolved);
    }
    vorpa_dec(path);
    return result;
}

// The running program's file, as the kernel reports it.
extern "C" vorpa_obj vorpa_lean_io_app_path(void) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            // This failure names no path.
            return os_error_result_by_errno(SysError::from_os(errno), false, vorpa_box(0));
        }
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // whole buffer may be cut; the buffer then doubles and the call repeats.
        if (static_cast<size_t>(length) < buffer.size()) {
            return io_result_ok(
                string_of_system_text({buffer.data(), static_cast<size_t>(length)}));
        }
        buffer.resize(buffer.size() * 2);
    }
}
