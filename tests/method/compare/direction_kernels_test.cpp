// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Vector kernels of the first and second direction stages against their
// plain forms: the plane-pair layout, the shift sums of every kernel set the
// build compiles, the two searches and the stages on generated templates.
#include "method/compare/direction_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "method/compare/direction_compare.hpp"
#include "method/compare/unpack.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using Plane = fv::Matrix<std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// A probe plane and a candidate plane of direction codes.
struct PlanePair {
  std::string name;
  Plane a{160, 64}, b{160, 64};
};

// The kinds of plane pair that catch faults: random codes, ties everywhere
// (one code, two codes, stripes, checkerboard), codes 4 apart, and a shifted
// copy with fresh codes moved in.
std::vector<PlanePair> plane_pairs() {
  std::mt19937 rng(5);
  std::vector<PlanePair> pairs(8);
  const auto each = [](PlanePair &p, auto f) {
    for (int i = 0; i < 160; ++i)
      for (int j = 0; j < 64; ++j) f(i, j, p.a[i][j], p.b[i][j]);
  };
  pairs[0].name = "random";
  each(pairs[0], [&](int, int, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>(rng() % 8);
    y = static_cast<std::uint8_t>(rng() % 8);
  });
  pairs[1].name = "one code";
  each(pairs[1], [](int, int, std::uint8_t &x, std::uint8_t &y) { x = y = 3; });
  pairs[2].name = "two codes";
  each(pairs[2], [&](int, int, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0 : 7);
    y = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0 : 7);
  });
  pairs[3].name = "row stripes";
  each(pairs[3], [](int i, int, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>((i / 3) % 8);
    y = static_cast<std::uint8_t>((i / 5) % 8);
  });
  pairs[4].name = "column stripes";
  each(pairs[4], [](int, int j, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>(j % 8);
    y = static_cast<std::uint8_t>((j / 2) % 8);
  });
  pairs[5].name = "checkerboard";
  each(pairs[5], [](int i, int j, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>((i + j) % 2 == 0 ? 1 : 5);
    y = static_cast<std::uint8_t>((i + j) % 2 == 0 ? 5 : 1);
  });
  pairs[6].name = "four apart";
  each(pairs[6], [&](int, int, std::uint8_t &x, std::uint8_t &y) {
    x = static_cast<std::uint8_t>(rng() % 8);
    y = static_cast<std::uint8_t>((x + 4) % 8);
  });
  pairs[7].name = "shifted copy";
  each(pairs[7], [&](int, int, std::uint8_t &x, std::uint8_t &) {
    x = static_cast<std::uint8_t>(rng() % 8);
  });
  each(pairs[7], [&](int i, int j, std::uint8_t &, std::uint8_t &y) {
    const int si = i - 17, sj = j + 9;
    y = si >= 0 && sj < 64 ? pairs[7].a[si][sj] : static_cast<std::uint8_t>(rng() % 8);
  });
  return pairs;
}

std::string set_name(const fv::DirectionKernels &k) { return fv::simd::isa_name(k.isa); }

std::vector<fv::DirectionKernels> kernel_sets() {
  return fv_test::all_forms(fv::direction_forms());
}

class Pair {
 public:
  Pair() { EXPECT_TRUE(buf_.ok()); }
  fv::DirectionPair &operator*() const { return *buf_.get(); }
  fv::DirectionPair *get() const { return buf_.get(); }

 private:
  fv::DirectionPairBuffer buf_;
};

bool same_bytes(const fv::DirectionPair &x, const fv::DirectionPair &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Every unpacker writes the same layout as the plain loop, and that layout is
// the one load_pair makes of the unpacked planes.
TEST(DirectionKernels, UnpackersWriteTheReferenceLayout) {
  std::mt19937 rng(7);
  std::vector<std::pair<Bytes, Bytes>> inputs = {{Bytes(5120, 0x00), Bytes(5120, 0xFF)},
                                                 {Bytes(5120, 0x77), Bytes(5120, 0x88)}};
  for (int rep = 0; rep < 3; ++rep) {
    Bytes x(5120), y(5120);
    for (auto &v : x) v = static_cast<std::uint8_t>(rng());
    for (auto &v : y) v = static_cast<std::uint8_t>(rng());
    inputs.emplace_back(x, y);
  }
  Pair want, got, loaded;
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const Bytes &x = inputs[n].first, &y = inputs[n].second;
    fv::unpack_pair_reference(x.data(), y.data(), want.get());
    fv::unpack_directions(x.data(), a.get(), y.data(), b.get());
    ASSERT_TRUE(fv::load_pair(a.get(), b.get(), loaded.get()));
    EXPECT_TRUE(same_bytes(*loaded, *want)) << "input " << n;
    for (const fv::DirectionKernels &k : kernel_sets()) {
      std::memset(got.get(), 0x5A, sizeof(fv::DirectionPair));
      k.unpack(x.data(), y.data(), got.get());
      EXPECT_TRUE(same_bytes(*got, *want)) << set_name(k) << " input " << n;
    }
  }
}

