// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fingervein._native, the capture library (libfingervein_capture): finger
// localisation, capture quality and enrolment sessions, through its C
// interface.  A quality travels as its fvc_quality bytes (so that a session
// judges a capture exactly as the C call would) beside a dict of its fields.
// Every call runs with the GIL released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fingervein/capture.h"
#include "py_bytes.hpp"
#include "py_image.hpp"

namespace py = pybind11;

namespace {

using fv_python::Bytes;

// A call on a session that close() freed: no library call is made.
constexpr fv_status FV_SESSION_CLOSED_STATUS = static_cast<fv_status>(-1);

// Callers reach this once the GIL is held again. The closed status is tested before fv_status_text
// because the value -1 is made in this file and does not come from a library call. pybind11 turns
// bad_alloc into MemoryError and value_error into ValueError.
[[noreturn]] void raise_capture(fv_status status) {
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status == FV_SESSION_CLOSED_STATUS) throw py::value_error("the enrolment session is closed");
  throw py::value_error(std::string(fv_status_text(status)) + ": " + fvc_last_error());
}

// The image argument as a C-contiguous H x W uint8 array, its sides checked.
py::array_t<uint8_t, py::array::c_style> frame_of(const py::object &image) {
  const py::array arr = fv_python::grey_image(image);
  // An empty side is refused before it can reach the buffer sizing in locate() or the C calls; a 0
  // x 640 array raises ValueError here.
  if (arr.shape(0) < 1 || arr.shape(1) < 1)
    throw py::value_error("image too small: " + std::to_string(arr.shape(0)) + " x " +
                          std::to_string(arr.shape(1)) + " (H x W)");
  // This bound is what lets the callers narrow both sides to int32_t without loss. The message
  // spells the limit as a number, so it has to change together with FVC_MAX_FRAME_SIDE.
  if (arr.shape(0) > FVC_MAX_FRAME_SIDE || arr.shape(1) > FVC_MAX_FRAME_SIDE)
    throw py::value_error("image too large: " + std::to_string(arr.shape(0)) + " x " +
                          std::to_string(arr.shape(1)) + " (H x W); each side at most 8192");
  // The C calls receive a pointer, a width and a height but no stride, so the rows must lie end to
  // end. The returned array keeps the pixels alive while a caller works with the GIL released.
  auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(arr);  // copies when strided
  if (!pixels) throw py::error_already_set();
  return pixels;
}

// This is the struct's memory as it stands, padding included, so the bytes fit only builds that
// share the same fvc_quality layout. quality_of() is the reverse.
py::bytes raw_of(const fvc_quality &q) {
  return py::bytes(reinterpret_cast<const char *>(&q), sizeof q);
}

// Takes back what raw_of() gave out. The length must equal sizeof(fvc_quality) exactly; the field
// values are passed on as they are.
fvc_quality quality_of(const py::object &raw) {
  fvc_quality q;
  Bytes b(raw, "quality");
  if (b.size() != sizeof q)
    throw py::value_error("quality must be the " + std::to_string(sizeof q) +
                          " bytes of a capture's quality, got " + std::to_string(b.size()));
  // Copied rather than cast, since a byte buffer promises no alignment for the struct.
  std::memcpy(&q, b.data(), sizeof q);
  return q;
}

