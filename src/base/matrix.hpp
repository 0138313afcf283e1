// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Row-pointer matrices (Array2D): one zeroed block per row plus a zeroed array
// of row pointers.  One template serves every element type; the exported
// Make2DArray* / Free2DArray* names are thin wrappers over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fv {

// Makes a zeroed rows x cols matrix.  rows <= 0 gives just the (one-entry)
// row-pointer array.  Returns nullptr, with nothing leaked, when memory runs
// out.
template <typename T>
T **make_matrix(std::int32_t rows, std::uint32_t cols) {
  const std::size_t n = rows > 0 ? static_cast<std::size_t>(rows) : 1;
  T **m = static_cast<T **>(std::calloc(n, sizeof(T *)));
  if (m == nullptr) return nullptr;
  for (std::int32_t r = 0; r < rows; ++r) {
    // calloc(0, ...) may return nullptr legitimately; ask for at least one
    // element so that a null row always means failure.
    m[r] = static_cast<T *>(std::calloc(cols > 0 ? cols : 1u, sizeof(T)));
    if (m[r] == nullptr) {
      for (std::int32_t k = 0; k < r; ++k) std::free(m[k]);
      std::free(m);
      return nullptr;
    }
  }
  return m;
}

// Frees a matrix made by make_matrix with the same row count; nullptr is
// ignored.
template <typename T>
void free_matrix(T **m, std::int32_t rows) {
  if (m == nullptr) return;
  for (std::int32_t r = 0; r < rows; ++r) {
    std::free(m[r]);
    m[r] = nullptr;
  }
  std::free(m);
}

// Owning handle of a matrix for internal working planes: made on
// construction, freed on destruction.  Test ok() before use.
template <typename T>
class Matrix {
 public:
  Matrix(std::int32_t rows, std::int32_t cols)
      : rows_(rows),
        data_(make_matrix<T>(rows, cols > 0 ? static_cast<std::uint32_t>(cols) : 0u)) {}
  ~Matrix() { free_matrix(data_, rows_); }
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;

  bool ok() const { return data_ != nullptr; }
  T **get() const { return data_; }
  T *operator[](std::int32_t r) const { return data_[r]; }
  std::int32_t rows() const { return rows_; }

 private:
  std::int32_t rows_;
  T **data_;
};

// Owning handle of a zeroed rows x cols matrix for internal working planes
// whose rows all lie in one block after the row-pointer array: one
// allocation instead of one per row, and the same row-pointer view as
// Matrix.  Test ok() before use.
template <typename T>
class Plane {
 public:
  Plane(std::int32_t rows, std::int32_t cols) : rows_(rows) {
    const std::size_t r = rows > 0 ? static_cast<std::size_t>(rows) : 0;
    const std::size_t c = cols > 0 ? static_cast<std::size_t>(cols) : 0;
    // The elements start at the first multiple of 16 bytes after the
    // pointers, so that every element type is aligned.
    const std::size_t head = (((r > 0 ? r : 1) * sizeof(T *)) + 15) / 16 * 16;
    if (c != 0 && r > (SIZE_MAX - head) / sizeof(T) / c) return;
    block_ = std::calloc(1, head + r * c * sizeof(T) + 1);
    if (block_ == nullptr) return;
    T **rows_array = static_cast<T **>(block_);
    // head is a multiple of 16, so the elements are aligned for T.
    T *data = static_cast<T *>(static_cast<void *>(static_cast<unsigned char *>(block_) + head));
    for (std::size_t i = 0; i < r; ++i) rows_array[i] = data + i * c;
  }
  ~Plane() { std::free(block_); }
  Plane(const Plane &) = delete;
  Plane &operator=(const Plane &) = delete;

  bool ok() const { return block_ != nullptr; }
  T **get() const { return static_cast<T **>(block_); }
  T *operator[](std::int32_t r) const { return get()[r]; }
  std::int32_t rows() const { return rows_; }

 private:
  std::int32_t rows_;
  void *block_ = nullptr;
};

// Owning handle of a plain zeroed heap block of n elements.
template <typename T>
class Buffer {
 public:
  explicit Buffer(std::size_t n) : data_(static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)))) {}
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;

  bool ok() const { return data_ != nullptr; }
  T *get() const { return data_; }
  T &operator[](std::size_t i) const { return data_[i]; }

 private:
  T *data_;
};

}  // namespace fv
