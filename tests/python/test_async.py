"""AsyncServer against a real qxx_sim: coroutines and a thread share one
server, polls iterate with async for, and a job held up by a stopped
server leaves the event loop running."""

import asyncio
import os
import signal
import threading

import pytest

import qx512


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, 240))


def test_coroutines_and_a_thread_share_one_server(sim):
    async def main():
        async with qx512.AsyncServer(sim.rc, timeout=30) as plc:
            async def worker(i):
                for n in range(40):
                    data = bytes([i, n]) * 4
                    await plc.write(40 + i, 0, data)
                    assert await plc.fetch(40 + i, 0, 8) == data

            def thread_worker():
                for n in range(40):
                    plc.server.write_words(49, 0, [n])
                    assert plc.server.fetch_words(49, 0, 1) == [n]

            t = threading.Thread(target=thread_worker)
            t.start()
            await asyncio.gather(*(worker(i) for i in range(4)))
            await asyncio.get_running_loop().run_in_executor(None, t.join, 120)
            assert not t.is_alive()
            await plc.write_words(48, 0, [0x1234])
            assert await plc.fetch_words(48, 0, 1) == [0x1234]
            assert (await plc.info())["pid"] == sim.proc.pid
            with pytest.raises(qx512.QxError) as e:
                await plc.write(300, 0, b"x")
            assert e.value.code == -71
    run(main())


def test_async_poll_yields_each_period_and_checks_its_arguments_at_once(sim):
    async def main():
        async with qx512.AsyncServer(sim.rc, timeout=30) as plc:
            await plc.write(47, 0, b"AB")
            assert [d async for d in plc.poll(47, 0, 2, every=100, limit=3)] == [b"AB"] * 3
            async with plc.poll(47, 0, 2, every=100) as p:
                assert await p.__anext__() == b"AB"
            with pytest.raises(ValueError, match="every 99 out of range"):
                plc.poll(47, 0, 2, every=99)
    run(main())


def test_the_loop_runs_while_a_job_waits_for_a_stopped_server(stopped_sim):
    stopped_sim.start()

    async def main():
        async with qx512.AsyncServer(stopped_sim.rc, timeout=60) as plc:
            await plc.write(10, 0, b"OK")
            os.kill(stopped_sim.proc.pid, signal.SIGSTOP)
            try:
                job = asyncio.ensure_future(plc.fetch(10, 0, 2))
                ticks = 0
                for _ in range(20):
                    await asyncio.sleep(0.01)
                    ticks += 1
                # Had the fetch held the loop, it would have ended (with its
                # time-out) before any tick.
                assert ticks == 20 and not job.done()
            finally:
                os.kill(stopped_sim.proc.pid, signal.SIGCONT)
            assert await job == b"OK"
    run(main())