py::dict quality_dict(const fvc_quality &q) {
  // Names are matched to q.marks by index: marks[0] is "localisation" and marks[7] is "motion".
  // Reordering this list would silently relabel the scores.
  static const char *const kMarks[8] = {"localisation", "placement", "exposure",  "contrast",
                                        "sharpness",    "veins",     "blanching", "motion"};
  py::dict marks;
  for (int k = 0; k < 8; ++k) marks[kMarks[k]] = q.marks[k];
  py::dict d;
  d["score"] = q.score;
  d["reason"] = fvc_reason_text(q.reason);
  // Follows the reason alone; the score plays no part in it.
  d["retake"] = q.reason != FVC_REASON_OK;
  d["located"] = q.located != 0;
  d["extracted"] = q.extracted != 0;
  // Both arms are wrapped in py::object because the conditional operator needs one common type.
  // The same pattern recurs below.
  d["not_located"] = q.located != 0 ? py::object(py::none())
                                    : py::object(py::str(fvc_locate_reason_text(q.locate_reason)));
  d["confidence"] = q.confidence;
  d["finger_share_permille"] = q.finger_share;
  d["finger_across"] = q.finger_across;
  d["length_share_permille"] = q.length_share;
  // Millidegrees to degrees in floating point: -2500 gives -2.5.
  d["tilt_degrees"] = q.tilt_millidegrees / 1000.0;
  d["mean_grey"] = q.mean_grey;
  d["dark_permille"] = q.dark_permille;
  d["bright_permille"] = q.bright_permille;
  d["contrast"] = q.contrast;
  d["sharpness_permille"] = q.sharpness;
  d["vein_pixels"] = q.vein_pixels;
  d["vein_spread"] = q.vein_spread;
  d["blanched_permille"] = q.blanched_permille;
  // motion_known decides, not the value, so a measured 0 stays 0 and None means that the motion is
  // unknown.
  d["motion_permille"] =
      q.motion_known != 0 ? py::object(py::int_(q.motion_permille)) : py::object(py::none());
  d["marks"] = marks;
  return d;
}

// (crop or None, geometry dict, reason text)
py::tuple locate(const py::object &image) {
  auto pixels = frame_of(image);
  const int32_t h = static_cast<int32_t>(pixels.shape(0)),
                w = static_cast<int32_t>(pixels.shape(1));
  // The size of the crop is known only after the call, so the buffer is sized by the library's
  // bound for a w x h frame and its capacity is passed along.
  std::vector<uint8_t> crop(FVC_CROP_BOUND(w, h));
  fvc_geometry g;
  fv_status s;
  {
    // Nothing in this block may touch a Python object. The block ends before the status is
    // examined, so the GIL is back when the dict is built or an exception is raised.
    py::gil_scoped_release release;
    s = fvc_locate(pixels.data(), w, h, crop.data(), crop.size(), &g);
  }
  // A finger that was not located is an answer, not an error: the geometry is still reported, with
  // None in place of the crop.
  if (s != FV_OK && s != FV_NOT_LOCATED) raise_capture(s);
  py::dict geometry;
  geometry["turn"] = g.turn;
  geometry["turned_size"] = py::make_tuple(g.turned_width, g.turned_height);
  geometry["confidence"] = g.confidence;
  geometry["fitted"] = g.fitted != 0;
  geometry["span"] = py::make_tuple(g.first_column, g.last_column);
  geometry["finger_width"] = g.finger_width;
  geometry["finger_across"] = g.finger_across;
  geometry["upper_at_border"] = g.upper_at_border != 0;
  geometry["lower_at_border"] = g.lower_at_border != 0;
  geometry["tip"] = g.tip;
  geometry["anchor"] = g.anchor;
  geometry["angle_sin_cos_q16"] = py::make_tuple(g.sin_q16, g.cos_q16);
  // Q16 fixed point, where 65536 is 1.0, so 98304 becomes 1.5. The sine and cosine above stay raw
  // integers.
  geometry["centre"] = py::make_tuple(static_cast<double>(g.centre_x_q16) / 65536.0,
                                      static_cast<double>(g.centre_y_q16) / 65536.0);
  geometry["size"] = py::make_tuple(g.width, g.height);
  // The tuple has a fourth item, the library's detail text, which is an empty string on success.
  if (s != FV_OK)
    return py::make_tuple(py::none(), geometry, fvc_locate_reason_text(g.reason),
                          std::string(fvc_last_error()));
  // NumPy shapes are rows first: a crop 300 wide and 100 high gives shape (100, 300) and a copy of
  // 30000 bytes from the front of the larger buffer.
  py::array_t<uint8_t> out({static_cast<py::ssize_t>(g.height), static_cast<py::ssize_t>(g.width)});
  std::memcpy(out.mutable_data(), crop.data(), static_cast<size_t>(g.width) * g.height);
  return py::make_tuple(out, geometry, fvc_locate_reason_text(g.reason), std::string());
}

