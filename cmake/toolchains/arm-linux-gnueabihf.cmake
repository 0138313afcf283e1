# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Cross build for 32-bit ARM Linux, Cortex-A9 class, hard-float, with Debian's
# cross compiler (g++-arm-linux-gnueabihf).  Test programs run under
# user-mode emulation (qemu-user) against the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(FV_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${FV_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FV_ARM_TRIPLE}-g++)
set(CMAKE_AR ${FV_ARM_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_NM ${FV_ARM_TRIPLE}-nm CACHE FILEPATH "")
set(CMAKE_READELF ${FV_ARM_TRIPLE}-readelf CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${FV_ARM_TRIPLE}-objdump CACHE FILEPATH "")

set(FV_ARM_FLAGS "-mcpu=cortex-a9 -mfpu=neon -mfloat-abi=hard")
# GCC notes that the passing of 64-bit members changed in GCC 7.1; everything
# here is built with one compiler, so the note is noise.
set(FV_ARM_NOTE_FLAGS "-Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${FV_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${FV_ARM_FLAGS} ${FV_ARM_NOTE_FLAGS}")

set(FV_ARM_SYSROOT /usr/${FV_ARM_TRIPLE})
# Libraries, headers and CMake packages come from the ARM side only, never
# from the build machine's /usr: every find is re-rooted under the paths of
# CMAKE_FIND_ROOT_PATH (mode ONLY below).  The prefixes given in
# CMAKE_PREFIX_PATH (absolute paths, for example an installed ARM build of
# this library: -DCMAKE_PREFIX_PATH=$PWD/arm-prefix) hold ARM files too, so
# they are roots of their own; a path under a root is searched as it is, so
# find_package(fingervein) finds <prefix>/lib/cmake/fingervein.  Without
# this, ONLY mode would look for it under the sysroot
# (/usr/arm-linux-gnueabihf/<prefix>/...) and fail.
set(CMAKE_FIND_ROOT_PATH ${FV_ARM_SYSROOT} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Target libraries from Debian multiarch (libsqlite3-dev:armhf and
# libsodium-dev:armhf, installed by scripts/deps.sh) lie outside the cross
# sysroot: in /usr/lib/arm-linux-gnueabihf, headers in /usr/include.  The
# cross compiler searches both by itself; for find_library and find_path the
# host root joins the search after the sysroot.  Libraries are found there
# only in the multiarch directory of the target (lib/arm-linux-gnueabihf),
# never in the host's x86-64 one.
list(APPEND CMAKE_FIND_ROOT_PATH /)
# pkg-config modules of the ARM side (stb, cairo for the tool): Debian's
# pkg-config for the target reads only the multiarch directory of armhf.
if(EXISTS /usr/bin/${FV_ARM_TRIPLE}-pkg-config)
  set(PKG_CONFIG_EXECUTABLE /usr/bin/${FV_ARM_TRIPLE}-pkg-config CACHE FILEPATH
      "pkg-config of the ARM target")
endif()

# The multiarch packages also bring Debian's own armhf C library into
# /lib/arm-linux-gnueabihf, of another version than the sysroot's loader: the
# programs take the sysroot's C and C++ libraries first (LD_LIBRARY_PATH) and
# only SQLite and libsodium from the multiarch directory.
find_program(FV_QEMU_ARM qemu-arm)
if(FV_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${FV_QEMU_ARM};-L;${FV_ARM_SYSROOT};-E;LD_LIBRARY_PATH=${FV_ARM_SYSROOT}/lib)
endif()
