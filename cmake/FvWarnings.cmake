# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Warnings are errors for every target of the project.
add_library(fv_warnings INTERFACE)
target_compile_options(fv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wundef -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast>)