// (template or None, quality bytes, quality dict)
py::tuple assess(const py::object &image, bool crop, const py::object &previous) {
  auto pixels = frame_of(image);
  const int32_t h = static_cast<int32_t>(pixels.shape(0)),
                w = static_cast<int32_t>(pixels.shape(1));
  fvc_quality before{};
  const bool has_previous = !previous.is_none();
  // Has to happen while the GIL is held, as it reads a Python object. Without a previous quality
  // the call gets a null pointer, not the zeroed struct.
  if (has_previous) before = quality_of(previous);
  std::vector<uint8_t> t(FV_TEMPLATE_SIZE, 0);
  fvc_quality q;
  fv_status s;
  {
    py::gil_scoped_release release;
    s = fvc_assess(pixels.data(), w, h, crop ? FVC_IMAGE_IS_CROP : 0u,
                   has_previous ? &before : nullptr, t.data(), &q);
  }
  if (s != FV_OK) raise_capture(s);
  py::object tmpl = py::none();
  // FV_OK alone does not mean that there is a template; without q.extracted the buffer is dropped
  // and None is returned.
  if (q.extracted != 0) tmpl = py::bytes(reinterpret_cast<const char *>(t.data()), t.size());
  return py::make_tuple(tmpl, raw_of(q), quality_dict(q));
}

py::tuple assess_template(const py::object &t) {
  Bytes b(t, "template");
  // The C call takes a bare pointer with no length, so the size is settled first: 5775 bytes
  // raises ValueError.
  if (b.size() != FV_TEMPLATE_SIZE)
    throw py::value_error("template must be " + std::to_string(FV_TEMPLATE_SIZE) + " bytes, got " +
                          std::to_string(b.size()));
  fvc_quality q;
  fv_status s;
  {
    py::gil_scoped_release release;
    s = fvc_assess_template(b.data(), &q);
  }
  if (s != FV_OK) raise_capture(s);
  return py::make_tuple(raw_of(q), quality_dict(q));
}

// Shared by add() and add_template(), so both report a capture in the same form.
py::dict answer_dict(const fvc_enrol_answer &a) {
  py::dict d;
  d["quality"] = quality_dict(a.quality);
  d["quality_bytes"] = raw_of(a.quality);
  d["capture"] = a.capture;
  d["verdict"] = fvc_verdict_text(a.verdict);
  d["used"] = a.verdict == FVC_CAPTURE_USED;
  // Zero means no repeat and becomes None.
  d["repeats"] = a.repeats != 0 ? py::object(py::int_(a.repeats)) : py::object(py::none());
  d["state"] = fvc_session_state_text(a.state);
  d["enrolled"] = a.state == FVC_SESSION_ENROLLED;
  d["captures"] = a.captures;
  d["usable"] = a.usable;
  d["fusions"] = a.fusions;
  d["total_fusions"] = a.total_fusions;
  d["accepted"] = a.accepted;
  // The first entry decides for all three: if fused[0] is 0, the whole tuple is None.
  d["fused"] = a.fused[0] != 0 ? py::object(py::make_tuple(a.fused[0], a.fused[1], a.fused[2]))
                               : py::object(py::none());
  return d;
}

// One session; a Python object owns it and frees it (wiped) when closed or
// collected.  Calls on one session are serialised by the library itself.
class Session {
 public:
  // The crop flag is fixed here for the whole session, which is why add() takes none. The range of
  // max_captures is left to the library, whose refusal becomes a Python exception.
  Session(int32_t max_captures, bool crop) {
    const fv_status s = fvc_enrol_begin(max_captures, crop ? FVC_IMAGE_IS_CROP : 0u, &s_);
    if (s != FV_OK) raise_capture(s);
  }
  // After close() s_ is null, so this relies on fvc_enrol_free accepting a null pointer.
  ~Session() { fvc_enrol_free(s_); }
  // A copy would free the same s_ twice.
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  py::dict add(const py::object &image) {
    auto pixels = frame_of(image);
    const int32_t h = static_cast<int32_t>(pixels.shape(0)),
                  w = static_cast<int32_t>(pixels.shape(1));
    fvc_enrol_answer a;
    fv_status s;
    {
      py::gil_scoped_release release;
      // Declared after the GIL release on purpose: locals are destroyed in reverse order, so lock_
      // is dropped before this thread waits for the GIL.
      const std::lock_guard<std::mutex> hold(lock_);
      // The null test belongs under lock_, since close() on another thread could otherwise free
      // the session between the test and the call.
      s = s_ == nullptr ? closed() : fvc_enrol_add(s_, pixels.data(), w, h, &a);
    }
    // On a closed session a was never filled in, so it may be read only after this check.
    if (s != FV_OK) raise_capture(s);
    return answer_dict(a);
  }

