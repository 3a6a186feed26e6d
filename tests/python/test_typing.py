"""The module's type hints hold: mypy --strict accepts the module and a
program that uses it, and catches a program that misuses a result."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("mypy", reason="scripts/setup.sh installs python3-mypy")

SOURCE = os.path.join(os.environ.get("QX_SOURCE_DIR", ""), "python")

GOOD = textwrap.dedent("""
    import asyncio
    from typing import Any, Dict, List, Optional
    import qx512

    def use(rc: str) -> None:
        with qx512.Server(rc, timeout=2) as plc:
            data: bytes = plc.fetch(10, 0, 4)
            plc.write(10, 0, bytearray(data))
            words: List[int] = plc.fetch_words(10, 0, 2)
            plc.write_words(10, 0, words)
            info: Dict[str, Any] = plc.info()
            for item in plc.poll(10, 0, 2, every=100, limit=1):
                assert isinstance(item, bytes)
            speed: float = plc.read_tag("DB10.DBD8:REAL")
            plc.write_tag("DB10.DBX4.3", True)
            tags: qx512.TagList = qx512.load_tags("plant.csv", extra_columns=["interval"])
            pump: qx512.Tag = tags["pump1"]
            first: qx512.Tag = tags[0]
            bit: Optional[int] = pump.bit
            values: Dict[str, Any] = plc.read_tags(tags)
            stats: Dict[str, int] = plc.tag_stats()
            shown: str = qx512.parse_tag("DB10.DW4:KF").text(-1)
        try:
            pass
        except qx512.QxError as e:
            code: int = e.code
            text: str = e.text_de
        version: str = qx512.version()

    async def use_async(rc: str) -> bytes:
        async with qx512.AsyncServer(rc) as plc:
            async for item in plc.poll(10, 0, 2, limit=1):
                assert isinstance(item, bytes)
            return await plc.fetch(10, 0, 2)
""")

BAD = textwrap.dedent("""
    import qx512
    with qx512.Server("x.rc") as plc:
        text: str = plc.fetch(10, 0, 4)
""")


def mypy(tmp_path, program):
    target = tmp_path / "program.py"
    target.write_text(program)
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir=/dev/null", str(target), os.path.join(SOURCE, "qx512")],
                          env=dict(os.environ, MYPYPATH=SOURCE), capture_output=True,
                          text=True, timeout=240)


def test_mypy_strict_accepts_the_module_and_its_use(tmp_path):
    out = mypy(tmp_path, GOOD)
    assert out.returncode == 0, out.stdout + out.stderr


def test_mypy_catches_a_result_used_as_the_wrong_type(tmp_path):
    out = mypy(tmp_path, BAD)
    assert out.returncode == 1 and 'has type "bytes"' in out.stdout, out.stdout + out.stderr
