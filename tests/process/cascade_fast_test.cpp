// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The cascade with the fast coarse search against the same cascade on the
// plain forms (whole-template copies, reference coarse score): results,
// match numbers and printed lines, on galleries of random records, repeated
// records (equal coarse scores, so tie order decides who goes on) and
// records or probes whose SmallFeature holds bytes above 7.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "process/match_cascade.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fv_synth::Planes;
using Rng = std::mt19937;

// The lines with every timing value (after "time = " or "compare = ")
// replaced by T.
std::string without_times(const std::string &out) {
  std::string r;
  std::size_t i = 0;
  while (i < out.size()) {
    r += out[i++];
    for (const char *tag : {"time = ", "compare = "}) {
      const std::string t = tag;
      if (r.size() >= t.size() && r.compare(r.size() - t.size(), t.size(), t) == 0) {
        std::size_t j = i;
        if (j < out.size() && out[j] == '-') ++j;
        while (j < out.size() && out[j] >= '0' && out[j] <= '9') ++j;
        if (j > i) {
          r += 'T';
          i = j;
        }
      }
    }
  }
  return r;
}

struct Outcome {
  bool ok;
  std::int32_t result;
  std::int32_t match;
  std::string out;
};

template <typename Cascade>
Outcome run(Cascade cascade, const Bytes &probe, const Bytes &records, std::int32_t count) {
  Outcome o{false, -1, -7, ""};
  o.out = without_times(fv_test::capture_stdout(
      [&] { o.ok = cascade(probe.data(), records.data(), count, 0, &o.match, &o.result); }));
  return o;
}

// A SmallFeature near `base`: a fraction noise / 1000 of its codes replaced.
Bytes small_near(Rng &rng, const Bytes &base, unsigned noise) {
  Bytes s = base;
  for (auto &v : s)
    if (rng() % 1000 < noise) v = static_cast<std::uint8_t>(rng() % 8);
  return s;
}

void corrupt(Rng &rng, Bytes *small) {
  const int hits = 1 + static_cast<int>(rng() % 4);
  for (int h = 0; h < hits; ++h)
    (*small)[rng() % small->size()] = static_cast<std::uint8_t>(8 + rng() % 248);
}

struct Gallery {
  const char *name;
  int minCount, maxCount;
  unsigned duplicatePercent;  // records that repeat an earlier SmallFeature
  unsigned corruptPercent;    // records with bytes above 7 in their SmallFeature
  bool corruptProbe;
};

TEST(CascadeFast, MatchesTheReferenceCascade) {
  const Gallery galleries[] = {
      {"random, few records", 1, 8, 0, 0, false},
      {"repeated records", 2, 12, 70, 0, false},
      {"random, count band above 500", 501, 640, 20, 0, false},
      {"corrupt records", 3, 20, 20, 30, false},
      {"corrupt probe", 3, 20, 20, 10, true},
  };
  Rng rng(8080);
  int n = 0;
  for (const Gallery &g : galleries) {
    for (int rep = 0; rep < fv_test::repeat(6); ++rep, ++n) {
      const int count =
          g.minCount + static_cast<int>(rng() % static_cast<unsigned>(g.maxCount - g.minCount + 1));
      const Planes probeFinger = fv_synth::finger(rng());
      Planes probe = fv_synth::recapture(probeFinger, static_cast<int>(rng() % 5) - 2,
                                         static_cast<int>(rng() % 5) - 2, rng());
      probe.vein[0] = 1;
      if (g.corruptProbe) corrupt(rng, &probe.small);
      // Other fingers are few and reused: the cost of a gallery lies in its
      // coarse scores, not in making records.
      const Planes others[3] = {fv_synth::finger(rng()), fv_synth::finger(rng()),
                                fv_synth::finger(rng())};
      const unsigned leastNoise = count > 500 ? 740 + rng() % 60 : 200 + rng() % 700;
      Bytes records;
      std::vector<Bytes> smalls;
      for (int i = 0; i < count; ++i) {
        const bool genuine = rng() % 4 == 0;
        Planes t1 = genuine ? fv_synth::recapture(probeFinger, 1, -1, rng()) : others[rng() % 3];
        if (!smalls.empty() && rng() % 100 < g.duplicatePercent)
          t1.small = smalls[rng() % smalls.size()];
        else
          t1.small = small_near(rng, probe.small, leastNoise + rng() % (1001 - leastNoise));
        if (rng() % 100 < g.corruptPercent) corrupt(rng, &t1.small);
        smalls.push_back(t1.small);
        const Bytes one = fv_synth::record_of(t1, others[i % 3], genuine ? probeFinger : others[0]);
        records.insert(records.end(), one.begin(), one.end());
      }
      const Bytes stored = fv_synth::template_of(probe);
      const Outcome want = run(fv::compare_reference, stored, records, count);
      const Outcome got = run(fv::compare, stored, records, count);
      EXPECT_EQ(got.ok, want.ok) << g.name << " #" << rep;
      EXPECT_EQ(got.result, want.result) << g.name << " #" << rep;
      EXPECT_EQ(got.match, want.match) << g.name << " #" << rep;
      EXPECT_EQ(got.out, want.out) << g.name << " #" << rep;
      if (HasFailure()) return;
    }
  }
}

