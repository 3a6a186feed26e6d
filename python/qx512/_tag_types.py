"""The tags library's records (qx_tags.h) as ctypes structures, and its
values turned into Python values and back: the encodings themselves stay
in the C library, one table for C, qxcli and Python."""

from __future__ import annotations

import ctypes
from typing import Any, List, Sequence, Tuple, Union

NAME_SIZE = 64
ADDRESS_SIZE = 64
MESSAGE_SIZE = 256
TEXT_SIZE = 256

E_ADDRESS, E_VALUE, E_DECODE, E_LIMIT = -201, -202, -203, -204
E_FILE, E_ARG, E_MEMORY, E_NOT_RUN = -205, -206, -207, -208

V_NONE, V_BOOL, V_INT, V_UINT, V_REAL, V_TEXT = range(6)

Value = Union[bool, int, float, str, List[Any]]


class CTag(ctypes.Structure):
    """qx_tag."""
    _fields_ = [("name", ctypes.c_char * NAME_SIZE), ("address", ctypes.c_char * ADDRESS_SIZE),
                ("cpu", ctypes.c_int32), ("type", ctypes.c_int32), ("syntax", ctypes.c_int32),
                ("block_typ", ctypes.c_int32), ("db", ctypes.c_int32), ("byte", ctypes.c_int32),
                ("bit", ctypes.c_int32), ("count", ctypes.c_int32), ("length", ctypes.c_int32),
                ("size", ctypes.c_int32)]


class Number(ctypes.Union):
    """qx_tag_number."""
    _fields_ = [("i", ctypes.c_int64), ("u", ctypes.c_uint64), ("f", ctypes.c_double)]


class CValue(ctypes.Structure):
    """qx_tag_value."""
    _fields_ = [("kind", ctypes.c_int32), ("count", ctypes.c_int32), ("num", Number),
                ("text_len", ctypes.c_int32), ("text", ctypes.c_char * TEXT_SIZE),
                ("items", ctypes.POINTER(Number))]


class CResult(ctypes.Structure):
    """qx_tag_result."""
    _fields_ = [("code", ctypes.c_int32), ("status", ctypes.c_int32),
                ("kstatus", ctypes.c_int32), ("value", CValue),
                ("message", ctypes.c_char * MESSAGE_SIZE)]


class CStats(ctypes.Structure):
    """qx_tags_stats."""
    _fields_ = [("jobs", ctypes.c_int32), ("failed_jobs", ctypes.c_int32),
                ("bytes", ctypes.c_int64)]


def _number(kind: int, n: Number) -> Union[bool, int, float]:
    if kind == V_BOOL:
        return bool(n.i)
    if kind == V_INT:
        return int(n.i)
    if kind == V_UINT:
        return int(n.u)
    return float(n.f)


def to_python(v: CValue) -> Value:
    """A value of the library as bool, int, float, str or a list of them."""
    if v.kind == V_TEXT:
        # The field read as an attribute stops at a NUL; a text may hold NULs.
        n = max(0, min(v.text_len, TEXT_SIZE - 1))
        return ctypes.string_at(ctypes.addressof(v) + CValue.text.offset, n).decode("latin-1")
    if v.count > 0:
        return [_number(v.kind, v.items[i]) for i in range(v.count)]
    return _number(v.kind, v.num)


_INT64 = (-2**63, 2**63 - 1)
_UINT64_TOP = 2**64 - 1


def _kind_of(x: Any, what: str) -> int:
    if isinstance(x, bool):
        return V_BOOL
    if isinstance(x, int):
        if not _INT64[0] <= x <= _UINT64_TOP:
            raise ValueError("%s: %d is out of every type's range" % (what, x))
        return V_INT if x <= _INT64[1] else V_UINT
    if isinstance(x, float):
        return V_REAL
    raise TypeError("%s: a bool, int or float expected, not %s" % (what, type(x).__name__))


def _put(n: Number, kind: int, x: Any) -> None:
    if kind == V_REAL:
        n.f = float(x)
    elif kind == V_UINT:
        n.u = int(x)
    else:
        n.i = int(x)


def _common_kind(kinds: Sequence[int]) -> int:
    # One kind for all elements; the library converts it to the tag's type
    # and refuses what does not fit.
    for k in (V_REAL, V_UINT, V_INT):
        if k in kinds:
            return k
    return V_BOOL


def from_python(x: Any, what: str) -> Tuple[CValue, Any]:
    """The library's value of x, and what keeps its items alive."""
    v = CValue()
    if isinstance(x, (str, bytes, bytearray)):
        try:
            raw = x.encode("latin-1") if isinstance(x, str) else bytes(x)
        except UnicodeEncodeError:
            raise ValueError("%s: the PLC's characters are Latin-1, not %r" % (what, x)) from None
        if len(raw) >= TEXT_SIZE:
            raise ValueError("%s: %d characters, at most %d" % (what, len(raw), TEXT_SIZE - 1))
        v.kind, v.text_len = V_TEXT, len(raw)
        ctypes.memmove(ctypes.addressof(v) + CValue.text.offset, raw, len(raw))
        return v, None
    if isinstance(x, (list, tuple)):
        if not x:
            raise ValueError("%s: an empty list" % what)
        kinds = [_kind_of(e, "%s[%d]" % (what, i)) for i, e in enumerate(x)]
        v.kind, v.count = _common_kind(kinds), len(x)
        items = (Number * len(x))()
        for i, e in enumerate(x):
            _put(items[i], v.kind, e)
        v.items = ctypes.cast(items, ctypes.POINTER(Number))
        return v, items
    v.kind = _kind_of(x, what)
    _put(v.num, v.kind, x)
    return v, None
