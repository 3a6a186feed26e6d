"""A real qxx_sim per test on its own rc-file, and the module under test
from the source tree on the built library (QX512_CLIENT_LIBRARY)."""

import os
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.environ.get("QX_SOURCE_DIR", ""), "python"))

QXX_SIM = os.environ.get("QX_SIM", "")


def wait_for(cond, timeout_s):
    """Polls cond every 10 ms for at most timeout_s."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(0.01)
    return cond()


class Sim:
    """A server process (qxx_sim unless told) on an rc-file of its own."""

    def __init__(self, tmp_path, extra_rc="", program=None):
        self.program = program or QXX_SIM
        self.rc = str(tmp_path / "sim.rc")
        with open(self.rc, "w") as f:
            f.write("SHMNAME RC\n" + extra_rc)
        self.log = tmp_path / "sim.out"
        self.proc = None

    def start(self):
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen([self.program, self.rc], stdout=out,
                                         stderr=subprocess.STDOUT)
        up = wait_for(lambda: b" [14] is up and ok" in self.log.read_bytes(), 60)
        assert up, self.log.read_text(errors="replace")
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        lock = "/tmp/qx_" + "".join("_" if c in "/. " else c for c in self.rc) + "_A"
        if self.proc:
            remove_segment(self.rc, self.proc.pid)
        if os.path.exists(lock):
            os.unlink(lock)


def remove_segment(key_file, creator):
    """What a killed server leaves behind, gone; a segment that another
    process made under a colliding key is left alone."""
    import ctypes
    libc = ctypes.CDLL("libc.so.6")
    key = libc.ftok(os.fsencode(key_file), ord("A"))
    if key == -1:
        return
    shm_id = libc.shmget(key, 0, 0)
    if shm_id == -1 or segment_creator(shm_id) != creator:
        return
    libc.shmctl(shm_id, 0, None)  # IPC_RMID


def segment_creator(shm_id):
    """The creator's pid of segment shm_id, from /proc/sysvipc/shm; -1 when unknown."""
    try:
        with open("/proc/sysvipc/shm") as f:
            rows = f.read().splitlines()
    except OSError:
        return -1
    names = rows[0].split() if rows else []
    if "shmid" not in names or "cpid" not in names:
        return -1
    for row in rows[1:]:
        cols = row.split()
        if len(cols) == len(names) and int(cols[names.index("shmid")]) == shm_id:
            return int(cols[names.index("cpid")])
    return -1


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    """One simulator for the tests that leave it running (a server takes
    about three seconds to stop)."""
    s = Sim(tmp_path_factory.mktemp("sim"), "RESTRICTED_ACCESS\nACCESS RW DB 1 - 266\nACCESS R DB 300\n"
                      "SIMBLOCK\nGENDB CPU 0 DB 300 SIZE 16\nGENDB CPU 1 DB 266 SIZE 16\nEND\n")
    yield s.start()
    s.stop()


@pytest.fixture
def stopped_sim(tmp_path):
    s = Sim(tmp_path)
    yield s
    s.stop()