// Every coarse entry, not only the best one that the cascade prints: records
// near the probe, repeated ones, corrupt ones and zero-filled ones (a
// record that fusion never wrote: its SmallFeature unscrambles to key bytes).
TEST(CoarseScores, EveryEntryMatchesTheReference) {
  Rng rng(4711);
  const Planes probe = fv_synth::finger(rng());
  const Planes other = fv_synth::finger(rng());
  const int count = 300;
  Bytes records;
  std::vector<Bytes> smalls;
  for (int i = 0; i < count; ++i) {
    Planes t1 = other;
    t1.small = small_near(rng, probe.small, static_cast<unsigned>(rng() % 1001));
    if (i % 7 == 3 && !smalls.empty()) t1.small = smalls[rng() % smalls.size()];
    if (i % 11 == 5) corrupt(rng, &t1.small);
    smalls.push_back(t1.small);
    const Bytes one =
        i % 13 == 8 ? Bytes(FV_RECORD_SIZE, 0) : fv_synth::record_of(t1, other, other);
    records.insert(records.end(), one.begin(), one.end());
  }
  const Bytes clear = fv_synth::clear_template(probe);
  std::vector<CoarseCandidate> got(count), want(count);
  Bytes candidate(FV_TEMPLATE_SIZE);
  fv::coarse_scores(clear.data(), records.data(), count, got.data());
  fv::coarse_scores_reference(clear.data(), candidate.data(), records.data(), count, want.data());
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(got[static_cast<std::size_t>(i)].score, want[static_cast<std::size_t>(i)].score)
        << "record " << i;
    EXPECT_EQ(got[static_cast<std::size_t>(i)].recordNumber, static_cast<std::uint32_t>(i + 1))
        << "record " << i;
  }
}

// A gallery of one record repeated: every coarse score ties, and the sort's
// tie order alone picks the candidates that reach the direction stages.
TEST(CascadeFast, AllRecordsEqual) {
  Rng rng(99);
  const Planes f = fv_synth::finger(rng());
  Planes probe = fv_synth::recapture(f, 1, 0, rng());
  probe.vein[0] = 1;
  const Bytes one = fv_synth::record_of(f, f, f);
  for (const int count : {1, 2, 5, 600}) {
    Bytes records;
    for (int i = 0; i < count; ++i) records.insert(records.end(), one.begin(), one.end());
    const Bytes stored = fv_synth::template_of(probe);
    const Outcome want = run(fv::compare_reference, stored, records, count);
    const Outcome got = run(fv::compare, stored, records, count);
    EXPECT_EQ(got.result, want.result) << count;
    EXPECT_EQ(got.match, want.match) << count;
    EXPECT_EQ(got.out, want.out) << count;
  }
}

}  // namespace
