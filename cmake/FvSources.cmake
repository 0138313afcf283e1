# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# fv_sources(<variable> <folder>...): every C++ source under the folders
# (relative to the calling CMakeLists.txt), recursively.  The one rule for
# the sources of every tree (src/, tools/): a file added to a folder is in
# the build at the next build, without a list to edit; a folder that holds
# no source at all is an error, not an empty library.
function(fv_sources out)
  set(all)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT found)
      message(FATAL_ERROR "fv_sources: no .cpp file in ${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
    endif()
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()
