# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Compares the exported interface of a shared library with its baseline in
# the repository (tests/package/abi/<processor>/<library>.abi, written by
# scripts/abi_baseline.sh with abidw of Debian's abigail-tools):
#   LIB       the library built
#   BASELINE  its baseline
#   ABIDIFF   abidiff
# The baseline holds only what the public headers declare (abidw
# --headers-dir --drop-private-types), so internal types never count; it is
# written without source locations, so that it does not depend on where
# the tree lies.
# Any difference fails, an added function or field too: a change to the
# exported interface has to be made on purpose, by writing the baseline
# anew in the same commit (docs/abi.md).
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "no ABI baseline ${BASELINE}: write it with scripts/abi_baseline.sh")
endif()
execute_process(
  COMMAND ${ABIDIFF} --no-show-locs ${BASELINE} ${LIB}
  OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${LIB} differs from its ABI baseline ${BASELINE} (abidiff exit ${rc}):\n"
                      "${report}${errors}\n"
                      "If the change is meant, write the baseline anew (docs/abi.md).")
endif()
get_filename_component(name "${LIB}" NAME)
message(STATUS "${name}: the exported interface equals its baseline")
