# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The three template keys are build settings.  Templates written by one build
# are read by every build with the same keys, so the defaults below never
# change between releases.  They are public: a deployment sets its own.
set(FV_DEFAULT_TEMPLATE_XOR_KEY
  "FC612E6EF44DC43054AE53F5762F17DB3275593C50F3A38935250F021205383D")
set(FV_DEFAULT_TEMPLATE_XOR_KEY128
  "29F0D974C366D7162310540718995FF3EE352D140BFC00E6ECCB4921C0E7C62F6107D92E5FC16904A3468C695C447769C8AB2D7FAD8CF1EABD7C8C8725DBE1A1D07CB4408D272AA224DC1D244E6AE77D5F65A96E47BCE04B83892C67D15121A5A14418385EB7F96501602701F1FC973B505083D4EAC9E604C19C211092B782FB")
set(FV_DEFAULT_TEMPLATE_AES_KEY "B6F942FBC0EEF5A22089A09F4793EBC2")

set(FV_TEMPLATE_XOR_KEY "${FV_DEFAULT_TEMPLATE_XOR_KEY}" CACHE STRING
  "32-byte template scramble key, 64 hex digits")
set(FV_TEMPLATE_XOR_KEY128 "${FV_DEFAULT_TEMPLATE_XOR_KEY128}" CACHE STRING
  "128-byte scramble key of XorEncryptDecrypt128, 256 hex digits")
set(FV_TEMPLATE_AES_KEY "${FV_DEFAULT_TEMPLATE_AES_KEY}" CACHE STRING
  "16-byte AES-128 key of the template wrappers, 32 hex digits")

# fv_key_bytes(<var> <setting name> <byte count>): checks a hex setting and
# turns it into a C initialiser list "0x12, 0x34, ...".
function(fv_key_bytes out name bytes)
  set(value "${${name}}")
  math(EXPR digits "${bytes} * 2")
  string(LENGTH "${value}" len)
  if(NOT len EQUAL digits OR NOT value MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR
      "${name} must be exactly ${digits} hexadecimal digits (${bytes} bytes); "
      "got ${len} characters: '${value}'")
  endif()
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " list "${value}")
  string(REGEX REPLACE ", $" "" list "${list}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

fv_key_bytes(FV_XOR_KEY_BYTES FV_TEMPLATE_XOR_KEY 32)
fv_key_bytes(FV_XOR_KEY128_BYTES FV_TEMPLATE_XOR_KEY128 128)
fv_key_bytes(FV_AES_KEY_BYTES FV_TEMPLATE_AES_KEY 16)

set(_fv_defaults ON)
foreach(k TEMPLATE_XOR_KEY TEMPLATE_XOR_KEY128 TEMPLATE_AES_KEY)
  string(TOUPPER "${FV_${k}}" _given)
  if(NOT _given STREQUAL FV_DEFAULT_${k})
    set(_fv_defaults OFF)
  endif()
endforeach()
if(_fv_defaults)
  message(STATUS "fingervein: template keys: the public DEFAULT keys are in use "
                 "(set FV_TEMPLATE_XOR_KEY, FV_TEMPLATE_XOR_KEY128, FV_TEMPLATE_AES_KEY for a deployment)")
else()
  message(STATUS "fingervein: template keys: deployment-specific keys are in use")
endif()
set(FV_DEFAULT_KEYS ${_fv_defaults})
if(_fv_defaults)
  set(FV_DEFAULT_KEYS_CXX true)
else()
  set(FV_DEFAULT_KEYS_CXX false)
endif()
