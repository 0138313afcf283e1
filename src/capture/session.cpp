// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment session (session.hpp).
#include "capture/session.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/wipe.hpp"
#include "capture/errors.hpp"

namespace fvcap {

namespace {

// The fusion's rule on three pairwise distances: accepted when at most one
// is above the first limit, or none above the second.
bool rule_accepts(std::uint64_t d1, std::uint64_t d2, std::uint64_t d3) {
  // With one distance above the first limit the triple passes however large that distance is; with
  // two or three above it, all three must be at or below the second limit.
  const int above = (d1 > FV_FUSION_FIRST_LIMIT ? 1 : 0) + (d2 > FV_FUSION_FIRST_LIMIT ? 1 : 0) +
                    (d3 > FV_FUSION_FIRST_LIMIT ? 1 : 0);
  return above <= 1 || (d1 <= FV_FUSION_SECOND_LIMIT && d2 <= FV_FUSION_SECOND_LIMIT &&
                        d3 <= FV_FUSION_SECOND_LIMIT);
}

// A sum of three distances that cannot overflow (each below 2^40).
std::uint64_t sum3(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return a + b + c; }

}  // namespace

Session::Session(std::int32_t max_captures, std::uint32_t flags)
    : max_(max_captures), flags_(flags) {}

Session::~Session() {
  for (Capture &c : captures_) fv::wipe(c.bytes.data(), c.bytes.size());
  fv::wipe(record_.data(), record_.size());
}

// take does not check for room itself, so this has to return FV_OK before each take.
fv_status Session::can_take() const {
  if (ended_) return refuse(FV_INVALID_ARGUMENT, "session: ended, it takes no more captures");
  if (count_ >= max_)
    return refuse(FV_INVALID_ARGUMENT, "session: holds its %d captures already: end it",
                  static_cast<int>(max_));
  return FV_OK;
}

// Stored under the smaller index first, so learn(4, 1, d) and learn(1, 4, d) fill the same entry,
// [1][4].
void Session::learn(int a, int b, std::uint64_t d) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  d_[lo][hi] = d;
  known_[lo][hi] = true;
}

// Fuses three captures given by 0-based index, learns their pairwise distances even when the
// triple is rejected, and keeps the record if its distance sum beats the kept one. Returns whether
// the fusion accepted the triple, not whether its record was kept.
bool Session::fuse(int a, int b, int c) {
  std::array<std::uint8_t, FV_RECORD_SIZE> record{};
  fv_fusion_result r;
  const fv_status status = fv_fuse(captures_[a].bytes.data(), captures_[b].bytes.data(),
                                   captures_[c].bytes.data(), record.data(), &r);
  // Counted before the status is looked at, so a failed fusion uses up the capture's budget too;
  // search relies on this to end its learning loop.
  ++fusions_;
  ++capture_fusions_;
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  bool accepted = false;
  if (status == FV_OK || status == FV_REJECTED) {
    learn(a, b, r.d12);
    learn(a, c, r.d13);
    learn(b, c, r.d23);
    accepted = status == FV_OK;
  }
  if (accepted) {
    const std::uint64_t sum = sum3(r.d12, r.d13, r.d23);
    // Strictly less: of equal sums the record kept first stays.
    if (!kept_ || sum < sum3(kept_distance_[0], kept_distance_[1], kept_distance_[2])) {
      kept_ = true;
      kept_triple_ = {a, b, c};
      kept_distance_ = {r.d12, r.d13, r.d23};
      const int source[3] = {a, b, c};
      // r.order holds 1-based places among the three arguments; source turns them into capture
      // indices. For fuse(0, 2, 4) and an order of 3, 1, 2 this keeps 4, 0, 2. kept_distance_
      // stays in argument order (a-b, a-c, b-c).
      for (int k = 0; k < 3; ++k) kept_order_[static_cast<std::size_t>(k)] = source[r.order[k] - 1];
      std::memcpy(record_.data(), record.data(), record.size());
    }
  }
  fv::wipe(record.data(), record.size());
  return accepted;
}

