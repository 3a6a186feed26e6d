"""qx512: PLC data blocks from Python through the qx gateway's client library.

    import qx512
    with qx512.Server("/etc/qx/plant.rc") as plc:
        data = plc.fetch(10, 0, 16)              # 16 bytes of DB 10 from byte 0
        plc.write(10, 0, b"\\x12\\x34")
        words = plc.fetch_words(10, 0, 8)        # 8 data words from word 0
        plc.write_words(10, 4, [0x1234, 0x5678])
        for data in plc.poll(10, 0, 4, every=500, limit=10):
            print(data.hex())

    async with qx512.AsyncServer("/etc/qx/plant.rc") as plc:
        data = await plc.fetch(10, 0, 16)        # the event loop runs on

fetch, write and poll count start and count in bytes (the library's qx7m_
calls); fetch_words and write_words in 16-bit data words, high byte first
(the qxm_ calls). A job that fails raises QxError with the result code,
status, kstatus and the German and English texts; a server that is not
running raises ServerNotRunning at once; a bad argument raises ValueError or
TypeError before any job is placed. Threads may share a Server: its jobs
run one at a time.
"""

from __future__ import annotations

import ctypes
from typing import Any

from . import _library
from ._async import AsyncPoll, AsyncServer
from ._errors import QxError, ServerNotRunning, error_text
from ._server import Poll, Server
from ._tags import Tag, TagError, TagList, load_tags, parse_tag

__all__ = ["Server", "AsyncServer", "Poll", "AsyncPoll", "QxError", "ServerNotRunning",
           "Tag", "TagError", "TagList", "load_tags", "parse_tag",
           "version", "error_text", "library_path", "__version__"]


def version() -> str:
    """The client library's version, e.g. 'V 5.1.5'."""
    buf = ctypes.create_string_buffer(8)
    return bytes(_library.lib().qx_version(buf)).decode("latin-1")


def library_path() -> str:
    """Where the client library was loaded from."""
    return _library.path()


def __getattr__(name: str) -> Any:
    # The module is a binding of the library it loads: its version is the
    # library's, which comes from the project's one version number.
    if name == "__version__":
        return version().split()[-1]
    raise AttributeError("module 'qx512' has no attribute %r" % (name,))
