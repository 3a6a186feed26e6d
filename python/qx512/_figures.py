"""The server's figures from its statistics area (server_stats_layout.h):
a second System V segment under the probe's statistics key (SHMKEY + 1,
else ftok(key file, 'S')), attached read-only."""

from __future__ import annotations

import ctypes
import ctypes.util
import struct
from typing import Any, Dict, List, Optional

from . import _server_check

_MAGIC, _VERSION, _SIZE = 0x51585354, 1, 19568
_COMMANDS = ("fetch", "prio_fetch", "write", "prio_write", "poll", "set_time", "clock_record", "other")
_BUCKETS, _CODES, _PLCS = 22, 256, 16
_SHM_RDONLY = 0o10000


_libc_handle: Optional[ctypes.CDLL] = None


def _libc() -> ctypes.CDLL:
    global _libc_handle
    if _libc_handle is not None:
        return _libc_handle
    c = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    c.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
    c.shmget.restype = ctypes.c_int
    c.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    c.shmat.restype = ctypes.c_void_p
    c.shmdt.argtypes = [ctypes.c_void_p]
    _libc_handle = c
    return c


def _raw(key: int) -> Optional[bytes]:
    c = _libc()
    if key == -1:
        return None
    sid = c.shmget(key, 0, 0)
    if sid == -1:
        return None
    at = c.shmat(sid, None, _SHM_RDONLY)
    if at in (None, ctypes.c_void_p(-1).value):
        return None
    try:
        return ctypes.string_at(at, _SIZE)
    except (OSError, ValueError):
        return None
    finally:
        c.shmdt(at)


def parse(raw: Optional[bytes]) -> Optional[Dict[str, Any]]:
    """The figures of an area's bytes, or None for another layout."""
    if raw is None or len(raw) < _SIZE:
        return None
    magic, version, size, pid, start = struct.unpack_from("=IIIiq", raw, 0)
    if (magic, version, size) != (_MAGIC, _VERSION, _SIZE):
        return None
    flags, = struct.unpack_from("=I", raw, 60)
    from_plc, to_plc = struct.unpack_from("=QQ", raw, 64)
    jobs: Dict[str, Any] = {}
    for k, name in enumerate(_COMMANDS):
        base = 1648 + k * 2240
        started, lat = struct.unpack_from("=QQ", raw, base)
        buckets = list(struct.unpack_from("=%dQ" % _BUCKETS, raw, base + 16))
        ended = struct.unpack_from("=%dQ" % _CODES, raw, base + 16 + 8 * _BUCKETS)
        codes = {(c if c < 128 else c - 256): n for c, n in enumerate(ended) if n}
        if started or codes:
            jobs[name] = {"started": started, "ended": codes, "seconds_sum": lat / 1e9, "buckets": buckets}
    links: List[Dict[str, Any]] = []
    for cpu in range(_PLCS):
        base = 112 + cpu * 96
        connects, disconnects, change, up, defined = struct.unpack_from("=QQqII", raw, base)
        if defined == 1:
            plc = raw[base + 32:base + 96].split(b"\0")[0].decode("latin-1")
            links.append({"cpu": cpu, "plc": plc, "up": up == 1, "connects": connects,
                          "disconnects": disconnects, "last_change": change / 1e9})
    figures: Dict[str, Any] = {"pid": pid, "start_time": start / 1e9, "jobs": jobs,
               "bytes": {"from_plc": from_plc, "to_plc": to_plc}, "links": links}
    if flags & 1:
        sent, send_err, recv, recv_err = struct.unpack_from("=QQQQ", raw, 80)
        figures["line"] = {"sent": sent, "send_errors": send_err, "received": recv, "receive_errors": recv_err}
    return figures


def read(rc_file: str, pid: int) -> Optional[Dict[str, Any]]:
    """The running server's figures (its pid), or None."""
    try:
        figures = parse(_raw(_server_check.probe(rc_file)[0].stats_key))
    except OSError:
        return None
    return figures if figures and figures["pid"] == pid else None
