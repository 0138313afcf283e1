#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Checks every relative link of the project's Markdown files: the file or
folder it names exists, and an anchor (#section) names a heading of the
Markdown file it points to (as GitHub makes anchors of headings).  Links
inside code blocks and code spans are not links.  Web links are not
followed.

    scripts/check_links.py [ROOT]

Prints each broken link as FILE:LINE: LINK: why, and exits 1 when there is
one."""

from __future__ import annotations

import os
import re
import sys
from functools import lru_cache

SKIP_DIRS = {".git", "out", "node_modules", "__pycache__", ".cache"}
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def markdown_files(root: str):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def prose_lines(path: str, spans: bool = False):
    """(line number, text) of the lines outside fenced code; code spans
    blanked unless ``spans`` (headings keep their text)."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            if not fenced:
                yield number, line if spans else re.sub(r"`[^`]*`",
                                                        lambda m: " " * len(m.group(0)), line)


def slug(heading: str) -> str:
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


@lru_cache(maxsize=None)
def anchors(path: str) -> frozenset:
    seen: dict = {}
    out = set()
    for _, line in prose_lines(path, spans=True):
        m = re.match(r"^(#{1,6})\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        out.add(base if n == 0 else f"{base}-{n}")
    return frozenset(out)


def check(root: str) -> list:
    broken = []
    for path in markdown_files(root):
        for number, line in prose_lines(path):
            for m in LINK.finditer(line):
                link = m.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", link):
                    continue  # a web or mail link
                target, _, anchor = link.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target \
                    else path
                rel = os.path.relpath(path, root)
                if not os.path.exists(where):
                    broken.append(f"{rel}:{number}: {link}: no such file")
                elif anchor and where.endswith(".md") and anchor not in anchors(where):
                    broken.append(f"{rel}:{number}: {link}: no heading #{anchor} in "
                                  f"{os.path.relpath(where, root)}")
    return broken


def main() -> int:
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    broken = check(root)
    for b in broken:
        print(b)
    if broken:
        print(f"{len(broken)} broken link(s)")
        return 1
    print(f"links: every relative link of {sum(1 for _ in markdown_files(root))} Markdown files "
          "resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
