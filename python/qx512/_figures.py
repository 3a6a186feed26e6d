"""The server's figures from its statistics area, as the client library
gives them: the one JSON object that `qxcli RC info --json` and
qx_status's /api/status show."""

from __future__ import annotations

import ctypes
import json
from typing import Any, Dict, Optional

from . import _library

_TRIES = 3  # the text grows while the server runs: a few looks for its length


def _text(rc_file: str) -> Optional[str]:
    lib = _library.lib()
    if not _library.has("qx512m_figures"):
        return None
    rc = rc_file.encode()
    size = 4096
    for _ in range(_TRIES):
        buf = ctypes.create_string_buffer(size)
        n = lib.qx512m_figures(rc, buf, size)
        if n < 0:
            return None
        if n < size:
            return buf.value.decode("latin-1")
        size = n + 4096
    return None


def parse(text: Optional[str]) -> Optional[Dict[str, Any]]:
    """The figures of the library's JSON text; result codes as numbers."""
    if text is None:
        return None
    figures: Dict[str, Any] = json.loads(text)
    for command in figures.get("commands", []):
        command["ended"] = {int(code): n for code, n in command["ended"].items()}
    return figures


def read(rc_file: str, pid: int) -> Optional[Dict[str, Any]]:
    """The running server's figures (its pid), or None."""
    try:
        figures = parse(_text(rc_file))
    except (OSError, ValueError):
        return None
    return figures if figures and figures["pid"] == pid else None
