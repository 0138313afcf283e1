# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The library's version lives in one place, project(VERSION) in the top-level
# CMakeLists.txt.  Everything else that states it is made from it: the
# generated header fingervein/version.h (macros, and through it fv_version()),
# the shared library's file name and SONAME, the pkg-config file, the CMake
# package version file, the Python package's __version__ (from fv_version())
# and `fingervein --version`.
foreach(_part MINOR PATCH)
  if(PROJECT_VERSION_${_part} GREATER_EQUAL 1000)
    message(FATAL_ERROR "version ${PROJECT_VERSION}: minor and patch must stay below 1000 "
                        "(FV_VERSION_NUMBER packs them in three digits each)")
  endif()
endforeach()
math(EXPR FV_VERSION_NUMBER
  "${PROJECT_VERSION_MAJOR} * 1000000 + ${PROJECT_VERSION_MINOR} * 1000 + ${PROJECT_VERSION_PATCH}")

# Generated public headers, beside include/ of the source tree.
set(FV_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
configure_file("${PROJECT_SOURCE_DIR}/include/fingervein/version.h.in"
  "${FV_GENERATED_INCLUDE_DIR}/fingervein/version.h" @ONLY)

# Version node of the exported symbols.  It names the interface of the first
# release and never changes with the project version: names added by a later
# minor release go into a node of their own (FINGERVEIN_1.1 inheriting this
# one), so that the dynamic linker refuses a host on a library older than the
# names it needs, with a message naming the node.
set(FV_SYMBOL_NODE "FINGERVEIN_${PROJECT_VERSION_MAJOR}.0")
