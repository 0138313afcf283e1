# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Installation of the libraries.  Each one, libfingervein and every library
# beside it, is installed by one call, which gives it everything a host
# needs: the shared library, its public headers, a targets file of its own
# in the CMake package and a pkg-config file of its own.
#
#   fv_install_library(<target> DESCRIPTION <text> HEADERS <files...>
#                      [COMPONENT <name>]
#                      [REQUIRES <pkg-config modules...>]
#                      [REQUIRES_PRIVATE <pkg-config modules...>])
#
# Without COMPONENT the target is the package's main library,
# fingervein::fingervein (fingervein.pc).  With COMPONENT <name> it is the
# CMake component <name>: the target fingervein::<name>, found by
#   find_package(fingervein 1 REQUIRED COMPONENTS <name>)
# and the pkg-config module <target> (fingervein_gallery.pc).  Adding a
# library to the package is this one call in its CMakeLists.txt.
#
# REQUIRES are the pkg-config modules whose headers or libraries a host of
# this library uses too (for a component at least "fingervein");
# REQUIRES_PRIVATE the ones its own objects need (only a static link takes
# them).  A component's library finds libfingervein beside itself: its run
# path is $ORIGIN, so a host that links it alone (--as-needed) still starts.
# Its headers join the API reference (docs/api), and its export list
# (fv_export_only) the checks of the reference and of the Debian symbols
# files.
include(CMakePackageConfigHelpers)

set(FV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fingervein)
# The pkg-config files find their prefix relative to their own folder, so
# that an install prefix can be moved (for example onto a device image).
# Installed into /usr (Debian's packages) they state /usr: the system's
# pkg-config then leaves out its own directories, and a tree of unpacked
# packages is used through PKG_CONFIG_SYSROOT_DIR.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(FV_PC_PREFIX "/usr")
else()
  file(RELATIVE_PATH _fv_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  set(FV_PC_PREFIX "\${pcfiledir}/${_fv_pc_to_prefix}")
endif()

function(fv_install_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT;DESCRIPTION"
                        "HEADERS;REQUIRES;REQUIRES_PRIVATE")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DESCRIPTION OR NOT arg_HEADERS)
    message(FATAL_ERROR "fv_install_library(${target}): DESCRIPTION and HEADERS are required "
                        "(unknown: ${arg_UNPARSED_ARGUMENTS})")
  endif()
  if(arg_COMPONENT)
    set(export fingervein_${arg_COMPONENT}Targets)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${arg_COMPONENT}
                                               INSTALL_RPATH "$ORIGIN")
    add_library(fingervein::${arg_COMPONENT} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY FV_COMPONENTS ${arg_COMPONENT})
  else()
    set(export fingerveinTargets)
  endif()

  install(TARGETS ${target} EXPORT ${export}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${export} NAMESPACE fingervein:: DESTINATION ${FV_CMAKE_DIR})
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fingervein)
  # The API reference covers every installed header (docs/api).
  set_property(GLOBAL APPEND PROPERTY FV_PUBLIC_HEADERS ${arg_HEADERS})

  get_target_property(library ${target} OUTPUT_NAME)
  if(NOT library)
    set(library ${target})
  endif()
  set(FV_PC_NAME ${library})
  set(FV_PC_DESCRIPTION "${arg_DESCRIPTION}")
  set(FV_PC_LIBRARY ${library})
  set(FV_PC_FIELDS "")
  if(arg_REQUIRES)
    list(JOIN arg_REQUIRES ", " list)
    string(APPEND FV_PC_FIELDS "Requires: ${list}\n")
  endif()
  if(arg_REQUIRES_PRIVATE)
    list(JOIN arg_REQUIRES_PRIVATE ", " list)
    string(APPEND FV_PC_FIELDS "Requires.private: ${list}\n")
  endif()
  set(pc "${PROJECT_BINARY_DIR}/${library}.pc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/fingervein.pc.in" "${pc}" @ONLY)
  install(FILES "${pc}" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
