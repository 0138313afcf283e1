// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The evaluation protocol, one implementation for the `fingervein eval` tool
// and the Python package (fingervein.evaluation): which captures play which
// part, and the report of what happened, in the terms of ISO/IEC 19795-1.
// The caller does the work between the steps (reading, extracting, fusing,
// searching, comparing: in threads, or as tasks on a cluster) and hands the
// outcomes back; every figure is computed here.
//
// Protocol.  The fingers are taken in the order given (ascending number, or
// the order of a database layout); the last H are held out (never
// enrolled).  Every capture of the other fingers with at least three
// captures, and of the held-out fingers, is acquired: read, located in its
// frame (roi), extracted.  A capture that fails any of these, or whose
// template holds no vein pixel, is a failure to acquire.
//   1. Enrolment (eval/enrolment.hpp): at most `attempts` captures per
//      finger, through an enrolment session; a finger not enrolled after
//      them is a failure to enrol.  Records are numbered from 1 in finger
//      order.  The same sessions, observed up to six captures, give the
//      failure to enrol at 3 to 6 attempts and the fusion calls made.
//   2. Searches (1:N): every capture of an enrolled finger after those it
//      presented for enrolment is a mated search; every capture of a
//      held-out finger a non-mated search.  Each acquired search is run
//      against the gallery of all records.
//   3. Comparisons (1:1): the decision distance of an acquired search
//      capture against one record.  Genuine pairs: each mated capture with
//      its own record, in search order.  Impostor pairs: each acquired search
//      with every other record, in search then record order; above
//      max_impostor a deterministic sample of them (Floyd's method on a
//      SplitMix64 stream) is compared instead.
//   4. Quality (ISO/IEC 29794-1): the error-versus-discard characteristic,
//      FNMR at the threshold over the genuine pairs left when those of the
//      lowest quality are discarded (a pair's quality is the lower of its
//      probe's and its record's; all pairs of a quality below a cut go
//      together, so that a score that tells nothing discards nothing).
//   5. Transactions (presentations > 1): each finger's searches in order,
//      in runs of `presentations`: the first presentation that is acquired,
//      not rated for retaking and finds a record ends the run with that
//      answer; a run that ends without one is a miss (mated) or no false
//      positive (non-mated).
// Intervals: the subsets bootstrap over fingers (eval/rates.hpp) for every
// rate whose trials share fingers, beside the Wilson interval.
#ifndef FINGERVEIN_EVAL_EVALUATION_HPP
#define FINGERVEIN_EVAL_EVALUATION_HPP

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "eval/enrolment.hpp"
#include "eval/rates.hpp"

namespace fveval {

// The version of this protocol and of its report's layout.
extern const char *const kProtocolVersion;

struct FingerCaptures {
  std::string name;           // "f0007", or a database finger such as "012_left_ring"
  std::vector<int> captures;  // capture numbers, ascending
};

struct Settings {
  int holdout = -1;       // -1: 10 % of the fingers (rounded), at least 1 from 5 fingers on
  int attempts = 3;       // captures a finger may present for enrolment (at least 3)
  int presentations = 1;  // presentations a person may make per search transaction
  uint64_t max_impostor = 20000;
  bool roi = false;          // captures are full frames (reported only)
  size_t bootstrap = 1000;   // resamples; 0: Wilson intervals only
  uint64_t seed = 1;         // of the bootstrap
  uint64_t match_limit = 0;  // the library's threshold, units of 2^-24 (reported)
};

enum class Acquisition : uint8_t { kAcquired, kUnreadable, kNotLocalised, kNotExtracted, kNoVein };
constexpr size_t kAcquisitionKinds = 5;
const char *acquisition_reason(Acquisition a);  // "acquired", "unreadable", ...

struct CaptureRef {
  size_t finger = 0;  // index into fingers()
  int number = 0;     // capture number
  size_t index = 0;   // position among the finger's captures
};

struct Search {
  size_t capture = 0;  // index into captures()
  int own_record = 0;  // 0 for a non-mated search
};

struct Pair {
  uint32_t search = 0;  // index into searches()
  uint32_t record = 0;  // 0-based
};

// What the caller did: the report's input.
struct Versions {
  std::string tool;  // "fingervein 1.0.0", "fingervein.evaluation 1.0.0"
};

class Evaluation {
 public:
  // Step 0: the plan.  std::invalid_argument when the hold-out leaves no
  // finger to enrol, no finger has three captures, or a setting is out of
  // range.
  Evaluation(std::vector<FingerCaptures> fingers, const Settings &settings);

  const Settings &settings() const { return settings_; }
  const std::vector<FingerCaptures> &fingers() const { return fingers_; }
  size_t holdout() const { return holdout_; }
  bool held_out(size_t finger) const { return finger + holdout_ >= fingers_.size(); }
  const std::vector<size_t> &enrol_fingers() const { return enrol_fingers_; }
  const std::vector<std::string> &skipped() const { return skipped_; }
  // Every capture to acquire, in finger then capture order.
  const std::vector<CaptureRef> &captures() const { return captures_; }
  const std::vector<size_t> &captures_of(size_t finger) const { return by_finger_[finger]; }
  std::string capture_label(size_t capture) const;  // "f0007_c2"

