# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Runs the cross-build example of the integration guide as written: the
# shell block that follows the line "<!-- package.cross_host runs this
# block -->" in DOC (docs/integration.md), in a scratch folder (WORK_DIR)
# that holds `build-arm` (a link to this ARM build, BUILD_DIR) and `host` (a
# copy of HOST_SOURCE).  The block
# installs the build, builds the host with CMake and with pkg-config, and
# runs both under qemu-arm; each must print "fingervein VERSION ok", and the
# prefix must hold every file of INSTALLED.  The block runs without the
# QEMU_SET_ENV of the test scripts, as in a newcomer's shell: it must set
# what the emulated programs need itself.  Then builds the example programs
# (EXAMPLES_SOURCE) against the same prefix with the installed toolchain
# file and runs them under the emulator (EMULATOR) as examples.sh checks
# them, the ARM tool (TOOL) making its frames.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(CREATE_LINK ${BUILD_DIR} ${WORK_DIR}/build-arm SYMBOLIC)
file(COPY ${HOST_SOURCE}/ DESTINATION ${WORK_DIR}/host)

file(READ ${DOC} text)
set(marker "<!-- package.cross_host runs this block -->\n```sh\n")
string(FIND "${text}" "${marker}" at)
if(at LESS 0)
  message(FATAL_ERROR "${DOC}: no ```sh block after the package.cross_host marker")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR at "${at} + ${marker_length}")
string(SUBSTRING "${text}" ${at} -1 block)
string(FIND "${block}" "```" end)
if(end LESS 0)
  message(FATAL_ERROR "${DOC}: the block after the package.cross_host marker does not end")
endif()
string(SUBSTRING "${block}" 0 ${end} block)
file(WRITE ${WORK_DIR}/doc_block.sh "set -euxo pipefail\n${block}")

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QEMU_SET_ENV bash doc_block.sh
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the block of ${DOC} failed (exit ${rc}):\n${out}\n${err}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake)
fv_check_installed(${WORK_DIR}/arm-prefix)
string(REGEX MATCHALL "fingervein [^\n]* ok" oks "${out}")
list(LENGTH oks n_ok)
string(REGEX MATCHALL "fingervein ${VERSION} ok" good "${out}")
list(LENGTH good n_good)
if(NOT n_ok EQUAL 2 OR NOT n_good EQUAL 2)
  message(FATAL_ERROR "expected two hosts printing 'fingervein ${VERSION} ok':\n${out}")
endif()
message(STATUS "cross build of the docs: both hosts ran under qemu-arm\n${out}")

if(TOOL)
  set(ex ${WORK_DIR}/examples)
  include(${CMAKE_CURRENT_LIST_DIR}/examples.cmake)
  fv_build_examples(${EXAMPLES_SOURCE} ${ex}/build
    -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/arm-prefix/share/fingervein/toolchains/arm-linux-gnueabihf.cmake
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/arm-prefix)
  list(JOIN EMULATOR " " emulate)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QEMU_SET_ENV "FV_EMULATE=${emulate}"
                          bash ${CMAKE_CURRENT_LIST_DIR}/examples.sh ${ex}/build
                          ${WORK_DIR}/arm-prefix/${TOOL} ${ex}/run
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ARM examples failed under the emulator:\n${out}\n${err}")
  endif()
  message(STATUS "ARM examples under the emulator:\n${out}")
endif()
