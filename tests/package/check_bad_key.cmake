# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Configures scratch builds with malformed key settings and expects each to
# fail with a message naming the setting and the required length.
foreach(case "FV_TEMPLATE_XOR_KEY=00112233" "FV_TEMPLATE_AES_KEY=ZZ112233445566778899AABBCCDDEEFF"
             "FV_TEMPLATE_XOR_KEY128=")
  string(REGEX MATCH "^[A-Z0-9_]+" name "${case}")
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -D${case}
                          -DFV_BUILD_TESTS=OFF -DFV_BUILD_TOOLS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "configure accepted the malformed setting ${case}")
  endif()
  if(NOT err MATCHES "${name} must be exactly [0-9]+ hexadecimal digits")
    message(FATAL_ERROR "no clear message for ${case}:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
