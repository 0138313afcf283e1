# Runs Doxygen (DOXYGEN) on DOXYFILE and fails, showing them, on any warning
# it wrote to WARNINGS: Doxygen's own failure on warnings gives only its exit
# code.
file(REMOVE "${WARNINGS}")
execute_process(COMMAND "${DOXYGEN}" "${DOXYFILE}" RESULT_VARIABLE rc)
set(text "")
if(EXISTS "${WARNINGS}")
  file(READ "${WARNINGS}" text)
endif()
if(NOT rc EQUAL 0 OR NOT text STREQUAL "")
  message(FATAL_ERROR "the API reference has warnings (exit ${rc}):\n${text}")
endif()
