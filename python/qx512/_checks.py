"""Argument checks: every fault is told in one line before a job is placed."""

from __future__ import annotations

from typing import Any, Iterable

MAX_END = 65535
MAX_COUNT = 65534
BLOCK_TYPES = {"DB": b"D", "DX": b"X"}


def integer(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an integer, not %r" % (name, value))
    if not low <= value <= high:
        raise ValueError("%s %d out of range %d..%d" % (name, value, low, high))
    return value


def block_type(typ: Any) -> bytes:
    if typ not in BLOCK_TYPES:
        raise ValueError("typ must be 'DB' or 'DX', not %r" % (typ,))
    return BLOCK_TYPES[typ]


def address(db: Any, cpu: Any, typ: Any) -> bytes:
    integer("db", db, 0, 65535)
    integer("cpu", cpu, 0, 15)
    return block_type(typ)


def byte_range(start: Any, count: Any) -> None:
    integer("start", start, 0, MAX_END - 2)
    integer("count", count, 1, MAX_COUNT)
    if start + count > MAX_END:
        raise ValueError("start + count %d + %d goes past byte %d" % (start, count, MAX_END))


def word_range(start: Any, count: Any) -> None:
    integer("start", start, 0, MAX_END // 2 - 1)
    integer("count", count, 1, MAX_COUNT // 2)
    if 2 * (start + count) > MAX_END:
        raise ValueError("start + count %d + %d goes past word %d" % (start, count, MAX_END // 2))


def data_bytes(data: Any) -> bytes:
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("data must be bytes, bytearray or memoryview, not %s" % type(data).__name__)
    data = bytes(data)
    if not data:
        raise ValueError("data is empty")
    return data


def word_bytes(words: Iterable[Any]) -> bytes:
    try:
        words = list(words)
    except TypeError:
        raise TypeError("words must be an iterable of integers") from None
    if not words:
        raise ValueError("words is empty")
    out = bytearray()
    for i, w in enumerate(words):
        integer("words[%d]" % i, w, -32768, 0xFFFF)
        out += (w & 0xFFFF).to_bytes(2, "big")
    return bytes(out)
