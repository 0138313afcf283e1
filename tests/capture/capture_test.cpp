// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The capture library through its C interface: localisation into the
// caller's buffer, capture quality and its reasons on captures spoilt in one
// way each, and enrolment sessions against an exhaustive search of the
// triples with the library's own fusion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fingervein/capture.h"
#include "roi/frame_fixture.hpp"
#include "roi/roi.hpp"
#include "support/finger_image.hpp"

namespace {

using Image = std::vector<std::uint8_t>;
using Template = std::vector<std::uint8_t>;

// The expected messages in RefusesWithTheReason spell out 400 and 240, so a change here has to be
// made there as well.
constexpr std::int32_t kFrameW = 400, kFrameH = 240;

// A full frame of the localisation's tests: a finger across a dark noisy
// frame, its midline `down` rows below the frame's middle.
Image full_frame(std::uint32_t seed, double down = 0) {
  // Tilt and size are fixed, so two frames with the same seed differ only in where the midline
  // lies. The motion test depends on that.
  roi_test::FrameLayout layout;
  layout.width = kFrameW;
  layout.height = kFrameH;
  layout.offset = down;
  layout.tilt = 0.03;
  layout.seed = seed;
  return roi_test::draw_frame(layout);
}

// The size 320 x 120 is written out again in assess_crop, smear and blanch, which index the pixels
// by it; all of them have to change together.
Image crop_of(int finger, int capture) { return fv_test::draw_finger(320, 120, finger, capture); }

// Assesses a crop and, if t is given, fills it with the template, sized here because the library
// writes through a bare pointer. The check is an EXPECT because the ASSERT macros can only leave
// functions that return void.
fvc_quality assess_crop(const Image &crop, Template *t = nullptr) {
  fvc_quality q;
  if (t != nullptr) t->assign(FV_TEMPLATE_SIZE, 0);
  EXPECT_EQ(fvc_assess(crop.data(), 320, 120, FVC_IMAGE_IS_CROP, nullptr,
                       t != nullptr ? t->data() : nullptr, &q),
            FV_OK)
      << fvc_last_error();
  return q;
}

// ---- localisation ------------------------------------------------------------

TEST(Locate, WritesTheLocalisationsCropIntoTheCallersBufferOnly) {
  const Image frame = full_frame(1);
  // The direct C++ call is the reference: the C interface has to report the same geometry and
  // write the same pixels.
  const fvroi::RoiResult r = fvroi::LocateFinger(frame.data(), kFrameW, kFrameH);
  ASSERT_EQ(r.status, fvroi::RoiStatus::kOk);
  // The size query writes nothing but the geometry.
  fvc_geometry g;
  ASSERT_EQ(fvc_locate(frame.data(), kFrameW, kFrameH, nullptr, 0, &g), FV_OK);
  EXPECT_EQ(g.width, r.width);
  EXPECT_EQ(g.height, r.height);
  EXPECT_EQ(g.confidence, r.confidence);
  EXPECT_EQ(g.finger_across, r.finger_across);
  EXPECT_EQ(g.centre_x_q16, r.centre_x_q16);
  const std::size_t size = static_cast<std::size_t>(g.width) * g.height;
  // The macro depends on the frame size alone, so a caller can allocate a buffer that is large
  // enough before knowing the crop's size.
  ASSERT_LE(size, FVC_CROP_BOUND(kFrameW, kFrameH));
  // One byte short: nothing written.  Exactly the size: the crop, and the
  // guard bytes behind it untouched.
  std::vector<std::uint8_t> buffer(size + 16, 0xA5);
  EXPECT_EQ(fvc_locate(frame.data(), kFrameW, kFrameH, buffer.data(), size - 1, &g),
            FV_BUFFER_TOO_SMALL);
  // Matches a fragment only, which leaves the rest of the wording free.
  EXPECT_NE(std::string(fvc_last_error()).find("the crop needs"), std::string::npos);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xA5; }));
  ASSERT_EQ(fvc_locate(frame.data(), kFrameW, kFrameH, buffer.data(), size, &g), FV_OK);
  EXPECT_TRUE(std::equal(r.crop.begin(), r.crop.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(),
                          [](std::uint8_t b) { return b == 0xA5; }));
}

