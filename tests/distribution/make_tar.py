#!/usr/bin/env python3
"""Writes a tar archive to standard output, made by Python's tarfile (not by the tool).

Usage: make_tar.py ENTRIES_JSON [--plain]
ENTRIES_JSON is a list of {"name", "type": file|dir|symlink|hardlink|fifo, "data", "target",
"mode"}; the archive is gzip-compressed unless --plain is given.
"""

import io
import json
import sys
import tarfile

KINDS = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}

entries = json.loads(sys.argv[1])
mode = "w" if "--plain" in sys.argv[2:] else "w:gz"
buffer = io.BytesIO()
with tarfile.open(fileobj=buffer, mode=mode, format=tarfile.PAX_FORMAT) as archive:
    for entry in entries:
        info = tarfile.TarInfo(entry["name"])
        info.type = KINDS[entry.get("type", "file")]
        info.mode = entry.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
        info.linkname = entry.get("target", "")
        data = entry.get("data", "").encode()
        info.size = len(data) if info.type == tarfile.REGTYPE else 0
        archive.addfile(info, io.BytesIO(data) if info.size else None)
sys.stdout.buffer.write(buffer.getvalue())
