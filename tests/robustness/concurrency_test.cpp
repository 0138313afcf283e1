// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Extraction, identification and fusion called from several threads at once
// give exactly the results of single-threaded calls, and the shared
// enrolment array that every identification reads stays as it was.  The
// ThreadSanitizer build runs this test alone and must report nothing.
//
// The host interface is checked the same way: identifications that share
// their own coarse search over threads, called from several threads, and
// the diagnostics setting changed while calls run.
//
// The AES-128 functions are left out on purpose: they share one global
// round-key table by design (AES_Init loads it for every later call), so
// concurrent use of them is a caller's error, not something to test here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fingervein/host.h"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFingers = 3;
constexpr int kCaptures = 4;  // 0..2 are enrolled, 3 is the probe
constexpr std::int32_t kWidth = fv_test::kFingerWidth;
constexpr std::int32_t kHeight = fv_test::kFingerHeight;

Bytes extract(const Bytes &image) {
  Bytes t(FV_TEMPLATE_SIZE, 0);
  if (VynorImgExtractFeature(image.data(), kWidth, kHeight, t.data()) != 0) t.clear();
  return t;
}

// Fuses copies: the entry unscrambles its inputs in place.
Bytes fuse(Bytes a, Bytes b, Bytes c) {
  Bytes record(FV_RECORD_SIZE, 0);
  if (VynorFusionFeature(a.data(), b.data(), c.data(), record.data()) != 0) record.clear();
  return record;
}

struct Outcome {
  std::int32_t result;
  std::int32_t match;
  bool operator==(const Outcome &o) const { return result == o.result && match == o.match; }
};

Outcome identify(const Bytes &probe, const std::uint8_t *records, std::int32_t count) {
  Outcome o = {1, 0};
  o.result = VynorMatchFeature(probe.data(), records, count, &o.match, 0);
  return o;
}

// Everything computed once, on one thread.
struct Reference {
  std::vector<Bytes> images;      // finger f, capture c at f * kCaptures + c
  std::vector<Bytes> templates;   // the same order
  std::vector<Bytes> records;     // one per finger
  Bytes gallery;                  // the records end to end
  std::vector<Outcome> outcomes;  // probe of finger f against the gallery
};

const Reference &reference() {
  static const Reference ref = [] {
    Reference r;
    fv_test::capture_stdout([&] {
      for (int f = 0; f < kFingers; ++f) {
        for (int c = 0; c < kCaptures; ++c) {
          r.images.push_back(fv_test::draw_finger(kWidth, kHeight, f + 1, c));
          r.templates.push_back(extract(r.images.back()));
        }
        const std::size_t t0 = static_cast<std::size_t>(f * kCaptures);
        r.records.push_back(fuse(r.templates[t0], r.templates[t0 + 1], r.templates[t0 + 2]));
        r.gallery.insert(r.gallery.end(), r.records.back().begin(), r.records.back().end());
      }
      for (int f = 0; f < kFingers; ++f)
        r.outcomes.push_back(identify(r.templates[static_cast<std::size_t>(f * kCaptures + 3)],
                                      r.gallery.data(), kFingers));
    });
    return r;
  }();
  return ref;
}

TEST(Concurrency, ThreadsGiveTheSingleThreadedResults) {
  const Reference &ref = reference();
  // The fixture itself must be sound, or equal results would prove little.
  for (const Bytes &t : ref.templates) ASSERT_EQ(t.size(), std::size_t{FV_TEMPLATE_SIZE});
  for (int f = 0; f < kFingers; ++f) {
    ASSERT_EQ(ref.records[static_cast<std::size_t>(f)].size(), std::size_t{FV_RECORD_SIZE});
    ASSERT_EQ(ref.outcomes[static_cast<std::size_t>(f)].result, 0);
    ASSERT_EQ(ref.outcomes[static_cast<std::size_t>(f)].match, f + 1);
  }

  // Read by every identifying thread at the same time; never written.
  const Bytes gallery = ref.gallery;
  const int rounds = fv_test::repeat(2);
  std::atomic<bool> go{false};
  std::atomic<int> wrong_templates{0}, wrong_outcomes{0}, wrong_records{0};

  auto extracting = [&](int offset) {
    while (!go.load()) std::this_thread::yield();
    for (int k = 0; k < rounds * static_cast<int>(ref.images.size()); ++k) {
      const std::size_t i = static_cast<std::size_t>(k + offset) % ref.images.size();
      if (extract(ref.images[i]) != ref.templates[i]) ++wrong_templates;
    }
  };
  auto identifying = [&](int offset) {
    while (!go.load()) std::this_thread::yield();
    for (int k = 0; k < rounds * kFingers; ++k) {
      const int f = (k + offset) % kFingers;
      const Bytes &probe = ref.templates[static_cast<std::size_t>(f * kCaptures + 3)];
      if (!(identify(probe, gallery.data(), kFingers) == ref.outcomes[static_cast<std::size_t>(f)]))
        ++wrong_outcomes;
    }
  };
  auto fusing = [&](int offset) {
    while (!go.load()) std::this_thread::yield();
    for (int k = 0; k < rounds; ++k) {
      const int f = (k + offset) % kFingers;
      const std::size_t t0 = static_cast<std::size_t>(f * kCaptures);
      if (fuse(ref.templates[t0], ref.templates[t0 + 1], ref.templates[t0 + 2]) !=
          ref.records[static_cast<std::size_t>(f)])
        ++wrong_records;
    }
  };

  fv_test::capture_stdout([&] {
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
      threads.emplace_back(extracting, 5 * k);
      threads.emplace_back(identifying, k);
      threads.emplace_back(fusing, k);
    }
    go = true;
    for (std::thread &t : threads) t.join();
  });

  EXPECT_EQ(wrong_templates.load(), 0);
  EXPECT_EQ(wrong_outcomes.load(), 0);
  EXPECT_EQ(wrong_records.load(), 0);
  EXPECT_EQ(gallery, ref.gallery);
}

