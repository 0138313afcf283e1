// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fingervein._native, the evaluation protocol (src/eval): the plan, the
// enrolment rule, the searches and pairs, and the report, exactly as the
// command-line tool runs them.  Python does the work between the steps (in
// threads or as Dask tasks) and computes no figure itself.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eval/enrolment.hpp"
#include "eval/evaluation.hpp"
#include "fingervein/host.h"
#include "py_bytes.hpp"

namespace py = pybind11;

namespace {

using fv_python::Bytes;

// Exposes fveval::Evaluation and a few fveval functions to Python, turning lists, bytes and None
// into C++ values on the way in and results into lists, tuples or JSON text on the way out. The
// Evaluation object holds the state of a run: Python builds it from the fingers and settings,
// reads the captures, searches and pairs it plans, hands results back through the set_ methods and
// then asks for the report. enrol_finger stands apart, running one finger's session on copied data
// with the GIL released. A std::invalid_argument thrown by the constructor or a setter reaches
// Python as a ValueError with its message.
fveval::Evaluation make_evaluation(const std::vector<std::pair<std::string, std::vector<int>>> &f,
                                   int holdout, int attempts, uint64_t max_impostor, bool roi,
                                   size_t bootstrap, uint64_t seed, int presentations) {
  std::vector<fveval::FingerCaptures> fingers;
  // Each Python (string, list of ints) pair becomes one FingerCaptures, in the order given.
  for (const auto &x : f) fingers.push_back({x.first, x.second});
  fveval::Settings st;
  st.holdout = holdout;
  st.attempts = attempts;
  st.presentations = presentations;
  st.max_impostor = max_impostor;
  st.roi = roi;
  st.bootstrap = bootstrap;
  st.seed = seed;
  // The match limit comes from the library's constant and is not a parameter, so Python cannot
  // vary it.
  st.match_limit = FV_MATCH_LIMIT;
  try {
    // Nothing is range-checked before this point: a setting the constructor refuses with
    // std::invalid_argument becomes a ValueError.
    return fveval::Evaluation(std::move(fingers), st);
  } catch (const std::invalid_argument &e) {
    throw py::value_error(e.what());
  }
}

// The enrolment of one finger from its captures in order (templates, or None
// for one not acquired) with their qualities (fvc_quality bytes, or None),
// through the protocol's session, at most `attempts` of them and observed up
// to `observe`: (record or None, fusions, presented, acquired, fused
// capture indices, indices not acquired, enrolled_after, fusions_after,
// per capture presented (verdict text or None, quality score or None)).
py::tuple enrol_finger(const py::list &captures, const py::list &qualities, size_t attempts,
                       size_t observe) {
  // The loop below reads both lists with the same index, so their lengths must agree before it
  // starts.
  if (qualities.size() != captures.size())
    throw py::value_error("one quality (or None) per capture is needed");
  std::vector<std::vector<uint8_t>> t(captures.size());
  std::vector<fvc_quality> q(captures.size());
  // Presence is kept in separate flags because an absent quality leaves a value-initialised q[i]
  // and an absent capture an empty t[i], which the session must not be given as data.
  std::vector<bool> present(captures.size(), false), rated(captures.size(), false);
  for (size_t i = 0; i < captures.size(); ++i) {
    // The quality is read before the capture's None test, so a capture that was not acquired can
    // still carry one: captures [T, None] with qualities [Q, R] give present {true, false} and
    // rated {true, true}.
    if (!qualities[i].is_none()) {
      Bytes b(qualities[i], "quality");
      if (b.size() != sizeof(fvc_quality))
        throw py::value_error("a quality must be " + std::to_string(sizeof(fvc_quality)) +
                              " bytes");
      // Copied bytewise into a real fvc_quality, as the Python buffer need not be aligned for the
      // struct.
      std::memcpy(&q[i], b.data(), sizeof(fvc_quality));
      rated[i] = true;
    }
    if (captures[i].is_none()) continue;
    Bytes b(captures[i], "capture");
    // The session gets a bare pointer with no length, so the size has to be settled here.
    if (b.size() != FV_TEMPLATE_SIZE)
      throw py::value_error("a capture must be a " + std::to_string(FV_TEMPLATE_SIZE) +
                            "-byte template, got " + std::to_string(b.size()));
    // Copied because b ends with this iteration while the session reads the templates later,
    // without the GIL.
    t[i].assign(b.data(), b.data() + b.size());
    present[i] = true;
  }
  std::vector<uint8_t> record(FV_RECORD_SIZE, 0);
  fveval::EnrolSteps steps;
  {
    // From here to the end of the block no Python object may be touched; the callback reads only
    // the C++ vectors filled above.
    py::gil_scoped_release release;
    steps = fveval::enrol_session(
        captures.size(), attempts, observe,
        [&](size_t i) {
          // The pointers refer into q and t, which must not be resized while the session runs. An
          // unset flag leaves that field at SessionCapture's default.
          fveval::SessionCapture c;
          if (rated[i]) c.quality = &q[i];
          if (present[i]) c.bytes = t[i].data();
          return c;
        },
        record.data());
  }
  py::object rec = py::none();
  // The buffer is handed out only when the session enrolled the finger; otherwise its contents are
  // dropped and the caller gets None.
  if (steps.enrolled) rec = py::bytes(reinterpret_cast<const char *>(record.data()), record.size());
  py::list per;
  // One entry per step the session reports, with a pair of None for a capture that was not
  // acquired.
  for (const fveval::CaptureStep &st : steps.steps)
    per.append(st.acquired
                   ? py::make_tuple(fvc_verdict_text(st.answer.verdict), st.answer.quality.score)
                   : py::make_tuple(py::none(), py::none()));
  // The order is read by position in Python. set_enrolment takes the first eight items in the same
  // order, but with a bool in place of the record and without the per-capture list.
  return py::make_tuple(rec, steps.fusions, steps.presented, steps.acquired,
                        std::vector<size_t>(steps.fused.begin(), steps.fused.end()),
                        steps.not_acquired, steps.enrolled_after, steps.fusions_after, per);
}

using Outcome = std::tuple<bool, int, size_t, size_t, std::vector<size_t>, std::vector<size_t>,
                           size_t, std::vector<int>>;

// Rebuilds the session results from plain tuples and passes them on together, so a malformed tuple
// raises before the Evaluation is changed.
void set_enrolment(fveval::Evaluation &e, const std::vector<Outcome> &outcomes) {
  std::vector<fveval::EnrolSteps> steps;
  for (const Outcome &o : outcomes) {
    fveval::EnrolSteps s;
    s.enrolled = std::get<0>(o);
    s.fusions = std::get<1>(o);
    s.presented = std::get<2>(o);
    s.acquired = std::get<3>(o);
    const std::vector<size_t> &fused = std::get<4>(o);
    if (s.enrolled && fused.size() != 3)
      throw py::value_error("an enrolled finger fuses 3 captures");
    // An unenrolled finger may list fewer than three: [4] sets only fused[0]. Entries past the
    // third are ignored.
    for (size_t j = 0; j < fused.size() && j < 3; ++j) s.fused[j] = fused[j];
    s.not_acquired = std::get<5>(o);
    s.enrolled_after = std::get<6>(o);
    s.fusions_after = std::get<7>(o);
    steps.push_back(s);
  }
  try {
    e.set_enrolment(steps);
  } catch (const std::invalid_argument &x) {
    throw py::value_error(x.what());
  }
}

// Runs a setter and turns std::invalid_argument into a ValueError; other exceptions pass through
// unchanged.
template <typename F>
void checked(F &&f) {
  try {
    f();
  } catch (const std::invalid_argument &x) {
    throw py::value_error(x.what());
  }
}

}  // namespace

