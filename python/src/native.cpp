// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fingervein._native: the Python binding of libfingervein.
//
// Everything here goes through the library's public interface: the host
// interface of host.h for results with their details, the diagnostics
// setting and the split search that fingervein.cluster runs on a Dask
// cluster (coarse scores where the shards live, the candidates from all
// scores, the rest on the fetched records), which gives the answer of
// VynorMatchFeature on the whole gallery.
//
// Every library call runs with the GIL released.  Inputs are validated
// before the GIL is dropped: TypeError for an argument of the wrong type,
// ValueError for a wrong value; a status the library refuses an input with
// raises ValueError with the status's text and the library's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/limits.hpp"
#include "explain/explain.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/host.h"
#include "py_bytes.hpp"
#include "py_image.hpp"

namespace py = pybind11;

namespace {

constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;
constexpr std::size_t kRecord = FV_RECORD_SIZE;
constexpr std::size_t kSmallSize = FV_SMALL_ROWS * FV_SMALL_COLS;  // 640
constexpr int32_t kMinWidth = 81;
constexpr int32_t kMinHeight = 33;

// ---------------------------------------------------------------------------
// Diagnostics switch: the library's own setting (fv_set_diagnostics).  The
// module calls only fv_ functions, which print nothing until a sink is
// installed, so importing it changes nothing; on request every line goes to
// standard output, and back to the library's default.  Calls that run while
// it changes keep the setting they started with.
// ---------------------------------------------------------------------------
std::atomic<bool> g_diagnostics{false};

void set_diagnostics(bool on) {
  fv_set_diagnostics(on ? fv_diagnostics_stdout : nullptr, nullptr);
  g_diagnostics = on;
}

bool diagnostics() { return g_diagnostics; }

// A call into the library: the GIL released while it works.
using LibraryCall = py::gil_scoped_release;

// A status that is not a result.  The library's message is this thread's,
// the thread that made the call with the GIL released.
[[noreturn]] void raise_failure(fv_status status) {
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  const std::string message = std::string(fv_status_text(status)) + ": " + fv_last_error();
  switch (status) {
    case FV_INVALID_ARGUMENT:
    case FV_CORRUPT_TEMPLATE:
    case FV_BLANK_CAPTURE:
    case FV_SAME_CAPTURE:
      throw py::value_error(message);
    default:
      throw std::runtime_error("fingervein: " + message);
  }
}

// ---------------------------------------------------------------------------
// Input buffers
// ---------------------------------------------------------------------------

using fv_python::Bytes;
using fv_python::grey_image;

void require_size(const Bytes &b, std::size_t size, const char *what) {
  if (b.size() != size)
    throw py::value_error(std::string(what) + " must be " + std::to_string(size) + " bytes, got " +
                          std::to_string(b.size()));
}

// Number of records in a gallery buffer; refuses a partial record.
int32_t record_count(const Bytes &b, const char *what) {
  if (b.size() % kRecord != 0)
    throw py::value_error(std::string(what) + " must hold whole " + std::to_string(kRecord) +
                          "-byte records, got " + std::to_string(b.size()) + " bytes");
  const std::size_t n = b.size() / kRecord;
  if (n > static_cast<std::size_t>(INT32_MAX))
    throw py::value_error(std::string(what) + " holds more than 2^31 - 1 records");
  return static_cast<int32_t>(n);
}

py::bytes to_bytes(const uint8_t *data, std::size_t size) {
  return py::bytes(reinterpret_cast<const char *>(data), size);
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

py::bytes extract(const py::object &image) {
  const py::array arr = grey_image(image);
  const py::ssize_t h = arr.shape(0);
  const py::ssize_t w = arr.shape(1);
  if (w < kMinWidth || h < kMinHeight)
    throw py::value_error("image too small: " + std::to_string(h) + " x " + std::to_string(w) +
                          " (H x W); width must be at least 81 and height at least 33");
  // The command-line tool's limit, so that an image one takes the other
  // takes too.
  if (w > fvtool::kMaxImagePixels / h)
    throw py::value_error("image too large: " + std::to_string(h) + " x " + std::to_string(w) +
                          " (H x W); at most " + std::to_string(fvtool::kMaxImagePixels) +
                          " pixels");
  auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(arr);  // copies when strided
  if (!pixels) throw py::error_already_set();
  std::vector<uint8_t> out(kTemplate, 0);
  fv_status status;
  {
    LibraryCall call;
    status =
        fv_extract(pixels.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), out.data());
  }
  // A blank capture is a template all the same (it never matches).
  if (status != FV_OK && status != FV_BLANK_CAPTURE) raise_failure(status);
  return to_bytes(out.data(), out.size());
}

// Extraction stage by stage (fingervein_explain, beside the library): the
// planes in pipeline order as uint8 or uint32 arrays (rows x cols as the
// library holds them), the average grey, the stage that emptied the
// skeleton (or None) and the template.
py::tuple explain(const py::object &image) {
  const py::array arr = grey_image(image);
  const py::ssize_t h = arr.shape(0);
  const py::ssize_t w = arr.shape(1);
  if (w > INT32_MAX || h > INT32_MAX || w > INT32_MAX / std::max<py::ssize_t>(h, 1))
    throw py::value_error("image too large: at most 2^31 - 1 pixels");
  auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(arr);  // copies when strided
  if (!pixels) throw py::error_already_set();
  fvexplain::Extraction e;
  std::string why;
  {
    py::gil_scoped_release release;
    why = fvexplain::ExplainExtraction(pixels.data(), static_cast<int32_t>(w),
                                       static_cast<int32_t>(h), e);
  }
  if (why == "out of memory") throw std::bad_alloc();
  if (!why.empty()) throw py::value_error(why);
  py::dict planes;
  for (const fvexplain::Plane &p : e.planes) {
    const std::vector<py::ssize_t> shape = {p.rows, p.cols};
    if (p.words.empty()) {
      py::array_t<uint8_t> a(shape);
      std::memcpy(a.mutable_data(), p.bytes.data(), p.bytes.size());
      planes[py::str(p.name)] = a;
    } else {
      py::array_t<uint32_t> a(shape);
      std::memcpy(a.mutable_data(), p.words.data(), p.words.size() * sizeof(uint32_t));
      planes[py::str(p.name)] = a;
    }
  }
  py::object emptied = py::none();
  if (e.emptied_by >= 0) emptied = py::str(e.planes[static_cast<size_t>(e.emptied_by)].name);
  return py::make_tuple(planes, e.average_grey, emptied,
                        to_bytes(e.template_bytes.data(), e.template_bytes.size()));
}

// ---------------------------------------------------------------------------
// Fusion with its reason
// ---------------------------------------------------------------------------

const char *fusion_rule_name(int32_t rule) {
  switch (rule) {
    case FV_FUSION_CLOSE:
      return "close";
    case FV_FUSION_NEAR:
      return "near";
    case FV_FUSION_FAR:
      return "far";
    case FV_FUSION_BLANK:
      return "blank";
    default:
      return "not decided";
  }
}

// (record or None, rule, blank capture, d12, d13, d23, order)
py::tuple fusion(const py::object &t1, const py::object &t2, const py::object &t3) {
  Bytes b1(t1, "template 1"), b2(t2, "template 2"), b3(t3, "template 3");
  require_size(b1, kTemplate, "template 1");
  require_size(b2, kTemplate, "template 2");
  require_size(b3, kTemplate, "template 3");
  std::vector<uint8_t> record(kRecord, 0);
  fv_fusion_result r;
  fv_status status;
  {
    LibraryCall call;  // fv_fuse only reads its inputs
    status = fv_fuse(b1.data(), b2.data(), b3.data(), record.data(), &r);
  }
  // One capture given twice is refused by the library (it would fuse with a
  // distance of 0); the reason names the two.
  if (status == FV_SAME_CAPTURE)
    return py::make_tuple(py::none(), "same capture", py::none(), py::none(), py::none(),
                          py::none(), py::make_tuple(r.same[0], r.same[1]));
  if (status != FV_OK && status != FV_REJECTED && status != FV_BLANK_CAPTURE) raise_failure(status);
  py::object rec = py::none();
  py::object order = py::none();
  if (status == FV_OK) {
    rec = to_bytes(record.data(), record.size());
    order = py::make_tuple(r.order[0], r.order[1], r.order[2]);
  }
  py::object blank = r.blank_capture != 0 ? py::object(py::int_(r.blank_capture)) : py::none();
  py::object d12 = py::none(), d13 = py::none(), d23 = py::none();
  if (status != FV_BLANK_CAPTURE) {
    d12 = py::int_(r.d12);
    d13 = py::int_(r.d13);
    d23 = py::int_(r.d23);
  }
  return py::make_tuple(rec, fusion_rule_name(r.rule), blank, d12, d13, d23, order);
}

// ---------------------------------------------------------------------------
// Identification and verification
// ---------------------------------------------------------------------------

std::optional<int32_t> identify(const py::object &probe, const py::object &gallery,
                                int32_t threads) {
  Bytes p(probe, "probe");
  require_size(p, kTemplate, "probe");
  Bytes g(gallery, "gallery");
  const int32_t n = record_count(g, "gallery");
  fv_match_result r;
  fv_status status;
  {
    LibraryCall call;
    status = fv_identify(p.data(), n > 0 ? g.data() : nullptr, n, threads, &r);
  }
  if (status == FV_OK) return r.record;
  if (status == FV_NO_MATCH) return std::nullopt;
  raise_failure(status);  // a probe that is not a template, or a blank one
}

// (match, blank, d1, d2, d3, coarse score, direction score)
py::tuple verify(const py::object &probe, const py::object &record) {
  Bytes p(probe, "probe");
  require_size(p, kTemplate, "probe");
  Bytes r(record, "record");
  require_size(r, kRecord, "record");
  fv_match_result m;
  fv_status status;
  {
    LibraryCall call;
    status = fv_verify(p.data(), r.data(), &m);
  }
  if (status != FV_OK && status != FV_NO_MATCH && status != FV_BLANK_CAPTURE) raise_failure(status);
  py::object d[3] = {py::none(), py::none(), py::none()};
  for (int32_t t = 0; t < m.decisions; ++t) d[t] = py::int_(m.decision[t]);
  const bool blank = status == FV_BLANK_CAPTURE;
  return py::make_tuple(status == FV_OK, blank, d[0], d[1], d[2],
                        blank ? py::object(py::none()) : py::object(py::int_(m.coarse_score)),
                        blank ? py::object(py::none()) : py::object(py::int_(m.direction_score)));
}

// ---------------------------------------------------------------------------
// Template check
// ---------------------------------------------------------------------------

const char *fault_name(int32_t fault) {
  switch (fault) {
    case FV_TEMPLATE_SOUND:
      return "sound";
    case FV_TEMPLATE_NO_HEAD_MARKER:
      return "no head marker";
    case FV_TEMPLATE_NO_TAIL_MARKER:
      return "no tail marker";
    case FV_TEMPLATE_BAD_CRC:
      return "bad CRC";
    case FV_TEMPLATE_NO_VEIN:
      return "no vein pixel";
    default:
      return "unknown";
  }
}

// (status text, [(fault, stored CRC, body CRC, vein pixels) per template])
py::tuple check(const py::object &data) {
  Bytes b(data, "template or record");
  if (b.size() != kTemplate && b.size() != kRecord)
    throw py::value_error("a template (5776 bytes) or a record (17328 bytes) is needed, got " +
                          std::to_string(b.size()) + " bytes");
  fv_template_check c;
  const fv_status status = fv_check_template(b.data(), b.size(), &c);
  py::list templates;
  for (int32_t t = 0; t < c.templates; ++t)
    templates.append(py::make_tuple(fault_name(c.info[t].fault), c.info[t].stored_crc,
                                    c.info[t].body_crc, c.info[t].vein_pixels));
  return py::make_tuple(status == FV_OK, fv_status_text(status), templates);
}

// ---------------------------------------------------------------------------
// The split search of the sharded cascade
// ---------------------------------------------------------------------------

// True when the probe has no vein pixel: the cascade never matches it and
// compares nothing.  ValueError for a probe that is not a template.
bool is_blank(const py::object &probe) {
  Bytes p(probe, "probe");
  require_size(p, kTemplate, "probe");
  uint32_t unused = 0;
  const fv_status status = fv_coarse_scores(p.data(), nullptr, 0, &unused);
  if (status != FV_OK && status != FV_BLANK_CAPTURE) raise_failure(status);
  return status == FV_BLANK_CAPTURE;
}

// Coarse scores of P probes (P x 5776 bytes end to end) against template 1
// of every record of a gallery buffer: a uint32 array P x n in record order.
py::array_t<uint32_t> coarse_scores(const py::object &probes, const py::object &records) {
  Bytes s(probes, "probes");
  if (s.size() % kTemplate != 0)
    throw py::value_error("probes must be a whole number of 5776-byte templates");
  Bytes g(records, "records");
  const int32_t n = record_count(g, "records");
  const std::size_t p = s.size() / kTemplate;
  py::array_t<uint32_t> out({static_cast<py::ssize_t>(p), static_cast<py::ssize_t>(n)});
  uint32_t *scores = out.mutable_data();
  fv_status status = FV_OK;
  {
    LibraryCall call;
    for (std::size_t q = 0; q < p && (status == FV_OK || status == FV_BLANK_CAPTURE); ++q) {
      uint32_t *row = scores + q * static_cast<std::size_t>(n);
      status = fv_coarse_scores(s.data() + q * kTemplate, n > 0 ? g.data() : nullptr, n, row);
      // A blank probe is never compared; its row stays as made.
      if (status == FV_BLANK_CAPTURE) std::memset(row, 0xFF, sizeof(uint32_t) * n);
    }
  }
  if (status != FV_OK && status != FV_BLANK_CAPTURE) raise_failure(status);
  return out;
}

// From the coarse scores of the whole gallery in record order, the K
// candidates in the cascade's order, as (record number, coarse score).
std::vector<std::pair<uint32_t, uint32_t>> select_candidates(
    const py::array_t<uint32_t, py::array::c_style | py::array::forcecast> &scores) {
  if (scores.ndim() != 1) throw py::value_error("scores must be 1-dimensional");
  if (scores.shape(0) > INT32_MAX) throw py::value_error("more than 2^31 - 1 scores");
  const int32_t n = static_cast<int32_t>(scores.shape(0));
  fv_candidate chosen[FV_MAX_CANDIDATES];
  int32_t k = 0;
  fv_status status;
  {
    LibraryCall call;
    status = fv_select_candidates(scores.data(), n, chosen, &k);
  }
  if (status != FV_OK && status != FV_NO_MATCH) raise_failure(status);
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (int32_t j = 0; j < k; ++j) out.emplace_back(chosen[j].record, chosen[j].score);
  return out;
}

// The rest of the cascade on the K candidates of a probe, given in the
// order of select_candidates: `records` holds their K records end to end,
// `count` is the number of records of the whole gallery.  Returns the
// matching record number, or None.
std::optional<uint32_t> cascade_tail(const py::object &probe, const py::object &records,
                                     const std::vector<std::pair<uint32_t, uint32_t>> &candidates,
                                     int32_t count) {
  Bytes p(probe, "probe");
  require_size(p, kTemplate, "probe");
  Bytes g(records, "candidate records");
  const int32_t k = record_count(g, "candidate records");
  if (static_cast<std::size_t>(k) != candidates.size())
    throw py::value_error("candidate records and candidates differ in count");
  if (k > FV_MAX_CANDIDATES) throw py::value_error("at most 20 candidates");
  if (k == 0) return std::nullopt;
  fv_candidate chosen[FV_MAX_CANDIDATES];
  for (int32_t j = 0; j < k; ++j)
    chosen[j] = {candidates[static_cast<std::size_t>(j)].second,
                 candidates[static_cast<std::size_t>(j)].first};
  fv_match_result r;
  fv_status status;
  {
    LibraryCall call;
    status = fv_identify_candidates(p.data(), g.data(), chosen, k, count, &r);
  }
  if (status == FV_OK) return static_cast<uint32_t>(r.record);
  if (status == FV_NO_MATCH) return std::nullopt;
  raise_failure(status);
}

// ---------------------------------------------------------------------------
// Build and distances
// ---------------------------------------------------------------------------

py::dict build_info() {
  fv_build b;
  fv_build_info(&b);
  py::dict d;
  d["version"] = py::str(b.version);
  d["target"] = py::str(b.target);
  d["kernels"] = py::str(b.kernels);
  d["compiled_kernels"] = py::str(b.compiled_kernels).attr("split")();
  d["default_keys"] = b.default_keys != 0;
  return d;
}

}  // namespace