TEST(Locate, RefusesWithTheReason) {
  const Image dark(static_cast<std::size_t>(kFrameW) * kFrameH, 20);
  std::uint8_t crop[64];
  fvc_geometry g;
  // A frame without a finger is a result and not a bad argument: it has its own status, and the
  // geometry is still filled in with the reason.
  EXPECT_EQ(fvc_locate(dark.data(), kFrameW, kFrameH, crop, sizeof crop, &g), FV_NOT_LOCATED);
  EXPECT_EQ(g.reason, FVC_NO_FINGER_FOUND);
  EXPECT_STREQ(fvc_locate_reason_text(g.reason), "no finger found");
  // rfind with position 0 looks at the start of the string only, so this is a prefix test.
  EXPECT_EQ(std::string(fvc_last_error()).rfind("frame: no finger found", 0), 0u);
  // Each row spoils one thing and keeps the rest usable. The 9000 x 10 row claims 90000 pixels,
  // fewer than the 96000 that dark holds, so its size is refused for its shape and not for a short
  // buffer. A null crop is an error only with a nonzero size; with size 0 it is the size query.
  struct Case {
    const std::uint8_t *frame;
    std::int32_t w, h;
    std::uint8_t *crop;
    std::size_t size;
    fvc_geometry *geometry;
    const char *message;
  } cases[] = {
      {dark.data(), kFrameW, kFrameH, crop, sizeof crop, nullptr, "geometry: null pointer"},
      {nullptr, kFrameW, kFrameH, crop, sizeof crop, &g, "frame: null pixels for 400 x 240"},
      {dark.data(), 0, kFrameH, crop, sizeof crop, &g, "frame: 0 x 240 pixels"},
      {dark.data(), 9000, 10, crop, sizeof crop, &g, "frame: 9000 x 10 pixels"},
      {dark.data(), kFrameW, kFrameH, nullptr, 10, &g, "crop: null pointer with a size"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fvc_locate(c.frame, c.w, c.h, c.crop, c.size, c.geometry), FV_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(fvc_last_error()).rfind(c.message, 0), 0u) << fvc_last_error();
  }
}

// ---- quality -------------------------------------------------------------------

TEST(Assess, AGoodCaptureIsGoodAndItsTemplateIsTheLibrarys) {
  const Image crop = crop_of(2, 0);
  Template t;
  const fvc_quality q = assess_crop(crop, &t);
  EXPECT_EQ(q.reason, FVC_REASON_OK) << fvc_reason_text(q.reason);
  // The limit itself counts as good: this test accepts a score equal to it, and the spoilt
  // captures have to fall below it.
  EXPECT_GE(q.score, FVC_RETAKE_BELOW);
  EXPECT_EQ(q.extracted, 1);
  Template direct(FV_TEMPLATE_SIZE);
  ASSERT_EQ(fv_extract(crop.data(), 320, 120, direct.data()), FV_OK);
  EXPECT_EQ(t, direct);
  // A full frame: located first, the crop's template.
  const Image frame = full_frame(2);
  fvc_quality f;
  Template ft(FV_TEMPLATE_SIZE);
  // Flags of 0 mean a full frame, which is located before it is assessed. The lines below repeat
  // that by hand, with fvc_locate and then fv_extract, and expect the same template byte for byte.
  ASSERT_EQ(fvc_assess(frame.data(), kFrameW, kFrameH, 0, nullptr, ft.data(), &f), FV_OK);
  EXPECT_EQ(f.located, 1);
  EXPECT_EQ(f.reason, FVC_REASON_OK) << fvc_reason_text(f.reason);
  EXPECT_GT(f.finger_across, 0);
  fvc_geometry g;
  std::vector<std::uint8_t> c(FVC_CROP_BOUND(kFrameW, kFrameH));
  ASSERT_EQ(fvc_locate(frame.data(), kFrameW, kFrameH, c.data(), c.size(), &g), FV_OK);
  // The buffer has the size of the bound, but the crop lies packed at its start, so the width and
  // height from the geometry are what describe it.
  ASSERT_EQ(fv_extract(c.data(), g.width, g.height, direct.data()), FV_OK);
  EXPECT_EQ(ft, direct);
}

