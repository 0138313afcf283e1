# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Installation: the CMake package over every library (each library installs
# itself, its headers, targets file and pkg-config file with
# fv_install_library, cmake/FvInstall.cmake), the ARM toolchain file and the
# licence (the tool and its man page: tools/CMakeLists.txt; the API reference
# and the section-3 man pages: docs/api/CMakeLists.txt).

get_property(FV_COMPONENT_LIST GLOBAL PROPERTY FV_COMPONENTS)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/fingerveinConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/fingerveinConfig.cmake" INSTALL_DESTINATION ${FV_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/fingerveinConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/fingerveinConfig.cmake"
              "${PROJECT_BINARY_DIR}/fingerveinConfigVersion.cmake"
  DESTINATION ${FV_CMAKE_DIR})

# The cross toolchain file, so that a host for the ARM target can be built
# from the installed prefix alone.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/toolchains/arm-linux-gnueabihf.cmake"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fingervein/toolchains)

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR})
