# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# fv_check_installed(<prefix>): fails unless <prefix> holds every file of the
# list INSTALLED (paths relative to the prefix).
function(fv_check_installed prefix)
  set(absent)
  foreach(file IN LISTS INSTALLED)
    if(NOT EXISTS ${prefix}/${file})
      list(APPEND absent ${file})
    endif()
  endforeach()
  if(absent)
    message(FATAL_ERROR "not installed in ${prefix}: ${absent}")
  endif()
endfunction()