void bind_evaluation(py::module_ &m) {
  py::class_<fveval::Evaluation>(m, "Evaluation")
      .def(py::init(&make_evaluation), py::arg("fingers"), py::arg("holdout"), py::arg("attempts"),
           py::arg("max_impostor"), py::arg("roi"), py::arg("bootstrap"), py::arg("seed"),
           py::arg("presentations") = 1)
      .def_property_readonly("holdout", &fveval::Evaluation::holdout)
      .def_property_readonly("enrol_fingers", &fveval::Evaluation::enrol_fingers)
      .def_property_readonly("skipped", &fveval::Evaluation::skipped)
      .def_property_readonly("captures",
                             [](const fveval::Evaluation &e) {
                               // A new list is built on every access, so a caller that loops
                               // should keep it in a variable; changing it does not affect the
                               // Evaluation.
                               std::vector<std::pair<size_t, size_t>> out;
                               for (const fveval::CaptureRef &c : e.captures())
                                 out.emplace_back(c.finger, c.index);
                               return out;
                             })
      .def("captures_of", &fveval::Evaluation::captures_of, py::arg("finger"))
      .def("capture_label", &fveval::Evaluation::capture_label, py::arg("capture"))
      .def(
          "set_acquisition",
          [](fveval::Evaluation &e, const std::vector<int> &codes,
             std::vector<std::string> messages) {
            std::vector<fveval::Acquisition> status;
            for (int c : codes) {
              // Checked as an int before the cast, so no value outside the enumeration is formed.
              // The whole list is tested before the Evaluation sees it.
              if (c < 0 || c >= static_cast<int>(fveval::kAcquisitionKinds))
                throw py::value_error("acquisition: unknown outcome " + std::to_string(c));
              status.push_back(static_cast<fveval::Acquisition>(c));
            }
            checked([&] { e.set_acquisition(std::move(status), std::move(messages)); });
          },
          py::arg("codes"), py::arg("messages"))
      .def("set_enrolment", &set_enrolment, py::arg("outcomes"))
      .def(
          "set_quality",
          [](fveval::Evaluation &e, std::vector<int32_t> score, const std::vector<bool> &retake) {
            // std::vector<bool> packs its flags into bits, while the setter takes one byte per
            // flag, 0 or 1.
            std::vector<uint8_t> flags(retake.begin(), retake.end());
            checked([&] { e.set_quality(std::move(score), std::move(flags)); });
          },
          py::arg("score"), py::arg("retake"))
      .def_property_readonly("records", &fveval::Evaluation::records)
      .def_property_readonly("searches",
                             [](const fveval::Evaluation &e) {
                               std::vector<std::pair<size_t, int>> out;
                               for (const fveval::Search &s : e.searches())
                                 out.emplace_back(s.capture, s.own_record);
                               return out;
                             })
      .def_property_readonly("pairs",
                             [](const fveval::Evaluation &e) {
                               // Rebuilt on every access, like the captures, with one tuple per
                               // pair.
                               std::vector<std::pair<uint32_t, uint32_t>> out;
                               for (const fveval::Pair &p : e.pairs())
                                 out.emplace_back(p.search, p.record);
                               return out;
                             })
      .def_property_readonly("genuine_pairs", &fveval::Evaluation::genuine_pairs)
      .def(
          "set_found",
          [](fveval::Evaluation &e, std::vector<int> found) {
            checked([&] { e.set_found(std::move(found)); });
          },
          py::arg("found"))
      .def(
          "set_decisions",
          [](fveval::Evaluation &e, std::vector<uint64_t> decisions,
             const std::vector<bool> &match) {
            std::vector<uint8_t> flags(match.begin(), match.end());
            checked([&] { e.set_decisions(std::move(decisions), std::move(flags)); });
          },
          py::arg("decisions"), py::arg("match"))
      .def(
          "report",
          [](const fveval::Evaluation &e, const std::string &tool) {
            std::string text;
            {
              // Only C++ data is used while the GIL is released. No lock is taken, so no setter
              // may run on the same Evaluation from another thread until this returns.
              py::gil_scoped_release release;
              text = e.report({tool}).dump();
            }
            return text;
          },
          py::arg("tool"));
  // Evaluated once, when the module is bound. A reason's position in the list is the code
  // set_acquisition accepts for it.
  m.attr("ACQUISITION_REASONS") = [] {
    std::vector<std::string> r;
    for (size_t k = 0; k < fveval::kAcquisitionKinds; ++k)
      r.push_back(fveval::acquisition_reason(static_cast<fveval::Acquisition>(k)));
    return r;
  }();
  m.def("enrol_finger", &enrol_finger, py::arg("captures"), py::arg("qualities"),
        py::arg("attempts"), py::arg("observe") = fveval::kObservedAttempts);
  // Returns JSON text, as report does, leaving the parsing to Python.
  m.def(
      "rate_json",
      [](size_t count, size_t trials) {
        return fveval::rate_json({count, trials}).dump();
      },
      py::arg("count"), py::arg("trials"));
  m.def(
      "score_figures_json",
      [](const std::vector<double> &genuine, const std::vector<double> &impostor) {
        return fveval::score_figures_json(genuine, impostor).dump();
      },
      py::arg("genuine"), py::arg("impostor"));
}
