"""Telling a stopped server at once: the client library's probe of an
rc-file's server (qx512m_probe), which reads the rc-file as the library's
attach does and looks at the segment without waiting for it."""

from __future__ import annotations

import ctypes
import os
from typing import Tuple

from . import _library

RUNNING, STARTING, STOPPED, SHUT_DOWN, NO_RIGHT, RC_FILE = range(6)
RC_MISSING, RC_DENIED = -1, -2


def probe(rc_file: str) -> Tuple[_library.Probe, str]:
    """What the probe found, and its words for it."""
    lib = _library.lib()
    p = _library.Probe()
    rc = os.fsencode(rc_file)
    lib.qx512m_probe(rc, ctypes.byref(p))
    text = ctypes.create_string_buffer(1024)
    lib.qx512m_probe_text(rc, ctypes.byref(p), text, len(text))
    return p, os.fsdecode(text.value)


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
