"""The server-information record (the first 1024 bytes of the segment
header) taken apart: identity and the TCP server's table of PLC links."""

from __future__ import annotations

import struct
from typing import Any, Dict, List, Optional

RECORD_SIZE = 1024
_PID = struct.Struct("=Hi")          # max_links at 114, server_pid at 116
_LINKS_AT, _LINK_SIZE, _MAX_LINKS = 120, 56, 16
# time_up, time_down, write jobs, fetch jobs, write/fetch connection state, kind
_LINK = struct.Struct("=qqIIHHB")
_KIND_NAMES = {0: "TCP native", 1: "RFC1006", 2: "S7-COM"}
_UNDEFINED = 255
_CONNECTED = 100                     # a connection's state from here on is up


def _text(raw: bytes, offset: int, size: int) -> str:
    return raw[offset:offset + size].split(b"\0")[0].decode("latin-1").rstrip()


def server_pid(raw: bytes) -> int:
    return int(_PID.unpack_from(raw, 114)[1])


def _time(t: int) -> Optional[int]:
    return t if t > 0 else None


def links(raw: bytes) -> List[Dict[str, Any]]:
    """Every defined PLC's entry; none for a server without links."""
    max_links = _PID.unpack_from(raw, 114)[0]
    out = []
    for cpu in range(min(max_links, _MAX_LINKS)):
        up, down, writes, fetches, w_state, f_state, kind = _LINK.unpack_from(
            raw, _LINKS_AT + cpu * _LINK_SIZE)
        if kind == _UNDEFINED:
            continue
        out.append({"cpu": cpu, "kind": _KIND_NAMES.get(kind, "kind %d" % kind),
                    "connected": w_state >= _CONNECTED and f_state >= _CONNECTED,
                    "write_state": w_state, "fetch_state": f_state,
                    "up": _time(up), "down": _time(down),
                    "write_jobs": writes, "fetch_jobs": fetches})
    return out


def identity(raw: bytes) -> Dict[str, Any]:
    max_links, pid = _PID.unpack_from(raw, 114)
    return {"server": _text(raw, 0, 14), "version": _text(raw, 16, 8),
            "date": _text(raw, 32, 11), "max_links": max_links, "pid": pid,
            "links": links(raw)}
