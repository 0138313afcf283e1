# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# host.h stands alone: a host that includes only it sees fv_ and FV_ names
# and nothing of fingervein.h.
#   - every macro that host.h (with the version.h it includes) defines
#     starts with FV_;
#   - a C file that includes host.h and then defines, as its own, every
#     function, type and struct tag that fingervein.h declares (Compare,
#     Thin, Alignment, struct FvAlignment, ...) compiles.
#   CC, INCLUDE (the headers), GENERATED (the generated version.h's
#   folder), RECOGNITION_HEADER (fingervein.h), WORK (a scratch folder).
file(MAKE_DIRECTORY ${WORK})
set(flags -std=c99 -I${INCLUDE} -I${GENERATED})

function(macros_of source out_var)
  execute_process(COMMAND ${CC} ${flags} -dM -E ${source}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CC} -dM -E ${source} failed:\n${err}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z_0-9]*" defines "${text}")
  list(TRANSFORM defines REPLACE "#define " "")
  set(${out_var} ${defines} PARENT_SCOPE)
endfunction()

file(WRITE ${WORK}/system.c "#include <stddef.h>\n#include <stdint.h>\n")
file(WRITE ${WORK}/host.c "#include <stddef.h>\n#include <stdint.h>\n#include <fingervein/host.h>\n")
macros_of(${WORK}/system.c system)
macros_of(${WORK}/host.c host)
list(REMOVE_ITEM host ${system})
set(foreign ${host})
list(FILTER foreign EXCLUDE REGEX "^FV_")
if(foreign)
  message(FATAL_ERROR "host.h defines macros outside FV_: ${foreign}")
endif()
list(LENGTH host n_macros)

# The names of fingervein.h: functions (after FV_API), typedef names and
# struct tags.
include(${CMAKE_CURRENT_LIST_DIR}/declared_functions.cmake)
declared_functions(${RECOGNITION_HEADER} functions)
file(READ ${RECOGNITION_HEADER} text)
string(REGEX MATCHALL "\n} [A-Za-z_][A-Za-z_0-9]*" typedefs "${text}")
list(TRANSFORM typedefs REPLACE "^\n} " "")
string(REGEX MATCHALL "typedef struct [A-Za-z_][A-Za-z_0-9]*" tags "${text}")
list(TRANSFORM tags REPLACE "typedef struct " "")
list(LENGTH functions n_functions)
if(n_functions LESS 80 OR NOT typedefs OR NOT tags)
  message(FATAL_ERROR "found too few names in ${RECOGNITION_HEADER}: ${n_functions} functions, "
                      "types ${typedefs}, tags ${tags}")
endif()
set(own "#include <fingervein/host.h>\n/* A host's own names, the same as fingervein.h's. */\n")
foreach(tag IN LISTS tags)
  string(APPEND own "struct ${tag} { int own; };\n")
endforeach()
foreach(name IN LISTS functions typedefs)
  string(APPEND own "int ${name};\n")
endforeach()
file(WRITE ${WORK}/own_names.c "${own}")
execute_process(COMMAND ${CC} ${flags} -Wall -Werror -fsyntax-only ${WORK}/own_names.c
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a host with names of fingervein.h does not compile against host.h:\n${err}")
endif()
list(LENGTH typedefs n_types)
message(STATUS "host.h: ${n_macros} macros, all FV_; a host may define the ${n_functions} "
               "functions and ${n_types} types of fingervein.h itself")
