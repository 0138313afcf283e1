# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Installs the build into a scratch prefix, checks that the prefix holds
# every file of the deliverable (INSTALLED, relative paths) and that the
# installed tool (TOOL, relative path, when built) runs from there, then
# configures, builds and runs small C hosts against it (with GALLERY the
# gallery's too), each once through find_package(fingervein) and once
# through pkg-config: each must print "<library> VERSION ok".  With the
# gallery and the tool, builds the example programs (EXAMPLES_SOURCE) with
# their CMake file and with their Makefile (pkg-config) and runs both as
# examples.sh checks them.  Then asks find_package for components that are
# not there.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake)
fv_check_installed(${prefix})
if(TOOL)
  # Run from the prefix alone: the tool finds the library by its run path.
  execute_process(COMMAND ${prefix}/${TOOL} --version RESULT_VARIABLE rc
    OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "fingervein ${VERSION}")
    message(FATAL_ERROR "the installed tool says '${out}' (exit ${rc})")
  endif()
endif()
# Each host through each way of finding the library: the recognition
# library's host, the capture library's and the gallery's (which link with
# --as-needed and call only their own library, so that it must find
# libfingervein by its own run path).
set(hosts host capture)
if(GALLERY)
  list(APPEND hosts gallery)
endif()
foreach(host IN LISTS hosts)
  foreach(how cmake pkgconfig)
    set(bdir ${WORK_DIR}/${host}_${how})
    if(how STREQUAL "pkgconfig")
      set(use_pc ON)
    else()
      set(use_pc OFF)
    endif()
    set(use_gallery OFF)
    set(use_capture OFF)
    if(host STREQUAL "gallery")
      set(use_gallery ON)
      set(want "fingervein_gallery ${VERSION} ok")
    elseif(host STREQUAL "capture")
      set(use_capture ON)
      set(want "fingervein_capture ${VERSION} ok")
    else()
      set(want "fingervein ${VERSION} ok")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${bdir} -G ${GENERATOR}
                            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
                            -DCMAKE_PREFIX_PATH=${prefix} -DUSE_PKGCONFIG=${use_pc}
                            -DUSE_GALLERY=${use_gallery} -DUSE_CAPTURE=${use_capture}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "configuring the ${host} host (${how}) failed:\n${out}\n${err}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${bdir} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "building the ${host} host (${how}) failed")
    endif()
    execute_process(COMMAND ${bdir}/host ${bdir} RESULT_VARIABLE rc OUTPUT_VARIABLE out
      ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${want}")
      message(FATAL_ERROR "the ${host} host (${how}) failed (exit ${rc}): ${out}\n${err}")
    endif()
    message(STATUS "${host} host via ${how}: ${out}")
  endforeach()
endforeach()

# The examples against the prefix, with CMake and with pkg-config (make),
# each run by examples.sh with the installed tool making the frames.
if(GALLERY AND TOOL AND EXAMPLES_SOURCE)
  set(flags "-O2 -Wall -Wextra -Werror")
  set(ex ${WORK_DIR}/examples)
  include(${CMAKE_CURRENT_LIST_DIR}/examples.cmake)
  fv_build_examples(${EXAMPLES_SOURCE} ${ex}/cmake -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
                    -DCMAKE_PREFIX_PATH=${prefix})
  file(MAKE_DIRECTORY ${ex}/make)
  execute_process(COMMAND make -f ${EXAMPLES_SOURCE}/Makefile CC=${C_COMPILER} "CFLAGS=${flags}"
                          PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
                          LDFLAGS=-Wl,-rpath,${prefix}/${LIBDIR}
    WORKING_DIRECTORY ${ex}/make RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the examples with make and pkg-config failed:\n${out}\n${err}")
  endif()
  foreach(how cmake make)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/examples.sh ${ex}/${how}
                            ${prefix}/${TOOL} ${ex}/run_${how}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the examples built with ${how} failed:\n${out}\n${err}")
    endif()
    message(STATUS "examples built with ${how}:\n${out}")
  endforeach()
endif()

# A component that is not there stops find_package with the reason: one this
# build never made, and (when the gallery is built) one whose targets file
# is missing from the prefix.
set(cases "nosuch|component 'nosuch' not found: this build of fingervein has")
if(GALLERY)
  set(partial ${WORK_DIR}/partial)
  file(COPY ${prefix}/ DESTINATION ${partial})
  file(GLOB gallery_files ${partial}/lib*/cmake/fingervein/fingervein_galleryTargets*.cmake)
  file(REMOVE ${gallery_files})
  list(APPEND cases "gallery|component 'gallery' not found: this build of fingervein made it, but its file")
endif()
file(WRITE ${WORK_DIR}/find/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(find NONE)\n"
  "find_package(fingervein 1 REQUIRED CONFIG COMPONENTS \${COMPONENT})\n")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 component)
  list(GET case 1 expected)
  set(where ${prefix})
  if(component STREQUAL "gallery")
    set(where ${partial})
  endif()
  file(REMOVE_RECURSE ${WORK_DIR}/find/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/find -B ${WORK_DIR}/find/build
                          -DCMAKE_PREFIX_PATH=${where} -DCOMPONENT=${component}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err_flat "${err}")
  string(FIND "${err_flat}" "${expected}" at)
  if(rc EQUAL 0 OR at LESS 0)
    message(FATAL_ERROR "find_package(fingervein COMPONENTS ${component}) gave (exit ${rc}):\n${err}")
  endif()
  message(STATUS "component ${component}: refused with its reason")
endforeach()
