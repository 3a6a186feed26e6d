"""info() carries the server's figures from its statistics area."""
import qx512


def test_info_returns_the_figures_of_the_jobs(sim):
    with qx512.Server(sim.rc) as plc:
        plc.fetch(10, 0, 4)
        plc.write(10, 0, b"\x12\x34")
        try:
            plc.fetch(10, 0, 4, cpu=4)
        except qx512.QxError as e:
            assert e.code == -23
        figures = plc.info()["figures"]
    assert figures["pid"] == sim.proc.pid
    commands = {c["command"]: c for c in figures["commands"]}
    assert commands["fetch"]["started"] == 2
    assert commands["fetch"]["ended"] == {1: 1, -23: 1}
    assert sum(commands["fetch"]["buckets"]) == 2
    assert commands["write"]["ended"] == {2: 1}
    assert figures["bytes"] == {"from_plc": 4, "to_plc": 2}
    assert figures["links"] == []
    assert "line" not in figures
