# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""`eval --html` in a real browser: headless Chromium loads the page with no
console error, makes a screenshot of it, and every table row that shows a
figure holds the figure of the JSON report written by the same run.

usage: html_report_test.py TOOL CHROMIUM WORKDIR
"""

from __future__ import annotations

import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def chromium(browser: str, profile: str, *args: str) -> subprocess.CompletedProcess:
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--enable-logging=stderr", "--v=0", f"--user-data-dir={profile}"]
    # The sandbox cannot start as root; users run it with the sandbox on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    return subprocess.run([browser, *flags, *args], capture_output=True, text=True, timeout=120)


def console_errors(stderr: str) -> list:
    """Lines of the page's console (script errors, failed loads) that
    Chromium logs with --enable-logging."""
    return [line for line in stderr.splitlines()
            if "CONSOLE" in line or "Uncaught" in line or "Failed to load resource" in line]


class Rows(html.parser.HTMLParser):
    """Every <tr data-json=...> with the text of its cells by class, the
    inline <svg> and the images."""

    def __init__(self):
        super().__init__()
        self.rows, self.svgs, self.images = [], 0, []
        self._row, self._cell = None, None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and "data-json" in a:
            self._row = {"pointer": a["data-json"], "cells": {}}
        elif tag == "td" and self._row is not None:
            self._cell = a.get("class", "")
            self._row["cells"][self._cell] = ""
        elif tag == "svg":
            self.svgs += 1
        elif tag == "img":
            self.images.append(a.get("src", ""))

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._row is not None and self._cell is not None:
            self._row["cells"][self._cell] += data


def resolve(doc, pointer: str):
    for part in pointer.strip("/").split("/"):
        doc = doc[int(part)] if isinstance(doc, list) else doc[part]
    return doc


def pct(x: float) -> str:
    return f"{100.0 * x:.2f}%"


def main() -> int:
    tool, browser, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    data, page, report = (os.path.join(work, n) for n in ("images", "report.html", "report.json"))
    subprocess.run([tool, "synth", "-o", data, "--fingers", "7", "--captures", "5", "--seed", "3",
                    "--width", "240", "--height", "96"], check=True, capture_output=True)
    subprocess.run([tool, "eval", data, "--holdout", "1", "--html", page, "--json-out", report],
                   check=True, capture_output=True)
    doc = json.load(open(report))
    url = "file://" + os.path.abspath(page)
    failures = []
    with tempfile.TemporaryDirectory(prefix="fv-chromium.") as profile:
        # The harness sees a console error where there is one.
        broken = os.path.join(work, "broken.html")
        with open(broken, "w") as f:
            f.write("<!DOCTYPE html><html><body><script>undefinedFunction();</script></body></html>")
        control = chromium(browser, profile, "--dump-dom", "file://" + os.path.abspath(broken))
        if not console_errors(control.stderr):
            failures.append("a page with a script error shows no console error: the check is blind")
        loaded = chromium(browser, profile, "--dump-dom", url)
        if loaded.returncode != 0:
            failures.append(f"chromium exit {loaded.returncode}: {loaded.stderr[-2000:]}")
        errors = console_errors(loaded.stderr)
        if errors:
            failures.append("console errors: " + "; ".join(errors))
        shot = os.path.join(work, "report.png")
        chromium(browser, profile, f"--screenshot={shot}", "--window-size=1280,2600", url)
        if not os.path.exists(shot) or os.path.getsize(shot) < 20000:
            failures.append("no screenshot of the page")
        elif open(shot, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
            failures.append("the screenshot is not a PNG")

    # The page as the browser built it: every figure row against the report.
    rows = Rows()
    rows.feed(loaded.stdout)
    pointers = {r["pointer"] for r in rows.rows}
    for needed in ("/acquisition/fta", "/enrolment/fte", "/verification/fmr", "/verification/fnmr",
                   "/verification/eer", "/identification/fnir", "/identification/fpir"):
        if needed not in pointers:
            failures.append(f"no row for {needed}")
    for r in rows.rows:
        figure, cells = resolve(doc, r["pointer"]), r["cells"]
        if "count" in figure and figure.get("rate") is not None:
            want = {"count": f"{figure['count']}/{figure['trials']}", "rate": pct(figure["rate"]),
                    "ci": f"{pct(figure['ci95'][0])} - {pct(figure['ci95'][1])}",
                    "kind": figure["interval"],
                    "wilson": f"{pct(figure['wilson']['ci95'][0])} - "
                              f"{pct(figure['wilson']['ci95'][1])}"}
        elif figure.get("rate") is not None:  # EER, generalised rates
            want = {"rate": pct(figure["rate"]), "kind": figure["interval"],
                    "ci": f"{pct(figure['ci95'][0])} - {pct(figure['ci95'][1])}"}
        elif "median" in figure:
            want = {"median": f"{figure['median']:.3f}"}
        else:
            want = {"rate": "n/a"}
        for cell, text in want.items():
            if cells.get(cell, "").strip() != text:
                failures.append(f"{r['pointer']} {cell}: page {cells.get(cell)!r}, report {text!r}")
    if rows.svgs < 3:
        failures.append(f"{rows.svgs} inline SVG plots, 3 expected")
    if not rows.images or not all(re.match(r"data:image/png;base64,", s) for s in rows.images):
        failures.append("the pair pictures are not inline PNG images")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(rows.rows)} figure rows checked against {report}; screenshot {shot}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
