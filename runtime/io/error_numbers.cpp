/*
 * Converts the platform's error reports into the negative error numbers Lean code sees. On
 * Windows, translate_os_error looks each code up in kWindowsCodes; the Winsock range is answered
 * from a dense table built from kWindowsCodes at compile time. Elsewhere, errno values are found
 * by name in kErrnoNames, and getaddrinfo results go through a switch on their EAI_ names.
 * uv_error_code joins both paths for a SysError: an OS error uses the platform's own translation,
 * and the other kinds map straight to fixed numbers.
 */
#include "runtime/io/error_numbers.h"

#include <cerrno>

#if __has_include(<netdb.h>)
#include <netdb.h>
#endif

namespace vorpa::runtime {
namespace {

// One error number and the Windows codes that translate to it; unused places in codes stay zero.
struct WindowsCodes {
    int32_t number;
    uint16_t codes[16];  // zero-terminated
};

// Searched in order by translate_os_error outside the Winsock range, so a code listed in two rows
// would take the first row's number there.
constexpr WindowsCodes kWindowsCodes[] = {
    {-4095, {109}},
    {-4093, {208}},
    {-4092, {740, 998, 1920, 10013}},
    {-4091, {1227, 10048}},
    {-4090, {10049}},
    {-4089, {10046, 10047}},
    {-4088, {232, 10035}},
    {-4084, {10037}},
    {-4083, {6, 1004, 10009}},
    {-4082, {32, 33, 231, 10036}},
    {-4081, {995}},
    {-4080, {1113}},
    {-4079, {1236, 10053}},
    {-4078, {1225, 10061}},
    {-4077, {64, 10054}},
    {-4076, {10039}},
    {-4075, {80, 183}},
    {-4074, {111, 10014}},
    {-4073, {1232, 10065}},
    {-4072, {10004}},
    {-4071, {13, 87, 122, 1464, 10022}},
    {-4070,
     {23, 31, 110, 156, 205, 1101, 1102, 1103, 1104, 1106, 1111, 1117, 1129, 1165, 1166, 1393}},
    {-4069, {10056}},
    {-4068, {1}},
    {-4067, {1921}},
    {-4066, {4, 10024}},
    {-4065, {10040}},
    {-4064, {206, 10063}},
    {-4063, {10050}},
    {-4062, {1231, 10051}},
    {-4060, {10055}},
    {-4058, {2, 3, 15, 123, 126, 161, 203, 267, 4392}},
    {-4057, {8, 14}},
    {-4055, {39, 82, 112, 277, 1100}},
    {-4053, {2250, 10057}},
    {-4051, {145}},
    {-4050, {10038}},
    {-4049, {50, 10045}},
    {-4048, {5, 1314}},
    {-4047, {230, 233, 10058}},
    {-4045, {10043}},
    {-4044, {10041}},
    {-4039, {121, 10060}},
    {-4037, {17}},
    {-4035, {10042}},
    {-4031, {10064}},
    {-4025, {10044}},
};

// Winsock codes 10004 to 10065 are looked up in one dense table, by code - 10004.
constexpr int32_t kFirstWinsockCode = 10004;
// Covers 10004 to 10065 inclusive: 10065 - 10004 + 1 = 62 slots.
constexpr int32_t kWinsockCodeCount = 62;

struct WinsockTable {
    int32_t numbers[kWinsockCodeCount];
};

// Every slot starts as kUvUnknown and only codes named in some row overwrite it; a code in two
// rows would keep the later row's number. Zero padding fails the range test, so all 16 places of
// each row can be walked.
constexpr WinsockTable make_winsock_table() {
    WinsockTable table{};
    for (int32_t& number : table.numbers)
        number = kUvUnknown;
    for (const WindowsCodes& entry : kWindowsCodes) {
        for (uint16_t code : entry.codes) {
            if (code >= kFirstWinsockCode && code < kFirstWinsockCode + kWinsockCodeCount) {
                table.numbers[code - kFirstWinsockCode] = entry.number;
            }
        }
    }
    return table;
}

// Built at compile time, so no lookup ever runs the loops above.
constexpr WinsockTable kWinsockNumbers = make_winsock_table();

// The system errno of each POSIX name, its error number and its C runtime errno (0: none,
// which reads as 22).
struct ErrnoName {
    int system_errno;
    int32_t number;
    int crt_errno;
};

// A name with no error number of its own still keeps its C runtime errno: ECHILD gives -4094 from
// uv_code_from_errno but 10 from crt_errno_from_errno.
constexpr ErrnoName kErrnoNames[] = {
    {EPERM, -4048, 1},
    {ENOENT, -4058, 2},
    {ESRCH, -4040, 3},
    {EINTR, -4072, 4},
    {EIO, -4070, 5},
    {ENXIO, -4033, 6},
    {E2BIG, -4093, 7},
    {ENOEXEC, -4022, 8},
    {EBADF, -4083, 9},
    {ECHILD, kUvUnknown, 10},
    {EAGAIN, -4088, 11},
    {ENOMEM, -4057, 12},
    {EACCES, -4092, 13},
    {EFAULT, -4074, 14},
    {EBUSY, -4082, 16},
    {EEXIST, -4075, 17},
    {EXDEV, -4037, 18},
    {ENODEV, -4059, 19},
    {ENOTDIR, -4052, 20},
    {EISDIR, -4068, 21},
    {EINVAL, -4071, 22},
    {ENFILE, -4061, 23},
    {EMFILE, -4066, 24},
    {ENOTTY, -4029, 25},
    {EFBIG, -4036, 27},
    {ENOSPC, -4055, 28},
    {ESPIPE, -4041, 29},
    {EROFS, -4043, 30},
    {EMLINK, -4032, 31},
    {EPIPE, -4047, 32},
    {EDOM, kUvUnknown, 33},
    {ERANGE, -4034, 34},
    {EDEADLK, kUvUnknown, 36},
    {ENAMETOOLONG, -4064, 38},
    {ENOLCK, kUvUnknown, 39},
    {ENOSYS, -4054, 40},
    {ENOTEMPTY, -4051, 41},
    {EILSEQ, -4027, 42},
    {EADDRINUSE, -4091, 100},
    {EADDRNOTAVAIL, -4090, 101},
    {EAFNOSUPPORT, -4089, 102},
    {EALREADY, -4084, 103},
    {EBADMSG, kUvUnknown, 104},
    {ECANCELED, -4081, 105},
    {ECONNABORTED, -4079, 106},
    {ECONNREFUSED, -4078, 107},
    {ECONNRESET, -4077, 108},
    {EDESTADDRREQ, -4076, 109},
    {EHOSTUNREACH, -4073, 110},
    {EIDRM, kUvUnknown, 111},
    {EINPROGRESS, kUvUnknown, 112},
    {EISCONN, -4069, 113},
    {ELOOP, -4067, 114},
    {EMSGSIZE, -4065, 115},
    {ENETDOWN, -4063, 116},
    {ENETRESET, kUvUnknown, 117},
    {ENETUNREACH, -4062, 118},
    {ENOBUFS, -4060, 119},
    {ENODATA, -4024, 120},
    {ENOLINK, kUvUnknown, 121},
    {ENOMSG, kUvUnknown, 122},
    {ENOPROTOOPT, -4035, 123},
    {ENOSR, kUvUnknown, 124},
    {ENOSTR, kUvUnknown, 125},
    {ENOTCONN, -4053, 126},
    {ENOTRECOVERABLE, kUvUnknown, 127},
    {ENOTSOCK, -4050, 128},
    // ENOTSUP is EOPNOTSUPP here.
    {EOPNOTSUPP, -4049, 130},
    {EOVERFLOW, -4026, 132},
    {EOWNERDEAD, kUvUnknown, 133},
    {EPROTO, -4046, 134},
    {EPROTONOSUPPORT, -4045, 135},
    {EPROTOTYPE, -4044, 136},
    {ETIME, kUvUnknown, 137},
    {ETIMEDOUT, -4039, 138},
    {ETXTBSY, -4038, 139},
    // Names the C runtime does not know: Linux's, which WASI lacks.
#ifdef __linux__
    {EHOSTDOWN, -4031, 0},
    {EREMOTEIO, -4030, 0},
    {ENONET, -4056, 0},
    {ESHUTDOWN, -4042, 0},
    {ESOCKTNOSUPPORT, -4025, 0},
    {EUNATCH, -4023, 0},
#endif
};

// Linear search that answers the first row whose errno equals the argument, or null when none
// does.
const ErrnoName* find_errno_name(int system_errno) {
    for (const ErrnoName& entry : kErrnoNames) {
        if (entry.system_errno == system_errno) return &entry;
    }
    return nullptr;
}

}  // namespace

// Zero and negative inputs are returned unchanged, so an already translated number passes through.
// For example, 10048 falls in the Winsock range and reads slot 44, which the -4091 row filled.
int32_t translate_os_error(int32_t windows_code) {
    if (windows_code <= 0) return windows_code;
    // A Winsock-range code that no row names gets kUvUnknown here and never reaches the linear
    // search.
    if (windows_code >= kFirstWinsockCode && windows_code < kFirstWinsockCode + kWinsockCodeCount) {
        return kWinsockNumbers.numbers[windows_code - kFirstWinsockCode];
    }
    for (const WindowsCodes& entry : kWindowsCodes) {
        for (uint16_t code : entry.codes) {
            // A zero ends a row early; a row with all 16 places filled is walked to its end.
            if (code == 0) break;
            if (code == windows_code) return entry.number;
        }
    }
    return kUvUnknown;
}

// These lookup results take their own numbers before the general table: 10022 gives -3002 here,
// while translate_os_error would give -4071.
int32_t translate_lookup_error(int32_t windows_code) {
    switch (windows_code) {
        case 0:
            return 0;
        case 8:
            return -3006;
        case 10022:
            return -3002;
        case 10044:
            return -3011;
        case 10047:
            return -3005;
        case 10109:
            return -3010;
        case 11001:
            return -3008;
        case 11002:
            return -3001;
        case 11003:
            return -3004;
        default:
            return translate_os_error(windows_code);
    }
}

// For example, EAGAIN gives -4088, and an errno not in kErrnoNames gives -4094.
int32_t uv_code_from_errno(int system_errno) {
    const ErrnoName* entry = find_errno_name(system_errno);
    return entry == nullptr ? kUvUnknown : entry->number;
}

// A missing row and a row with crt_errno 0 both give 22, so on Linux EHOSTDOWN gives 22.
int crt_errno_from_errno(int system_errno) {
    const ErrnoName* entry = find_errno_name(system_errno);
    return entry == nullptr || entry->crt_errno == 0 ? 22 : entry->crt_errno;
}

// EAI_ names that a platform lacks are left out of the switch and fall to kUvUnknown, as does any
// nonzero code when netdb.h is absent.
int32_t uv_code_from_lookup_error(int eai_code, int saved_errno) {
    if (eai_code == 0) return 0;
#if __has_include(<netdb.h>)
    switch (eai_code) {
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return -3000;
#endif
        case EAI_AGAIN:
            return -3001;
        case EAI_BADFLAGS:
            return -3002;
#ifdef EAI_CANCELED
        case EAI_CANCELED:
            return -3003;
#endif
        case EAI_FAIL:
            return -3004;
        case EAI_FAMILY:
            return -3005;
        case EAI_MEMORY:
            return -3006;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return -3007;
#endif
        case EAI_NONAME:
            return -3008;
        case EAI_OVERFLOW:
            return -3009;
        case EAI_SERVICE:
            return -3010;
        case EAI_SOCKTYPE:
            return -3011;
        case EAI_SYSTEM:
            // EAI_SYSTEM reports its real cause only through errno, so the caller must save errno
            // right after the lookup.
            return uv_code_from_errno(saved_errno);
        default:
            break;
    }
#else
    (void)saved_errno;
#endif
    return kUvUnknown;
}

// os_code is read as a Windows code on Windows and as errno everywhere else, matching how
// SysError::from_os was filled.
int32_t uv_code_from_os_error(int32_t os_code) {
#ifdef _WIN32
    return translate_os_error(os_code);
#else
    return uv_code_from_errno(os_code);
#endif
}

// Only Kind::os depends on the platform; each other kind maps to one fixed number, and
// invalid_data and other have none, so they give kUvUnknown.
int32_t uv_error_code(const SysError& error) {
    switch (error.kind) {
        case SysError::Kind::os:
            return uv_code_from_os_error(error.os_code);
        case SysError::Kind::not_found:
            return -4058;
        case SysError::Kind::permission_denied:
            return -4092;
        case SysError::Kind::would_block:
            return -4088;
        case SysError::Kind::invalid_input:
            return -4071;
        case SysError::Kind::timed_out:
            return -4039;
        case SysError::Kind::interrupted:
            return -4072;
        case SysError::Kind::unsupported:
            return -4049;
        case SysError::Kind::unexpected_eof:
            return -4095;
        case SysError::Kind::out_of_memory:
            return -4057;
        case SysError::Kind::invalid_data:
        case SysError::Kind::other:
            break;
    }
    return kUvUnknown;
}

// Also true for an OS error whose code translates to -4088, such as EAGAIN, so callers need not
// check for both forms.
bool is_would_block(const SysError& error) {
    return error.kind == SysError::Kind::would_block || uv_error_code(error) == -4088;
}

}  // namespace vorpa::runtime