// The evaluation protocol (evaluation.cpp).
void bind_evaluation(py::module_ &m);
void bind_capture(py::module_ &m);

PYBIND11_MODULE(_native, m) {
  m.doc() = "Binding of libfingervein (see the fingervein package for the documented API)";
  m.attr("TEMPLATE_SIZE") = kTemplate;
  m.attr("RECORD_SIZE") = kRecord;
  m.attr("SMALL_SIZE") = kSmallSize;
  m.attr("MATCH_LIMIT") = FV_MATCH_LIMIT;
  m.attr("REJECT_FIRST_LIMIT") = FV_REJECT_FIRST_LIMIT;
  m.attr("FUSION_FIRST_LIMIT") = FV_FUSION_FIRST_LIMIT;
  m.attr("FUSION_SECOND_LIMIT") = FV_FUSION_SECOND_LIMIT;
  m.attr("MAX_IMAGE_PIXELS") = fvtool::kMaxImagePixels;
  m.attr("__version__") = fv_version();

  m.def("set_diagnostics", &set_diagnostics, py::arg("on"));
  m.def("build_info", &build_info);
  m.def("distance_value", &fv_distance_value, py::arg("distance"));
  m.def("distance_from_value", &fv_distance_from_value, py::arg("value"));
  m.def("diagnostics", &diagnostics);
  m.def("extract", &extract, py::arg("image"));
  m.def("explain", &explain, py::arg("image"));
  m.def("fusion", &fusion, py::arg("t1"), py::arg("t2"), py::arg("t3"));
  m.def("identify", &identify, py::arg("probe"), py::arg("gallery"), py::arg("threads") = 1);
  m.def("verify", &verify, py::arg("probe"), py::arg("record"));
  m.def("check", &check, py::arg("data"));
  m.def("is_blank", &is_blank, py::arg("probe"));
  m.def("coarse_scores", &coarse_scores, py::arg("probes"), py::arg("records"));
  m.def("select_candidates", &select_candidates, py::arg("scores"));
  m.def("cascade_tail", &cascade_tail, py::arg("probe"), py::arg("records"), py::arg("candidates"),
        py::arg("count"));
  bind_evaluation(m);
  bind_capture(m);
}