// Tries capture c with pairs of earlier usable ones: first it spends fusions on learning
// distances, then it judges the remaining pairs from those distances alone. With fewer than two
// earlier usable captures there are no pairs, and nothing is fused.
void Session::search(int c, fvc_enrol_answer &answer) {
  std::vector<int> earlier;
  for (int i = 0; i < c; ++i)
    if (captures_[i].usable) earlier.push_back(i);
  // The pairs of earlier usable captures, best quality first.
  struct Pair {
    int a, b;
    std::int32_t low, sum;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < earlier.size(); ++i)
    for (std::size_t j = i + 1; j < earlier.size(); ++j) {
      const int a = earlier[i], b = earlier[j];
      const std::int32_t qa = captures_[a].quality, qb = captures_[b].quality;
      pairs.push_back({a, b, std::min(qa, qb), qa + qb});
    }
  // The weaker capture of a pair decides, then the sum: qualities 70 and 70 go before 60 and 95.
  // The stable sort leaves full ties in capture order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) {
    return x.low != y.low ? x.low > y.low : x.sum > y.sum;
  });
  std::vector<char> fused(pairs.size(), 0);
  auto unknowns = [&](const Pair &p) {
    return (known(p.a, p.b) ? 0 : 1) + (known(p.a, c) ? 0 : 1) + (known(p.b, c) ? 0 : 1);
  };
  // 1. Learn the distances of c.
  while (capture_fusions_ < FVC_FUSIONS_PER_CAPTURE) {
    std::size_t pick = pairs.size();
    int most = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const int u = unknowns(pairs[k]);
      // Strictly more, so among equals the better pair wins. With captures 0, 1, 2 known to each
      // other and c = 3, each pair has two unknowns; fusing (0, 1) leaves only 2-3 unknown, one
      // more fusion learns it, and the third pair needs none.
      if (u > most) {
        most = u;
        pick = k;
      }
    }
    if (pick == pairs.size()) break;
    fused[pick] = 1;
    if (fuse(pairs[pick].a, pairs[pick].b, c)) ++answer.accepted;
  }
  // Another finger: far from every earlier usable capture, which agree
  // among themselves.
  if (earlier.size() >= 2) {
    // An unknown distance clears far_from_all, so a capture is set aside only when it was measured
    // against every earlier usable one. One agreeing pair is enough for others_agree.
    bool far_from_all = true, others_agree = false;
    for (int a : earlier)
      far_from_all = far_from_all && known(a, c) && distance(a, c) > FVC_OTHER_FINGER_DISTANCE;
    for (const Pair &p : pairs)
      others_agree =
          others_agree || (known(p.a, p.b) && distance(p.a, p.b) <= FV_FUSION_SECOND_LIMIT);
    if (far_from_all && others_agree) {
      captures_[c].usable = false;
      answer.verdict = FVC_CAPTURE_OTHER_FINGER;
      answer.accepted = 0;
      return;
    }
  }
  // 2. Judge the rest by the rule; fuse the best for its record.
  std::uint64_t best =
      kept_ ? sum3(kept_distance_[0], kept_distance_[1], kept_distance_[2]) : UINT64_MAX;
  // best starts at the kept sum, so a pair is picked only if it would improve on the kept record;
  // a sum equal to the kept one leaves pick unset.
  std::size_t pick = pairs.size();
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const Pair &p = pairs[k];
    // Pairs fused above are already counted and their records already compared; a pair with an
    // unknown distance cannot be judged.
    if (fused[k] != 0 || unknowns(p) != 0) continue;
    const std::uint64_t ab = distance(p.a, p.b), ac = distance(p.a, c), bc = distance(p.b, c);
    if (!rule_accepts(ab, ac, bc)) continue;
    ++answer.accepted;
    const std::uint64_t s = sum3(ab, ac, bc);
    // Of equal sums, the first in capture order.
    if (s < best || (s == best && pick < pairs.size() &&
                     std::make_pair(p.a, p.b) < std::make_pair(pairs[pick].a, pairs[pick].b))) {
      best = s;
      pick = k;
    }
  }
  // The result is not added to answer.accepted, as the pair was counted when the rule accepted it.
  if (pick < pairs.size() && capture_fusions_ < FVC_FUSIONS_PER_CAPTURE)
    fuse(pairs[pick].a, pairs[pick].b, c);
}

std::int32_t Session::state() const {
  if (ended_) return FVC_SESSION_ENDED;
  // Tested before the count, so a full session that holds a record reports enrolled, not full.
  if (kept_) return FVC_SESSION_ENROLLED;
  return count_ >= max_ ? FVC_SESSION_FULL : FVC_SESSION_COLLECTING;
}

