// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The plan of an evaluation and the searches and pairs that follow from the
// enrolment (eval/evaluation.hpp).
#include <fingervein/host.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_set>

#include "eval/evaluation.hpp"
#include "eval/rates.hpp"

namespace fveval {

// Plans the trials of an evaluation and turns the caller's outcomes into searches, comparison
// pairs and the error-versus-discard figures. The constructor splits the fingers and flattens
// their captures into one list; searches index that list, and pairs index the searches, so results
// come back as plain vectors in the same order. set_acquisition() has to precede set_enrolment(),
// which reads the acquisition status to build the pairs. set_found() and set_decisions() come
// after it, since it sizes and resets what they fill. Genuine pairs occupy the front of the pair
// list and impostor pairs the rest, a boundary the later figures depend on.
const char *acquisition_reason(Acquisition a) {
  switch (a) {
    case Acquisition::kAcquired:
      return "acquired";
    case Acquisition::kUnreadable:
      return "unreadable";
    case Acquisition::kNotLocalised:
      return "finger not located";
    case Acquisition::kNotExtracted:
      return "not extracted";
    case Acquisition::kNoVein:
      return "no vein pixel";
  }
  return "?";
}

Evaluation::Evaluation(std::vector<FingerCaptures> fingers, const Settings &settings)
    : settings_(settings), fingers_(std::move(fingers)) {
  if (settings_.attempts < 3)
    throw std::invalid_argument("attempts must be at least 3, got " +
                                std::to_string(settings_.attempts));
  if (settings_.max_impostor == 0) throw std::invalid_argument("max_impostor must be positive");
  const size_t n = fingers_.size();
  if (settings_.holdout >= 0) {
    holdout_ = static_cast<size_t>(settings_.holdout);
  } else if (n >= 5) {
    // Adding 5 before the division rounds to the nearest tenth: 14 fingers hold out 1, 15 hold out
    // 2. Fewer than five fingers hold out none.
    holdout_ = std::max<size_t>(1, (n + 5) / 10);
  }
  // This also refuses an empty list of fingers, where both sides are 0.
  if (holdout_ >= n) {
    throw std::invalid_argument("holdout " + std::to_string(holdout_) +
                                " leaves no finger to enrol (" + std::to_string(n) + " fingers)");
  }
  // Every finger gets an entry, so the index of a skipped finger stays valid and leads to an empty
  // list.
  by_finger_.resize(n);
  for (size_t f = 0; f < n; ++f) {
    const bool held = held_out(f);
    // Held-out fingers are exempt from the minimum, as they are only searched with and never
    // enrolled.
    if (!held && fingers_[f].captures.size() < 3) {
      skipped_.push_back(fingers_[f].name);
      continue;
    }
    if (!held) enrol_fingers_.push_back(f);
    for (size_t i = 0; i < fingers_[f].captures.size(); ++i) {
      by_finger_[f].push_back(captures_.size());
      captures_.push_back({f, fingers_[f].captures[i], i});
    }
  }
  if (enrol_fingers_.empty()) throw std::invalid_argument("no finger has three captures to enrol");
  status_.assign(captures_.size(), Acquisition::kAcquired);
  messages_.assign(captures_.size(), std::string());
  quality_.assign(captures_.size(), 100);
  retake_.assign(captures_.size(), 0);
  if (settings_.presentations < 1)
    throw std::invalid_argument("presentations must be at least 1, got " +
                                std::to_string(settings_.presentations));
}

// May be called at any point after construction: the scores do not influence which searches and
// pairs are formed.
void Evaluation::set_quality(std::vector<int32_t> score, std::vector<uint8_t> retake) {
  if (score.size() != captures_.size() || retake.size() != captures_.size())
    throw std::invalid_argument("quality: one score per capture is needed");
  quality_ = std::move(score);
  retake_ = std::move(retake);
}

int32_t Evaluation::record_quality(size_t record) const {
  const size_t finger = record_finger_[record];
  int32_t q = 100;
  // Enrolment outcomes are stored by position in enrol_fingers_, not by record, and fingers that
  // failed to enrol have no record. The position is therefore found through the finger. The fused
  // entries are positions among that finger's captures and need by_finger_ to reach the scores.
  for (size_t k = 0; k < enrol_fingers_.size(); ++k) {
    if (enrol_fingers_[k] != finger) continue;
    for (size_t j : enrolment_[k].fused) q = std::min(q, quality_[by_finger_[finger][j]]);
  }
  return q;
}

std::string Evaluation::capture_label(size_t capture) const {
  const CaptureRef &c = captures_[capture];
  return fingers_[c.finger].name + "_c" + std::to_string(c.number);
}

void Evaluation::set_acquisition(std::vector<Acquisition> status,
                                 std::vector<std::string> messages) {
  if (status.size() != captures_.size() || messages.size() != captures_.size())
    throw std::invalid_argument("acquisition: one outcome per capture is needed");
  status_ = std::move(status);
  messages_ = std::move(messages);
}

std::array<int, 3> Evaluation::record_captures(size_t record) const {
  std::array<int, 3> out{};
  const size_t finger = record_finger_[record];
  for (size_t k = 0; k < enrol_fingers_.size(); ++k) {
    if (enrol_fingers_[k] != finger) continue;
    for (size_t j = 0; j < 3; ++j) out[j] = fingers_[finger].captures[enrolment_[k].fused[j]];
  }
  return out;
}

void Evaluation::set_enrolment(const std::vector<EnrolSteps> &outcomes) {
  if (outcomes.size() != enrol_fingers_.size())
    throw std::invalid_argument("enrolment: one outcome per enrolment finger is needed");
  enrolment_ = outcomes;
  record_finger_.clear();
  // Record numbers start at 1 so that 0 can mean no record. If fingers 0, 1 and 3 were tried and
  // finger 1 failed, record 1 is finger 0 and record 2 is finger 3.
  finger_record_.assign(fingers_.size(), 0);
  for (size_t k = 0; k < outcomes.size(); ++k) {
    if (!outcomes[k].enrolled) continue;
    record_finger_.push_back(enrol_fingers_[k]);
    finger_record_[enrol_fingers_[k]] = static_cast<int>(record_finger_.size());
  }
  // The searches.
  searches_.clear();
  std::vector<size_t> first_search(fingers_.size(), 0);
  // Captures presented for enrolment, accepted or not, are not searched with again. A finger with
  // six captures that presented four is searched with those at positions 4 and 5.
  for (size_t k = 0; k < outcomes.size(); ++k)
    first_search[enrol_fingers_[k]] = outcomes[k].presented;
  for (size_t f = 0; f < fingers_.size(); ++f) {
    const std::vector<size_t> &caps = by_finger_[f];
    if (held_out(f)) {
      // Captures that were not acquired still become searches, so they stay in the count of
      // trials; they are left out of the pairs below.
      for (size_t c : caps) searches_.push_back({c, 0});
    } else if (finger_record_[f] != 0) {
      for (size_t j = first_search[f]; j < caps.size(); ++j)
        searches_.push_back({caps[j], finger_record_[f]});
    }
  }
  found_.assign(searches_.size(), 0);
  // The pairs: genuine first, then the impostor pairs (all, or a sample
  // drawn without listing them all).
  pairs_.clear();
  const uint64_t records = record_finger_.size();
  std::vector<uint32_t> taking_part;  // acquired searches
  for (size_t i = 0; i < searches_.size(); ++i)
    if (acquired(searches_[i].capture)) taking_part.push_back(static_cast<uint32_t>(i));
  for (uint32_t i : taking_part)
    if (searches_[i].own_record != 0)
      pairs_.push_back({i, static_cast<uint32_t>(searches_[i].own_record - 1)});
  genuine_ = pairs_.size();
  // prefix[k]: impostor pairs of the acquired searches before the k-th.
  std::vector<uint64_t> prefix(taking_part.size() + 1, 0);
  // A mated search has one impostor pair fewer than there are records, its own being genuine. With
  // three records, a search of record 2 followed by a non-mated search gives the prefix 0, 2, 5.
  for (size_t k = 0; k < taking_part.size(); ++k)
    prefix[k + 1] = prefix[k] + records - (searches_[taking_part[k]].own_record != 0 ? 1 : 0);
  impostor_total_ = records == 0 ? 0 : prefix.back();
  sampled_ = impostor_total_ > settings_.max_impostor;
  // Maps an index in the virtual list of impostor pairs to its search and record. With the prefix
  // 0, 2, 5, index 1 falls to the first search at offset 1; its own record has 0-based number 1,
  // so the offset moves up to 2. Index 2 is the second search at offset 0. upper_bound also steps
  // over searches that have no impostor pair, as a mated search has with a single record.
  auto add_impostor = [&](uint64_t index) {
    const size_t k = static_cast<size_t>(std::upper_bound(prefix.begin(), prefix.end(), index) -
                                         prefix.begin() - 1);
    const Search &q = searches_[taking_part[k]];
    uint64_t r = index - prefix[k];
    if (q.own_record != 0 && r >= static_cast<uint64_t>(q.own_record - 1)) ++r;
    pairs_.push_back({taking_part[k], static_cast<uint32_t>(r)});
  };
  if (sampled_) {
    // The indices come back ascending, so a sample keeps the search-then-record order of the full
    // list.
    for (uint64_t index : sample_impostor_indices(impostor_total_, settings_.max_impostor))
      add_impostor(index);
  } else {
    for (uint64_t index = 0; index < impostor_total_; ++index) add_impostor(index);
  }
  // Results of an earlier enrolment no longer fit the new pairs and are cleared.
  decisions_.assign(pairs_.size(), 0);
  match_.assign(pairs_.size(), 0);
}

void Evaluation::set_found(std::vector<int> found) {
  if (found.size() != searches_.size())
    throw std::invalid_argument("searches: one result per search is needed");
  for (size_t i = 0; i < found.size(); ++i) {
    // Zeroing comes before the range check, so whatever the caller left for a search that was not
    // acquired is accepted.
    if (!acquired(searches_[i].capture)) found[i] = 0;
    if (found[i] < 0 || static_cast<size_t>(found[i]) > records())
      throw std::invalid_argument("searches: a record number beyond the gallery");
  }
  found_ = std::move(found);
}

void Evaluation::set_decisions(std::vector<uint64_t> decisions, std::vector<uint8_t> match) {
  if (decisions.size() != pairs_.size() || match.size() != pairs_.size())
    throw std::invalid_argument("comparisons: one decision per pair is needed");
  decisions_ = std::move(decisions);
  match_ = std::move(match);
}

namespace {

// The error-versus-discard characteristic at these fractions of the genuine
// pairs discarded.
constexpr double kDiscardFractions[] = {0.0, 0.01, 0.02, 0.05, 0.10, 0.20};

}  // namespace

// FNMR over the genuine pairs left after those of the lowest quality are
// discarded.  The cut for a fraction x of n pairs is the quality of the pair
// at position floor(x n) in ascending order; the pairs below it are
// discarded (never more than floor(x n)).
std::vector<Evaluation::Discard> Evaluation::error_versus_discard() const {
  std::vector<std::pair<int32_t, uint8_t>> q;  // quality, matched
  for (size_t i = 0; i < genuine_; ++i) {
    const Pair &p = pairs_[i];
    q.emplace_back(std::min(quality_[searches_[p.search].capture], record_quality(p.record)),
                   match_[i]);
  }
  std::vector<int32_t> sorted;
  for (const auto &x : q) sorted.push_back(x.first);
  std::sort(sorted.begin(), sorted.end());
  std::vector<Discard> out;
  for (double x : kDiscardFractions) {
    Discard d;
    d.fraction = x;
    // The small addend keeps a product that lands just below a whole number from losing a pair.
    const size_t k = static_cast<size_t>(x * static_cast<double>(genuine_) + 1e-9);
    // With 50 pairs and a fraction of 0.05, k is 2. Lowest qualities 10, 20, 30 put the cut at 30
    // and discard two pairs; 10, 10, 10 put it at 10 and discard none, since ties with the cut are
    // kept.
    d.below = k == 0 || sorted.empty() ? INT32_MIN : sorted[std::min(k, sorted.size() - 1)];
    size_t kept = 0, missed = 0;
    for (const auto &y : q) {
      if (y.first < d.below) continue;
      ++kept;
      if (y.second == 0) ++missed;
    }
    d.discarded = genuine_ - kept;
    d.fnmr = {missed, kept};
    out.push_back(d);
  }
  return out;
}

double Evaluation::distance(size_t pair) const { return fv_distance_value(decisions_[pair]); }

std::vector<double> Evaluation::genuine_distances() const {
  std::vector<double> v;
  for (size_t i = 0; i < genuine_; ++i) v.push_back(distance(i));
  return v;
}

std::vector<double> Evaluation::impostor_distances() const {
  std::vector<double> v;
  for (size_t i = genuine_; i < pairs_.size(); ++i) v.push_back(distance(i));
  return v;
}

std::vector<uint64_t> sample_impostor_indices(uint64_t total, uint64_t max_pairs) {
  std::vector<uint64_t> chosen;
  if (max_pairs >= total) {
    for (uint64_t i = 0; i < total; ++i) chosen.push_back(i);
    return chosen;
  }
  // Floyd: for j = total - k .. total - 1, draw t in [0, j]; take t, or j
  // when t is taken already.  Every k-subset is equally likely.
  std::unordered_set<uint64_t> taken;
  taken.reserve(static_cast<size_t>(max_pairs) * 2);
  // The start state is fixed and separate from Settings::seed, so equal totals and limits give the
  // same sample whatever the bootstrap seed.
  uint64_t state = 0x5EED5EEDull;
  for (uint64_t j = total - max_pairs; j < total; ++j) {
    state = mix64(state);
    uint64_t t = state % (j + 1);
    // j cannot be taken yet, because earlier draws were at most j - 1, so each round adds exactly
    // one new index. For 2 out of 5, j runs over 3 and 4; drawing 2 twice yields 2 and 4.
    if (taken.count(t) != 0) t = j;
    taken.insert(t);
    chosen.push_back(t);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace fveval
