"""info() as `qxcli RC info --json` has it: every defined PLC's link of a
qxtcp_server on loopback with its state, up and down times and job
counters, and the line-quality counters of a qx512_server whose PLC the
RK 512 emulator plays on a pseudo-terminal."""

import datetime
import os
import socket
import struct
import subprocess

import pytest

import qx512
from conftest import Sim, wait_for
from qx512 import _info

TCP_SERVER = os.environ.get("QX_BIN_qxtcp_server", "")
PLCEMU = os.environ.get("QX_BIN_qx_plcemu", "")
SERIAL_SERVER = os.environ.get("QX_BIN_qx512_server", "")


def ipblock(cpu, port, link="TCP"):
    return ("IPBLOCK %d BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S7\nLINK_TYPE %s\n"
            "MODE FETCH_WRITE\nREMOTE_PORT %d\nEND\n" % (cpu, link, port))


@pytest.fixture
def emulator(tmp_path):
    port_file = tmp_path / "port"
    proc = subprocess.Popen([PLCEMU, "fetch-write", "--address", "127.0.0.1", "--port", "0",
                             "--port-file", str(port_file), "--s7", "--db", "10:64"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        assert wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 30)
        yield int(port_file.read_text())
    finally:
        proc.terminate()
        proc.wait(30)


@pytest.fixture
def refusing_port():
    """A port bound but not listening: every connect is refused."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    yield s.getsockname()[1]
    s.close()


@pytest.mark.skipif(not (TCP_SERVER and PLCEMU), reason="qxtcp_server or qx_plcemu not built")
def test_info_shows_every_defined_plc_link(tmp_path, emulator, refusing_port):
    server = Sim(tmp_path, ipblock(0, emulator) + ipblock(3, refusing_port), TCP_SERVER)
    server.start()
    try:
        before = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=120)
        with qx512.Server(server.rc, timeout=30) as plc:
            assert wait_for(lambda: plc.info()["links"][0]["state"] == "up", 60), plc.info()
            assert plc.fetch(10, 0, 2) == bytes([10, 17])
            plc.write(10, 0, b"\x01\x02")
            info = plc.info()
        assert info["server"] == "qxtcp_server" and info["max_links"] == 16
        up, down = info["links"]
        assert (up["cpu"], up["kind"], up["state"]) == (0, "tcp", "up")
        assert up["write_state"] >= 100 and up["fetch_state"] >= 100
        assert before <= up["time_up"] <= datetime.datetime.now(datetime.timezone.utc)
        assert (up["fetch_jobs"], up["write_jobs"]) == (1, 1)
        assert (down["cpu"], down["state"], down["time_up"], down["time_down"]) == (
            3, "down", None, None)
        assert (down["fetch_jobs"], down["write_jobs"]) == (0, 0)
        assert info["line"]["tot_send"] == 0
    finally:
        server.stop()


def test_a_server_without_links_shows_none(sim):
    with qx512.Server(sim.rc, timeout=30) as plc:
        info = plc.info()
    assert info["links"] == [] and set(info["line"]) == {
        "tot_send", "tot_send_err", "tot_recv", "tot_recv_err",
        "old_send", "old_send_err", "old_recv", "old_recv_err"}


@pytest.mark.skipif(not (SERIAL_SERVER and PLCEMU), reason="qx512_server or qx_plcemu not built")
def test_a_serial_server_counts_its_telegrams(tmp_path):
    tty = tmp_path / "plc-tty"
    plc_proc = subprocess.Popen([PLCEMU, "rk512", "--link", str(tty), "--db", "10:64"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        assert wait_for(tty.exists, 30)
        server = Sim(tmp_path, "PORT %s\nBAUD 9600\nPARITY EVEN\nMAXTRANS 1000\n" % tty,
                     SERIAL_SERVER)
        server.start()
        try:
            with qx512.Server(server.rc, timeout=20) as plc:
                for _ in range(3):
                    plc.write(10, 0, b"\x01\x02")
                    assert plc.fetch(10, 0, 2) == b"\x01\x02"
                line = plc.info()["line"]
            assert line["tot_send"] >= 6 and line["tot_recv"] >= 6, line
            assert line["tot_send_err"] == line["tot_recv_err"] == 0, line
        finally:
            server.stop()
    finally:
        plc_proc.terminate()
        plc_proc.wait(30)


def test_a_scribbled_link_table_is_read_without_harm():
    """The header belongs to another process: unknown kinds are no links,
    times no calendar holds are None, max_links above 16 reads 16."""
    raw = bytearray(_info.RECORD_SIZE)
    struct.pack_into("=Hi", raw, 114, 200, 4242)
    for cpu in range(16):
        struct.pack_into("=qqIIHHB", raw, 120 + 56 * cpu, 0, 0, 0, 0, 0, 0, 7)
    struct.pack_into("=qqIIHHB", raw, 120, 2**62, -5, 1, 2, 100, 0, 2)      # S7: one connection
    struct.pack_into("=qqIIHHB", raw, 120 + 56 * 15, 86400, 0, 0, 0, 100, 99, 0)
    links = _info.identity(bytes(raw))["links"]
    assert [(l["cpu"], l["kind"], l["state"], l["time_up"], l["time_down"]) for l in links] == [
        (0, "s7", "up", None, None),
        (15, "tcp", "down", datetime.datetime(1970, 1, 2, tzinfo=datetime.timezone.utc), None)]