  py::dict add_template(const py::object &t, const py::object &quality) {
    Bytes b(t, "template");
    if (b.size() != FV_TEMPLATE_SIZE)
      throw py::value_error("template must be " + std::to_string(FV_TEMPLATE_SIZE) +
                            " bytes, got " + std::to_string(b.size()));
    fvc_quality q{};
    // None is passed on as a null pointer, which keeps "no quality given" distinct from a quality
    // of zeros.
    const bool has_quality = !quality.is_none();
    if (has_quality) q = quality_of(quality);
    fvc_enrol_answer a;
    fv_status s;
    {
      py::gil_scoped_release release;
      const std::lock_guard<std::mutex> hold(lock_);
      s = s_ == nullptr ? closed()
                        : fvc_enrol_add_template(s_, b.data(), has_quality ? &q : nullptr, &a);
    }
    if (s != FV_OK) raise_capture(s);
    return answer_dict(a);
  }

  // (record or None, result dict)
  py::tuple end() {
    // Room for three templates end to end, 3 x 5776 = 17328 bytes.
    std::vector<uint8_t> record(FV_RECORD_SIZE, 0);
    fvc_enrol_result r;
    fv_status s;
    {
      py::gil_scoped_release release;
      const std::lock_guard<std::mutex> hold(lock_);
      s = s_ == nullptr ? closed() : fvc_enrol_end(s_, record.data(), &r);
    }
    // A rejected or unfinished enrolment is returned as a result with its refusal text and counts;
    // other failures raise.
    if (s != FV_OK && s != FV_REJECTED && s != FV_NOT_ENROLLED) raise_capture(s);
    py::dict d;
    d["refusal"] =
        s == FV_OK ? py::object(py::none()) : py::object(py::str(fvc_refusal_text(r.refusal)));
    d["captures"] = r.captures;
    d["usable"] = r.usable;
    d["fusions"] = r.fusions;
    // These three keys exist only on success, so Python callers should look at "refusal" or the
    // record first.
    if (s == FV_OK) {
      d["fused"] = py::make_tuple(r.fused[0], r.fused[1], r.fused[2]);
      d["quality"] = py::make_tuple(r.quality[0], r.quality[1], r.quality[2]);
      d["distances"] = py::make_tuple(r.distance[0], r.distance[1], r.distance[2]);
    }
    py::object rec = py::none();
    if (s == FV_OK) rec = py::bytes(reinterpret_cast<const char *>(record.data()), record.size());
    return py::make_tuple(rec, d);
  }

  // Frees the session once the calls that use it have returned; the lock is
  // taken with the GIL released, so that a call waiting for the GIL never
  // holds it.
  void close() {
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> hold(lock_);
    fvc_enrol_free(s_);
    // Cleared under the same lock, so a later add(), add_template() or end() sees null and reports
    // a closed session.
    s_ = nullptr;
  }

 private:
  // The status of a call on a closed session (its message for this thread).
  static fv_status closed() { return FV_SESSION_CLOSED_STATUS; }
  // Guards s_ itself. The library orders calls on a live session, but it cannot protect a call
  // from close() freeing that session.
  std::mutex lock_;
  fvc_session *s_ = nullptr;
};

}  // namespace

// Outside the unnamed namespace so that another source file can call it. No argument has a
// default, so Python callers must pass each one, with None for an absent previous or quality.
void bind_capture(py::module_ &m) {
  m.def("locate", &locate, py::arg("image"));
  m.def("assess", &assess, py::arg("image"), py::arg("crop"), py::arg("previous"));
  m.def("assess_template", &assess_template, py::arg("template"));
  py::class_<Session>(m, "Session")
      .def(py::init<int32_t, bool>(), py::arg("max_captures"), py::arg("crop"))
      .def("add", &Session::add, py::arg("image"))
      .def("add_template", &Session::add_template, py::arg("template"), py::arg("quality"))
      .def("end", &Session::end)
      .def("close", &Session::close);
  m.attr("MAX_CAPTURES") = FVC_MAX_CAPTURES;
  m.attr("FUSIONS_PER_CAPTURE") = FVC_FUSIONS_PER_CAPTURE;
}
