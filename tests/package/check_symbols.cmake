# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Compares the dynamic symbols that the library defines with the interface
# list and with the two public headers:
#   - the library exports exactly the names of the list (a missing name and
#     any extra name both fail), each under the version node NODE;
#   - the names of the list without the fv_ prefix are exactly the functions
#     that fingervein.h (RECOGNITION_HEADER) declares, and the fv_ names exactly the
#     functions that host.h (HOST_HEADER) declares: a host name never lands
#     in the recognition header, and nothing is exported that no header
#     declares.
# Another library's list (the gallery's) is checked against its one header
# instead: ONLY_HEADER, whose declarations start with API_MACRO.
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual)
set(unversioned)
set(node_defined OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *A ${NODE}$")
    set(node_defined ON)
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)@@${NODE}$")
    list(APPEND actual "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND actual "${CMAKE_MATCH_1}")
    list(APPEND unversioned "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT node_defined OR unversioned)
  message(FATAL_ERROR "every exported name must carry the version node ${NODE}\n"
                      "  node defined: ${node_defined}\n  without it: ${unversioned}")
endif()

file(STRINGS ${EXPECTED} expected REGEX "^[A-Za-z_][A-Za-z_0-9]*$")
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "exported symbols differ from the interface list\n"
                      "  missing: ${missing}\n  extra: ${extra}")
endif()

# Function declarations of a header (FV_API unless API_MACRO says otherwise).
include(${CMAKE_CURRENT_LIST_DIR}/declared_functions.cmake)

if(ONLY_HEADER)
  declared_functions(${ONLY_HEADER} declared)
  set(undeclared ${expected})
  list(REMOVE_ITEM undeclared ${declared})
  set(unlisted ${declared})
  list(REMOVE_ITEM unlisted ${expected})
  if(undeclared OR unlisted)
    message(FATAL_ERROR "the interface list and ${ONLY_HEADER} disagree\n"
                        "  listed, not declared there: ${undeclared}\n"
                        "  declared there, not listed: ${unlisted}")
  endif()
  list(LENGTH expected n)
  message(STATUS "${n} names of ${ONLY_HEADER} exported under ${NODE}, nothing else")
  return()
endif()

set(recognition_names ${expected})
list(FILTER recognition_names EXCLUDE REGEX "^fv_")
set(host_names ${expected})
list(FILTER host_names INCLUDE REGEX "^fv_")
foreach(kind recognition host)
  if(kind STREQUAL "recognition")
    set(header ${RECOGNITION_HEADER})
  else()
    set(header ${HOST_HEADER})
  endif()
  declared_functions(${header} declared)
  set(undeclared ${${kind}_names})
  if(declared)
    list(REMOVE_ITEM undeclared ${declared})
  endif()
  set(unlisted ${declared})
  if(${kind}_names)
    list(REMOVE_ITEM unlisted ${${kind}_names})
  endif()
  if(undeclared OR unlisted)
    message(FATAL_ERROR "the interface list and ${header} disagree\n"
                        "  listed, not declared there: ${undeclared}\n"
                        "  declared there, not listed: ${unlisted}")
  endif()
endforeach()

list(LENGTH recognition_names n_recognition)
list(LENGTH host_names n_host)
message(STATUS "${n_recognition} names of fingervein.h and ${n_host} of host.h exported under "
               "${NODE}, nothing else")