// The row-by-row unpackers write every pixel as the byte-by-byte forms do.
TEST(Unpack, RowFormsMatchTheReference) {
  std::mt19937 rng(17);
  Plane g[6] = {{160, 64}, {160, 64}, {160, 64}, {160, 64}, {160, 64}, {160, 64}};
  Plane w[6] = {{160, 64}, {160, 64}, {160, 64}, {160, 64}, {160, 64}, {160, 64}};
  for (int rep = 0; rep < 3; ++rep) {
    Bytes x(5120), y(5120);
    for (auto &v : x) v = static_cast<std::uint8_t>(rng());
    for (auto &v : y) v = static_cast<std::uint8_t>(rep == 0 ? 0xFF : rng());
    for (int k = 0; k < 6; ++k)
      for (int r = 0; r < 160; ++r) {
        std::memset(g[k][r], 0xEE, 64);
        std::memset(w[k][r], 0xEE, 64);
      }
    fv::unpack_full(x.data(), g[0].get(), g[1].get(), y.data(), g[2].get(), g[3].get());
    fv::unpack_full_reference(x.data(), w[0].get(), w[1].get(), y.data(), w[2].get(), w[3].get());
    fv::unpack_directions(x.data(), g[4].get(), y.data(), g[5].get());
    fv::unpack_directions_reference(x.data(), w[4].get(), y.data(), w[5].get());
    for (int k = 0; k < 6; ++k)
      ASSERT_EQ(fv_test::values(g[k], 64), fv_test::values(w[k], 64)) << "plane " << k;
  }
}

// A value above 7 anywhere in either plane is refused: the kernels would
// not count it as code_diff does.
TEST(DirectionKernels, LoadPairRefusesValuesAboveSeven) {
  struct Case {
    bool in_probe;
    int row, col;
    std::uint8_t value;
    bool ok;
  };
  const Case cases[] = {{true, 0, 0, 7, true},       {true, 0, 0, 8, false},
                        {false, 159, 63, 8, false},  {true, 80, 31, 255, false},
                        {false, 0, 63, 0x80, false}, {false, 159, 0, 7, true}};
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  Pair pair;
  for (const Case &c : cases) {
    for (int r = 0; r < 160; ++r) {
      std::memset(a[r], 2, 64);
      std::memset(b[r], 6, 64);
    }
    (c.in_probe ? a : b)[c.row][c.col] = c.value;
    EXPECT_EQ(fv::load_pair(a.get(), b.get(), pair.get()), c.ok)
        << (c.in_probe ? "probe" : "candidate") << " [" << c.row << "][" << c.col
        << "] = " << int{c.value};
  }
}

// Row shifts: the first-stage grid's ends and middle, the second stage's
// reach, and the last overlapping rows.
const std::int32_t kRowShifts[] = {-159, -158, -131, -45, -44, -43, -42, -41, -38, -3,  -2,  -1, 0,
                                   1,    2,    5,    38,  41,  42,  43,  44,  45,  100, 158, 159};

