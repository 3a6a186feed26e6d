"""Threads sharing one Server against a real qxx_sim: each sees its own
data and results, and a poll of one thread runs beside the jobs of others."""

import threading

import pytest

import qx512

ROUNDS = 150


def run_threads(targets):
    errors = []

    def guarded(fn, *args):
        try:
            fn(*args)
        except Exception as e:  # reported by the test, not lost in the thread
            errors.append(repr(e))

    threads = [threading.Thread(target=guarded, args=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(240)
    assert not any(t.is_alive() for t in threads), "a thread did not end"
    return errors


def test_threads_sharing_a_server_get_their_own_data_and_results(sim):
    with qx512.Server(sim.rc, timeout=30) as plc:
        def bytes_worker(i):
            for n in range(ROUNDS):
                data = bytes([i, n & 0xFF]) * 8
                plc.write(20 + i, 0, data)
                assert plc.fetch(20 + i, 0, 16) == data, (i, n)

        def words_worker(i):
            for n in range(ROUNDS):
                plc.write_words(20 + i, 8, [i, n])
                assert plc.fetch_words(20 + i, 8, 2) == [i, n], (i, n)

        def failing_worker():
            # DB 300 is read-only: every write fails with its own code,
            # while the others' jobs succeed.
            for _ in range(ROUNDS // 3):
                with pytest.raises(qx512.QxError) as e:
                    plc.write(300, 0, b"x")
                assert e.value.code == -71, e.value

        def poll_worker():
            plc.write(30, 0, b"PL")
            assert list(plc.poll(30, 0, 2, every=100, limit=5)) == [b"PL"] * 5

        errors = run_threads([(bytes_worker, 0), (bytes_worker, 1), (words_worker, 2),
                              (words_worker, 3), (failing_worker,), (poll_worker,)])
    assert not errors, errors[:5]


def test_a_server_closed_by_one_thread_is_refused_to_the_others(sim):
    plc = qx512.Server(sim.rc, timeout=30)
    plc.open()
    started = threading.Event()

    def jobs():
        started.set()
        try:
            for _ in range(10000):
                plc.fetch(10, 0, 2)
        except RuntimeError as e:
            assert "is not open" in str(e)
            return
        raise AssertionError("jobs went on after close")

    def closer():
        assert started.wait(60)
        plc.close()

    assert not run_threads([(jobs,), (closer,)])