// A capture spoilt in one way: the reason names that way.
struct Spoilt {
  const char *what;
  fvc_reason reason;
  // Changes the pixels in place and must keep the image at 320 x 120, the size assess_crop passes
  // on.
  void (*spoil)(Image &crop);
};

void darken(Image &c) {
  // Integer division brings the brightest possible pixel, 255, down to 36. The session test uses
  // this too, for its capture to retake.
  for (std::uint8_t &p : c) p = static_cast<std::uint8_t>(p / 7);
}
void saturate(Image &c) {
  // Everything from 68 upwards clips: 67 gives 254, while 68 gives 256 and is cut to 255. Black
  // rises to 120, so no dark pixels remain.
  for (std::uint8_t &p : c) p = static_cast<std::uint8_t>(std::min(255, 120 + 2 * p));
}
// Three passes of a 17 x 17 box blur: the finger moved during the capture.
void smear(Image &c) {
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass reads from a copy, as pixels already blurred in c would otherwise enter the sums
    // of their neighbours.
    const Image in = c;
    for (std::int32_t y = 0; y < 120; ++y)
      for (std::int32_t x = 0; x < 320; ++x) {
        int sum = 0, n = 0;
        for (std::int32_t dy = -8; dy <= 8; ++dy)
          for (std::int32_t dx = -8; dx <= 8; ++dx) {
            // Coordinates are clamped to the image, so border pixels count more than once and n is
            // 289 everywhere. At x = 0, for example, nine of the 17 columns read column 0.
            sum += in[static_cast<std::size_t>(std::min(119, std::max(0, y + dy))) * 320 +
                      static_cast<std::size_t>(std::min(319, std::max(0, x + dx)))];
            ++n;
          }
        c[static_cast<std::size_t>(y) * 320 + x] = static_cast<std::uint8_t>(sum / n);
      }
  }
}
// Half the finger pressed pale: bright and without veins.
void blanch(Image &c) {
  for (std::int32_t y = 0; y < 120; ++y)
    for (std::int32_t x = 0; x < 176; ++x) {
      std::uint8_t &p = c[static_cast<std::size_t>(y) * 320 + x];
      // Covers columns 0..175 of 320. Pixels of 60 or less keep their value, so the dark
      // surroundings stay dark, while brighter ones become a flat 235 with no contrast left
      // between them.
      if (p > 60) p = 235;
    }
}
// One even grey level. As a crop it is reported as too dark; the uniform full frame in the next
// test is the one reported as having no finger.
void flatten(Image &c) { std::fill(c.begin(), c.end(), 15); }

