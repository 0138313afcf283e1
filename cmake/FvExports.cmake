# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# fv_export_only(<shared library target> <exports file> <version node>)
#
# Links the library with a version script that exports exactly the names of
# <exports file> (one a line; other lines are comments) under <version node>
# and hides everything else, template instances of the C++ runtime included.  The library
# relinks when the list changes, and no undefined symbol may remain.
function(fv_export_only target exports_file node)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${exports_file}")
  file(STRINGS "${exports_file}" names REGEX "^[A-Za-z_][A-Za-z_0-9]*$")
  list(JOIN names ";\n    " global)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(WRITE "${script}" "${node} {\n  global:\n    ${global};\n  local: *;\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
  # Every exported library, for the checks that walk them all (the API
  # reference, the Debian symbols files): target|list|node.
  set_property(GLOBAL APPEND PROPERTY FV_EXPORT_LISTS "${target}|${exports_file}|${node}")
endfunction()
