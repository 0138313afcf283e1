#!/usr/bin/env bash
# Puts the licence identifier and the copyright line of LICENSE at the top
# of every source file of the tree that lacks them, in the file's own
# comment style (after a #! line):
#   // SPDX-License-Identifier: Apache-2.0        C++ (.cpp, .hpp, .hpp.in)
#   /* SPDX-License-Identifier: Apache-2.0 */     C (.c, .h, .h.in)
#   # SPDX-License-Identifier: Apache-2.0         CMake, shell, Python, make,
#                                                 pkg-config, Doxygen, TOML
# each followed by the copyright line.  Running it again changes nothing.
#   scripts/spdx.sh           stamp every file that lacks the lines
#   scripts/spdx.sh --check   change nothing; list the files that lack them
#                             and exit 1 if there is one (the test source.spdx)
# Data (fuzz inputs, ABI baselines, test data, export and symbol lists,
# Debian install lists) and documentation are left as they are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check=0
[ "${1:-}" = "--check" ] && check=1
identifier="SPDX-License-Identifier: Apache-2.0"
copyright="$(sed -n 's/^ *\(Copyright [0-9].*\)$/\1/p' "$root/LICENSE" | head -n 1)"
[ -n "$copyright" ] || { echo "spdx: LICENSE has no copyright line" >&2; exit 2; }

# The tree's files: those git tracks or would (a clone), else every file
# outside the build folders (a copy of the tree without .git).
list_files() {
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files -co --exclude-standard
  else
    (cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune \
       -o -type f -print | sed 's|^\./||')
  fi
}

# style <path>: the comment style of a source file, or nothing for a file
# that is not one.
style() {
  case "$1" in
    fuzz/corpus/* | fuzz/regressions/* | tests/package/abi/* | */data/*) return ;;
    *.cpp | *.hpp | *.hpp.in) echo cxx ;;
    *.c | *.h | *.h.in) echo c ;;
    *.cmake | *.cmake.in | */CMakeLists.txt | CMakeLists.txt | *.sh | *.py | *.pc.in | *.toml | \
      */Makefile | */Doxyfile.in | debian/rules | .ci/run) echo hash ;;
  esac
}

missing=()
while IFS= read -r file; do
  kind="$(style "$file")"
  [ -n "$kind" ] && [ -f "$root/$file" ] || continue
  head -n 5 "$root/$file" | grep -qF "$identifier" && continue
  missing+=("$file")
  [ "$check" = 1 ] && continue
  case "$kind" in
    cxx) lines="// $identifier"$'\n'"// $copyright" ;;
    c) lines="/* $identifier */"$'\n'"/* $copyright */" ;;
    hash) lines="# $identifier"$'\n'"# $copyright" ;;
  esac
  tmp="$(mktemp "$root/$file.XXXXXX")"
  if head -n 1 "$root/$file" | grep -q '^#!'; then
    { head -n 1 "$root/$file"; printf '%s\n' "$lines"; tail -n +2 "$root/$file"; } > "$tmp"
  else
    { printf '%s\n' "$lines"; cat "$root/$file"; } > "$tmp"
  fi
  chmod --reference="$root/$file" "$tmp"
  mv "$tmp" "$root/$file"
done < <(list_files | sort)

if [ "$check" = 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    printf 'no "%s" line at the top of:\n' "$identifier" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "run scripts/spdx.sh to add it" >&2
    exit 1
  fi
  echo "spdx: every source file carries its licence identifier"
else
  echo "spdx: ${#missing[@]} file(s) stamped"
fi
