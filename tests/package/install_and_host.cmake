# Installs the build into a scratch prefix, then configures, builds and runs a
# small C host against it twice: once through find_package(fingervein) and
# once through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(how cmake pkgconfig)
  set(bdir ${WORK_DIR}/host_${how})
  if(how STREQUAL "pkgconfig")
    set(use_pc ON)
  else()
    set(use_pc OFF)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${bdir} -G ${GENERATOR}
                          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release
                          -DCMAKE_PREFIX_PATH=${prefix} -DUSE_PKGCONFIG=${use_pc}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the host (${how}) failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bdir} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the host (${how}) failed")
  endif()
  execute_process(COMMAND ${bdir}/host RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the host (${how}) failed: ${out}")
  endif()
  message(STATUS "host via ${how}: ${out}")
endforeach()
