# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# declared_functions(<header> <out var>): the functions a header declares,
# from the lines that start with API_MACRO (FV_API unless set) up to the
# name before the opening parenthesis (declarations may span lines).
if(NOT API_MACRO)
  set(API_MACRO FV_API)
endif()
function(declared_functions header out_var)
  file(READ ${header} text)
  string(REGEX MATCHALL "\n${API_MACRO} [^;(]*[ *\n]([A-Za-z_][A-Za-z_0-9]*)\\(" decls "${text}")
  set(names)
  foreach(decl IN LISTS decls)
    string(REGEX REPLACE ".*[ *\n]([A-Za-z_][A-Za-z_0-9]*)\\($" "\\1" name "${decl}")
    list(APPEND names ${name})
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()