// Every kernel set gives the plain sums at every column shift it takes, in
// one call and in calls of every pass size with shifts out of order and
// repeated; the plain sums on the layout are those of the defining form on
// the planes, up to the largest column shift that still overlaps.
TEST(DirectionKernels, ShiftSumsMatchTheReference) {
  std::vector<std::int32_t> all_t;
  for (std::int32_t t = -32; t <= 32; ++t) all_t.push_back(t);
  const std::int32_t mixed_t[] = {5, -32, 5, 32, 0, -1, 17, -29, 1, 31, -32, 13, 2};
  Pair pair;
  for (const PlanePair &p : plane_pairs()) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(fv::load_pair(p.a.get(), p.b.get(), pair.get()));
    for (const std::int32_t s : kRowShifts) {
      SCOPED_TRACE(testing::Message() << "s=" << s);
      std::vector<std::uint32_t> want(all_t.size());
      fv::shift_sums_reference(*pair, s, all_t.data(), static_cast<std::int32_t>(all_t.size()),
                               want.data());
      for (std::size_t k = 0; k < all_t.size(); k += 7)
        ASSERT_EQ(want[k], fv::direction_shift_diff_first(p.a.get(), p.b.get(), s, all_t[k]))
            << "t=" << all_t[k];
      for (const std::int32_t t : {-63, -40, -33, 33, 47, 63}) {
        std::uint32_t far = 0;
        fv::shift_sums_reference(*pair, s, &t, 1, &far);
        ASSERT_EQ(far, fv::direction_shift_diff_first(p.a.get(), p.b.get(), s, t)) << "t=" << t;
      }
      for (const fv::DirectionKernels &k : kernel_sets()) {
        SCOPED_TRACE(set_name(k));
        std::vector<std::uint32_t> got(all_t.size(), 0xDEAD);
        k.shift_sums(*pair, s, all_t.data(), static_cast<std::int32_t>(all_t.size()), got.data());
        ASSERT_EQ(got, want);
        for (std::int32_t n = 1; n <= 13; ++n) {
          std::uint32_t mixed_want[13], mixed_got[13];
          fv::shift_sums_reference(*pair, s, mixed_t, n, mixed_want);
          k.shift_sums(*pair, s, mixed_t, n, mixed_got);
          for (std::int32_t i = 0; i < n; ++i)
            ASSERT_EQ(mixed_got[i], mixed_want[i]) << "n=" << n << " i=" << i;
        }
      }
    }
  }
}

struct Start {
  std::int32_t column_shift, row_shift;
};

// Starts of the second stage: its usual reach, the edges of the kernels'
// column reach (32) and of any overlap, and shifts far outside.
const Start kStarts[] = {
    {0, 0},
    {-22, -42},
    {22, 42},
    {-25, -44},
    {3, -1},
    {29, 10},
    {-29, -10},
    {30, 0},
    {-31, 5},
    {33, -7},
    {-35, 2},
    {35, 157},
    {60, -150},
    {-61, 0},
    {62, 159},
    {-66, -161},
    {66, -160},
    {0, 160},
    {0, 1000},
    {-1000, 3},
    {INT32_MAX, 0},
    {INT32_MIN, 0},
    {0, INT32_MAX},
    {0, INT32_MIN},
    {INT32_MAX, INT32_MAX},
    {INT32_MIN, INT32_MIN},
    {INT32_MAX, INT32_MIN},
};

void expect_same(const Alignment &got, std::uint32_t got_score, const Alignment &want,
                 std::uint32_t want_score) {
  EXPECT_EQ(got.columnShift, want.columnShift);
  EXPECT_EQ(got.rowShift, want.rowShift);
  EXPECT_EQ(got_score, want_score);
}

// Both searches with every kernel set give the reference's shift and score,
// ties included (the tie-rich pairs pick their winner by position alone).
TEST(DirectionSearches, EveryKernelSetGivesTheReferenceResult) {
  Pair pair;
  for (const PlanePair &p : plane_pairs()) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(fv::load_pair(p.a.get(), p.b.get(), pair.get()));
    Alignment want{};
    std::uint32_t want_score = 0;
    fv::vein_direction_diff_first_reference(p.a.get(), p.b.get(), &want, &want_score);
    std::vector<Start> starts(std::begin(kStarts), std::end(kStarts));
    starts.push_back({want.columnShift, want.rowShift});
    for (const fv::DirectionKernels &k : kernel_sets()) {
      SCOPED_TRACE(set_name(k));
      Alignment got{99, 99};
      std::uint32_t got_score = 99;
      fv::first_stage_search(*pair, k, &got, &got_score);
      expect_same(got, got_score, want, want_score);
    }
    for (const Start &st : starts) {
      SCOPED_TRACE(testing::Message() << "start t=" << st.column_shift << " s=" << st.row_shift);
      Alignment second_want{st.column_shift, st.row_shift};
      std::uint32_t second_score = 0;
      fv::vein_direction_diff_second_reference(p.a.get(), p.b.get(), &second_want, &second_score);
      for (const fv::DirectionKernels &k : kernel_sets()) {
        SCOPED_TRACE(set_name(k));
        Alignment got{st.column_shift, st.row_shift};
        std::uint32_t got_score = 99;
        fv::second_stage_search(*pair, k, &got, &got_score);
        expect_same(got, got_score, second_want, second_score);
      }
    }
  }
}

