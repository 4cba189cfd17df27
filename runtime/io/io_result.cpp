/*
 * Turns error numbers in libuv's Windows numbering into the program's IO.Error values and IO
 * results. uv_error_text looks a description up in the dense kSystemTexts array, then in
 * kOtherTexts, and finally in a cache of generated texts. constructor_of searches kCodeGroups for
 * the exported constructor and falls back to the other_error slot. mk_io_error joins the
 * description and the constructor, adding the borrowed file name when the constructor takes one. C
 * runtime errnos reach a code through kErrnoCodes. SysError values are first converted by the
 * platform services, and either route panics if the error has no OS code.
 */
#include "runtime/io/io_result.h"

#include <map>
#include <mutex>

#include "runtime/core/panic.h"
#include "runtime/io/exports.h"
#include "runtime/io/platform_services.h"
#include "runtime/values/string.h"

namespace vorpa::runtime {
namespace {

// Bounds of the dense range. A code inside it indexes kSystemTexts at code - kFirstSystemCode; for
// example, -4071 sits at index 22, "invalid argument".
constexpr int32_t kFirstSystemCode = -4093;
constexpr int32_t kLastSystemCode = -4022;

// Descriptions of -4093 to -4022, by code + 4093; null where the code has none here.
constexpr const char* kSystemTexts[kLastSystemCode - kFirstSystemCode + 1] = {
    "argument list too long",                 // -4093
    "permission denied",                      // -4092
    "address already in use",                 // -4091
    "address not available",                  // -4090
    "address family not supported",           // -4089
    "resource temporarily unavailable",       // -4088
    nullptr,                                  // -4087
    nullptr,                                  // -4086
    nullptr,                                  // -4085
    "connection already in progress",         // -4084
    "bad file descriptor",                    // -4083
    "resource busy or locked",                // -4082
    "operation canceled",                     // -4081
    nullptr,                                  // -4080
    "software caused connection abort",       // -4079
    "connection refused",                     // -4078
    "connection reset by peer",               // -4077
    "destination address required",           // -4076
    "file already exists",                    // -4075
    "bad address in system call argument",    // -4074
    "host is unreachable",                    // -4073
    "interrupted system call",                // -4072
    "invalid argument",                       // -4071
    "i/o error",                              // -4070
    "socket is already connected",            // -4069
    "illegal operation on a directory",       // -4068
    "too many symbolic links encountered",    // -4067
    "too many open files",                    // -4066
    "message too long",                       // -4065
    "name too long",                          // -4064
    "network is down",                        // -4063
    "network is unreachable",                 // -4062
    "file table overflow",                    // -4061
    "no buffer space available",              // -4060
    "no such device",                         // -4059
    "no such file or directory",              // -4058
    "not enough memory",                      // -4057
    nullptr,                                  // -4056
    "no space left on device",                // -4055
    "function not implemented",               // -4054
    "socket is not connected",                // -4053
    "not a directory",                        // -4052
    "directory not empty",                    // -4051
    "socket operation on non-socket",         // -4050
    "operation not supported on socket",      // -4049
    "operation not permitted",                // -4048
    "broken pipe",                            // -4047
    "protocol error",                         // -4046
    "protocol not supported",                 // -4045
    "protocol wrong type for socket",         // -4044
    "read-only file system",                  // -4043
    nullptr,                                  // -4042
    "invalid seek",                           // -4041
    "no such process",                        // -4040
    "connection timed out",                   // -4039
    "text file is busy",                      // -4038
    "cross-device link not permitted",        // -4037
    "file too large",                         // -4036
    "protocol not available",                 // -4035
    "result too large",                       // -4034
    "no such device or address",              // -4033
    "too many links",                         // -4032
    nullptr,                                  // -4031
    nullptr,                                  // -4030
    "inappropriate ioctl for device",         // -4029
    nullptr,                                  // -4028
    "illegal byte sequence",                  // -4027
    "value too large for defined data type",  // -4026
    nullptr,                                  // -4025
    nullptr,                                  // -4024
    nullptr,                                  // -4023
    "exec format error",                      // -4022
};

// A description for a code outside the dense range, or for one whose dense slot is null; the table
// is searched linearly.
struct CodeText {
    int32_t code;
    const char* text;
};

// Holds range codes that have a null dense slot, such as -4080, as well as the -3000 series that
// lies outside the range.
constexpr CodeText kOtherTexts[] = {
    {-4095, "end of file"},
    {-4094, "unknown error"},
    {-4080, "invalid Unicode character"},
    {-4056, "machine is not on the network"},
    {-4042, "cannot send after transport endpoint shutdown"},
    {-4031, "host is down"},
    {-4030, "remote I/O error"},
    {-4028, "inappropriate file type or format"},
    {-4025, "socket type not supported"},
    {-4024, "no data available"},
    {-4023, "protocol driver not attached"},
    {-3000, "address family not supported"},
    {-3001, "temporary failure"},
    {-3002, "bad ai_flags value"},
    {-3003, "request canceled"},
    {-3004, "permanent failure"},
    {-3005, "ai_family not supported"},
    {-3006, "out of memory"},
    {-3007, "no address"},
    {-3008, "unknown node or service"},
    {-3009, "argument buffer overflow"},
    {-3010, "service not available for socket type"},
    {-3011, "socket type not supported"},
    {-3013, "invalid value for hints"},
    {-3014, "resolved protocol is unknown"},
};

// The constructor of a code of -4093 to -4022, and its variant with a file name (which the
// two always-file constructors use alone).
struct Constructor {
    // The slot called when no file name goes into the error; it takes only the error number and
    // the message.
    ExportSlot plain;
    // The slot called with the file name as its first argument.
    ExportSlot with_file;
    // How the file name is used: never, only when the caller has one, or always, with an empty
    // String when the caller has none.
    enum Use : uint8_t { plain_only, file_when_given, file_always } use;
};

struct CodeGroup {
    Constructor constructor;
    // No group lists more than nine codes, so each array keeps at least one 0 terminator.
    int32_t codes[10];  // zero-terminated
};

constexpr Constructor only(ExportSlot slot) {
    // Both slots are the same; plain_only never reads `with_file`.
    return {slot, slot, Constructor::plain_only};
}

constexpr Constructor with_file(ExportSlot plain, ExportSlot file) {
    return {plain, file, Constructor::file_when_given};
}

constexpr Constructor always_file(ExportSlot slot) {
    // file_always reads only `with_file`; `plain` simply carries the same slot.
    return {slot, slot, Constructor::file_always};
}

using S = ExportSlot;

// Codes of the dense range that appear in no group, such as -4084, get other_error.
constexpr CodeGroup kCodeGroups[] = {
    {with_file(S::resource_exhausted, S::resource_exhausted_file),
     {-4093, -4088, -4066, -4065, -4061, -4060, -4057, -4055, -4032}},
    {only(S::unsupported_operation),
     {-4090, -4089, -4059, -4054, -4049, -4041, -4037, -4035, -4034}},
    {with_file(S::invalid_argument, S::invalid_argument_file),
     {-4083, -4076, -4071, -4067, -4064, -4053, -4050, -4027, -4022}},
    {with_file(S::no_such_thing, S::no_such_thing_file),
     {-4078, -4073, -4062, -4040, -4033, -4024}},
    {with_file(S::permission_denied, S::permission_denied_file),
     {-4092, -4079, -4048, -4043, -4036}},
    {only(S::protocol_error), {-4046, -4045, -4044}},
    {only(S::resource_busy), {-4091, -4082, -4038}},
    {only(S::resource_vanished), {-4077, -4063, -4047}},
    {with_file(S::inappropriate_type, S::inappropriate_type_file), {-4068, -4052}},
    {with_file(S::already_exists, S::already_exists_file), {-4075, -4069}},
    {only(S::hardware_fault), {-4070}},
    {only(S::unsatisfied_constraints), {-4051}},
    {only(S::time_expired), {-4039}},
    {only(S::illegal_operation), {-4029}},
    {always_file(S::no_file_or_directory), {-4058}},
    {always_file(S::interrupted), {-4072}},
};

Constructor constructor_of(int32_t code) {
    // Every code listed in a group lies in the dense range, so codes outside it skip the search.
    if (code >= kFirstSystemCode && code <= kLastSystemCode) {
        for (const CodeGroup& group : kCodeGroups) {
            for (int32_t member : group.codes) {
                // The terminator: the rest of the array is zeros.
                if (member == 0) break;
                if (member == code) return group.constructor;
            }
        }
    }
    // Fallback for every unmatched code, such as -3001 or -4084; it takes no file name.
    return only(S::other_error);
}

// errno (Microsoft C runtime numbering) to code, for errno 1 to 139; 0: none.
constexpr int16_t kErrnoCodes[140] = {
    0,     -4048, -4058, -4040, -4072, -4070, -4033, -4093, -4022, -4083,  // 0
    -4040, -4088, -4057, -4092, -4074, 0,     -4082, -4075, -4037, -4059,  // 10
    -4052, -4068, -4071, -4061, -4066, -4029, 0,     -4036, -4055, -4041,  // 20
    -4043, -4032, -4047, -4071, -4034, 0,     -4082, 0,     -4064, -4088,  // 30
    -4054, -4051, -4027, 0,     0,     0,     0,     0,     0,     0,      // 40
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 50
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 60
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 70
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 80
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 90
    -4091, -4090, -4089, 0,     -4046, 0,     -4079, -4078, -4077, -4076,  // 100
    -4073, -4047, -4069, -4069, -4067, -4065, -4063, -4077, -4062, -4060,  // 110
    -4024, -4077, -4024, -4035, -4060, -4071, -4053, 0,     -4050, 0,      // 120
    -4049, 0,     0,     0,     -4046, -4045, -4044, -4039, -4039, -4038,  // 130
};

int32_t code_of_errno(int crt_errno) {
    // An in-range errno whose entry is 0 falls through just like an out-of-range one.
    if (crt_errno > 0 && crt_errno < 140 && kErrnoCodes[crt_errno] != 0) {
        return kErrnoCodes[crt_errno];
    }
    // An unmapped errno becomes its own negation: errno 200 gives -200, and errno 0 gives 0. Both
    // then get "Unknown system error" texts and other_error.
    return -crt_errno;
}

vorpa_obj string_of(std::string_view text) {
    return mk_string_object(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const SysError& require_os_code(const SysError& error) {
    // Only os-kind errors carry a code the conversions can use. Anything else ends in an internal
    // panic that includes the error's message.
    if (error.kind != SysError::Kind::os) {
        const std::string message = "I/O error without an OS error code: " + error.message;
        lean_internal_panic(message.c_str());
    }
    // Returns its argument, so callers can chain straight into `.os_code`.
    return error;
}

}  // namespace

// Unit is the boxed scalar 0.
vorpa_obj io_result_ok_unit() {
    return io_result_ok(vorpa_box(0));
}

const char* uv_error_text(int32_t code) {
    if (code >= kFirstSystemCode && code <= kLastSystemCode) {
        // A null dense slot falls through to kOtherTexts.
        if (const char* text = kSystemTexts[code - kFirstSystemCode]) return text;
    }
    for (const CodeText& entry : kOtherTexts) {
        if (entry.code == code) return entry.text;
    }
    // Never destroyed: threads may still ask while the process exits.
    struct UnknownTexts {
        std::mutex lock;
        // std::map nodes never move, so the c_str() pointers already handed out stay valid while
        // more codes are added.
        std::map<int32_t, std::string> texts;
    };
    static UnknownTexts* const unknown = new UnknownTexts;
    // Serializes threads that ask for unknown codes at the same time.
    std::lock_guard<std::mutex> guard(unknown->lock);
    // try_emplace adds an empty entry only for a new code. A repeat finds the same string, so code
    // 5 yields the same "Unknown system error 5" pointer every time.
    auto [entry, added] = unknown->texts.try_emplace(code);
    if (added) entry->second = "Unknown system error " + std::to_string(code);
    return entry->second.c_str();
}

vorpa_obj mk_io_error(int32_t code, uint32_t error_number, bool has_file_name,
                      vorpa_obj file_name) {
    // The message is built before the switch, so every path passes the same description.
    vorpa_obj message = string_of(uv_error_text(code));
    const Constructor constructor = constructor_of(code);
    switch (constructor.use) {
        case Constructor::plain_only:
            break;
        case Constructor::file_when_given:
            // Without a name, these fall through to the plain constructor below.
            if (!has_file_name) break;
            // file_name is borrowed, so the reference added here is the one that travels with it
            // into call_export.
            vorpa_inc(file_name);
            return call_export(constructor.with_file, file_name, error_number, message);
        case Constructor::file_always:
            // Reached without a name by EINTR or a failed lookup: an empty name, not a crash.
            if (has_file_name) {
                vorpa_inc(file_name);
            } else {
                // A new String is already owned, so no reference is added.
                file_name = mk_empty_string();
            }
            return call_export(constructor.with_file, file_name, error_number, message);
    }
    // Reached by plain_only, and by file_when_given without a name; file_name is left untouched.
    return call_export(constructor.plain, error_number, message);
}

vorpa_obj io_error_from_uv(int32_t code, bool has_file_name, vorpa_obj file_name) {
    // Negated in 64 bits so that no 32-bit overflow can occur; -4058, for example, gives error
    // number 4058.
    return mk_io_error(code, static_cast<uint32_t>(-static_cast<int64_t>(code)), has_file_name,
                       file_name);
}

vorpa_obj io_error_from_errno(int crt_errno, bool has_file_name, vorpa_obj file_name) {
    // The IO.Error keeps the errno itself as its number, while the code from the table picks the
    // description and the constructor.
    return mk_io_error(code_of_errno(crt_errno), static_cast<uint32_t>(crt_errno), has_file_name,
                       file_name);
}

vorpa_obj os_error_result(const SysError& error, bool has_file_name, vorpa_obj file_name) {
    // uv_code_from_os_error maps the OS code into the libuv numbering that mk_io_error expects.
    const int32_t code = uv_code_from_os_error(require_os_code(error).os_code);
    return io_result_error(io_error_from_uv(code, has_file_name, file_name));
}

vorpa_obj os_error_result_by_errno(const SysError& error, bool has_file_name, vorpa_obj file_name) {
    // Same as os_error_result, but the route goes through a C runtime errno, so the IO.Error's
    // number is that errno.
    const int crt_errno = crt_errno_from_os_error(require_os_code(error).os_code);
    return io_result_error(io_error_from_errno(crt_errno, has_file_name, file_name));
}

vorpa_obj io_result_invalid_argument(std::string_view text) {
    // Built directly on the invalid_argument slot, without mk_io_error, so the message is `text`
    // rather than a description from the tables.
    return io_result_error(call_export(S::invalid_argument, 22, string_of(text)));
}

vorpa_obj io_result_user_error(std::string_view text) {
    return io_result_error(call_export(S::mk_io_user_error, string_of(text)));
}

std::string os_code_text(const SysError& error) {
    // Cast to unsigned, so a negative OS code prints as its 32-bit two's complement; -1, for
    // example, prints as 4294967295.
    return std::to_string(static_cast<uint32_t>(require_os_code(error).os_code));
}

vorpa_obj io_result_os_code_user_error(const SysError& error) {
    return io_result_user_error(os_code_text(error));
}

vorpa_obj io_result_nul_path(vorpa_obj path) {
    // path is borrowed; the added reference goes with it into the IO.Error.
    vorpa_inc(path);
    return io_result_error(
        call_export(S::invalid_argument_file, path, 22, string_of("string contains NUL bytes")));
}

void eprintln_via_export(std::string_view text) {
    // Lossy decoding, so text that is not valid UTF-8 still prints.
    vorpa_obj line =
        mk_string_object_lossy(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The IO result the export returns is released without being examined, so a failure to print
    // is ignored.
    vorpa_dec(call_export(S::io_eprintln, line));
}

}  // namespace vorpa::runtime
