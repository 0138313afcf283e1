// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The image argument of the package's calls: a 2-dimensional uint8 NumPy
// array (H x W), or TypeError / ValueError naming what is wrong with it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace fv_python {

inline pybind11::array grey_image(const pybind11::object &image) {
  namespace py = pybind11;
  if (!py::isinstance<py::array>(image))
    throw py::type_error("image must be a numpy.ndarray of uint8, H x W");
  py::array arr = py::reinterpret_borrow<py::array>(image);
  if (!arr.dtype().is(py::dtype::of<std::uint8_t>()))
    throw py::type_error("image must have dtype uint8, got " + std::string(py::str(arr.dtype())));
  if (arr.ndim() != 2)
    throw py::value_error("image must be 2-dimensional (H x W), got " + std::to_string(arr.ndim()) +
                          " dimensions");
  return arr;
}

}  // namespace fv_python