// The exported plane searches take the kernels for codes 0..7 and the
// reference loops for anything else; either way the reference result.
TEST(DirectionSearches, ExportedPlaneSearchesKeepTheirResults) {
  std::vector<PlanePair> pairs = plane_pairs();
  std::mt19937 rng(11);
  // Values above 7: one in a corner, and random bytes everywhere.
  pairs[0].a[159][63] = 8;
  for (int i = 0; i < 160; ++i)
    for (int j = 0; j < 64; ++j) pairs[1].b[i][j] = static_cast<std::uint8_t>(rng());
  for (const PlanePair &p : pairs) {
    SCOPED_TRACE(p.name);
    Alignment want{}, got{};
    std::uint32_t want_score = 0, got_score = 1;
    fv::vein_direction_diff_first_reference(p.a.get(), p.b.get(), &want, &want_score);
    VeinDirectionDiffFirst(p.a.get(), p.b.get(), &got, &got_score);
    expect_same(got, got_score, want, want_score);
    for (const Start &st :
         {Start{want.columnShift, want.rowShift}, Start{34, -2}, Start{-63, 158}}) {
      want = {st.column_shift, st.row_shift};
      got = want;
      fv::vein_direction_diff_second_reference(p.a.get(), p.b.get(), &want, &want_score);
      VeinDirectionDiffSecond(p.a.get(), p.b.get(), &got, &got_score);
      expect_same(got, got_score, want, want_score);
    }
  }
}

// Unscrambled templates: block-field fingers and their shifted recaptures,
// fingers drawn and extracted, and random bytes.
std::vector<Bytes> templates() {
  std::vector<Bytes> t;
  const fv_synth::Planes f = fv_synth::finger(21);
  t.push_back(fv_synth::clear_template(f));
  t.push_back(fv_synth::clear_template(fv_synth::recapture(f, 13, -6, 22)));
  t.push_back(fv_synth::clear_template(fv_synth::recapture(f, -37, 20, 23)));
  t.push_back(fv_synth::clear_template(fv_synth::finger(24)));
  for (const auto &fc : {std::make_pair(2u, 0u), std::make_pair(2u, 1u), std::make_pair(5u, 0u)}) {
    const Bytes image = fv_test::draw_finger(320, 120, fc.first, fc.second);
    Bytes tmpl(FV_TEMPLATE_SIZE);
    fv_test::capture_stdout([&] { VynorImgExtractFeature(image.data(), 320, 120, tmpl.data()); });
    XorEncryptDecrypt(tmpl.data(), FV_TEMPLATE_SIZE, 2);
    t.push_back(tmpl);
  }
  std::mt19937 rng(13);
  Bytes noise(FV_TEMPLATE_SIZE);
  for (auto &v : noise) v = static_cast<std::uint8_t>(rng());
  t.push_back(noise);
  return t;
}

// The stages with every kernel set against the stages as defined, on every
// ordered pair of templates (the same template twice included), the second
// stage from the first's shift and from starts beyond the kernels' reach.
TEST(CompareStages, EveryKernelSetGivesTheReferenceResultOnTemplates) {
  const std::vector<Bytes> t = templates();
  for (std::size_t x = 0; x < t.size(); ++x)
    for (std::size_t y = 0; y < t.size(); ++y) {
      SCOPED_TRACE(testing::Message() << "templates " << x << ", " << y);
      const std::uint8_t *ta = t[x].data(), *tb = t[y].data();
      Alignment want{};
      std::uint32_t want_score = 0;
      ASSERT_TRUE(fv::compare_first_reference(ta, tb, &want, &want_score));
      Alignment exported{};
      std::uint32_t exported_score = 1;
      CompareFirst(ta, tb, &exported, &exported_score);
      expect_same(exported, exported_score, want, want_score);
      for (const fv::DirectionKernels &k : kernel_sets()) {
        SCOPED_TRACE(set_name(k));
        Alignment got{};
        std::uint32_t got_score = 1;
        ASSERT_TRUE(fv::compare_first_with(k, ta, tb, &got, &got_score));
        expect_same(got, got_score, want, want_score);
      }
      for (const Start &st : {Start{want.columnShift, want.rowShift}, Start{-33, 40}}) {
        Alignment second_want{st.column_shift, st.row_shift};
        ASSERT_TRUE(fv::compare_second_reference(ta, tb, &second_want, &want_score));
        Alignment second_exported{st.column_shift, st.row_shift};
        CompareSecond(ta, tb, &second_exported, &exported_score);
        expect_same(second_exported, exported_score, second_want, want_score);
        for (const fv::DirectionKernels &k : kernel_sets()) {
          SCOPED_TRACE(set_name(k));
          Alignment got{st.column_shift, st.row_shift};
          std::uint32_t got_score = 1;
          ASSERT_TRUE(fv::compare_second_with(k, ta, tb, &got, &got_score));
          expect_same(got, got_score, second_want, want_score);
        }
      }
    }
}

}  // namespace
