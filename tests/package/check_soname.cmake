# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "expected SONAME ${SONAME} in ${LIB}:\n${out}")
endif()
