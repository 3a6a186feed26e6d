"""Result codes as exceptions, with the library's German and English texts."""

from __future__ import annotations

import threading
from typing import Callable, NoReturn, Optional

from . import _checks, _library

# Results that mean the server is gone: no segment, only an old one, not
# attached, shut down.
NOT_RUNNING = frozenset({-53, -54, -98, -100})

# Builds of the library before 5.1.5's per-thread texts shared one buffer for
# all threads.
_text_lock = threading.Lock()


def _text(fn: Callable[[int, int, int], bytes], code: int, status: int, kstatus: int) -> str:
    with _text_lock:
        return fn(code, status, kstatus).decode("latin-1")


def error_text(code: int, status: int = 0, kstatus: int = 0, lang: str = "en") -> str:
    """The library's text of a result code ('en' or 'de')."""
    _checks.integer("code", code, -2**31, 2**31 - 1)
    lib = _library.lib()
    fn = {"en": lib.qx_errortext_en, "de": lib.qx_errortext}.get(lang)
    if fn is None:
        raise ValueError("lang must be 'en' or 'de', not %r" % (lang,))
    return _text(fn, code, status & 0xFF, kstatus & 0xFF)


class QxError(Exception):
    """A result code of the client library or the server."""

    code: int
    status: int
    kstatus: int
    text_de: str
    text_en: str
    what: str

    def __init__(self, code: int, what: str, status: int = 0, kstatus: int = 0,
                 detail: Optional[str] = None) -> None:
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


def fail(code: int, what: str, status: int = 0, kstatus: int = 0,
         detail: Optional[str] = None) -> NoReturn:
    cls = ServerNotRunning if code in NOT_RUNNING else QxError
    raise cls(code, what, status, kstatus, detail)
