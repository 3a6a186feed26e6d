"""Build backend of the qx512 module: a pure-Python wheel and a source
archive, made with the standard library alone.

Setuptools from Debian's wheel carries Debian's install layout and fails
under any other Python, and fetching a backend needs a network; the module
is a handful of .py files, so this is all a build needs. The version is the
project's one number, project(... VERSION) in the top CMakeLists.txt (in a
source archive: its PKG-INFO).
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "qx512"
SUMMARY = "PLC data blocks of S5 and S7 PLCs through the qx gateway's client library (ctypes)"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_FILES = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*\.py$|^py\.typed$")


def _version():
    sources = [(os.path.join(HERE, "..", "CMakeLists.txt"),
                r"^project\(\s*\w+\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)"),
               (os.path.join(HERE, "PKG-INFO"), r"^Version:\s*(\S+)")]
    for path, pattern in sources:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                m = re.search(pattern, f.read(), re.M)
            if m:
                return m.group(1)
    raise RuntimeError("qx512: no version: build from the source tree (its CMakeLists.txt)")


def _metadata(version):
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n"
            "Requires-Python: >=3.9\nClassifier: Programming Language :: Python :: 3\n"
            "Classifier: Operating System :: POSIX :: Linux\nClassifier: Typing :: Typed\n"
            % (NAME, version, SUMMARY))


def _package_files():
    folder = os.path.join(HERE, NAME)
    return sorted(n for n in os.listdir(folder) if PACKAGE_FILES.match(n))


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "%s,sha256=%s,%d" % (path, digest.decode("ascii"), len(data))


def _dist_info(version):
    wheel = ("Wheel-Version: 1.0\nGenerator: qx512_build\nRoot-Is-Purelib: true\n"
             "Tag: py3-none-any\n")
    return {"METADATA": _metadata(version), "WHEEL": wheel, "top_level.txt": NAME + "\n"}


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version = _version()
    info = "%s-%s.dist-info" % (NAME, version)
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for name, text in _dist_info(version).items():
        with open(os.path.join(metadata_directory, info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    info = "%s-%s.dist-info" % (NAME, version)
    wheel_name = "%s-%s-py3-none-any.whl" % (NAME, version)
    entries = []
    for name in _package_files():
        with open(os.path.join(HERE, NAME, name), "rb") as f:
            entries.append(("%s/%s" % (NAME, name), f.read()))
    for name, text in _dist_info(version).items():
        entries.append(("%s/%s" % (info, name), text.encode("utf-8")))
    record = "".join(_record_line(p, d) + "\n" for p, d in entries) + info + "/RECORD,,\n"
    entries.append(("%s/RECORD" % info, record.encode("utf-8")))
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as z:
        for path, data in entries:
            z.writestr(zipfile.ZipInfo(path, date_time=(2023, 1, 16, 0, 0, 0)), data,
                       zipfile.ZIP_DEFLATED)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    base = "%s-%s" % (NAME, version)
    members = ["pyproject.toml", "build_backend/qx512_build.py"]
    members += ["%s/%s" % (NAME, n) for n in _package_files()]
    sdist_name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as t:
        for m in members:
            t.add(os.path.join(HERE, m), arcname="%s/%s" % (base, m), recursive=False)
        pkg_info = _metadata(version).encode("utf-8")
        ti = tarfile.TarInfo("%s/PKG-INFO" % base)
        ti.size = len(pkg_info)
        ti.mode = 0o644
        t.addfile(ti, io.BytesIO(pkg_info))
    return sdist_name
