"""The qx512 module against a real qxx_sim: data both ways in bytes and
words, polls, server identity, result codes with their texts, and
one-line errors for bad arguments, a missing rc-file and a stopped server."""

import os
import signal
import time

import pytest

import qx512


def test_bytes_written_are_fetched_back(sim):
    with qx512.Server(sim.rc) as plc:
        plc.write(10, 3, b"\x01\x02\xff")
        assert plc.fetch(10, 0, 8) == b"\x00\x00\x00\x01\x02\xff\x00\x00"
        plc.write(10, 0, bytearray(b"AB"), cpu=1, typ="DX")
        # DX 10 is the simulator's DB 266 of the same CPU.
        assert plc.fetch(266, 0, 2, cpu=1) == b"AB"


def test_words_are_high_byte_first_in_word_units(sim):
    with qx512.Server(sim.rc) as plc:
        plc.write_words(11, 2, [0x1234, 0xABCD, -1])
        assert plc.fetch(11, 4, 6) == b"\x12\x34\xab\xcd\xff\xff"
        assert plc.fetch_words(11, 1, 5) == [0, 0x1234, 0xABCD, 0xFFFF, 0]


def test_poll_yields_each_period_until_its_limit(sim):
    with qx512.Server(sim.rc) as plc:
        plc.write(12, 0, b"\x41\x42")
        assert list(plc.poll(12, 0, 2, every=100, limit=3)) == [b"AB"] * 3
        # Every poll gives its job block back: more polls than the segment
        # has job blocks.
        for _ in range(70):
            with plc.poll(12, 0, 2, every=100) as p:
                assert next(p) == b"AB"


def test_info_names_the_server(sim):
    with qx512.Server(sim.rc) as plc:
        info = plc.info()
    assert info["server"] == "qxx_sim"
    assert info["version"] == "V 5.1.5"
    assert info["date"] == "16.01.2023"
    assert info["pid"] == sim.proc.pid
    assert info["max_links"] == 0
    assert qx512.version() == "V 5.1.5"


@pytest.mark.parametrize("job, code, text_de, text_en", [
    (lambda p: p.fetch(10, 0, 4, cpu=4), -23,
     "Datenbaustein existiert nicht oder nicht zugreifbar",
     "requested data block not existing or not accessible"),
    (lambda p: p.write(300, 0, b"x"), -71,
     "RESTRICTED_ACCESS: kein Schreibrecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to write to this DB"),
    (lambda p: p.fetch_words(301, 0, 1), -70,
     "RESTRICTED_ACCESS: kein Leserecht fuer diesen DB",
     "RESTRICTED_ACCESS: no permission to read from this DB"),
    (lambda p: p.fetch_words(0, 0, 1), -5,
     "dbnr falsch", "dbnr wrong"),
])
def test_failed_jobs_carry_code_status_and_both_texts(sim, job, code, text_de, text_en):
    with qx512.Server(sim.rc) as plc:
        with pytest.raises(qx512.QxError) as e:
            job(plc)
        assert plc.fetch(10, 0, 1) == b"\x00"  # the handle still works
    err = e.value
    assert (err.code, err.text_de, err.text_en) == (code, text_de, text_en)
    assert isinstance(err.status, int) and isinstance(err.kstatus, int)
    assert str(err).endswith(": %d %s" % (code, text_en))
    assert "\n" not in str(err)


@pytest.mark.parametrize("call, exc, message", [
    (lambda p: p.fetch(65536, 0, 1), ValueError, "db 65536 out of range 0..65535"),
    (lambda p: p.fetch(-1, 0, 1), ValueError, "db -1 out of range"),
    (lambda p: p.fetch("10", 0, 1), TypeError, "db must be an integer"),
    (lambda p: p.fetch(True, 0, 1), TypeError, "db must be an integer"),
    (lambda p: p.fetch(10, 0, 0), ValueError, "count 0 out of range 1..65534"),
    (lambda p: p.fetch(10, 100, 65534), ValueError, "goes past byte 65535"),
    (lambda p: p.fetch(10, 0, 1, cpu=16), ValueError, "cpu 16 out of range 0..15"),
    (lambda p: p.fetch(10, 0, 1, typ="DW"), ValueError, "typ must be 'DB' or 'DX'"),
    (lambda p: p.write(10, 0, "text"), TypeError, "data must be bytes"),
    (lambda p: p.write(10, 0, b""), ValueError, "data is empty"),
    (lambda p: p.write(10, 65533, b"abc"), ValueError, "goes past byte 65535"),
    (lambda p: p.write_words(10, 0, [0x10000]), ValueError, "words[0] 65536 out of range"),
    (lambda p: p.write_words(10, 0, 5), TypeError, "words must be an iterable"),
    (lambda p: p.fetch_words(10, 32767, 1), ValueError, "start 32767 out of range"),
    (lambda p: p.poll(10, 0, 2, every=99), ValueError, "every 99 out of range 100..2000000"),
    (lambda p: p.poll(10, 0, 2, limit=0), ValueError, "limit 0 out of range"),
])
def test_bad_arguments_are_refused_before_any_job(sim, call, exc, message):
    with qx512.Server(sim.rc) as plc:
        with pytest.raises(exc) as e:
            call(plc)
        info_before = plc.info()
    assert message in str(e.value)
    assert "\n" not in str(e.value)
    assert info_before["pid"] == sim.proc.pid


