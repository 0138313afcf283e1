# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Runs Doxygen (DOXYGEN) on DOXYFILE and fails, showing them, on any warning
# it wrote to WARNINGS: Doxygen's own failure on warnings gives only its exit
# code.  Then mends the man pages (MAN_DIR): Doxygen writes a text line that
# starts with a quote as it is, which roff takes for a control line; such a
# line gets the zero-width escape in front.
file(REMOVE "${WARNINGS}")
execute_process(COMMAND "${DOXYGEN}" "${DOXYFILE}" RESULT_VARIABLE rc)
set(text "")
if(EXISTS "${WARNINGS}")
  file(READ "${WARNINGS}" text)
endif()
if(NOT rc EQUAL 0 OR NOT text STREQUAL "")
  message(FATAL_ERROR "the API reference has warnings (exit ${rc}):\n${text}")
endif()
file(GLOB pages "${MAN_DIR}/*")
foreach(page IN LISTS pages)
  file(READ "${page}" content)
  string(REGEX REPLACE "(^|\n)'" "\\1\\\\&'" mended "${content}")
  if(NOT mended STREQUAL content)
    file(WRITE "${page}" "${mended}")
  endif()
endforeach()
