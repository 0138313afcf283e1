#!/usr/bin/env bash
# Builds and runs every test of the project.
#   scripts/test.sh            all stages
#   FV_STAGES="native arm" scripts/test.sh   only the named stages
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh"

stages="${FV_STAGES:-native}"

for stage in $stages; do
  case "$stage" in
    native)
      step "native build and test suite (x86-64)"
      configure_build "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
      cmake --build "$root/build/native" -j "$jobs"
      ctest --test-dir "$root/build/native" -j "$jobs" --timeout 900
      ;;
    *)
      echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done
