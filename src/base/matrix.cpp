// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Exported makers and freers of row-pointer matrices, one pair per element
// type, all instances of the templates in matrix.hpp.
#include "base/matrix.hpp"

#include "fingervein/fingervein.h"

extern "C" {

uint8_t **Make2DArrayUInt8(int32_t rows, uint32_t cols) {
  return fv::make_matrix<uint8_t>(rows, cols);
}
int32_t **Make2DArrayInt(int32_t rows, uint32_t cols) {
  return fv::make_matrix<int32_t>(rows, cols);
}
uint32_t **Make2DArrayUInt(int32_t rows, uint32_t cols) {
  return fv::make_matrix<uint32_t>(rows, cols);
}
uint64_t **Make2DArrayUlonglong(int32_t rows, uint32_t cols) {
  return fv::make_matrix<uint64_t>(rows, cols);
}

void Free2DArrayUInt8(uint8_t **matrix, int32_t rows) { fv::free_matrix(matrix, rows); }
void Free2DArrayInt(int32_t **matrix, int32_t rows) { fv::free_matrix(matrix, rows); }
void Free2DArrayUInt(uint32_t **matrix, int32_t rows) { fv::free_matrix(matrix, rows); }
void Free2DArrayUlonglong(uint64_t **matrix, int32_t rows) { fv::free_matrix(matrix, rows); }

}  // extern "C"
