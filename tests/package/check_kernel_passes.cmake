# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The objects of the SSE4.1 and AVX2 passes of the x86 kernel files may hold
# only code that the library calls when the processor runs that set.  An
# inline function with external linkage that such an object emits (a weak
# symbol) could be the copy the linker keeps for every caller, and a
# processor without the set would then fault in ordinary code: no object of
# a wide pass may define one.
string(REPLACE "|" ";" objects "${OBJECTS}")
list(FILTER objects INCLUDE REGEX "_kernels_x86\\.(sse41|avx2)\\.cpp\\.o$")
if(NOT objects)
  message(FATAL_ERROR "no object of an SSE4.1 or AVX2 kernel pass among ${OBJECTS}")
endif()
set(shared)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} --defined-only -C ${object} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [Ww] (.+)$")
      get_filename_component(name "${object}" NAME)
      list(APPEND shared "${name}: ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
if(shared)
  list(JOIN shared "\n  " shared)
  message(FATAL_ERROR "wide kernel passes define code other objects may share:\n  ${shared}")
endif()
list(LENGTH objects n)
message(STATUS "${n} wide kernel objects, none defines shared code")
