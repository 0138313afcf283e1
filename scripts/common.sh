# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Shared settings of the build scripts (sourced, not run).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${FV_JOBS:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1
# ARM programs run directly under qemu-arm take the cross sysroot's C and C++
# libraries before the multiarch ones (as the toolchain file's emulator line).
export QEMU_SET_ENV="LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib"

# configure_build <build dir> [cmake arguments...]
configure_build() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}

# step <title>: prints a banner for one stage of a script.
step() { printf '\n==== %s ====\n' "$*"; }
