"""Typed tags from Python through the tags library, on the table of cases
the C tests and qxcli's use (tests/tags/cases.json): every case round
trips through qxx_sim and through qxtcp_server on an S5 TCP native link
(whole words on the wire) to qx_plcemu; refused addresses, values and
PLC bytes; read many in the fewest jobs; tag files."""

import json
import os
import subprocess

import pytest

import qx512
from conftest import Sim, wait_for

TABLE = json.load(open(os.path.join(os.environ.get("QX_SOURCE_DIR", ""), "tests", "tags",
                                    "cases.json"), encoding="utf-8"))
TCP_SERVER = os.environ.get("QX_BIN_qxtcp_server", "")
PLCEMU = os.environ.get("QX_BIN_qx_plcemu", "")
SIM_RC = ("SIMBLOCK\nDELDBS\nGENDB CPU 0 DB 10 SIZE 8192\nGENDB CPU 0 DB 11 SIZE 512\n"
          "GENDB CPU 0 DB 266 SIZE 512\nEND\n")
# What Python gets for each type (the tags library's value kinds).
FLOATS = {"REAL", "LREAL", "KG"}
TEXTS = {"CHAR", "STRING", "DATE", "TIME_OF_DAY", "DATE_AND_TIME", "KC"}


def python_type(tag):
    if tag.count:
        return list
    if tag.type == "BOOL":
        return bool
    return float if tag.type in FLOATS else str if tag.type in TEXTS else int


def span(t, n):
    """Whole words around n bytes from the tag's byte: an S5 link moves words."""
    start = t.byte & ~1
    return start, (t.byte + n + 1 - start) & ~1


def put(plc, t, raw):
    start, count = span(t, len(raw))
    words = bytearray(plc.fetch(t.db, start, count, typ=t.block))
    words[t.byte - start:t.byte - start + len(raw)] = raw
    plc.write(t.db, start, bytes(words), typ=t.block)


def get(plc, t, n):
    start, count = span(t, n)
    return plc.fetch(t.db, start, count, typ=t.block)[t.byte - start:t.byte - start + n]


@pytest.fixture(scope="module", params=["qxx_sim", "qxtcp_server S5"])
def server(request, tmp_path_factory):
    tmp = tmp_path_factory.mktemp("tags")
    emulator = None
    if request.param == "qxx_sim":
        s = Sim(tmp, SIM_RC)
    else:
        if not (TCP_SERVER and PLCEMU):
            pytest.skip("qxtcp_server or qx_plcemu not built")
        port_file = tmp / "port"
        emulator = subprocess.Popen([PLCEMU, "fetch-write", "--address", "127.0.0.1", "--port",
                                     "0", "--port-file", str(port_file), "--db", "10:8192",
                                     "--db", "11:512"], stdout=subprocess.DEVNULL)
        assert wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 30)
        s = Sim(tmp, "IPBLOCK 0 BEGIN\nPLC_NAME 127.0.0.1\nSIMATIC_TYPE S5\nLINK_TYPE TCP\n"
                "MODE FETCH_WRITE\nREMOTE_PORT %s\nEND\n" % port_file.read_text().strip(),
                TCP_SERVER)
    s.start()
    s.link = request.param
    try:
        yield s
    finally:
        s.stop()
        if emulator:
            emulator.terminate()
            emulator.wait(30)


@pytest.fixture(scope="module")
def plc(server):
    # One attach for the module: opens back to back from one pid run into
    # the server's 30 s mailbox hold when it never sees request_pid at 0.
    with qx512.Server(server.rc, timeout=30) as p:
        if server.link != "qxx_sim":
            assert wait_for(lambda: p.info()["links"][0]["state"] == "up", 60), p.info()
        p.link = server.link
        yield p


@pytest.mark.parametrize("case", TABLE["cases"],
                         ids=["%d %s" % (i, c["address"]) for i, c in enumerate(TABLE["cases"])])
def test_every_case_round_trips(plc, case):
    t = qx512.parse_tag(case["address"])
    if t.block == "DX" and plc.link != "qxx_sim":
        pytest.skip("the emulator has no DX blocks")
    raw = bytes.fromhex(case["bytes"])
    assert t.type == case["type"] and t.byte == case.get("byte", t.byte)
    put(plc, t, raw)
    value = plc.read_tag(t)
    assert type(value) is python_type(t), value
    if not case.get("plain_lossy"):
        assert t.text(value) == case["value"]
    if "json" in case:
        assert t.text(value, json=True) == case["json"]
    # The table's text as a Python value, and the value read, each write
    # exactly the case's bytes.
    for v in (t.value_from_text(case.get("input", case["value"])), value):
        put(plc, t, bytes(len(raw)))
        plc.write_tag(t, v)
        assert get(plc, t, len(raw)) == raw, v