TEST(Assess, NamesWhatToDoAboutASpoiltCapture) {
  const Spoilt cases[] = {
      {"a tenth of the light", FVC_REASON_TOO_DARK, darken},
      {"saturated", FVC_REASON_TOO_BRIGHT, saturate},
      {"blurred", FVC_REASON_HOLD_STILL, smear},
      {"pressed pale", FVC_REASON_PRESS_LESS, blanch},
      {"nothing but the dark", FVC_REASON_TOO_DARK, flatten},
  };
  for (const Spoilt &s : cases) {
    // Drawn anew for each case, because spoil works in place and the effects would otherwise add
    // up.
    Image crop = crop_of(3, 1);
    s.spoil(crop);
    const fvc_quality q = assess_crop(crop);
    EXPECT_EQ(q.reason, s.reason) << s.what << ": " << fvc_reason_text(q.reason) << ", score "
                                  << q.score;
    EXPECT_LT(q.score, FVC_RETAKE_BELOW) << s.what;
  }
  // Full frames: no finger, and a finger mostly outside the frame.
  const Image dark(static_cast<std::size_t>(kFrameW) * kFrameH, 20);
  fvc_quality q;
  // Unlike fvc_locate, the assessment returns FV_OK when there is no finger; the finding is in the
  // quality, with located and score at 0.
  ASSERT_EQ(fvc_assess(dark.data(), kFrameW, kFrameH, 0, nullptr, nullptr, &q), FV_OK);
  EXPECT_EQ(q.reason, FVC_REASON_NO_FINGER);
  EXPECT_EQ(q.located, 0);
  EXPECT_EQ(q.score, 0);
  EXPECT_STREQ(fvc_reason_text(q.reason), "no finger");
}

TEST(Assess, AFingerThatMovedSinceTheLastFrameIsToBeHeldStill) {
  // The same finger and noise seed, with the midline 30 rows lower in the second frame.
  const Image before = full_frame(4), after = full_frame(4, 30);
  fvc_quality a, b, same;
  ASSERT_EQ(fvc_assess(before.data(), kFrameW, kFrameH, 0, nullptr, nullptr, &a), FV_OK);
  // The caller hands in the quality of the earlier frame. Both this call and the one on the moved
  // frame compare with a, so the unmoved frame gives exactly 0 and serves as the control.
  ASSERT_EQ(fvc_assess(before.data(), kFrameW, kFrameH, 0, &a, nullptr, &same), FV_OK);
  EXPECT_EQ(same.motion_known, 1);
  EXPECT_EQ(same.motion_permille, 0);
  EXPECT_EQ(same.reason, FVC_REASON_OK);
  ASSERT_EQ(fvc_assess(after.data(), kFrameW, kFrameH, 0, &a, nullptr, &b), FV_OK);
  EXPECT_EQ(b.motion_known, 1);
  EXPECT_GT(b.motion_permille, 200);
  EXPECT_EQ(b.reason, FVC_REASON_HOLD_STILL) << fvc_reason_text(b.reason);
}

TEST(Assess, TextsAndArguments) {
  const char *const texts[] = {"good capture",
                               "place the finger again",
                               "finger not fully on the sensor",
                               "too dark",
                               "too bright",
                               "hold the finger still",
                               "press less hard",
                               "no finger"};
  // The index is the numeric value of the reason, so the texts above stand in the order of those
  // values, and 8 is the first value without a text.
  for (int k = 0; k < 8; ++k) EXPECT_STREQ(fvc_reason_text(k), texts[k]);
  EXPECT_STREQ(fvc_reason_text(8), "unknown reason");
  const Image crop = crop_of(1, 1);
  fvc_quality q;
  EXPECT_EQ(fvc_assess(crop.data(), 320, 120, 0, nullptr, nullptr, nullptr), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_assess(crop.data(), 320, 120, 4, nullptr, nullptr, &q), FV_INVALID_ARGUMENT);
  // 80 is one column below the least width of 81, while the height of 120 is well within range, so
  // the width alone causes the refusal.
  EXPECT_EQ(fvc_assess(crop.data(), 80, 120, FVC_IMAGE_IS_CROP, nullptr, nullptr, &q),
            FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fvc_last_error(), "image: a crop of 80 x 120, below 81 x 33");
  std::vector<std::uint8_t> bad(FV_TEMPLATE_SIZE, 0);
  EXPECT_EQ(fvc_assess_template(bad.data(), &q), FV_CORRUPT_TEMPLATE);
  // The call fails, yet the quality is filled in, so a caller can still tell the user what to do.
  EXPECT_EQ(q.reason, FVC_REASON_PLACE_AGAIN);
}

