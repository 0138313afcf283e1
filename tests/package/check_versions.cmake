# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Every statement of the library's version agrees with the project version
# (VERSION): the headers and the library (VERSION_PROGRAM prints fv_version()
# after checking it against the macros), the pkg-config file, the CMake
# package version file (same major version accepted, another refused) and,
# when it is built, `fingervein --version` (TOOL).
set(problems)
macro(expect what actual)
  if(NOT "${actual}" STREQUAL "${VERSION}")
    list(APPEND problems "${what}: '${actual}'")
  endif()
endmacro()

execute_process(COMMAND ${VERSION_PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${VERSION_PROGRAM} failed")
endif()
expect("fv_version()" "${out}")

file(STRINGS ${PC_FILE} pc_version REGEX "^Version: ")
string(REPLACE "Version: " "" pc_version "${pc_version}")
expect("pkg-config file" "${pc_version}")

# find_package(fingervein <requested>) against the version file.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
foreach(case "${VERSION};TRUE" "${major}.0;TRUE" "${next_major}.0;FALSE")
  list(GET case 0 requested)
  list(GET case 1 want)
  unset(PACKAGE_VERSION)
  unset(PACKAGE_VERSION_COMPATIBLE)
  set(PACKAGE_FIND_VERSION ${requested})
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${requested}")
  include(${CONFIG_VERSION_FILE})
  expect("CMake package version" "${PACKAGE_VERSION}")
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL want)
    list(APPEND problems
      "CMake package ${PACKAGE_VERSION} asked for ${requested}: compatible ${PACKAGE_VERSION_COMPATIBLE}")
  endif()
endforeach()

if(TOOL)
  execute_process(COMMAND ${TOOL} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    list(APPEND problems "fingervein --version exited with ${rc}")
  endif()
  string(REPLACE "fingervein " "" tool_version "${out}")
  expect("fingervein --version" "${tool_version}")
endif()

list(REMOVE_DUPLICATES problems)
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "version statements differ from ${VERSION}:\n  ${problems}")
endif()
message(STATUS "every version statement says ${VERSION}")