def test_bits_and_bytes_leave_their_neighbours_alone(plc):
    # On the S5 link a byte or a bit is a read-modify-write of its word.
    plc.write(11, 0, b"\xff\xff\xff\xff")
    plc.write_tag("DB11.DBX1.0", False)
    plc.write_tag("DB11.DBB2", 0x12)
    plc.write_tag("DB11.D0.7", False)   # bit 7 of data word 0: byte 1
    assert plc.fetch(11, 0, 4) == b"\xff\x7e\x12\xff"
    assert plc.read_tags(["DB11.DBX1.0", "DB11.DBX1.1"]) == {"DB11.DBX1.0": False,
                                                              "DB11.DBX1.1": True}


@pytest.mark.parametrize("case", TABLE["bad_addresses"], ids=lambda c: c["address"])
def test_bad_addresses_show_the_place(case):
    with pytest.raises(ValueError) as e:
        qx512.parse_tag(case["address"])
    assert case["message"] in str(e.value)
    assert "(at column %d)" % case["column"] in str(e.value)


@pytest.mark.parametrize("case", TABLE["bad_values"],
                         ids=lambda c: "%s=%s" % (c["address"], c["input"]))
def test_bad_values_are_refused_and_nothing_is_written(plc, case):
    t = qx512.parse_tag(case["address"])
    before = get(plc, t, t.size)
    with pytest.raises(ValueError) as e:
        plc.write_tag(t, t.value_from_text(case["input"]))
    assert case["message"] in str(e.value)
    assert get(plc, t, t.size) == before


@pytest.mark.parametrize("case", TABLE["bad_bytes"], ids=lambda c: c["address"])
def test_bytes_that_are_no_value_fail_only_their_tag(plc, case):
    t = qx512.parse_tag(case["address"])
    put(plc, t, bytes.fromhex(case["bytes"]))
    with pytest.raises(qx512.TagError) as e:
        plc.read_tag(t)
    assert e.value.code == -203 and case["message"] in str(e.value)
    plc.write(11, 100, b"\x00\x07")
    got = plc.read_tags([t, "DB11.DBW100:INT"])
    assert isinstance(got[t.name], qx512.TagError) and got["DB11.DBW100:INT"] == 7


def test_read_many_merges_ranges_and_fails_only_the_failing_range(plc):
    plc.write(10, 0, bytes(range(200)) * 2)
    tags = ["DB10:%d:UINT" % (4 * i) for i in range(100)] + ["DB12:0:INT", "DB12:8:INT"]
    got = plc.read_tags(tags)
    for i in range(100):
        b = (4 * i) % 200
        assert got["DB10:%d:UINT" % (4 * i)] == (b << 8) | ((b + 1) % 200)
    for name in ("DB12:0:INT", "DB12:8:INT"):
        assert isinstance(got[name], qx512.QxError) and got[name].code < 0
    assert plc.tag_stats() == {"jobs": 2, "failed_jobs": 1, "bytes": 398}
    plc.set_tag_option("merge", 0)
    try:
        plc.read_tags(tags[:10])
        assert plc.tag_stats()["jobs"] == 10
    finally:
        plc.set_tag_option("merge", 1)
    with pytest.raises(ValueError):
        plc.set_tag_option("handles", 17)


def test_tag_files_name_the_tags(plc, tmp_path):
    csv = tmp_path / "plant.csv"
    csv.write_text("# pumps\nname,cpu,address,comment,interval\n"
                   "pump1,0,DB10.DBD8:REAL,speed,500\nvalve,0,DB10.DBX4.3,,\n")
    tags = qx512.load_tags(str(csv), extra_columns=["interval"])
    assert tags.names() == ["pump1", "valve"] and len(tags) == 2 and "valve" in tags
    assert (tags["pump1"].comment, tags["pump1"].extra, tags["pump1"].address) == (
        "speed", {"interval": "500"}, "DB10.DBD8:REAL")
    plc.write_tag(tags["pump1"], 2.5)
    plc.write_tag(tags["valve"], True)
    assert plc.read_tags(tags) == {"pump1": 2.5, "valve": True}

    js = tmp_path / "plant.json"
    js.write_text(json.dumps([{"name": "speed", "cpu": 0, "address": "DB10.DBD8:REAL"}]))
    assert plc.read_tag(qx512.load_tags(str(js))["speed"]) == 2.5

    csv.write_text("name,cpu,address\npump1,0,DB10.DBW0\npump1,0,DB10.DBW2\n")
    with pytest.raises(ValueError, match='plant.csv:3: duplicate name "pump1"'):
        qx512.load_tags(str(csv))
    with pytest.raises(FileNotFoundError):
        qx512.load_tags(str(tmp_path / "none.csv"))


def test_asyncio_reads_and_writes_tags(plc):
    import asyncio

    async def main():
        async with qx512.AsyncServer(plc.rc, timeout=30) as a:
            await a.write_tag("DB11:40:STRING[8]", "async")
            assert await a.read_tag("DB11:40:STRING[8]") == "async"
            assert await a.read_tags(["DB11:40:STRING[8]"]) == {"DB11:40:STRING[8]": "async"}
    asyncio.run(asyncio.wait_for(main(), 120))
