# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# fv_build_examples(<source> <build dir> <cmake arguments...>): configures
# and builds the example programs with their CMakeLists.txt, warnings as
# errors, against an installed fingervein that the arguments point to
# (CMAKE_PREFIX_PATH, a toolchain file); stops the test on a failure.
function(fv_build_examples source dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${dir} -DCMAKE_BUILD_TYPE=Release
                          "-DCMAKE_C_FLAGS=-O2 -Wall -Wextra -Werror" ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the examples in ${dir} with CMake failed:\n${out}\n${err}")
  endif()
endfunction()
