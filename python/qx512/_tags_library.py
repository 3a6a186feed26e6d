"""Loading libqx_tags (the typed tags beside the client library) and
declaring its calls. The client library is loaded first, so the tags
library's calls land in the same client state as the module's own."""

from __future__ import annotations

import ctypes
import threading
from typing import Optional

from . import _library
from ._tag_types import CResult, CStats, CTag, CValue

SONAME = "libqx_tags.so.5"
ENV_LIBRARY = "QX_TAGS_LIBRARY"

_size = ctypes.c_size_t
_msg = ctypes.c_char_p
_tag_p = ctypes.POINTER(CTag)
_value_p = ctypes.POINTER(CValue)
_result_p = ctypes.POINTER(CResult)
_void_p = ctypes.c_void_p

_PROTOTYPES = {
    "qx_tag_parse": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int, _tag_p, _msg, _size]),
    "qx_tag_type_name": (ctypes.c_char_p, [ctypes.c_int]),
    "qx_tag_format": (ctypes.c_int, [_tag_p, _value_p, ctypes.c_int, _msg, _size]),
    "qx_tag_value_parse": (ctypes.c_int, [_tag_p, ctypes.c_char_p, _value_p, _msg, _size]),
    "qx_tag_value_free": (None, [_value_p]),
    "qx_tag_results_free": (None, [_result_p, _size]),
    "qx_tags_use": (_void_p, [ctypes.c_int, ctypes.POINTER(ctypes.c_int), _msg, _size]),
    "qx_tags_close": (None, [_void_p]),
    "qx_tags_set_option": (ctypes.c_int, [_void_p, ctypes.c_int, ctypes.c_long]),
    "qx_tags_last_stats": (None, [_void_p, ctypes.POINTER(CStats)]),
    "qx_tags_read_many": (ctypes.c_int, [_void_p, _tag_p, _size, _result_p]),
    "qx_tags_write": (ctypes.c_int, [_void_p, _tag_p, _value_p, _result_p]),
    "qx_tags_load": (_void_p, [ctypes.c_char_p, _void_p, _size, _msg, _size]),
    "qx_tag_list_count": (_size, [_void_p]),
    "qx_tag_list_tags": (_tag_p, [_void_p]),
    "qx_tag_list_comment": (ctypes.c_char_p, [_void_p, _size]),
    "qx_tag_list_extra": (ctypes.c_char_p, [_void_p, _size, ctypes.c_char_p]),
    "qx_tag_list_free": (None, [_void_p]),
}

_lib: Optional[ctypes.CDLL] = None
_path: Optional[str] = None
_load_lock = threading.Lock()


def lib() -> ctypes.CDLL:
    """The loaded tags library, declared on first use."""
    global _lib, _path
    if _lib is not None:
        return _lib
    with _load_lock:
        if _lib is not None:
            return _lib
        _library.lib()
        loaded, path = _library.load("the tags library", _library.candidates(
            ENV_LIBRARY, "TAGS_LIBRARY", SONAME))
        for name, (restype, args) in _PROTOTYPES.items():
            f = getattr(loaded, name)
            f.restype = restype
            f.argtypes = args
        _lib, _path = loaded, path
        return _lib
