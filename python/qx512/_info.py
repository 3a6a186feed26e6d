"""The server-information record (the first 1024 bytes of the segment
header) taken apart: identity and the TCP server's table of PLC links,
named as `qxcli RC info --json` names them."""

from __future__ import annotations

import ctypes
import datetime
import struct
from typing import Any, Dict, List, Optional

RECORD_SIZE = 1024
_PID = struct.Struct("=Hi")          # max_links at 114, server_pid at 116
_LINKS_AT, _LINK_SIZE, _MAX_LINKS = 120, 56, 16
# time_up, time_down, write jobs, fetch jobs, write/fetch connection state, kind
_LINK = struct.Struct("=qqIIHHB")
# By link kind: its name, and whether the write connection is its only one.
_KINDS = {0: ("tcp", False), 1: ("rfc1006", False), 2: ("s7", True)}
_CONNECTED = 100                     # a connection's state from here on is up


def _text(raw: bytes, offset: int, size: int) -> str:
    return raw[offset:offset + size].split(b"\0")[0].decode("latin-1").rstrip()


def server_pid(raw: bytes) -> int:
    return int(_PID.unpack_from(raw, 114)[1])


def _time(t: int) -> Optional[datetime.datetime]:
    try:
        return datetime.datetime.fromtimestamp(t, datetime.timezone.utc) if t > 0 else None
    except (OverflowError, OSError, ValueError):
        return None                  # a time no calendar holds: scribbled


def links(raw: bytes) -> List[Dict[str, Any]]:
    """Every defined PLC's entry; none for a server without links."""
    max_links = _PID.unpack_from(raw, 114)[0]
    out = []
    for cpu in range(min(max_links, _MAX_LINKS)):
        up, down, writes, fetches, w_state, f_state, kind = _LINK.unpack_from(
            raw, _LINKS_AT + cpu * _LINK_SIZE)
        if kind not in _KINDS:
            continue
        name, one_connection = _KINDS[kind]
        up_now = w_state >= _CONNECTED and (one_connection or f_state >= _CONNECTED)
        out.append({"cpu": cpu, "kind": name, "state": "up" if up_now else "down",
                    "write_state": w_state, "fetch_state": f_state,
                    "time_up": _time(up), "time_down": _time(down),
                    "write_jobs": writes, "fetch_jobs": fetches})
    return out


class LineTotals(ctypes.Structure):
    """qx512_line_totals."""
    _fields_ = [(n, ctypes.c_int64) for n in (
        "tot_send", "tot_send_err", "tot_recv", "tot_recv_err",
        "old_send", "old_send_err", "old_recv", "old_recv_err")]


def line(t: LineTotals) -> Dict[str, int]:
    return {name: int(getattr(t, name)) for name, _ in LineTotals._fields_}


def identity(raw: bytes) -> Dict[str, Any]:
    max_links, pid = _PID.unpack_from(raw, 114)
    return {"server": _text(raw, 0, 14), "version": _text(raw, 16, 8),
            "date": _text(raw, 32, 11), "max_links": max_links, "pid": pid,
            "links": links(raw)}
