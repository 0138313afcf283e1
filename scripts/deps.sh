#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libstb-dev nlohmann-json3-dev libcairo2-dev
  g++-arm-linux-gnueabihf qemu-user help2man
  clang libclang-rt-14-dev libfuzzer-14-dev valgrind xz-utils
  python3 python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest
  python3-dask python3-distributed
  libsqlite3-dev libsodium-dev
  abigail-tools
  chromium
  doxygen
  debhelper dh-python lintian fakeroot crossbuild-essential-armhf
  python3-build python3-installer python3-pip
)
# Target libraries of the ARM cross build, from Debian multiarch (see the
# toolchain file cmake/toolchains/arm-linux-gnueabihf.cmake): the gallery's
# and, for the tool, stb's and cairo's; the C++ runtime of the device, from
# which the cross-built Debian packages take their dependencies.
arm_packages=(libsqlite3-dev:armhf libsodium-dev:armhf libstb-dev:armhf libcairo2-dev:armhf
  libstdc++6:armhf)
packages+=("${arm_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
