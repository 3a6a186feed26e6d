"""pip install ./python into fresh virtual environments (no system site
packages, no network) of every Python 3.9+ at hand, Debian's and the one
first on PATH; the installed module finds the library by its soname and
works against a real qxx_sim, typed tags too."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

SOURCE = os.path.join(os.environ.get("QX_SOURCE_DIR", ""), "python")
LIBRARY = os.environ.get("QX512_CLIENT_LIBRARY", "")
TAGS_LIBRARY = os.environ.get("QX_TAGS_LIBRARY", "")

USE_IT = textwrap.dedent("""
    import importlib.metadata, os, sys
    import qx512
    assert sys.prefix != sys.base_prefix, "not in the virtual environment"
    assert qx512.__file__.startswith(sys.prefix), qx512.__file__
    assert not any(p.endswith("dist-packages") for p in sys.path), sys.path
    here = os.path.dirname(qx512.__file__)
    assert os.path.isfile(os.path.join(here, "py.typed"))
    assert importlib.metadata.version("qx512") == qx512.__version__
    assert "V " + qx512.__version__ == qx512.version()
    assert os.path.basename(qx512.library_path()) == "libqx512_client.so.5"
    with qx512.Server(sys.argv[1], timeout=30) as plc:
        plc.write(60, 0, b"venv")
        assert plc.fetch(60, 0, 4) == b"venv"
        plc.write_tag("DB60.DBD4:REAL", 0.5)
        assert plc.read_tag("DB60.DBD4:REAL") == 0.5
    print("ok", qx512.__version__)
""")


def interpreters():
    """Each distinct Python 3.9+ among this one, Debian's and PATH's."""
    found = {}
    for cand in [sys.executable, "/usr/bin/python3", shutil.which("python3")]:
        if not cand or not os.path.exists(cand):
            continue
        out = subprocess.run([cand, "-c", "import sys; print(sys.executable); "
                              "print(sys.version_info >= (3, 9))"],
                             capture_output=True, text=True, timeout=60)
        lines = out.stdout.split()
        if out.returncode == 0 and len(lines) == 2 and lines[1] == "True":
            found.setdefault(os.path.realpath(lines[0]), lines[0])
    return sorted(found.values())


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))
           and k not in ("QX512_CLIENT_LIBRARY", "QX_TAGS_LIBRARY")}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1",
               PYTHONDONTWRITEBYTECODE="1", **extra)
    return env


def pip_install(venv, what):
    out = subprocess.run([os.path.join(venv, "bin", "python"), "-m", "pip", "install",
                          "--no-index", "--quiet", what], env=clean_env(),
                         capture_output=True, text=True, timeout=240)
    assert out.returncode == 0, out.stdout + out.stderr


@pytest.mark.parametrize("python", interpreters())
def test_pip_installs_into_a_venv_and_the_module_works(sim, tmp_path, python):
    venv = str(tmp_path / "venv")
    made = subprocess.run([python, "-m", "venv", venv], capture_output=True, text=True,
                          timeout=240)
    assert made.returncode == 0, "%s -m venv: %s (scripts/setup.sh installs python3-venv)" % (
        python, made.stderr)
    pip_install(venv, SOURCE)
    out = subprocess.run([os.path.join(venv, "bin", "python"), "-c", USE_IT, sim.rc],
                         env=clean_env(LD_LIBRARY_PATH=os.pathsep.join(
                             os.path.dirname(p) for p in (LIBRARY, TAGS_LIBRARY))),
                         capture_output=True, text=True, timeout=120, cwd=str(tmp_path))
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.startswith("ok ")


def test_a_source_archive_builds_and_installs_offline(tmp_path):
    sys.path.insert(0, os.path.join(SOURCE, "build_backend"))
    try:
        import qx512_build
    finally:
        sys.path.pop(0)
    archive = qx512_build.build_sdist(str(tmp_path))
    venv = str(tmp_path / "venv")
    subprocess.run([sys.executable, "-m", "venv", venv], check=True, timeout=240)
    pip_install(venv, str(tmp_path / archive))
    out = subprocess.run([os.path.join(venv, "bin", "python"), "-c",
                          "import importlib.metadata as m; print(m.version('qx512'))"],
                         env=clean_env(), capture_output=True, text=True, timeout=60,
                         cwd=str(tmp_path))
    assert out.stdout.strip() == archive[len("qx512-"):-len(".tar.gz")], out.stderr