def test_missing_rc_file_is_a_result_code(tmp_path):
    with pytest.raises(qx512.QxError) as e:
        qx512.Server(str(tmp_path / "none.rc")).open()
    assert e.value.code == -51
    assert e.value.text_de == "qx7_open_shm(): rc-File nicht gefunden"


def test_rc_file_is_read_as_the_server_reads_it(sim, tmp_path):
    # CR LF line ends and a NUL that ends a line's text, as the server takes them.
    rc = tmp_path / "crlf.rc"
    rc.write_bytes(b"PORT /nowhere\r\nSHMNAME " + os.fsencode(sim.rc) + b"\0/elsewhere\r\n")
    with qx512.Server(str(rc)) as s:
        assert s.info()["pid"] == sim.proc.pid


def test_fifo_as_rc_file_is_refused_at_once(tmp_path):
    fifo = tmp_path / "fifo.rc"
    os.mkfifo(fifo)
    with pytest.raises(qx512.QxError) as e:
        qx512.Server(str(fifo)).open()
    assert e.value.code == -52
    assert "not a regular file" in str(e.value)


def test_stopped_server_is_told_at_once(stopped_sim):
    started = time.monotonic()
    with pytest.raises(qx512.ServerNotRunning) as e:
        with qx512.Server(stopped_sim.rc):
            pass
    assert time.monotonic() - started < 5
    assert "no server running for %s (no segment for key file %s)" % (stopped_sim.rc, stopped_sim.rc) in str(e.value)


def test_killed_server_is_told_and_shutdown_ends_jobs(stopped_sim):
    stopped_sim.start()
    stopped_sim.proc.send_signal(signal.SIGKILL)
    stopped_sim.proc.wait(5)
    with pytest.raises(qx512.ServerNotRunning) as e:
        qx512.Server(stopped_sim.rc).open()
    assert "server pid %d is gone" % stopped_sim.proc.pid in str(e.value)
    stopped_sim.stop()

    stopped_sim.start()
    with qx512.Server(stopped_sim.rc) as plc:
        poll = plc.poll(10, 0, 2, every=100)
        assert next(poll) == b"\x00\x00"
        stopped_sim.proc.send_signal(signal.SIGINT)
        with pytest.raises(qx512.ServerNotRunning) as e:
            for _ in range(1000):
                next(poll)
        assert e.value.code == -100


def test_server_numbers_are_shared_out_and_given_back(sim):
    servers = [qx512.Server(sim.rc) for _ in range(10)]
    for s in servers:
        s.open()
    with pytest.raises(qx512.QxError) as e:
        qx512.Server(sim.rc).open()
    assert "all 10 server numbers in use" in str(e.value)
    for s in servers:
        s.close()
    with qx512.Server(sim.rc) as plc:
        assert plc.fetch(10, 0, 1) == b"\x00"


def test_closed_server_says_so(sim):
    plc = qx512.Server(sim.rc)
    with pytest.raises(RuntimeError, match="is not open"):
        plc.fetch(10, 0, 1)


def test_a_poll_ends_with_its_servers_attach(sim):
    plc = qx512.Server(sim.rc)
    plc.open()
    poll = plc.poll(10, 0, 2, every=100)
    assert next(poll) == b"\x00\x00"
    plc.close()
    with pytest.raises(RuntimeError, match="is not open"):
        next(poll)
    plc.open()
    other = plc.poll(12, 0, 2, every=100)
    # The old poll's handle number now belongs to the new poll: the old one
    # neither reads nor closes it.
    with pytest.raises(RuntimeError, match="the poll ended when server"):
        next(poll)
    poll.close()
    assert next(other) == plc.fetch(12, 0, 2)
    other.close()
    plc.close()
