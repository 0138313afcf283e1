# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""The package states the library's version and build, the same as the tool's, and
converts decision distances as the library does."""

from __future__ import annotations

import os
import re
import subprocess

import pytest

import fingervein as fv


def test_version_is_the_library_and_tool_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", fv.__version__)
    tool = os.environ.get("FV_CLI")
    if not tool:
        pytest.skip("the command-line tool is not built")
    out = subprocess.run([tool, "--version"], check=True, capture_output=True, text=True)
    assert out.stdout.strip() == f"fingervein {fv.__version__}"


def test_build_info_says_what_the_tool_says():
    info = fv.build_info()
    assert info["version"] == fv.__version__
    assert info["kernels"] in info["compiled_kernels"] and info["compiled_kernels"][-1] == "scalar"
    assert isinstance(info["default_keys"], bool)
    tool = os.environ.get("FV_CLI")
    if not tool:
        pytest.skip("the command-line tool is not built")
    out = subprocess.run([tool, "--version", "--verbose"], check=True, capture_output=True,
                         text=True).stdout
    assert f"target: {info['target']}\n" in out and f"kernels: {info['kernels']}" in out


def test_distances_convert_as_the_library_prints_them():
    assert fv.distance_value(fv.MATCH_LIMIT) == 1.49
    for d in (0, 1, fv.MATCH_LIMIT, fv.REJECT_FIRST_LIMIT, 2295935958, 427 << 24):
        assert fv.distance_from_value(fv.distance_value(d)) == d
    assert fv.distance_from_value(-1.0) == 0


def test_the_tool_warns_a_person_at_a_terminal_of_the_default_keys(tmp_path):
    tool = os.environ.get("FV_CLI")
    if not tool:
        pytest.skip("the command-line tool is not built")
    if not fv.build_info()["default_keys"]:
        pytest.skip("this build has keys of its own")
    import pty
    missing = str(tmp_path / "missing.fvt")
    master, terminal = pty.openpty()
    try:
        subprocess.run([tool, "info", missing], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=terminal, check=False)
    finally:
        os.close(terminal)
    seen = os.read(master, 4096).decode()
    os.close(master)
    assert "warning: this build scrambles templates with the public default keys" in seen
    piped = subprocess.run([tool, "info", missing], capture_output=True, text=True)
    assert "default keys" not in piped.stderr and missing in piped.stderr
