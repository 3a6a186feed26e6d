"""Tags: a value in a data block named by an address as PLC tools write
it ("DB10.DBD8:REAL", "DB10.DW4:KF") and the CPU it lives on, parsed by
the tags library; tag files loaded by it too."""

from __future__ import annotations

import ctypes
import os
from typing import Any, Dict, Iterator, List, Optional, Sequence, Union, overload

from . import _checks, _tags_library
from ._errors import QxError
from ._tag_types import MESSAGE_SIZE, CTag, CValue, Value, from_python, to_python


def _str(raw: bytes) -> str:
    return raw.decode("latin-1")


class Tag:
    """A parsed tag: where its value lies and its type."""

    __slots__ = ("c", "comment", "extra")

    def __init__(self, c: CTag, comment: str = "", extra: Optional[Dict[str, str]] = None) -> None:
        self.c = c
        self.comment = comment
        self.extra: Dict[str, str] = extra or {}

    @property
    def name(self) -> str:
        """From a tag file; else the address."""
        return _str(self.c.name)

    @property
    def address(self) -> str:
        """As written."""
        return _str(self.c.address)

    @property
    def cpu(self) -> int:
        return int(self.c.cpu)

    @property
    def block(self) -> str:
        """"DB" or "DX"."""
        return "DX" if self.c.block_typ == ord("X") else "DB"

    @property
    def db(self) -> int:
        return int(self.c.db)

    @property
    def byte(self) -> int:
        """First byte of the value."""
        return int(self.c.byte)

    @property
    def bit(self) -> Optional[int]:
        """A BOOL's bit 0..7 in its byte, else None."""
        return None if self.c.bit < 0 else int(self.c.bit)

    @property
    def count(self) -> int:
        """Array elements; 0 for one value."""
        return int(self.c.count)

    @property
    def length(self) -> int:
        """STRING[n]: n."""
        return int(self.c.length)

    @property
    def size(self) -> int:
        """Bytes of the whole value."""
        return int(self.c.size)

    @property
    def type(self) -> str:
        """The type's name: "REAL", "KG", "STRING", ..."""
        return _str(_tags_library.lib().qx_tag_type_name(self.c.type))

    def value_from_text(self, text: str) -> Value:
        """The value a text gives for this tag's type, as qxcli reads it
        ("1.5", "16#1F", "T#1s200ms", "[1,2,3]", a JSON scalar ...)."""
        lib = _tags_library.lib()
        v = CValue()
        msg = ctypes.create_string_buffer(MESSAGE_SIZE)
        rc = lib.qx_tag_value_parse(ctypes.byref(self.c), text.encode("latin-1", "replace"),
                                    ctypes.byref(v), msg, MESSAGE_SIZE)
        try:
            if rc != 0:
                raise ValueError(_str(msg.value))
            return to_python(v)
        finally:
            lib.qx_tag_value_free(ctypes.byref(v))

    def text(self, value: Any, json: bool = False) -> str:
        """The value as qxcli prints it (json: as its --json does)."""
        v, keep = from_python(value, self.name)
        size = 256
        while True:
            buf = ctypes.create_string_buffer(size)
            n = _tags_library.lib().qx_tag_format(ctypes.byref(self.c), ctypes.byref(v),
                                                  int(json), buf, size)
            if n < size:
                del keep
                return _str(buf.raw[:n])
            size = n + 1

    def __repr__(self) -> str:
        return "Tag(%r, cpu=%d, type=%s)" % (self.name, self.cpu, self.type)


class TagError(QxError):
    """A tag failed for a reason of its own, not a job's: its bytes are no
    value of its type (-203), it lies beyond what the link moves (-204),
    its range was not run (-208). .text_en and .text_de are the message."""

    def __init__(self, code: int, what: str, message: str) -> None:
        Exception.__init__(self, "%s: %s" % (what, message))
        self.code, self.status, self.kstatus = code, 0, 0
        self.text_en = self.text_de = message
        self.what = what


def parse_tag(address: str, cpu: int = 0) -> Tag:
    """The tag of an address on a CPU; ValueError shows the address and
    the place of the error."""
    if not isinstance(address, str):
        raise TypeError("a tag's address must be a str, not %s" % type(address).__name__)
    _checks.integer("cpu", cpu, 0, 15)
    c = CTag()
    msg = ctypes.create_string_buffer(MESSAGE_SIZE)
    rc = _tags_library.lib().qx_tag_parse(address.encode("latin-1", "replace"), cpu,
                                          ctypes.byref(c), msg, MESSAGE_SIZE)
    if rc != 0:
        raise ValueError(_str(msg.value))
    return Tag(c)


TagLike = Union[str, Tag]


def as_tag(tag: TagLike, cpu: int) -> Tag:
    return tag if isinstance(tag, Tag) else parse_tag(tag, cpu)


class TagList(Sequence[Tag]):
    """The tags of a file in its order, also found by name."""

    def __init__(self, path: str, tags: List[Tag]) -> None:
        self.path = path
        self._tags = tags
        self._by_name = {t.name: t for t in tags}

    @overload
    def __getitem__(self, key: int) -> Tag: ...
    @overload
    def __getitem__(self, key: str) -> Tag: ...
    @overload
    def __getitem__(self, key: slice) -> List[Tag]: ...

    def __getitem__(self, key: Union[int, str, slice]) -> Union[Tag, List[Tag]]:
        if isinstance(key, str):
            if key not in self._by_name:
                raise KeyError("%s: no tag %r" % (self.path, key))
            return self._by_name[key]
        return self._tags[key]

    def __len__(self) -> int:
        return len(self._tags)

    def __iter__(self) -> Iterator[Tag]:
        return iter(self._tags)

    def __contains__(self, item: object) -> bool:
        return item in self._by_name if isinstance(item, str) else item in self._tags

    def names(self) -> List[str]:
        return [t.name for t in self._tags]


def load_tags(path: str, extra_columns: Sequence[str] = ()) -> TagList:
    """The tags of a CSV (name,cpu,address[,comment]) or JSON file;
    extra_columns are further columns it may have (Tag.extra). A bad line
    raises ValueError with the file's name and the line."""
    if not os.path.isfile(path):
        raise FileNotFoundError(2, "no tag file", path)
    lib = _tags_library.lib()
    extras = [c.encode("latin-1") for c in extra_columns]
    columns = (ctypes.c_char_p * max(1, len(extras)))(*extras)
    msg = ctypes.create_string_buffer(MESSAGE_SIZE)
    handle = lib.qx_tags_load(os.fsencode(path), ctypes.cast(columns, ctypes.c_void_p),
                              len(extras), msg, MESSAGE_SIZE)
    if not handle:
        raise ValueError(_str(msg.value))
    try:
        n = lib.qx_tag_list_count(handle)
        first = lib.qx_tag_list_tags(handle)
        tags = []
        for i in range(n):
            c = CTag.from_buffer_copy(first[i])
            extra = {}
            for col, raw in zip(extra_columns, extras):
                text = lib.qx_tag_list_extra(handle, i, raw)
                extra[col] = _str(text) if text is not None else ""
            comment = lib.qx_tag_list_comment(handle, i)
            tags.append(Tag(c, _str(comment) if comment else "", extra))
    finally:
        lib.qx_tag_list_free(handle)
    return TagList(path, tags)
