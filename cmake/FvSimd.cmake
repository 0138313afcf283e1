# Vector instruction set of the library's kernels, chosen at build time.
#   auto    the widest set the build machine runs: avx2, then sse41, then sse2
#           on x86-64; neon where the compiler targets it (the ARM toolchain
#           file does); scalar otherwise
#   avx2 | sse41 | sse2 | neon   that set (the compiler must accept it)
#   scalar  no vector kernels at all, only the plain loops
# Every choice gives the same bytes: the vector kernels are checked against
# the plain loops by the tests.
set(FV_SIMD "auto" CACHE STRING "Vector kernels: auto, avx2, sse41, sse2, neon or scalar")
set_property(CACHE FV_SIMD PROPERTY STRINGS auto avx2 sse41 sse2 neon scalar)

set(_fv_simd "${FV_SIMD}")
if(_fv_simd STREQUAL "auto")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(_fv_simd sse2)
    if(NOT CMAKE_CROSSCOMPILING)
      # Ask the build machine which sets it runs.
      set(_probe "${CMAKE_BINARY_DIR}/CMakeFiles/fv_simd_probe.c")
      file(WRITE "${_probe}"
        "int main(void) {\n"
        "  __builtin_cpu_init();\n"
        "  if (__builtin_cpu_supports(\"avx2\")) return 2;\n"
        "  if (__builtin_cpu_supports(\"sse4.1\")) return 1;\n"
        "  return 0;\n"
        "}\n")
      try_run(_fv_simd_run _fv_simd_compiled "${CMAKE_BINARY_DIR}" "${_probe}")
      if(_fv_simd_compiled AND _fv_simd_run EQUAL 2)
        set(_fv_simd avx2)
      elseif(_fv_simd_compiled AND _fv_simd_run EQUAL 1)
        set(_fv_simd sse41)
      endif()
    endif()
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_FLAGS MATCHES "-mfpu=neon")
    set(_fv_simd neon)
  else()
    set(_fv_simd scalar)
  endif()
endif()

add_library(fv_simd INTERFACE)
if(_fv_simd STREQUAL "avx2")
  target_compile_options(fv_simd INTERFACE -mavx2)
elseif(_fv_simd STREQUAL "sse41")
  target_compile_options(fv_simd INTERFACE -msse4.1)
elseif(_fv_simd STREQUAL "neon")
  if(NOT CMAKE_CXX_FLAGS MATCHES "-mfpu=neon")
    target_compile_options(fv_simd INTERFACE -mfpu=neon)
  endif()
elseif(_fv_simd STREQUAL "scalar")
  target_compile_definitions(fv_simd INTERFACE FV_SIMD_FORCE_SCALAR=1)
elseif(NOT _fv_simd STREQUAL "sse2")
  message(FATAL_ERROR "FV_SIMD must be auto, avx2, sse41, sse2, neon or scalar, not '${FV_SIMD}'")
endif()
set(FV_SIMD_CHOSEN "${_fv_simd}" CACHE INTERNAL "Vector kernels in use")
message(STATUS "fingervein: vector kernels: ${_fv_simd}")
