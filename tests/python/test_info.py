"""info() of a qxtcp_server on loopback: every defined PLC's link with its
state, up and down times and job counters, from the segment header."""

import os
import re
import socket
import subprocess
import time

import pytest

import qx512
from conftest import Sim, wait_for

TCP_SERVER = os.environ.get("QX_BIN_qxtcp_server", "")
PLCEMU = os.environ.get("QX_BIN_qx_plcemu", "")
pytestmark = pytest.mark.skipif(not (TCP_SERVER and PLCEMU),
                                reason="qxtcp_server or qx_plcemu not built")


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


def test_info_shows_every_defined_plc_link(tmp_path, emulator, refusing_port):
    server = Sim(tmp_path, ipblock(0, emulator) + ipblock(3, refusing_port), TCP_SERVER)
    server.start()
    try:
        before = int(time.time())
        with qx512.Server(server.rc) as plc:
            assert wait_for(lambda: plc.info()["links"][0]["connected"], 60), plc.info()
            assert plc.fetch(10, 0, 2) == bytes([10, 17])
            plc.write(10, 0, b"\x01\x02")
            info = plc.info()
        assert info["server"] == "qxtcp_server" and info["max_links"] == 16
        up, down = info["links"]
        assert (up["cpu"], up["kind"], up["connected"]) == (0, "TCP native", True)
        assert up["write_state"] >= 100 and up["fetch_state"] >= 100
        assert before - 120 <= up["up"] <= int(time.time()) + 1
        assert (up["fetch_jobs"], up["write_jobs"]) == (1, 1)
        assert (down["cpu"], down["connected"], down["up"], down["down"]) == (3, False, None, None)
        assert (down["fetch_jobs"], down["write_jobs"]) == (0, 0)
    finally:
        server.stop()


def test_a_server_without_links_shows_none(sim):
    with qx512.Server(sim.rc) as plc:
        assert plc.info()["links"] == []
