"""qx512: PLC data blocks from Python through the qx gateway's client library.

    import qx512
    with qx512.Server("/etc/qx/plant.rc") as plc:
        data = plc.fetch(10, 0, 16)              # 16 bytes of DB 10 from byte 0
        plc.write(10, 0, b"\\x12\\x34")
        words = plc.fetch_words(10, 0, 8)        # 8 data words from word 0
        plc.write_words(10, 4, [0x1234, 0x5678])
        for data in plc.poll(10, 0, 4, every=500, limit=10):
            print(data.hex())

fetch, write and poll count start and count in bytes (the library's qx7m_
calls); fetch_words and write_words in 16-bit data words, high byte first
(the qxm_ calls). A job that fails raises QxError with the result code,
status, kstatus and the German and English texts; a server that is not
running raises ServerNotRunning at once; a bad argument raises ValueError or
TypeError before any job is placed. The library keeps its state per
process and is not for use from several threads.
"""

import ctypes
import os
import struct
import time

from . import _checks, _figures, _library, _server_check

__all__ = ["Server", "QxError", "ServerNotRunning", "version", "error_text", "library_path"]

_MAX_SERVERS = 10
_NO_KM_BYTE, _NO_KM_BIT = 255, 15
_used_numbers = set()
# Results that mean the server is gone: no segment, only an old one, not
# attached, shut down.
_NOT_RUNNING = {-53, -54, -98, -100}


def _text(fn, code, status, kstatus):
    return fn(code, status, kstatus).decode("latin-1")


def error_text(code, status=0, kstatus=0, lang="en"):
    """The library's text of a result code ('en' or 'de')."""
    _checks.integer("code", code, -2**31, 2**31 - 1)
    lib = _library.lib()
    fn = {"en": lib.qx_errortext_en, "de": lib.qx_errortext}.get(lang)
    if fn is None:
        raise ValueError("lang must be 'en' or 'de', not %r" % (lang,))
    return _text(fn, code, status & 0xFF, kstatus & 0xFF)


def version():
    """The client library's version, e.g. 'V 5.1.5'."""
    buf = ctypes.create_string_buffer(8)
    return _library.lib().qx_version(buf).decode("latin-1")


def library_path():
    """Where the client library was loaded from."""
    return _library.path()


class QxError(Exception):
    """A result code of the client library or the server."""

    def __init__(self, code, what, status=0, kstatus=0, detail=None):
        self.code = code
        self.status = status
        self.kstatus = kstatus
        lib = _library.lib()
        self.text_de = _text(lib.qx_errortext, code, status, kstatus)
        self.text_en = _text(lib.qx_errortext_en, code, status, kstatus)
        self.what = what
        super().__init__("%s: %d %s" % (what, code, detail or self.text_en))


class ServerNotRunning(QxError):
    """No server runs for the rc-file, or it shut down."""


def _raise(code, what, status=0, kstatus=0, detail=None):
    cls = ServerNotRunning if code in _NOT_RUNNING else QxError
    raise cls(code, what, status, kstatus, detail)


