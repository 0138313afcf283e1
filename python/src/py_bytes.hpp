// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// A read-only, C-contiguous view of any bytes-like Python object, shared by
// the package's extension modules.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fv_python {

class Bytes {
 public:
  Bytes(const pybind11::handle &obj, const char *what) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) {
      PyErr_Clear();
      throw pybind11::type_error(
          std::string(what) + " must be a contiguous bytes-like object, not " +
          std::string(pybind11::str(pybind11::type::handle_of(obj).attr("__name__"))));
    }
  }
  ~Bytes() { PyBuffer_Release(&view_); }
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  const std::uint8_t *data() const { return static_cast<const std::uint8_t *>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

}  // namespace fv_python