void Session::report(fvc_enrol_answer &answer) const {
  answer.state = state();
  answer.captures = count_;
  answer.usable = usable_;
  answer.total_fusions = fusions_;
  if (kept_) {
    for (int k = 0; k < 3; ++k) {
      answer.fused[k] = kept_order_[static_cast<std::size_t>(k)] + 1;
      answer.distance[k] = kept_distance_[static_cast<std::size_t>(k)];
    }
  }
}

// Stores the capture in the next slot, gives it a verdict and searches only if it is usable.
// Captures to retake and repeated ones use up a slot as well. quality must not refer into answer,
// which is cleared before quality is copied.
void Session::take(const std::uint8_t *template_bytes, bool extracted, const fvc_quality &quality,
                   fvc_enrol_answer &answer) {
  const int c = count_;
  Capture &cap = captures_[static_cast<std::size_t>(c)];
  cap.extracted = extracted;
  cap.usable = false;
  cap.quality = quality.score;
  if (extracted) std::memcpy(cap.bytes.data(), template_bytes, cap.bytes.size());
  ++count_;
  // The budget is per capture and has to restart before search; fusions_ runs on over the whole
  // session.
  capture_fusions_ = 0;
  std::memset(&answer, 0, sizeof answer);
  answer.quality = quality;
  answer.capture = c + 1;
  answer.verdict = FVC_CAPTURE_USED;
  if (!extracted || quality.reason != FVC_REASON_OK) {
    answer.verdict = FVC_CAPTURE_RETAKE;
  } else {
    // One capture given twice: the same template body (bytes 8..5767).
    for (int i = 0; i < c && answer.verdict == FVC_CAPTURE_USED; ++i) {
      // Compares with every extracted capture, including those not usable, so a repeat of a
      // rejected one is found too. repeats is 1-based.
      const Capture &o = captures_[static_cast<std::size_t>(i)];
      if (o.extracted &&
          std::memcmp(o.bytes.data() + 8, cap.bytes.data() + 8, FV_TEMPLATE_SIZE - 16) == 0) {
        answer.verdict = FVC_CAPTURE_REPEATED;
        answer.repeats = i + 1;
      }
    }
  }
  if (answer.verdict == FVC_CAPTURE_USED) {
    cap.usable = true;
    search(c, answer);
    // Read again because search clears usable when it finds another finger.
    if (cap.usable) ++usable_;
  }
  answer.fusions = capture_fusions_;
  report(answer);
}

// Needs room for FV_RECORD_SIZE bytes in record; result may be null. The kept record is not
// cleared, so a second call gives the same outcome.
fv_status Session::end(std::uint8_t *record, fvc_enrol_result *result) {
  ended_ = true;
  if (result != nullptr) {
    std::memset(result, 0, sizeof *result);
    result->captures = count_;
    result->usable = usable_;
    result->fusions = fusions_;
  }
  if (!kept_) {
    std::memset(record, 0, FV_RECORD_SIZE);
    // Two usable captures out of five give FV_NOT_ENROLLED, since no triple exists; four usable
    // ones without an accepted triple give FV_REJECTED.
    const bool few = usable_ < 3;
    if (result != nullptr) result->refusal = few ? FVC_TOO_FEW_USABLE : FVC_NONE_AGREE;
    return few ? refuse(FV_NOT_ENROLLED, "session: %d of %d captures usable, enrolment needs 3",
                        static_cast<int>(usable_), static_cast<int>(count_))
               : refuse(FV_REJECTED,
                        "session: no three of its %d usable captures agree (%d "
                        "fusions)",
                        static_cast<int>(usable_), static_cast<int>(fusions_));
  }
  std::memcpy(record, record_.data(), record_.size());
  if (result != nullptr) {
    result->refusal = FVC_ENROLLED;
    for (int k = 0; k < 3; ++k) {
      const int source = kept_order_[static_cast<std::size_t>(k)];
      result->fused[k] = source + 1;
      result->quality[k] = captures_[static_cast<std::size_t>(source)].quality;
      result->distance[k] = kept_distance_[static_cast<std::size_t>(k)];
    }
  }
  return FV_OK;
}

}  // namespace fvcap