// ---- sessions ------------------------------------------------------------------

struct SessionFree {
  // Lets the smart pointer end a session through the library's own function, also when an ASSERT
  // leaves the test early.
  void operator()(fvc_session *s) const { fvc_enrol_free(s); }
};
using SessionPtr = std::unique_ptr<fvc_session, SessionFree>;

// The returned pointer owns the session. Images added to it are taken as crops, and by default it
// is full after six captures.
SessionPtr begin(std::int32_t max = 6) {
  fvc_session *s = nullptr;
  EXPECT_EQ(fvc_enrol_begin(max, FVC_IMAGE_IS_CROP, &s), FV_OK);
  return SessionPtr(s);
}

// The measure by which triples are ranked: the three distances between pairs, added up; the lowest
// total wins.
std::uint64_t sum(const fv_fusion_result &r) { return r.d12 + r.d13 + r.d23; }

// The session keeps the accepted triple that an exhaustive search over the
// fusions of every triple would keep, writes that fusion's record, and
// makes at most 20 fusion calls for six captures.
TEST(Session, KeepsTheBestAcceptedTripleOfAnExhaustiveSearch) {
  for (int finger : {1, 5, 7}) {
    std::vector<Template> t(6, Template(FV_TEMPLATE_SIZE));
    for (int c = 0; c < 6; ++c) assess_crop(crop_of(finger, c), &t[c]);
    // Exhaustively: every triple, captures in order, the least sum accepted.
    std::array<int, 3> best{};
    std::uint64_t least = UINT64_MAX;
    Template best_record(FV_RECORD_SIZE);
    // Only the captures the session sees by the time it ends count.
    SessionPtr s = begin();
    // Zeroed because the loop condition reads the state before the first answer has been written.
    fvc_enrol_answer a{};
    int taken = 0, calls = 0;
    // Stops as soon as the session reports enrolment, and taken then holds the number of captures
    // added. After four, say, the search below looks at their 4 triples and not at all 20.
    for (int c = 0; c < 6 && a.state != FVC_SESSION_ENROLLED; ++c, ++taken) {
      ASSERT_EQ(fvc_enrol_add_template(s.get(), t[c].data(), nullptr, &a), FV_OK);
      EXPECT_EQ(a.capture, c + 1);
      EXPECT_LE(a.fusions, FVC_FUSIONS_PER_CAPTURE);
      calls += a.fusions;
    }
    EXPECT_EQ(a.total_fusions, calls);
    // Six captures have 6 * 5 * 4 / 6 = 20 triples, so the limit leaves no room for fusing each
    // triple more than once.
    EXPECT_LE(calls, 20);
    for (int i = 0; i < taken; ++i)
      for (int j = i + 1; j < taken; ++j)
        for (int k = j + 1; k < taken; ++k) {
          Template record(FV_RECORD_SIZE);
          fv_fusion_result r;
          // The sum is looked at only after a successful fusion. With the strict comparison, the
          // first of two equal triples is kept, in the order 1-2-3, 1-2-4 and so on.
          if (fv_fuse(t[i].data(), t[j].data(), t[k].data(), record.data(), &r) == FV_OK &&
              sum(r) < least) {
            least = sum(r);
            // Capture numbers start at 1 in the session's results, hence the added ones.
            best = {i + 1, j + 1, k + 1};
            best_record = record;
          }
        }
    Template record(FV_RECORD_SIZE);
    fvc_enrol_result result;
    const fv_status end = fvc_enrol_end(s.get(), record.data(), &result);
    // Still at its starting value: no triple was accepted, so the session must not enrol either.
    if (least == UINT64_MAX) {
      EXPECT_NE(end, FV_OK) << "finger " << finger;
      continue;
    }
    ASSERT_EQ(end, FV_OK) << "finger " << finger << ": " << fvc_last_error();
    std::array<int, 3> fused = {result.fused[0], result.fused[1], result.fused[2]};
    // best is in ascending order by construction; sorting leaves the order in which the session
    // names its captures untested.
    std::sort(fused.begin(), fused.end());
    EXPECT_EQ(fused, best) << "finger " << finger;
    EXPECT_EQ(result.distance[0] + result.distance[1] + result.distance[2], least);
    EXPECT_EQ(record, best_record);
    EXPECT_EQ(result.fusions, calls);
  }
}

