# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Fails unless MAN_DIR holds a page <name>.EXTENSION for every name of the
# export lists LISTS (one name a line, other lines comments) and a page
# <header>.EXTENSION for every header of HEADERS.
set(absent)
foreach(list IN LISTS LISTS)
  file(STRINGS "${list}" names REGEX "^[A-Za-z_][A-Za-z_0-9]*$")
  foreach(name IN LISTS names)
    if(NOT EXISTS "${MAN_DIR}/${name}.${EXTENSION}")
      list(APPEND absent "${name}")
    endif()
  endforeach()
endforeach()
foreach(header IN LISTS HEADERS)
  get_filename_component(name "${header}" NAME)
  if(NOT EXISTS "${MAN_DIR}/${name}.${EXTENSION}")
    list(APPEND absent "${name}")
  endif()
endforeach()
if(absent)
  message(FATAL_ERROR "no page in the API reference (${MAN_DIR}) for: ${absent}")
endif()
list(LENGTH names n)
message(STATUS "every exported name and header has its page")
