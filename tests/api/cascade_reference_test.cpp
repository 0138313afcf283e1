// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification and fusion against literal reference forms built on the
// exported stages: the recursive first-element quicksort over all records,
// the candidate count read off the sorted array, the exchange sorts, the
// template order of the third stage and the exact lines printed.  Random
// enrolment arrays spread the coarse scores over every band of the count
// rule, repeat SmallFeatures so that tie order decides which records go on,
// and spread the decision distances over both limits.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/template_layout.h"
#include "support/reference_sort.hpp"
#include "support/test_support.hpp"

namespace {

using fv_synth::Planes;
using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937;

std::string without_times(const std::string &out) {
  static const std::regex time_value("(time = |compare = )-?[0-9]+");
  return std::regex_replace(out, time_value, "$1T");
}

__attribute__((format(printf, 2, 3))) void print(std::string *out, const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

// ---------------------------------------------------------------------------
// Reference forms.

void sort_struct_num(MatchCandidate *a, int n) {
  for (int i = 0; i <= n - 2; ++i)
    for (int j = i + 1; j <= n - 1; ++j)
      if (a[i].score > a[j].score) std::swap(a[i], a[j]);
}

Bytes clear_copy(const std::uint8_t *stored) {
  Bytes b(FV_TEMPLATE_SIZE);
  XorEncryptDecrypt2(stored, b.data(), FV_TEMPLATE_SIZE, 2);
  return b;
}

double shown(std::uint64_t d) { return static_cast<double>(static_cast<float>(d)) / 1677721600.0; }

struct Result {
  std::int32_t result;
  std::int32_t match;
  std::string out;  // timing values as "T"
};

Result reference_match(const Bytes &probe_stored, const Bytes &records, int count) {
  Result r{1, -7, ""};
  std::string &out = r.out;
  const Bytes probe = clear_copy(probe_stored.data());
  auto stored = [&](std::uint32_t number, int t) {
    return records.data() + (number - 1) * FV_RECORD_SIZE + t * FV_TEMPLATE_SIZE;
  };
  std::vector<CoarseCandidate> coarse(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Bytes c = clear_copy(stored(static_cast<std::uint32_t>(i + 1), 0));
    CompareZero(probe.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                c.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                &coarse[static_cast<std::size_t>(i)].score);
    coarse[static_cast<std::size_t>(i)].recordNumber = static_cast<std::uint32_t>(i + 1);
  }
  fv_test::reference_sort_struct_zero(coarse.data(), 0, count - 1);
  print(&out, "CompareZero, %d\n", static_cast<int>(coarse[0].score));
  out += "\xb4\xd6\xcb\xd1 time = T\n";

  const std::uint32_t best = coarse[0].score;
  int count16 = 0, count17 = 0;
  while (count16 < count && coarse[static_cast<std::size_t>(count16)].score <= 1677721) ++count16;
  while (count17 < count && coarse[static_cast<std::size_t>(count17)].score <= 1782578) ++count17;
  int m = best <= 1468006 ? 1 : best <= 1572864 ? count16 : best <= 1677722 ? count17 : 5;
  if (m > count) m = count;
  const int cap = count <= 500 ? 5 : count <= 2000 ? count / 100 : 20;
  const int k = m < cap ? m : cap;
  print(&out, "N = %d\n", k);
  out += "small IMG compare = T\n";

  std::vector<MatchCandidate> cand(static_cast<std::size_t>(k));
  Bytes buffer;
  for (int j = 0; j < k; ++j) {
    MatchCandidate &c = cand[static_cast<std::size_t>(j)];
    c.recordNumber = coarse[static_cast<std::size_t>(j)].recordNumber;
    buffer = clear_copy(stored(c.recordNumber, 0));
    CompareFirst(probe.data(), buffer.data(), &c.alignment, &c.score);
  }
  if (k == 1) {
    out += "first compare = T\n";
    CompareSecond(probe.data(), buffer.data(), &cand[0].alignment, &cand[0].score);
    out += "second compare = T\n";
  } else {
    sort_struct_num(cand.data(), k);
    out += "first compare = T\n";
    const int l = k < 3 ? k : 3;
    for (int j = 0; j < l; ++j) {
      MatchCandidate &c = cand[static_cast<std::size_t>(j)];
      buffer = clear_copy(stored(c.recordNumber, 0));
      CompareSecond(probe.data(), buffer.data(), &c.alignment, &c.score);
    }
    sort_struct_num(cand.data(), l);
    out += "second compare = T\n";
    buffer = clear_copy(stored(cand[0].recordNumber, 0));
  }

  const std::uint32_t number = cand[0].recordNumber;
  ColumnWindow window{};
  std::uint64_t d[3] = {0, 0, 0};
  CompareThird(probe.data(), buffer.data(), &cand[0].alignment, &window, &d[0]);
  if (d[0] <= 0x9D000000u) {
    for (int t = 1; t <= 2; ++t) {
      buffer = clear_copy(stored(number, t));
      Alignment al{};
      std::uint32_t score = 0;
      CompareFirst(probe.data(), buffer.data(), &al, &score);
      CompareSecond(probe.data(), buffer.data(), &al, &score);
      CompareThird(probe.data(), buffer.data(), &al, &window, &d[t]);
    }
    if (d[0] <= 0x95000000u || d[1] <= 0x95000000u || d[2] <= 0x95000000u) {
      r.result = 0;
      r.match = static_cast<std::int32_t>(number);
      print(&out,
            "\t\t\t\xc4\xa3\xb0\xe5"
            "1\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n",
            shown(d[0]));
      print(&out,
            "\t\t\t\xc4\xa3\xb0\xe5"
            "2\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n",
            shown(d[1]));
      print(&out,
            "\t\t\t\xc4\xa3\xb0\xe5"
            "3\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n",
            shown(d[2]));
      print(&out, "    \xb5\xda\xbc\xb8\xb8\xf9\xca\xd6\xd6\xb8 =  %d\n", 0);
      print(&out, "the address of compare success = %d\n", static_cast<int>(number));
    }
  }
  out += "third compare = T\nall compare time = T\n";
  return r;
}

// Decision distance of two unscrambled templates (fusion's pair measure).
std::uint64_t pair_distance(const Bytes &a, const Bytes &b) {
  return fv_test::pair_distance(a.data(), b.data());
}

Result reference_fusion(const Bytes *stored, Bytes *record) {
  Result r{1, 0, ""};
  record->assign(FV_RECORD_SIZE, 0);
  const Bytes t[3] = {clear_copy(stored[0].data()), clear_copy(stored[1].data()),
                      clear_copy(stored[2].data())};
  const std::uint64_t d12 = pair_distance(t[0], t[1]), d13 = pair_distance(t[0], t[2]),
                      d23 = pair_distance(t[1], t[2]);
  print(&r.out, "d12 = %lld\n", static_cast<long long>(d12));
  const std::uint64_t l1 = 2499805183u, l2 = 2516582399u;
  const int above = (d12 > l1) + (d13 > l1) + (d23 > l1);
  if (!(above <= 1 || (d12 <= l2 && d13 <= l2 && d23 <= l2))) return r;
  int order[3];
  auto set = [&order](int x, int y, int z) { order[0] = x, order[1] = y, order[2] = z; };
  if (d12 <= d13 && d12 > d23) set(1, 2, 0);
  if (d12 <= d13 && d12 <= d23 && d23 < d13) set(1, 0, 2);
  if (d12 <= d13 && d12 <= d23 && d23 >= d13) set(0, 1, 2);
  if (d12 > d13 && d23 < d13) set(2, 1, 0);
  if (d12 > d13 && d23 >= d13 && d12 <= d23) set(0, 2, 1);
  if (d12 > d13 && d23 >= d13 && d12 > d23) set(2, 0, 1);
  for (int k = 0; k < 3; ++k) {
    Bytes s = fv_synth::scrambled(t[order[k]]);
    std::copy(s.begin(), s.end(), record->begin() + k * FV_TEMPLATE_SIZE);
  }
  r.result = 0;
  return r;
}

// ---------------------------------------------------------------------------
// Random fingers and captures.

int uniform_int(Rng &rng, int lo, int hi) {
  return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
}

// A capture of f moved by up to a few pixels with a fraction noise / 1000 of
// its vein and direction pixels replaced at random; at least one vein pixel.
Planes capture(Rng &rng, const Planes &f, unsigned noise) {
  Planes c = fv_synth::recapture(f, uniform_int(rng, -3, 3), uniform_int(rng, -3, 3), rng());
  for (std::size_t i = 0; i < c.vein.size(); ++i)
    if (rng() % 1000 < noise) {
      c.vein[i] = rng() % 16 == 0 ? 1 : 0;
      c.direction[i] = static_cast<std::uint8_t>(rng() % 8);
    }
  c.vein[0] = 1;
  return c;
}

// f with its rows from `cut` on taken from g: the smaller the cut, the
// further from f.
Planes blend(const Planes &f, const Planes &g, int cut) {
  Planes h = f;
  for (std::size_t i = static_cast<std::size_t>(cut) * FV_PLANE_COLS; i < h.vein.size(); ++i) {
    h.vein[i] = g.vein[i];
    h.direction[i] = g.direction[i];
  }
  return h;
}

// The SmallFeature of s with a fraction noise / 1000 of its codes replaced.
std::vector<std::uint8_t> small_like(Rng &rng, const std::vector<std::uint8_t> &s, unsigned noise) {
  std::vector<std::uint8_t> out = s;
  for (auto &v : out)
    if (rng() % 1000 < noise) v = static_cast<std::uint8_t>(rng() % 8);
  return out;
}

void expect_same(const Result &got, const Result &want, int n) {
  EXPECT_EQ(got.result, want.result) << "case " << n;
  EXPECT_EQ(got.match, want.match) << "case " << n;
  EXPECT_EQ(got.out, want.out) << "case " << n;
}

TEST(ReferenceCascade, RandomEnrolmentArrays) {
  Rng rng(201);
  for (int n = 0; n < fv_test::repeat(24); ++n) {
    const int count = n % 8 == 7 ? uniform_int(rng, 501, 720) : uniform_int(rng, 1, 8);
    const Planes probe_finger = fv_synth::finger(rng());
    Planes probe = capture(rng, probe_finger, 0);
    // Records: the probe's finger (in noisy captures) at a few places, other
    // fingers elsewhere; SmallFeatures near the probe's at random distances,
    // some repeated exactly so that equal coarse scores occur.
    // The least SmallFeature noise of the array steers the best coarse score
    // and with it the band of the count rule.
    const int least_noise = count > 500 ? uniform_int(rng, 740, 800) : uniform_int(rng, 300, 1000);
    Bytes records;
    std::vector<std::vector<std::uint8_t>> smalls;
    for (int i = 0; i < count; ++i) {
      const bool genuine = rng() % 4 == 0;
      const Planes f = genuine ? probe_finger : fv_synth::finger(rng());
      Planes t[3];
      // Parts of another finger move a capture's decision distance across
      // both limits of the third stage.
      for (Planes &p : t)
        p = blend(capture(rng, f, static_cast<unsigned>(uniform_int(rng, 0, 300))),
                  fv_synth::finger(rng()), uniform_int(rng, 0, genuine && &p == t ? 100 : 200));
      if (!smalls.empty() && rng() % 3 == 0)
        t[0].small = smalls[rng() % smalls.size()];
      else
        t[0].small = small_like(rng, probe.small,
                                static_cast<unsigned>(uniform_int(rng, least_noise, 1000)));
      smalls.push_back(t[0].small);
      const Bytes one = fv_synth::record_of(t[0], t[1], t[2]);
      records.insert(records.end(), one.begin(), one.end());
    }
    const Bytes probe_stored = fv_synth::template_of(probe);
    Result got{-1, -7, ""};
    got.out = without_times(fv_test::capture_stdout([&] {
      got.result = VynorMatchFeature(probe_stored.data(), records.data(), count, &got.match, 0);
    }));
    expect_same(got, reference_match(probe_stored, records, count), n);
    if (HasFailure()) return;
  }
}

TEST(ReferenceCascade, RandomFusions) {
  Rng rng(202);
  for (int n = 0; n < fv_test::repeat(30); ++n) {
    const Planes f = fv_synth::finger(rng());
    Bytes stored[3];
    for (Bytes &s : stored)
      s = fv_synth::template_of(
          blend(capture(rng, f, static_cast<unsigned>(uniform_int(rng, 0, 300))),
                fv_synth::finger(rng()), uniform_int(rng, 0, 240)));
    Bytes want_record;
    const Result want = reference_fusion(stored, &want_record);
    Bytes record(FV_RECORD_SIZE, 0xA5);
    Result got{-1, 0, ""};
    got.out = fv_test::capture_stdout([&] {
      got.result =
          VynorFusionFeature(stored[0].data(), stored[1].data(), stored[2].data(), record.data());
    });
    expect_same(got, want, n);
    EXPECT_EQ(record, want_record) << "case " << n;
    if (HasFailure()) return;
  }
}

}  // namespace