TEST(Session, RefusesARepeatedCaptureAnotherFingerAndACaptureToRetake) {
  Template a(FV_TEMPLATE_SIZE), b(FV_TEMPLATE_SIZE), other(FV_TEMPLATE_SIZE);
  assess_crop(crop_of(2, 0), &a);
  assess_crop(crop_of(2, 1), &b);
  assess_crop(crop_of(9, 0), &other);
  Image dark = crop_of(2, 2);
  darken(dark);
  SessionPtr s = begin();
  fvc_enrol_answer ans;
  ASSERT_EQ(fvc_enrol_add_template(s.get(), a.data(), nullptr, &ans), FV_OK);
  ASSERT_EQ(fvc_enrol_add_template(s.get(), b.data(), nullptr, &ans), FV_OK);
  // The same bytes as the first capture. The call itself succeeds and the verdict carries the
  // refusal, and no fusion is spent on it.
  ASSERT_EQ(fvc_enrol_add_template(s.get(), a.data(), nullptr, &ans), FV_OK);
  EXPECT_EQ(ans.verdict, FVC_CAPTURE_REPEATED);
  EXPECT_EQ(ans.repeats, 1);
  EXPECT_EQ(ans.fusions, 0);
  ASSERT_EQ(fvc_enrol_add_template(s.get(), other.data(), nullptr, &ans), FV_OK);
  EXPECT_EQ(ans.verdict, FVC_CAPTURE_OTHER_FINGER) << fvc_verdict_text(ans.verdict);
  // Goes in as an image and not as a template, so that the session assesses the quality itself.
  ASSERT_EQ(fvc_enrol_add(s.get(), dark.data(), 320, 120, &ans), FV_OK);
  EXPECT_EQ(ans.verdict, FVC_CAPTURE_RETAKE);
  EXPECT_EQ(ans.quality.reason, FVC_REASON_TOO_DARK);
  EXPECT_EQ(ans.usable, 2);
  EXPECT_EQ(ans.state, FVC_SESSION_COLLECTING);
  std::vector<std::uint8_t> bad(FV_TEMPLATE_SIZE, 7);
  ASSERT_EQ(fvc_enrol_add_template(s.get(), bad.data(), nullptr, &ans), FV_OK);
  EXPECT_EQ(ans.verdict, FVC_CAPTURE_CORRUPT);
  // Refused captures use up places too: a, b, a again, the other finger, the dark one and the
  // corrupt one make six, of which two are usable.
  EXPECT_EQ(ans.state, FVC_SESSION_FULL);
  // Full: no more captures; the end refuses with its reason, record zero.
  EXPECT_EQ(fvc_enrol_add_template(s.get(), b.data(), nullptr, &ans), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fvc_last_error(), "session: holds its 6 captures already: end it");
  // Filled with 0xFF so that the clearing of the record on refusal can be seen.
  std::vector<std::uint8_t> record(FV_RECORD_SIZE, 0xFF);
  fvc_enrol_result r;
  EXPECT_EQ(fvc_enrol_end(s.get(), record.data(), &r), FV_NOT_ENROLLED);
  // A fusion needs three captures and only two were usable.
  EXPECT_EQ(r.refusal, FVC_TOO_FEW_USABLE);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(fvc_enrol_add_template(s.get(), b.data(), nullptr, &ans), FV_INVALID_ARGUMENT);
  // The session is both full and ended by now; the message names the end.
  EXPECT_STREQ(fvc_last_error(), "session: ended, it takes no more captures");
}

