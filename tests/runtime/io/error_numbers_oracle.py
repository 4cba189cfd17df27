#!/usr/bin/env python3
"""Checks the runtime's error translations (printed by error_table_dump) against Debian's
own sources: libuv's Windows numbers (libuv1-dev's uv/errno.h) and texts (uv_strerror of
libuv1), the C runtime numbers of mingw-w64-common's errno.h, glibc's EAI_ values (netdb.h)
and this system's errno values as Python sees them.

usage: error_numbers_oracle.py <error_table_dump>"""

import ctypes
import errno
import re
import subprocess
import sys

UV_ERRNO_H = "/usr/include/uv/errno.h"
MINGW_ERRNO_H = "/usr/share/mingw-w64/include/errno.h"
NETDB_H = "/usr/include/netdb.h"
UNKNOWN = -4094

# Numbers and texts that libuv releases newer than Debian's added, in the same numbering.
NEWER_UV_NUMBERS = {"ENODATA": -4024, "EUNATCH": -4023, "ENOEXEC": -4022}
NEWER_UV_TEXTS = {
    -4024: "no data available",
    -4023: "protocol driver not attached",
    -4022: "exec format error",
}

# Names this system gives one number with another name: the runtime reads the number as
# that other name.
LINUX_ALIASES = {"ENOTSUP": "EOPNOTSUPP", "EWOULDBLOCK": "EAGAIN", "EDEADLOCK": "EDEADLK"}

# IO.Error constructors by POSIX name, as the Lean side groups the errors. "file" marks the
# constructors with a variant that takes a file name; "always" those that always take one.
CONSTRUCTORS = [
    ("resource_exhausted", "file",
     "E2BIG EAGAIN EMFILE EMSGSIZE ENFILE ENOBUFS ENOMEM ENOSPC EMLINK"),
    ("unsupported_operation", None,
     "EADDRNOTAVAIL EAFNOSUPPORT ENODEV ENOSYS ENOTSUP ESPIPE EXDEV ENOPROTOOPT ERANGE"),
    ("invalid_argument", "file",
     "EBADF EDESTADDRREQ EINVAL ELOOP ENAMETOOLONG ENOTCONN ENOTSOCK EILSEQ ENOEXEC"),
    ("no_such_thing", "file", "ECONNREFUSED EHOSTUNREACH ENETUNREACH ESRCH ENXIO ENODATA"),
    ("permission_denied", "file", "EACCES ECONNABORTED EPERM EROFS EFBIG"),
    ("protocol_error", None, "EPROTO EPROTONOSUPPORT EPROTOTYPE"),
    ("resource_busy", None, "EADDRINUSE EBUSY ETXTBSY"),
    ("resource_vanished", None, "ECONNRESET ENETDOWN EPIPE"),
    ("inappropriate_type", "file", "EISDIR ENOTDIR"),
    ("already_exists", "file", "EEXIST EISCONN"),
    ("hardware_fault", None, "EIO"),
    ("unsatisfied_constraints", None, "ENOTEMPTY"),
    ("time_expired", None, "ETIMEDOUT"),
    ("illegal_operation", None, "ENOTTY"),
    ("no_file_or_directory", "always", "ENOENT"),
    ("interrupted", "always", "EINTR"),
]


def read(path, package):
    try:
        with open(path, encoding="ascii") as f:
            return f.read()
    except OSError:
        sys.exit(f"{path} is missing: install the Debian package {package}")


def uv_windows_numbers():
    text = read(UV_ERRNO_H, "libuv1-dev")
    numbers = {}
    for name, value in re.findall(r"#\s*define UV__(E\w+)\s+\((-\d+)\)", text):
        if int(value) <= -3000:
            numbers[name] = int(value)
    return numbers


def mingw_errnos():
    text = read(MINGW_ERRNO_H, "mingw-w64-common")
    values = {}
    for name, value in re.findall(r"#define (E[A-Z0-9]+)\s+(\w+)", text):
        values[name] = value
    return {name: int(values.get(value, value)) for name, value in values.items()}


def glibc_lookup_codes():
    text = read(NETDB_H, "libc6-dev")
    pattern = r"#\s*define (EAI_\w+)\s+(-?\d+)"
    return {name: int(value) for name, value in re.findall(pattern, text)}


def check(failures, what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got}, expected {expected}")


def main():
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    rows = [line.split("\t") for line in dump.splitlines()]
    failures = []

    uv = uv_windows_numbers()
    windows = {n: v for n, v in uv.items() if not n.startswith("EAI_")}
    windows.update(NEWER_UV_NUMBERS)
    crt = mingw_errnos()

    expected_uv = {}
    for name, number in windows.items():
        if hasattr(errno, name):
            expected_uv[getattr(errno, name)] = number
    expected_crt = {}
    for name, number in crt.items():
        if hasattr(errno, name) and name not in LINUX_ALIASES:
            expected_crt[getattr(errno, name)] = number
    glibc = glibc_lookup_codes()
    expected_eai = {0: 0, glibc["EAI_SYSTEM"]: expected_uv[errno.EIO]}
    for name, number in uv.items():
        if name.startswith("EAI_") and name in glibc:
            expected_eai[glibc[name]] = number

    # Texts: libuv on this system numbers by errno; a name this system lacks keeps its
    # Windows number.
    libuv = ctypes.CDLL("libuv.so.1")
    libuv.uv_strerror.restype = ctypes.c_char_p
    texts = {}
    for name, number in uv.items():
        system_number = -getattr(errno, name) if hasattr(errno, name) else number
        if name.startswith("EAI_") or name == "EOF":
            system_number = number
        texts[number] = libuv.uv_strerror(system_number).decode()
    texts[-4095] = libuv.uv_strerror(-4095).decode()
    texts[-4094] = libuv.uv_strerror(-4094).decode()
    texts.update(NEWER_UV_TEXTS)

    constructor_of = {}
    for constructor, file_use, names in CONSTRUCTORS:
        for name in names.split():
            constructor_of[windows[name]] = (constructor, file_use)

    def expected_call(code, number, file_name):
        constructor, file_use = constructor_of.get(code, ("other_error", None))
        if not -4093 <= code <= -4022:
            constructor, file_use = "other_error", None
        text = texts.get(code, f"Unknown system error {code}")
        symbol = "lean_mk_io_error_" + constructor
        if file_use == "always":
            return [symbol, str(number), text, file_name if file_name != "-" else ""]
        if file_use == "file" and file_name != "-":
            return [symbol + "_file", str(number), text, file_name]
        return [symbol, str(number), text, "-"]

    counts = {}
    for row in rows:
        kind = row[0]
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "errno":
            e, number, c = map(int, row[1:])
            check(failures, f"errno {e} ({errno.errorcode.get(e)}) as error number", number,
                  expected_uv.get(e, UNKNOWN))
            check(failures, f"errno {e} ({errno.errorcode.get(e)}) as C runtime errno", c,
                  expected_crt.get(e, 22))
        elif kind == "eai":
            code, number = int(row[1]), int(row[2])
            check(failures, f"EAI code {code}", number, expected_eai.get(code, UNKNOWN))
        elif kind == "code":
            code, file_name = int(row[1]), row[2]
            check(failures, f"code {code} with file {file_name}", row[3:],
                  expected_call(code, -code, file_name))
    check(failures, "rows", counts,
          {"errno": 201, "eai": 201, "code": 2 * 1096})

    for failure in failures:
        print(failure)
    print(f"{len(rows)} rows checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