  // Step 1: the outcome of every capture (messages name what failed).
  void set_acquisition(std::vector<Acquisition> status, std::vector<std::string> messages);
  bool acquired(size_t capture) const { return status_[capture] == Acquisition::kAcquired; }
  // The quality score (0..100) of every capture and whether it is to be
  // taken again (fvc_quality: score, reason); without it every capture
  // scores 100 and none is retaken.
  void set_quality(std::vector<int32_t> score, std::vector<uint8_t> retake);
  int32_t quality(size_t capture) const { return quality_[capture]; }
  bool retake(size_t capture) const { return retake_[capture] != 0; }
  // A record's quality: the lowest of its three captures'; a comparison's
  // the lower of its probe's and its record's.
  int32_t record_quality(size_t record) const;

  // Step 2: the enrolment of every finger of enrol_fingers(), in that order
  // (capture indices into captures_of(finger)).  Numbers the records, and
  // gives the searches and pairs.
  void set_enrolment(const std::vector<EnrolSteps> &outcomes);
  size_t records() const { return record_finger_.size(); }
  size_t record_finger(size_t record) const { return record_finger_[record]; }  // 0-based
  // The accepted captures of a record, as capture numbers.
  std::array<int, 3> record_captures(size_t record) const;
  const std::vector<Search> &searches() const { return searches_; }
  const std::vector<Pair> &pairs() const { return pairs_; }
  size_t genuine_pairs() const { return genuine_; }
  uint64_t impostor_total() const { return impostor_total_; }
  bool sampled() const { return sampled_; }

  // Step 3: the record each acquired search found (1-based, 0 for none;
  // ignored for searches not acquired), and every pair's decision distance
  // (units of 2^-24) and the library's decision.
  void set_found(std::vector<int> found);
  void set_decisions(std::vector<uint64_t> decisions, std::vector<uint8_t> match);
  double distance(size_t pair) const;  // the printed distance, fv_distance_value
  bool matched(size_t pair) const { return match_[pair] != 0; }
  int found(size_t search) const { return found_[search]; }
  const EnrolSteps &enrolment(size_t k) const { return enrolment_[k]; }  // of enrol_fingers()[k]

  // The report: protocol, acquisition, enrolment, verification,
  // identification, and version.
  nlohmann::json report(const Versions &versions) const;

  // The error-versus-discard characteristic: at each fraction asked for
  // (0, 1, 2, 5, 10 and 20 % of the genuine pairs), the pairs discarded,
  // the quality below which they were, and FNMR over the rest.
  struct Discard {
    double fraction = 0.0;
    size_t discarded = 0;
    int32_t below = 0;  // INT32_MIN: nothing discarded
    Rate fnmr;
  };
  std::vector<Discard> error_versus_discard() const;

  // The genuine and impostor distances, in pair order.
  std::vector<double> genuine_distances() const;
  std::vector<double> impostor_distances() const;

 private:
  Settings settings_;
  std::vector<FingerCaptures> fingers_;
  size_t holdout_ = 0;
  std::vector<size_t> enrol_fingers_;
  std::vector<std::string> skipped_;
  std::vector<CaptureRef> captures_;
  std::vector<std::vector<size_t>> by_finger_;
  std::vector<Acquisition> status_;
  std::vector<std::string> messages_;
  std::vector<int32_t> quality_;
  std::vector<uint8_t> retake_;
  std::vector<EnrolSteps> enrolment_;
  std::vector<size_t> record_finger_;
  std::vector<int> finger_record_;
  std::vector<Search> searches_;
  std::vector<int> found_;
  std::vector<Pair> pairs_;
  size_t genuine_ = 0;
  uint64_t impostor_total_ = 0;
  bool sampled_ = false;
  std::vector<uint64_t> decisions_;
  std::vector<uint8_t> match_;
};

// The impostor pairs to compare: all of them up to max_pairs, else
// max_pairs distinct ones drawn deterministically, as ascending indices into
// the list of all impostor pairs.
std::vector<uint64_t> sample_impostor_indices(uint64_t total, uint64_t max_pairs);

// A rate as the report gives it: count, trials, rate, its interval and the
// interval's kind, Wilson beside; rate and intervals null without trials.
nlohmann::json rate_json(const Rate &rate);
// The EER and FNMR at FMR 1 % and 0.1 % of two lists of decision distances,
// as the report gives them (intervals from the counts: no fingers known).
nlohmann::json score_figures_json(const std::vector<double> &genuine,
                                  const std::vector<double> &impostor);

// The version block of a report: library, tool, protocol, build.
nlohmann::json version_json(const Versions &versions);

}  // namespace fveval

#endif
