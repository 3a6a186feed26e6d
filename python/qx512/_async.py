"""AsyncServer: the Server's calls for asyncio, each run on one worker
thread of the server's own, so a slow job never holds up the event loop.

One worker per server keeps its jobs in order and leaves the loop's default
executor to others; threads that share the underlying Server (`.server`)
take turns with it under the Server's lock.
"""

from __future__ import annotations

import asyncio
import concurrent.futures
import functools
from typing import Any, Callable, Dict, Iterable, List, Optional, TypeVar, Union

from ._server import Bytes, Poll, Server
from ._tags import TagLike, TagList

T = TypeVar("T")
_LOOK_PAUSE_S = 0.01


class AsyncServer:
    """async with qx512.AsyncServer(rc) as plc: data = await plc.fetch(10, 0, 4)"""

    def __init__(self, rc: str, timeout: int = 5, release: int = -1) -> None:
        self.server = Server(rc, timeout, release)
        self._worker: Optional[concurrent.futures.ThreadPoolExecutor] = None

    async def _run(self, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        if self._worker is None:
            self._worker = concurrent.futures.ThreadPoolExecutor(
                max_workers=1, thread_name_prefix="qx512")
        loop = asyncio.get_running_loop()
        return await loop.run_in_executor(self._worker, functools.partial(fn, *args, **kwargs))

    async def __aenter__(self) -> "AsyncServer":
        await self.open()
        return self

    async def __aexit__(self, *exc: Any) -> None:
        await self.close()

    async def open(self) -> None:
        await self._run(self.server.open)

    async def close(self) -> None:
        """Gives the job blocks back, detaches and ends the worker."""
        try:
            await self._run(self.server.close)
        finally:
            if self._worker is not None:
                self._worker.shutdown(wait=False)
                self._worker = None

    async def fetch(self, db: int, start: int, count: int, cpu: int = 0,
                    typ: str = "DB") -> bytes:
        return await self._run(self.server.fetch, db, start, count, cpu, typ)

    async def write(self, db: int, start: int, data: Bytes, cpu: int = 0,
                    typ: str = "DB") -> None:
        await self._run(self.server.write, db, start, data, cpu, typ)

    async def fetch_words(self, db: int, start: int, count: int, cpu: int = 0,
                          typ: str = "DB") -> List[int]:
        return await self._run(self.server.fetch_words, db, start, count, cpu, typ)

    async def write_words(self, db: int, start: int, words: List[int], cpu: int = 0,
                          typ: str = "DB") -> None:
        await self._run(self.server.write_words, db, start, list(words), cpu, typ)

    async def info(self) -> Dict[str, Any]:
        return await self._run(self.server.info)

    async def read_tag(self, tag: TagLike, cpu: int = 0) -> Any:
        return await self._run(self.server.read_tag, tag, cpu)

    async def read_tags(self, tags: Union[TagList, Iterable[TagLike]],
                        cpu: int = 0) -> Dict[str, Any]:
        return await self._run(self.server.read_tags, list(tags), cpu)

    async def write_tag(self, tag: TagLike, value: Any, cpu: int = 0) -> None:
        await self._run(self.server.write_tag, tag, value, cpu)

    def poll(self, db: int, start: int, count: int, every: int = 1000, cpu: int = 0,
             typ: str = "DB", limit: Optional[int] = None) -> "AsyncPoll":
        """A poll for `async for data in plc.poll(...)` (or `async with`);
        its arguments are checked now, it starts at the first item."""
        t = self.server.poll_checks(db, start, count, every, cpu, typ, limit)
        return AsyncPoll(self, functools.partial(Poll, self.server, t, typ, db, start, count,
                                                 every, cpu, limit))


class AsyncPoll:
    """A poll for asyncio; its waits between looks are the loop's."""

    def __init__(self, owner: AsyncServer, start: Callable[[], Poll]) -> None:
        self._owner = owner
        self._start = start
        self._poll: Optional[Poll] = None

    async def _started(self) -> Poll:
        if self._poll is None:
            self._poll = await self._owner._run(self._start)
        return self._poll

    def __aiter__(self) -> "AsyncPoll":
        return self

    async def __anext__(self) -> bytes:
        poll = await self._started()
        while True:
            if poll.done:
                await self.close()
                raise StopAsyncIteration
            data = await self._owner._run(poll.look)
            if data is not None:
                return data
            await asyncio.sleep(_LOOK_PAUSE_S)

    async def close(self) -> None:
        """Ends the poll and gives its job block back."""
        if self._poll is not None:
            await self._owner._run(self._poll.close)

    async def __aenter__(self) -> "AsyncPoll":
        await self._started()
        return self

    async def __aexit__(self, *exc: Any) -> None:
        await self.close()
