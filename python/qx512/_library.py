"""Loading libqx512_client and declaring the calls the module uses.

Where from: QX512_CLIENT_LIBRARY when set; else, for a copy installed by
CMake, the library beside it (_install_paths, written at build time); else
the soname through the dynamic loader, which finds the packaged library
from any Python, in a virtual environment too.
"""

from __future__ import annotations

import ctypes
import importlib
import os
import threading
from typing import Iterator, Optional, Tuple

SONAME = "libqx512_client.so.5"
ENV_LIBRARY = "QX512_CLIENT_LIBRARY"

_uchar = ctypes.c_ubyte
_uchar_p = ctypes.POINTER(ctypes.c_ubyte)


class Timer(ctypes.Structure):
    _fields_ = [("start", ctypes.c_int64), ("end", ctypes.c_int64),
                ("duration", ctypes.c_int64), ("remaining", ctypes.c_int64)]


class HandleEntry(ctypes.Structure):
    """qx512_handle_entry of qx512_client.h."""
    _fields_ = [("job_block", ctypes.c_int16), ("kind", ctypes.c_uint8),
                ("state", ctypes.c_int16), ("status", ctypes.c_uint8),
                ("kstatus", ctypes.c_uint8), ("result", ctypes.c_int16),
                ("dest", ctypes.c_void_p), ("timer", Timer), ("period", ctypes.c_int32),
                ("timer_armed", ctypes.c_uint8), ("dest_count", ctypes.c_int32)]


class ServerSlot(ctypes.Structure):
    """qx512_cstruct of qx512_client.h."""
    _fields_ = [("segment", ctypes.c_void_p), ("name_file", ctypes.c_char * 512),
                ("attached", ctypes.c_uint16), ("own_pid", ctypes.c_int32),
                ("release_time", ctypes.c_int64), ("serial_device", ctypes.c_char * 128),
                ("lowest_db", ctypes.c_int32), ("handles", HandleEntry * 32)]


class Probe(ctypes.Structure):
    """qx512_probe of qx512_client.h."""
    _fields_ = [("state", ctypes.c_int), ("reason", ctypes.c_int), ("bad_line", ctypes.c_int),
                ("sys_errno", ctypes.c_int), ("server_pid", ctypes.c_int), ("key", ctypes.c_int),
                ("stats_key", ctypes.c_int), ("shmkey", ctypes.c_long), ("group", ctypes.c_long),
                ("mode", ctypes.c_uint), ("group_name", ctypes.c_char * 64),
                ("key_file", ctypes.c_char * 512)]


_BYTE_JOB = [ctypes.c_int, _uchar, ctypes.c_void_p, ctypes.c_char, ctypes.c_ushort,
             ctypes.c_int, ctypes.c_int, _uchar, ctypes.c_int]
_WORD_JOB = [ctypes.c_int, _uchar, ctypes.c_void_p, ctypes.c_char, ctypes.c_ushort,
             ctypes.c_int, ctypes.c_int, _uchar, _uchar, _uchar, ctypes.c_int,
             _uchar_p, _uchar_p]

_PROTOTYPES = {
    "qx512m_probe": [ctypes.c_char_p, ctypes.POINTER(Probe)],
    "qx7m_open_shm": [ctypes.c_int, ctypes.c_char_p, ctypes.c_long],
    "qx7m_close_shm": [ctypes.c_int, ctypes.c_int],
    "qx7m_open_task": [ctypes.c_int, ctypes.c_int],
    "qx7m_close_task": [ctypes.c_int, _uchar, ctypes.c_int],
    "qx7m_fetch": _BYTE_JOB,
    "qx7m_write": _BYTE_JOB,
    "qx7m_poll": _BYTE_JOB + [ctypes.c_uint64],
    "qx7m_control": [ctypes.c_int, _uchar, _uchar_p],
    "qxm_fetch": _WORD_JOB,
    "qxm_write": _WORD_JOB,
    "qx7m_svr_info": [ctypes.c_int, ctypes.c_void_p],
}
# Calls that older builds of the library lack: the module goes on without.
_OPTIONAL = {
    "qx512m_line_totals": [ctypes.c_int, ctypes.c_void_p],
}

_lib: Optional[ctypes.CDLL] = None
_path: Optional[str] = None
_load_lock = threading.Lock()


def installed_path(attr: str) -> Optional[str]:
    """The library path that _install_paths gives a CMake-installed module."""
    try:
        paths = importlib.import_module(__name__.rsplit(".", 1)[0] + "._install_paths")
    except ImportError:
        return None
    relative = getattr(paths, attr, None)
    if not isinstance(relative, str):
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), relative))


def candidates(env: str, attr: str, soname: str) -> Iterator[str]:
    chosen = os.environ.get(env)
    if chosen:
        yield chosen
        return
    installed = installed_path(attr)
    if installed:
        yield installed
    yield soname


def load(what: str, names: Iterator[str]) -> Tuple[ctypes.CDLL, str]:
    tried = []
    for name in names:
        if os.sep in name and not os.path.exists(name):
            tried.append(name)
            continue
        try:
            return ctypes.CDLL(name), name
        except OSError as e:
            tried.append("%s (%s)" % (name, e))
    raise OSError("qx512: cannot load %s; tried %s" % (what, ", ".join(tried)))


def lib() -> ctypes.CDLL:
    """The loaded library, declared on first use."""
    global _lib, _path
    if _lib is not None:
        return _lib
    with _load_lock:
        if _lib is not None:
            return _lib
        loaded, path = load("the client library", candidates(ENV_LIBRARY, "LIBRARY", SONAME))
        for name, args in list(_PROTOTYPES.items()) + list(_OPTIONAL.items()):
            if name in _OPTIONAL and not hasattr(loaded, name):
                continue
            f = getattr(loaded, name)
            f.argtypes = args
            f.restype = ctypes.c_int
        for name in ("qx_errortext", "qx_errortext_en"):
            f = getattr(loaded, name)
            f.argtypes = [ctypes.c_int, _uchar, _uchar]
            f.restype = ctypes.c_char_p
        loaded.qx512m_probe_text.argtypes = [ctypes.c_char_p, ctypes.POINTER(Probe), ctypes.c_char_p,
                                             ctypes.c_ulong]
        loaded.qx512m_probe_text.restype = None
        if hasattr(loaded, "qx512m_figures"):
            loaded.qx512m_figures.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong]
            loaded.qx512m_figures.restype = ctypes.c_long
        loaded.qx_version.argtypes = [ctypes.c_char_p]
        loaded.qx_version.restype = ctypes.c_char_p
        loaded.getserver.argtypes = [ctypes.c_int]
        loaded.getserver.restype = ctypes.POINTER(ServerSlot)
        _lib, _path = loaded, path
        return _lib


def has(name: str) -> bool:
    """Whether the loaded library has an optional call."""
    return hasattr(lib(), name)


def path() -> str:
    lib()
    assert _path is not None
    return _path
