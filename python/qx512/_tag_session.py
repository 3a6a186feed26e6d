"""Typed tags on a Server: one session of the tags library per server
number, used under the Server's lock like every other call on it."""

from __future__ import annotations

import ctypes
import threading
from typing import Any, Dict, Iterable, List, Optional, Union

from . import _tags_library
from ._errors import NOT_RUNNING, QxError, ServerNotRunning
from ._tag_types import (E_ARG, E_VALUE, MESSAGE_SIZE, CResult, CStats, CTag, from_python,
                         to_python)
from ._tags import Tag, TagError, TagLike, TagList, as_tag

_OPTIONS = {"gap": 1, "merge": 2, "handles": 3}
_OPT_TIMEOUT = 4


def _failure(tag: Tag, verb: str, r: CResult) -> QxError:
    what = "%s %s" % (verb, tag.name)
    if -100 <= r.code < 0:
        cls = ServerNotRunning if r.code in NOT_RUNNING else QxError
        return cls(r.code, what, r.status & 0xFF, r.kstatus & 0xFF)
    return TagError(r.code, what, r.message.decode("latin-1"))


class TagSession:
    """qx_tags_use over an attached server number."""

    def __init__(self, number: int, timeout: int) -> None:
        lib = _tags_library.lib()
        code = ctypes.c_int()
        msg = ctypes.create_string_buffer(MESSAGE_SIZE)
        self.p = lib.qx_tags_use(number, ctypes.byref(code), msg, MESSAGE_SIZE)
        if not self.p:
            raise QxError(code.value, "tags on server %d" % number,
                          detail=msg.value.decode("latin-1"))
        lib.qx_tags_set_option(self.p, _OPT_TIMEOUT, timeout)

    def close(self) -> None:
        if self.p:
            _tags_library.lib().qx_tags_close(self.p)
            self.p = None

    def read(self, tags: List[Tag]) -> List[Union[Any, QxError]]:
        lib = _tags_library.lib()
        array = (CTag * len(tags))(*(t.c for t in tags))
        results = (CResult * len(tags))()
        lib.qx_tags_read_many(self.p, array, len(tags), results)
        try:
            return [to_python(r.value) if r.code == 0 else _failure(t, "read", r)
                    for t, r in zip(tags, results)]
        finally:
            lib.qx_tag_results_free(results, len(tags))

    def write(self, tag: Tag, value: Any) -> None:
        v, keep = from_python(value, tag.name)
        r = CResult()
        _tags_library.lib().qx_tags_write(self.p, ctypes.byref(tag.c), ctypes.byref(v),
                                          ctypes.byref(r))
        del keep
        if r.code in (E_VALUE, E_ARG):
            raise ValueError(r.message.decode("latin-1"))
        if r.code != 0:
            raise _failure(tag, "write", r)

    def stats(self) -> Dict[str, int]:
        s = CStats()
        _tags_library.lib().qx_tags_last_stats(self.p, ctypes.byref(s))
        return {"jobs": s.jobs, "failed_jobs": s.failed_jobs, "bytes": s.bytes}

    def set_option(self, name: str, value: int) -> None:
        if name not in _OPTIONS:
            raise ValueError("no tag option %r (%s)" % (name, ", ".join(_OPTIONS)))
        if _tags_library.lib().qx_tags_set_option(self.p, _OPTIONS[name], value) != 0:
            raise ValueError("tag option %s: %r out of range" % (name, value))


class TagCalls:
    """The tag calls of Server (which provides the lock, the number and
    the timeout)."""

    _lock: threading.RLock
    timeout: int
    _tag_session: Optional[TagSession] = None

    def attached(self) -> int:
        raise NotImplementedError

    def _session(self) -> TagSession:
        """The server's tags session; with the lock held."""
        number = self.attached()
        if self._tag_session is None:
            self._tag_session = TagSession(number, self.timeout)
        return self._tag_session

    def _close_tags(self) -> None:
        if self._tag_session is not None:
            self._tag_session.close()
            self._tag_session = None

    def read_tag(self, tag: TagLike, cpu: int = 0) -> Any:
        """The value of one tag ("DB10.DBD8:REAL" -> float; a Tag keeps its
        own CPU): bool, int, float, str, or a list for an array."""
        t = as_tag(tag, cpu)
        with self._lock:
            (value,) = self._session().read([t])
        if isinstance(value, QxError):
            raise value
        return value

    def read_tags(self, tags: Union[TagList, Iterable[TagLike]],
                  cpu: int = 0) -> Dict[str, Any]:
        """Many tags in the fewest jobs, by tag name (an address is its own
        name). A tag that failed maps to its QxError, not raised: one
        failing range never hides the others."""
        parsed = [as_tag(t, cpu) for t in tags]
        if not parsed:
            return {}
        with self._lock:
            values = self._session().read(parsed)
        return {t.name: v for t, v in zip(parsed, values)}

    def write_tag(self, tag: TagLike, value: Any, cpu: int = 0) -> None:
        """Writes exactly the value's bytes. A BOOL (or an S5 bit, or a byte
        on a link that moves words) is a fetch and a write of its byte or
        word: another writer's change to it in that instant is lost."""
        t = as_tag(tag, cpu)
        with self._lock:
            self._session().write(t, value)

    def tag_stats(self) -> Dict[str, int]:
        """Jobs, failed jobs and bytes of the last tag call."""
        with self._lock:
            return self._session().stats()

    def set_tag_option(self, name: str, value: int) -> None:
        """"gap" (bytes merged into one job, default 32), "merge" (0: one
        job per tag), "handles" (jobs at a time, 1..16, default 4)."""
        with self._lock:
            self._session().set_option(name, value)