class Server:
    """One server of an rc-file, attached as a context manager.

    timeout: seconds each job may take. release: seconds without a job
    after which the server takes this program's job blocks back, for
    programs that may end without closing (-1, the default: never; a job
    block taken back makes the next job fail with -13).
    """

    def __init__(self, rc, timeout=5, release=-1):
        if not isinstance(rc, str) or not rc:
            raise TypeError("rc must be the rc-file's path as a non-empty str")
        self.rc = rc
        self.timeout = _checks.integer("timeout", timeout, 1, 3600)
        self.release = _checks.integer("release", release, -1, 2**31 - 1)
        self._number = None
        self._handle = None

    # -- attach and detach --

    def __enter__(self):
        self.open()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def open(self):
        if self._number is not None:
            return
        lib = _library.lib()
        try:
            key = _server_check.key_file(self.rc)
        except FileNotFoundError:
            _raise(-51, "attach " + self.rc)
        except OSError as e:
            _raise(-59, "attach " + self.rc, detail=e.strerror)
        reason = _server_check.segment_exists(key)
        if reason:
            _raise(-53, "attach " + self.rc, detail="no server running (%s)" % reason)
        number = next((n for n in range(_MAX_SERVERS) if n not in _used_numbers), None)
        if number is None:
            _raise(-50, "attach " + self.rc, detail="all %d server numbers in use" % _MAX_SERVERS)
        rc = lib.qx7m_open_shm(number, os.fsencode(self.rc), self.release)
        if rc != 0:
            _raise(rc, "attach " + self.rc)
        _used_numbers.add(number)
        self._number = number
        try:
            pid = self.info()["pid"]
            if _server_check.process_gone(pid):
                _raise(-53, "attach " + self.rc,
                       detail="no server running (server pid %d is gone)" % pid)
            self._handle = self._open_handle()
        except BaseException:
            self.close()
            raise

    def close(self):
        """Gives the job blocks back and detaches."""
        if self._number is None:
            return
        _library.lib().qx7m_close_shm(self._number, 2)
        _used_numbers.discard(self._number)
        self._number = None
        self._handle = None

    def _attached(self):
        if self._number is None:
            raise RuntimeError("server %s is not open (use it in a with block)" % self.rc)
        return self._number

    def _open_handle(self):
        h = _library.lib().qx7m_open_task(self._attached(), self.timeout)
        what = "open a job block on " + self.rc
        if h == -99:
            raise ServerNotRunning(h, what, detail="server does not answer its mailbox")
        if h < 0:
            _raise(h, what)
        return h

    def _job_status(self, handle):
        slot = _library.lib().getserver(self._number).contents
        entry = slot.handles[handle]
        return entry.status, entry.kstatus

    @staticmethod
    def _what(verb, typ, db, start):
        return "%s %s %d %d" % (verb, typ, db, start)

    # -- byte-unit jobs --

    def fetch(self, db, start, count, cpu=0, typ="DB"):
        """count bytes of the block from byte start."""
        t = _checks.address(db, cpu, typ)
        _checks.byte_range(start, count)
        number = self._attached()
        buf = ctypes.create_string_buffer(count)
        rc = _library.lib().qx7m_fetch(number, self._handle, buf, t, db, start, count, cpu,
                                       self.timeout)
        if rc != 1:
            _raise(rc, self._what("fetch", typ, db, start), *self._job_status(self._handle))
        return buf.raw[:count]

    def write(self, db, start, data, cpu=0, typ="DB"):
        """Writes the bytes of data into the block from byte start."""
        t = _checks.address(db, cpu, typ)
        data = _checks.data_bytes(data)
        _checks.byte_range(start, len(data))
        number = self._attached()
        rc = _library.lib().qx7m_write(number, self._handle, data, t, db, start, len(data), cpu,
                                       self.timeout)
        if rc != 2:
            _raise(rc, self._what("write", typ, db, start), *self._job_status(self._handle))

    # -- word-unit jobs --

    def fetch_words(self, db, start, count, cpu=0, typ="DB"):
        """count 16-bit data words from word start, as integers."""
        t = _checks.address(db, cpu, typ)
        _checks.word_range(start, count)
        number = self._attached()
        buf = ctypes.create_string_buffer(2 * count)
        st, kst = ctypes.c_ubyte(), ctypes.c_ubyte()
        rc = _library.lib().qxm_fetch(number, self._handle, buf, t, db, start, count,
                                      _NO_KM_BYTE, _NO_KM_BIT, cpu, self.timeout,
                                      ctypes.byref(st), ctypes.byref(kst))
        if rc != 0:
            _raise(rc, self._what("fetch_words", typ, db, start), st.value, kst.value)
        return list(struct.unpack(">%dH" % count, buf.raw[:2 * count]))

    def write_words(self, db, start, words, cpu=0, typ="DB"):
        """Writes 16-bit data words (0..0xffff, or -32768..-1) from word start."""
        t = _checks.address(db, cpu, typ)
        data = _checks.word_bytes(words)
        _checks.word_range(start, len(data) // 2)
        number = self._attached()
        st, kst = ctypes.c_ubyte(), ctypes.c_ubyte()
        rc = _library.lib().qxm_write(number, self._handle, data, t, db, start, len(data) // 2,
                                      _NO_KM_BYTE, _NO_KM_BIT, cpu, self.timeout,
                                      ctypes.byref(st), ctypes.byref(kst))
        if rc != 2:
            _raise(rc, self._what("write_words", typ, db, start), st.value, kst.value)

    # -- polls and information --

    def poll(self, db, start, count, every=1000, cpu=0, typ="DB", limit=None):
        """An iterator of bytes: the server fetches the range every `every`
        ms; each item is one period's data. It ends after `limit` items
        (None: never) or when closed; it holds a job block of its own."""
        t = _checks.address(db, cpu, typ)
        _checks.byte_range(start, count)
        _checks.integer("every", every, 100, 2000000)
        if limit is not None:
            _checks.integer("limit", limit, 1, 2**62)
        self._attached()
        return _Poll(self, t, typ, db, start, count, every, cpu, limit)

    def info(self):
        """The server's identity from its segment header; "figures" holds its
        statistics area (jobs, bytes, links, line totals) or None without one."""
        buf = ctypes.create_string_buffer(1024)
        rc = _library.lib().qx7m_svr_info(self._attached(), buf)
        if rc != 0:
            _raise(rc, "info " + self.rc)
        raw = buf.raw

        def text(offset, size):
            return raw[offset:offset + size].split(b"\0")[0].decode("latin-1").rstrip()

        max_links, pid = struct.unpack_from("=Hi", raw, 114)
        return {"server": text(0, 14), "version": text(16, 8), "date": text(32, 11),
                "max_links": max_links, "pid": pid, "figures": _figures.read(self.rc, pid)}


class _Poll:
    def __init__(self, server, t, typ, db, start, count, every, cpu, limit):
        self._server = server
        self._count = count
        self._limit = limit
        self._seen = 0
        self._what = Server._what("poll", typ, db, start)
        self._handle = server._open_handle()
        # The library copies each period's data here until the handle closes.
        self._dest = ctypes.create_string_buffer(max(count, 1))
        silence = server.timeout + every // 1000 + 1
        rc = _library.lib().qx7m_poll(server._number, self._handle, self._dest, t, db, start,
                                      count, cpu, silence, every)
        if rc != 0:
            self._fail(rc)

    def _fail(self, rc):
        status = self._server._job_status(self._handle)
        self.close()
        _raise(rc, self._what, *status)

    def __iter__(self):
        return self

    def __next__(self):
        if self._handle is None or (self._limit is not None and self._seen >= self._limit):
            self.close()
            raise StopIteration
        lib = _library.lib()
        kind = ctypes.c_ubyte()
        while True:
            rc = lib.qx7m_control(self._server._number, self._handle, ctypes.byref(kind))
            if rc < 0:
                self._fail(rc)
            if rc == 3:
                self._seen += 1
                return self._dest.raw[:self._count]
            time.sleep(0.01)

    def close(self):
        """Ends the poll and gives its job block back."""
        if self._handle is not None and self._server._number is not None:
            _library.lib().qx7m_close_task(self._server._number, self._handle, 2)
        self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass
