# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Build backend of the fingervein Python package (PEP 517), standard library
only: the wheel is made by the project's own CMake build, so that
``python3 -m pip wheel --no-build-isolation --no-deps ./python`` and
``python3 -m build --no-isolation`` work with Debian's tools alone, without
downloading anything.

The package's compiled modules link libfingervein, libfingervein_gallery and
libfingervein_capture.  By default the wheel carries the libraries beside
the modules (run path
$ORIGIN), so that it installs anywhere.  Settings (``-C`` of build,
``--config-settings`` of pip):

    libraries=system   leave the libraries out: the modules find them where
                       the system installs them (Debian's python3-fingervein,
                       beside libfingervein1, libfingervein-gallery1 and
                       libfingervein-capture1)
    build-dir=DIR      the CMake build folder to use; one that is already
                       configured is only built again (its own settings
                       stand), a new one is configured for the wheel
    jobs=N             parallel build jobs

The version is the project's, from project(VERSION) of the top-level
CMakeLists.txt.  The source distribution holds the C++ tree the package is
built from, with this folder (python/) inside it.
"""

from __future__ import annotations

import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

try:
    import tomllib as _toml
except ModuleNotFoundError:  # Python < 3.11
    import tomli as _toml  # type: ignore[no-redef]

_NAME = "fingervein"
# What the source distribution takes of the tree: enough to build the
# package, nothing of the tests, benchmarks or fuzz targets.
_SDIST_ENTRIES = ("CMakeLists.txt", "LICENSE", "README.md", "cmake", "include", "src",
                  "tools", "docs/api", "python")
_SKIP_DIRS = {"__pycache__", ".git", "build", "dist", ".pytest_cache"}


def _python_dir() -> str:
    """The folder of pyproject.toml in the tree (python/), also in an
    unpacked source distribution."""
    here = os.path.abspath(os.getcwd())
    inner = os.path.join(here, "python")
    if os.path.isfile(os.path.join(here, "CMakeLists.txt")) and os.path.isdir(inner):
        return inner
    return here


def _root() -> str:
    root = os.path.dirname(_python_dir())
    if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
        raise RuntimeError(f"fingervein: no CMakeLists.txt in {root}: the package builds from "
                           "the project's tree (python/ inside it) or its source distribution")
    return root


def _version() -> str:
    with open(os.path.join(_root(), "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"project\(\s*fingervein\b[^)]*?\bVERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if m is None:
        raise RuntimeError("fingervein: no project(fingervein VERSION x.y.z) in CMakeLists.txt")
    return m.group(1)


def _project() -> dict:
    with open(os.path.join(_python_dir(), "pyproject.toml"), "rb") as f:
        return _toml.load(f)["project"]


def _metadata() -> str:
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {_version()}"]
    if "description" in p:
        lines.append(f"Summary: {p['description']}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    lic = p.get("license", {})
    if "text" in lic:
        lines.append(f"License: {lic['text']}")
    for c in p.get("classifiers", []):
        lines.append(f"Classifier: {c}")
    for d in p.get("dependencies", []):
        lines.append(f"Requires-Dist: {d}")
    for extra, deps in p.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        for d in deps:
            lines.append(f'Requires-Dist: {d}; extra == "{extra}"')
    body = ""
    readme = p.get("readme")
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(_python_dir(), readme), encoding="utf-8") as f:
            body = f.read()
    return "\n".join(lines) + "\n\n" + body


def _dist_info() -> str:
    return f"{_NAME}-{_version()}.dist-info"


def _tag() -> str:
    impl = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, "py")
    python = f"{impl}{sys.version_info.major}{sys.version_info.minor}"
    abi = python + getattr(sys, "abiflags", "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{abi}-{platform}"


# -- the hooks ---------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    # CMake, a compiler, pybind11 and the libraries' dependencies come from
    # the system (Debian's packages); the configure step names what is missing.
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return _dist_info()


def _setting(config_settings, name, default=None):
    value = (config_settings or {}).get(name, default)
    if isinstance(value, list):  # given more than once: the last one
        value = value[-1]
    return value


def _run(command):
    print("fingervein:", " ".join(command), flush=True)
    subprocess.run(command, check=True)


def _build_package(config_settings, staging):
    """Builds the package with CMake and installs it into staging; returns
    the folder that holds fingervein/__init__.py."""
    libraries = _setting(config_settings, "libraries", "bundle")
    if libraries not in ("bundle", "system"):
        raise RuntimeError(f"fingervein: libraries={libraries}: 'bundle' or 'system'")
    root = _root()
    build_dir = os.path.abspath(_setting(config_settings, "build-dir",
                                         os.path.join(root, "build", "python-wheel")))
    jobs = _setting(config_settings, "jobs")
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        command = ["cmake", "-S", root, "-B", build_dir,
                   "-DCMAKE_BUILD_TYPE=Release",
                   f"-DPython3_EXECUTABLE={sys.executable}",
                   "-DFV_BUILD_PYTHON=ON", "-DFV_BUILD_TESTS=OFF", "-DFV_BUILD_TOOLS=OFF",
                   "-DFV_BUILD_REFERENCE=OFF",
                   "-DFV_PYTHON_INSTALL_DIR=package",
                   f"-DFV_PYTHON_BUNDLE_LIBRARIES={'ON' if libraries == 'bundle' else 'OFF'}"]
        if shutil.which("ninja"):
            command += ["-G", "Ninja"]
        _run(command)
    build = ["cmake", "--build", build_dir, "--target", "fingervein_python"]
    if jobs:
        build += ["-j", str(jobs)]
    _run(build)
    _run(["cmake", "--install", build_dir, "--component", "python", "--prefix", staging])
    for folder, _dirs, files in os.walk(staging):
        if os.path.basename(folder) == _NAME and "__init__.py" in files:
            return os.path.dirname(folder)
    raise RuntimeError(f"fingervein: the build installed no package into {staging}")


def _wheel_files(top):
    """(name in the wheel, path) for every file of the package under top.  A
    library's SONAME link becomes the file (a wheel holds no links), and the
    file it names is then not stored twice."""
    files, linked = [], set()
    package = os.path.join(top, _NAME)
    for folder, dirs, names in os.walk(package):
        dirs[:] = sorted(d for d in dirs if d not in _SKIP_DIRS)
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                linked.add(os.path.realpath(path))
    for folder, dirs, names in os.walk(package):
        dirs[:] = sorted(d for d in dirs if d not in _SKIP_DIRS)
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.realpath(path) in linked:
                continue
            if name.endswith(".pyc"):
                continue
            files.append((os.path.relpath(path, top).replace(os.sep, "/"), path))
    return files


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_name = f"{_NAME}-{_version()}-{_tag()}.whl"
    info = _dist_info()
    with tempfile.TemporaryDirectory(prefix="fingervein-wheel-") as staging:
        top = _build_package(config_settings, staging)
        extra = {
            f"{info}/METADATA": _metadata().encode(),
            f"{info}/WHEEL": ("Wheel-Version: 1.0\nGenerator: fingervein_backend\n"
                              f"Root-Is-Purelib: false\nTag: {_tag()}\n").encode(),
        }
        licence = os.path.join(_root(), "LICENSE")
        if os.path.isfile(licence):
            with open(licence, "rb") as f:
                extra[f"{info}/LICENSE"] = f.read()
        record = io.StringIO()
        writer = csv.writer(record, lineterminator="\n")
        path = os.path.join(wheel_directory, wheel_name)
        with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as whl:
            for name, file in _wheel_files(top):
                with open(file, "rb") as f:
                    data = f.read()
                entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                mode = 0o755 if os.access(file, os.X_OK) else 0o644
                entry.external_attr = (0o100000 | mode) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                whl.writestr(entry, data)
                writer.writerow(_record_line(name, data))
            for name, data in extra.items():
                whl.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0)), data)
                writer.writerow(_record_line(name, data))
            writer.writerow([f"{info}/RECORD", "", ""])
            whl.writestr(zipfile.ZipInfo(f"{info}/RECORD", date_time=(2026, 1, 1, 0, 0, 0)),
                         record.getvalue())
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    root = _root()
    base = f"{_NAME}-{_version()}"
    name = f"{base}.tar.gz"

    def keep(info):
        parts = info.name.split("/")
        if any(p in _SKIP_DIRS or p.endswith(".pyc") for p in parts[1:]):
            return None
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mtime = 0
        return info

    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for entry in _SDIST_ENTRIES:
            path = os.path.join(root, entry)
            if os.path.exists(path):
                tar.add(path, arcname=f"{base}/{entry}", filter=keep)
        # At the top of the source distribution: the package's pyproject.toml,
        # its backend found inside python/, and the metadata.
        with open(os.path.join(_python_dir(), "pyproject.toml"), encoding="utf-8") as f:
            pyproject = f.read()
        pyproject = re.sub(r'backend-path\s*=\s*\["build_backend"\]',
                           'backend-path = ["python/build_backend"]', pyproject)
        pyproject = re.sub(r'readme\s*=\s*"README.md"', 'readme = "python/README.md"', pyproject)
        for arcname, text in ((f"{base}/pyproject.toml", pyproject),
                              (f"{base}/PKG-INFO", _metadata())):
            data = text.encode()
            info = tarfile.TarInfo(arcname)
            info.size = len(data)
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(data))
    return name