TEST(Concurrency, IdentificationsThatStartThreadsOfTheirOwn) {
  const Reference &ref = reference();
  // Enough records for four parts of the coarse search.
  constexpr std::int32_t kCopies = 700;
  Bytes gallery;
  for (std::int32_t k = 0; k < kCopies; ++k)
    gallery.insert(gallery.end(), ref.gallery.begin(), ref.gallery.end());
  const std::int32_t count = kCopies * kFingers;
  std::vector<Outcome> want;
  fv_test::capture_stdout([&] {
    for (int f = 0; f < kFingers; ++f)
      want.push_back(identify(ref.templates[static_cast<std::size_t>(f * kCaptures + 3)],
                              gallery.data(), count));
  });
  std::atomic<int> wrong{0};
  auto identifying = [&](int offset) {
    for (int k = 0; k < fv_test::repeat(3); ++k) {
      const int f = (k + offset) % kFingers;
      fv_match_result r;
      const fv_status s =
          fv_identify(ref.templates[static_cast<std::size_t>(f * kCaptures + 3)].data(),
                      gallery.data(), count, 4, &r);
      const Outcome &w = want[static_cast<std::size_t>(f)];
      if ((s == FV_OK ? 0 : 1) != w.result || (s == FV_OK && r.record != w.match)) ++wrong;
    }
  };
  fv_set_diagnostics(fv_diagnostics_discard, nullptr);
  std::vector<std::thread> threads;
  for (int k = 0; k < 3; ++k) threads.emplace_back(identifying, k);
  for (std::thread &t : threads) t.join();
  fv_set_diagnostics(nullptr, nullptr);
  EXPECT_EQ(wrong.load(), 0);
}

// Two sinks, each with its own user data, counting the lines of the call
// running on this thread.
struct Sink {
  int id;
};
Sink g_sink_a{1}, g_sink_b{2};
thread_local int t_lines_a = 0, t_lines_b = 0;
std::atomic<int> g_foreign_user{0};

void to_a(void *user, const char *, size_t) {
  if (user != &g_sink_a) ++g_foreign_user;
  ++t_lines_a;
}
void to_b(void *user, const char *, size_t) {
  if (user != &g_sink_b) ++g_foreign_user;
  ++t_lines_b;
}

TEST(Concurrency, DiagnosticsChangedWhileCallsRun) {
  const Reference &ref = reference();
  std::atomic<bool> done{false};
  std::atomic<int> split_calls{0}, wrong_templates{0};
  auto extracting = [&](int offset) {
    for (int k = 0; k < fv_test::repeat(12); ++k) {
      const std::size_t i = static_cast<std::size_t>(k + offset) % ref.images.size();
      t_lines_a = t_lines_b = 0;
      if (extract(ref.images[i]) != ref.templates[i]) ++wrong_templates;
      // One call, one sink: its thirteen lines in one place, or none.
      const bool whole = (t_lines_a == 13 && t_lines_b == 0) ||
                         (t_lines_a == 0 && t_lines_b == 13) || (t_lines_a == 0 && t_lines_b == 0);
      if (!whole) ++split_calls;
    }
  };
  auto switching = [&] {
    for (unsigned k = 0; !done.load(); ++k) {
      if (k % 3 == 0) fv_set_diagnostics(to_a, &g_sink_a);
      if (k % 3 == 1) fv_set_diagnostics(to_b, &g_sink_b);
      if (k % 3 == 2) fv_set_diagnostics(fv_diagnostics_discard, nullptr);
    }
  };
  std::thread setter(switching);
  std::vector<std::thread> threads;
  for (int k = 0; k < 3; ++k) threads.emplace_back(extracting, 4 * k);
  for (std::thread &t : threads) t.join();
  done = true;
  setter.join();
  fv_set_diagnostics(nullptr, nullptr);
  EXPECT_EQ(g_foreign_user.load(), 0);
  EXPECT_EQ(split_calls.load(), 0);
  EXPECT_EQ(wrong_templates.load(), 0);
}

}  // namespace