TEST(Session, CapturesOfDifferentFingersAreRefusedAtTheEnd) {
  // Three captures allow a single triple, so the outcome rests on one fusion of three different
  // fingers.
  SessionPtr s = begin(3);
  fvc_enrol_answer ans;
  for (int finger : {1, 4, 8}) {
    Template t(FV_TEMPLATE_SIZE);
    assess_crop(crop_of(finger, 0), &t);
    ASSERT_EQ(fvc_enrol_add_template(s.get(), t.data(), nullptr, &ans), FV_OK);
  }
  EXPECT_EQ(ans.state, FVC_SESSION_FULL);
  std::vector<std::uint8_t> record(FV_RECORD_SIZE);
  fvc_enrol_result r;
  EXPECT_EQ(fvc_enrol_end(s.get(), record.data(), &r), FV_REJECTED);
  EXPECT_EQ(r.refusal, FVC_NONE_AGREE);
  EXPECT_EQ(fvc_enrol_end(s.get(), record.data(), &r), FV_REJECTED);  // the same answer again
}

TEST(Session, Arguments) {
  // A non-null value that is never dereferenced: it shows that a refused begin sets the pointer to
  // null.
  fvc_session *s = reinterpret_cast<fvc_session *>(1);
  EXPECT_EQ(fvc_enrol_begin(2, 0, &s), FV_INVALID_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(fvc_enrol_begin(FVC_MAX_CAPTURES + 1, 0, &s), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_begin(6, 2, &s), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_begin(6, 0, nullptr), FV_INVALID_ARGUMENT);
  fvc_enrol_answer a;
  // Also stands in as pixel memory for the calls below, whose other arguments are refused; its
  // contents do not matter.
  std::uint8_t record[FV_RECORD_SIZE];
  EXPECT_EQ(fvc_enrol_add(nullptr, record, 100, 40, &a), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_end(nullptr, record, nullptr), FV_INVALID_ARGUMENT);
  SessionPtr p = begin();
  // 80 is below the least width. The next call uses 100 x 40, which is large enough, so that only
  // the null answer is wrong there.
  EXPECT_EQ(fvc_enrol_add(p.get(), record, 80, 40, &a), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_add(p.get(), record, 100, 40, nullptr), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_add_template(p.get(), nullptr, nullptr, &a), FV_INVALID_ARGUMENT);
  EXPECT_EQ(fvc_enrol_end(p.get(), nullptr, nullptr), FV_INVALID_ARGUMENT);
  fvc_enrol_free(nullptr);
}

// One session shared by threads: its calls are serialised, every capture is
// taken once and the session enrols as it would from one thread.
TEST(Session, ThreadsMayShareASession) {
  std::vector<Template> t(6, Template(FV_TEMPLATE_SIZE));
  for (int c = 0; c < 6; ++c) assess_crop(crop_of(6, c), &t[c]);
  SessionPtr s = begin(FVC_MAX_CAPTURES);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the main thread reads them after the joins, so no lock
  // is needed. The lambda takes c by value because the loop goes on changing it.
  std::vector<fv_status> status(6);
  for (int c = 0; c < 6; ++c)
    threads.emplace_back([&, c] {
      fvc_enrol_answer a;
      status[c] = fvc_enrol_add_template(s.get(), t[c].data(), nullptr, &a);
    });
  for (std::thread &th : threads) th.join();
  for (fv_status st : status) EXPECT_EQ(st, FV_OK);
  std::vector<std::uint8_t> record(FV_RECORD_SIZE);
  fvc_enrol_result r;
  EXPECT_EQ(fvc_enrol_end(s.get(), record.data(), &r), FV_OK) << fvc_last_error();
  // The order of arrival differs from run to run, so only what does not depend on it is checked:
  // every add succeeds, the session enrols, and all six captures are counted.
  EXPECT_EQ(r.captures, 6);
}

}  // namespace
