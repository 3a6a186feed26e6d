"""Telling a stopped server at once: the key file that an rc-file names
(SHMNAME, RC for the rc-file itself, else PORT, else /dev/ttyS1, as the
client library reads it) and whether a segment exists for it."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from typing import Optional

_SEPARATORS = b" \t\n,;"


def key_file(rc_file: str) -> str:
    """The key file; OSError when the rc-file cannot be read."""
    shmname, port = "", "/dev/ttyS1"
    with open(rc_file, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\n")[:510]
            for sep in _SEPARATORS:
                line = line.replace(bytes([sep]), b" ")
            tokens = line.split()
            if len(tokens) < 2:
                continue
            value = os.fsdecode(tokens[1][:127])
            if tokens[0] == b"SHMNAME":
                shmname = rc_file if value == "RC" else value
            elif tokens[0] == b"PORT":
                port = value
    return (shmname or port)[:511]


_libc: Optional[ctypes.CDLL] = None


def _c() -> ctypes.CDLL:
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        _libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
        _libc.ftok.restype = ctypes.c_int
        _libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        _libc.shmget.restype = ctypes.c_int
    return _libc


def segment_exists(path: str) -> Optional[str]:
    """None when there is a segment for the key file, else the reason."""
    key = _c().ftok(os.fsencode(path), ord("A"))
    if key == -1:
        return "key file %s: %s" % (path, os.strerror(ctypes.get_errno()))
    if _c().shmget(key, 0, 0) == -1:
        return "no segment for key file %s" % path
    return None


def process_gone(pid: int) -> bool:
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return False
    return False
