// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein eval`: the steps of the evaluation protocol run by the tool
// (reading, locating, extracting, fusing, searching, comparing, on threads)
// around the protocol itself (eval/evaluation.hpp: which capture plays
// which part, and every figure of the report), and the files it writes.
// Results do not depend on the thread count: every capture, finger, search
// and pair writes only its own slot.
#ifndef FINGERVEIN_TOOLS_EVAL_HPP
#define FINGERVEIN_TOOLS_EVAL_HPP

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fingervein/capture.h>
#include "cli/plot.hpp"

#include "cli/templates.hpp"
#include "eval/evaluation.hpp"

namespace fvtool {

struct EvalOptions {
  std::string dir;
  bool json = false;
  std::string json_out;
  std::string plot;
  std::string scores;
  int scores_columns = 4;
  int holdout = -1;  // -1: 10% of the fingers, at least 1 when there are 5 or more
  int attempts = 3;  // captures a finger may present for enrolment
  size_t max_impostor = 20000;
  bool roi = false;
  std::string gallery;                // the enrolment database to write; empty: a temporary one
  std::string key;                    // its key file (--key)
  std::string layout = "fingervein";  // the dataset's folder layout (--layout)
  std::string subjects;               // subjects to keep (--subjects), empty: all
  size_t bootstrap = 1000;            // resamples of the bootstrap over fingers
  uint64_t seed = 1;                  // its seed
  std::string html;                   // the report as one page (--html)
  std::string reference;              // a report to compare the figures with (--reference)
  int presentations = 1;              // a person's presentations per search transaction
};

struct EvalRun {
  EvalOptions options;
  std::unique_ptr<fveval::Evaluation> protocol;
  std::vector<std::string> paths;    // of each capture of the protocol
  std::vector<Template> templates;   // empty where acquisition failed
  std::vector<fvc_quality> quality;  // of each image capture (template files: the template's)
  std::vector<uint8_t> gallery;      // the records, as read back from the database
  size_t extracted = 0;              // images extraction was called on (not template files)
  double extract_seconds = 0.0;      // processor time of the extraction calls / threads
  double fusion_seconds = 0.0;
  size_t searches_run = 0;
  double search_seconds = 0.0;
  double compare_seconds = 0.0;
  int threads = 1;
  double seconds = 0.0;
};

// The DET curve, distances and marked figures of the run's pairs, for the
// plots.
ErrorCurves error_curves(const fveval::Evaluation &e);

// A rate as the reports print it ("30.30%"), and a distance ("1.295").
std::string percent(double rate);
std::string fixed3(double v);

// The report: the protocol's figures with what the tool adds (dataset,
// files, timing), as JSON; the same as text.
nlohmann::json eval_report_json(const EvalRun &run, const nlohmann::json &files);
void print_eval_report(const nlohmann::json &doc);
// The figures of a report beside a reference report's (--reference): each
// of genuine and impostor median distance, FTE and FNMR, with the
// reference's interval and whether this run's figure lies inside it; and
// the share of this run's impostor pairs (their decision distances) below
// the reference's closest impostor pair, against the share a distribution
// like the reference's leaves there.
nlohmann::json reference_check(const nlohmann::json &doc, const nlohmann::json &reference,
                               const std::string &reference_name,
                               const std::vector<double> &impostor_distances);
void print_reference_check(const nlohmann::json &check);
// Writes every comparison as `claimed real probe score` (4 columns) or
// `claimed model real probe score` (5 columns); score = -decision distance.
void write_score_file(const EvalRun &run, const std::string &path, int columns);

// The report as one self-contained page: its tables, the plots as inline
// SVG, and the worst genuine and best impostor pairs with pictures of their
// alignment.
void write_eval_html(const EvalRun &run, const nlohmann::json &doc, const std::string &path);

}  // namespace fvtool

#endif
