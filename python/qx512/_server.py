"""Server: one server of an rc-file, attached under a server number of the
library, shared safely between threads.

The library keeps each server number's slot and handles in static storage
and the job calls poll that state without locks, so every call on a number
runs under the Server's lock: threads sharing a Server take turns job by
job. Server numbers themselves are handed out under one module lock.
"""

from __future__ import annotations

import ctypes
import os
import struct
import threading
import time
from typing import Any, Dict, Iterable, List, Optional, Set, Tuple, Union

from . import _checks, _figures, _info, _library, _server_check
from ._errors import QxError, ServerNotRunning, fail
from ._tag_session import TagCalls

Bytes = Union[bytes, bytearray, memoryview]

MAX_SERVERS = 10
_NO_KM_BYTE, _NO_KM_BIT = 255, 15

_numbers_lock = threading.Lock()
_used_numbers: Set[int] = set()


class Server(TagCalls):
    """One server of an rc-file, attached as a context manager.

    timeout: seconds each job may take. release: seconds without a job
    after which the server takes this program's job blocks back, for
    programs that may end without closing (-1, the default: never; a job
    block taken back makes the next job fail with -13).

    One Server may be shared by threads: its jobs run one at a time.
    Typed tags: read_tag, read_tags, write_tag (the tags library).
    """

    def __init__(self, rc: str, timeout: int = 5, release: int = -1) -> None:
        if not isinstance(rc, str) or not rc:
            raise TypeError("rc must be the rc-file's path as a non-empty str")
        self.rc = rc
        self.timeout = _checks.integer("timeout", timeout, 1, 3600)
        self.release = _checks.integer("release", release, -1, 2**31 - 1)
        self._number: Optional[int] = None
        self._handle: Optional[int] = None
        # Reentrant: a failed job reads its handle's status under the same hold.
        self._lock = threading.RLock()
        # Moves on at every attach: a poll's handle is good only in its own.
        self.generation = 0

    # -- attach and detach --

    def __enter__(self) -> "Server":
        self.open()
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def open(self) -> None:
        with self._lock:
            if self._number is None:
                self._attach()

    def _attach(self) -> None:
        what = "attach " + self.rc
        probe, reason = _server_check.probe(self.rc)
        if probe.state == _server_check.RC_FILE:
            if probe.reason == _server_check.RC_MISSING:
                fail(-51, what)
            fail(-59 if probe.reason == _server_check.RC_DENIED else -52, what, detail=reason)
        if probe.state not in (_server_check.RUNNING, _server_check.STARTING):
            # The library's codes stay; the detail tells a missing right apart.
            fail(-53, what, detail=reason)
        # The rc-file reader of the attach sets the library's debug level.
        with _numbers_lock:
            number = next((n for n in range(MAX_SERVERS) if n not in _used_numbers), None)
            if number is None:
                fail(-50, what, detail="all %d server numbers in use" % MAX_SERVERS)
            rc = _library.lib().qx7m_open_shm(number, os.fsencode(self.rc), self.release)
            if rc != 0:
                fail(rc, what)
            _used_numbers.add(number)
        self._number = number
        self.generation += 1
        try:
            pid = self._header()[1]
            if _server_check.process_gone(pid):
                fail(-53, what, detail="no server running (server pid %d is gone)" % pid)
            self._handle = self.open_handle()
        except BaseException:
            self.close()
            raise

    def close(self) -> None:
        """Gives the job blocks back and detaches; a job of another thread
        on this Server ends first."""
        with self._lock:
            if self._number is None:
                return
            self._close_tags()
            _library.lib().qx7m_close_shm(self._number, 2)
            with _numbers_lock:
                _used_numbers.discard(self._number)
            self._number = None
            self._handle = None

    @property
    def is_open(self) -> bool:
        return self._number is not None

    def attached(self) -> int:
        """The server number; call it with the lock held."""
        if self._number is None:
            raise RuntimeError("server %s is not open (use it in a with block)" % self.rc)
        return self._number

    def open_handle(self) -> int:
        """A job handle of its own (a poll's), under the lock."""
        with self._lock:
            h = int(_library.lib().qx7m_open_task(self.attached(), self.timeout))
        what = "open a job block on " + self.rc
        if h == -99:
            raise ServerNotRunning(h, what, detail="server does not answer its mailbox")
        if h < 0:
            fail(h, what)
        return h

    def _job_handle(self) -> Tuple[int, int]:
        """The server number and the Server's own handle; with the lock held."""
        number = self.attached()
        if self._handle is None:
            raise RuntimeError("server %s has no job handle yet" % self.rc)
        return number, self._handle

    def job_status(self, handle: int) -> Tuple[int, int]:
        """The handle's status and kstatus as its last job left them."""
        with self._lock:
            entry = _library.lib().getserver(self.attached()).contents.handles[handle]
            return entry.status, entry.kstatus

    @staticmethod
    def describe(verb: str, typ: str, db: int, start: int) -> str:
        return "%s %s %d %d" % (verb, typ, db, start)

    # -- byte-unit jobs --

    def fetch(self, db: int, start: int, count: int, cpu: int = 0, typ: str = "DB") -> bytes:
        """count bytes of the block from byte start."""
        t = _checks.address(db, cpu, typ)
        _checks.byte_range(start, count)
        buf = ctypes.create_string_buffer(count)
        with self._lock:
            number, h = self._job_handle()
            rc = _library.lib().qx7m_fetch(number, h, buf, t, db, start,
                                           count, cpu, self.timeout)
            status = self.job_status(h) if rc != 1 else (0, 0)
        if rc != 1:
            fail(rc, self.describe("fetch", typ, db, start), *status)
        return buf.raw[:count]

    def write(self, db: int, start: int, data: Bytes, cpu: int = 0, typ: str = "DB") -> None:
        """Writes the bytes of data into the block from byte start."""
        t = _checks.address(db, cpu, typ)
        data = _checks.data_bytes(data)
        _checks.byte_range(start, len(data))
        with self._lock:
            number, h = self._job_handle()
            rc = _library.lib().qx7m_write(number, h, data, t, db, start,
                                           len(data), cpu, self.timeout)
            status = self.job_status(h) if rc != 2 else (0, 0)
        if rc != 2:
            fail(rc, self.describe("write", typ, db, start), *status)

    # -- word-unit jobs --

    def fetch_words(self, db: int, start: int, count: int, cpu: int = 0,
                    typ: str = "DB") -> List[int]:
        """count 16-bit data words from word start, as integers."""
        t = _checks.address(db, cpu, typ)
        _checks.word_range(start, count)
        buf = ctypes.create_string_buffer(2 * count)
        st, kst = ctypes.c_ubyte(), ctypes.c_ubyte()
        with self._lock:
            number, h = self._job_handle()
            rc = _library.lib().qxm_fetch(number, h, buf, t, db, start,
                                          count, _NO_KM_BYTE, _NO_KM_BIT, cpu, self.timeout,
                                          ctypes.byref(st), ctypes.byref(kst))
        if rc != 0:
            fail(rc, self.describe("fetch_words", typ, db, start), st.value, kst.value)
        return list(struct.unpack(">%dH" % count, buf.raw[:2 * count]))

    def write_words(self, db: int, start: int, words: Iterable[int],
                    cpu: int = 0, typ: str = "DB") -> None:
        """Writes 16-bit data words (0..0xffff, or -32768..-1) from word start."""
        t = _checks.address(db, cpu, typ)
        data = _checks.word_bytes(words)
        _checks.word_range(start, len(data) // 2)
        st, kst = ctypes.c_ubyte(), ctypes.c_ubyte()
        with self._lock:
            number, h = self._job_handle()
            rc = _library.lib().qxm_write(number, h, data, t, db, start,
                                          len(data) // 2, _NO_KM_BYTE, _NO_KM_BIT, cpu,
                                          self.timeout, ctypes.byref(st), ctypes.byref(kst))
        if rc != 2:
            fail(rc, self.describe("write_words", typ, db, start), st.value, kst.value)

    # -- polls and information --

    def poll(self, db: int, start: int, count: int, every: int = 1000, cpu: int = 0,
             typ: str = "DB", limit: Optional[int] = None) -> "Poll":
        """An iterator of bytes: the server fetches the range every `every`
        ms; each item is one period's data. It ends after `limit` items
        (None: never) or when closed; it holds a job block of its own."""
        t = self.poll_checks(db, start, count, every, cpu, typ, limit)
        return Poll(self, t, typ, db, start, count, every, cpu, limit)

    def poll_checks(self, db: int, start: int, count: int, every: int, cpu: int, typ: str,
                    limit: Optional[int]) -> bytes:
        """A poll's arguments checked before anything is started."""
        t = _checks.address(db, cpu, typ)
        _checks.byte_range(start, count)
        _checks.integer("every", every, 100, 2000000)
        if limit is not None:
            _checks.integer("limit", limit, 1, 2**62)
        with self._lock:
            self.attached()
        return t

    def _header(self) -> Tuple[bytes, int]:
        buf = ctypes.create_string_buffer(_info.RECORD_SIZE)
        with self._lock:
            rc = _library.lib().qx7m_svr_info(self.attached(), buf)
        if rc != 0:
            fail(rc, "info " + self.rc)
        return buf.raw, _info.server_pid(buf.raw)

    def info(self) -> Dict[str, Any]:
        """The server's identity, its PLC links (qxtcp_server: cpu, kind,
        state, connection states, time_up, time_down, job counters) and the
        line-quality counters of its job blocks in use ("line"; None from a
        library without the call), as `qxcli RC info --json` has them;
        "figures" holds its statistics area (jobs, bytes, links, line
        totals) or None without one."""
        totals = _info.LineTotals()
        with self._lock:
            raw = self._header()[0]
            rc = (_library.lib().qx512m_line_totals(self.attached(), ctypes.byref(totals))
                  if _library.has("qx512m_line_totals") else None)
        if rc is not None and rc != 0:
            fail(rc, "info " + self.rc)
        out = _info.identity(raw)
        out["line"] = _info.line(totals) if rc is not None else None
        out["figures"] = _figures.read(self.rc, out["pid"])
        return out


class Poll:
    """A running poll (Server.poll): iterate it for each period's bytes."""

    def __init__(self, server: Server, t: bytes, typ: str, db: int, start: int, count: int,
                 every: int, cpu: int, limit: Optional[int]) -> None:
        self._server = server
        self._count = count
        self._limit = limit
        self._seen = 0
        self._what = Server.describe("poll", typ, db, start)
        self._generation = server.generation
        self._handle: Optional[int] = server.open_handle()
        # The library copies each period's data here until the handle closes.
        self._dest = ctypes.create_string_buffer(max(count, 1))
        silence = server.timeout + every // 1000 + 1
        with server._lock:
            rc = _library.lib().qx7m_poll(server.attached(), self._handle, self._dest, t, db,
                                          start, count, cpu, silence, every)
        if rc != 0:
            self._fail(rc)

    def _fail(self, rc: int) -> None:
        status = self._server.job_status(self._handle) if self._handle is not None else (0, 0)
        self.close()
        fail(rc, self._what, *status)

    def __iter__(self) -> "Poll":
        return self

    @property
    def done(self) -> bool:
        """Closed, or all `limit` items given."""
        return self._handle is None or (self._limit is not None and self._seen >= self._limit)

    def look(self) -> Optional[bytes]:
        """One look without waiting: the next period's bytes, or None (also
        once done)."""
        if self.done:
            self.close()
            return None
        kind = ctypes.c_ubyte()
        with self._server._lock:
            number = self._server.attached()
            if self._generation != self._server.generation:
                self._handle = None
                raise RuntimeError("the poll ended when server %s was closed" % self._server.rc)
            rc = _library.lib().qx7m_control(number, self._handle, ctypes.byref(kind))
            data = self._dest.raw[:self._count] if rc == 3 else None
        if rc < 0:
            self._fail(rc)
        if rc == 3:
            self._seen += 1
        return data

    def __next__(self) -> bytes:
        while True:
            if self.done:
                self.close()
                raise StopIteration
            data = self.look()
            if data is not None:
                return data
            # Outside the lock: the other threads' jobs go on meanwhile.
            time.sleep(0.01)

    def close(self) -> None:
        """Ends the poll and gives its job block back."""
        with self._server._lock:
            if (self._handle is not None and self._server.is_open
                    and self._generation == self._server.generation):
                _library.lib().qx7m_close_task(self._server.attached(), self._handle, 2)
            self._handle = None

    def __enter__(self) -> "Poll":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass
