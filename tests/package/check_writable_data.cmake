# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Lists the data and bss symbols that the library's objects define and fails
# on anything but the AES round-key table, the diagnostics setting of the
# host interface (where the library's lines go) and, where the build chooses
# its x86 kernels at run time (RUNTIME_CHOICE), the one word that holds the
# choice.
execute_process(COMMAND ${NM} --defined-only ${ARCHIVE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ARCHIVE}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(writable)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [bBdDgGsS] (.+)$")
    list(APPEND writable "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(allowed "g_roundKeyTable" "g_diagnostics" "t_last_error")
if(RUNTIME_CHOICE)
  list(APPEND allowed "g_processorSets")
endif()
set(others ${writable})
foreach(name IN LISTS allowed)
  list(FILTER others EXCLUDE REGEX "${name}")
endforeach()
if(others)
  message(FATAL_ERROR "writable data besides ${allowed}: ${others}")
endif()
list(LENGTH writable n)
list(LENGTH allowed expected)
if(NOT n EQUAL expected)
  message(FATAL_ERROR "expected exactly ${allowed}, found: ${writable}")
endif()
message(STATUS "only writable data: ${writable}")
