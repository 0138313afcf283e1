// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// What the library does with one image, and with one probe against one
// record, stage by stage.
//
// Both are rebuilt from the library's exported stage functions in the order
// and with the sizes and parameters of the extraction driver and of the
// identification cascade, keeping every intermediate result that the entry
// points discard: the planes of extraction, and the scores, alignments and
// distances of every comparison stage.  Extraction ends in the template that
// VynorImgExtractFeature writes; the pair ends in the decision that the
// cascade takes for a gallery of that one record.
//
// Only the public interface (fingervein.h) is used.  Nothing here prints,
// opens files or keeps state; the functions are reentrant.
#ifndef FINGERVEIN_TOOLS_EXPLAIN_HPP
#define FINGERVEIN_TOOLS_EXPLAIN_HPP

#include <fingervein/fingervein.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fvexplain {

// What the values of a plane mean.
enum class PlaneKind : uint8_t {
  kGrey8,        // grey levels 0..255 (the rotated image)
  kGreyQ22,      // grey level x 2^22 (first resampling)
  kGreyQ16,      // grey level x 2^16, negative values as two's-complement words
  kWordsQ16,     // grey level x 2^16 read as unsigned words, as the stages after the
                 // guided filter read it (its negative words become large values)
  kEnhanced,     // blurred grey x largest curvature (x 2^16), 0 where no curvature is positive
  kCodes,        // direction codes 0..7
  kBinary,       // 0 or 1, vein = 1
  kComplemented  // 0 or 1, vein = 0 (the median filter writes its complement)
};

struct Plane {
  std::string name;      // short, file-name safe: "guided"
  std::string title;     // what it is, with its scale
  std::string function;  // the exported function that wrote it
  PlaneKind kind = PlaneKind::kGrey8;
  int32_t rows = 0;
  int32_t cols = 0;
  // Element [r][c] at r * cols + c: bytes for 8-bit planes, words for
  // 32-bit ones (the other vector is empty).
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> words;
  uint32_t at(int32_t r, int32_t c) const;
  bool binary() const { return kind == PlaneKind::kBinary || kind == PlaneKind::kComplemented; }
  // Vein pixels of a binary plane (set cells, or clear cells when complemented).
  int vein_pixels() const;
};

struct Extraction {
  int32_t average_grey = 0;   // what the entry point prints as "AvgGray"
  std::vector<Plane> planes;  // in pipeline order, the rotated image first
  // The scrambled template, as VynorImgExtractFeature writes it into a
  // zeroed 5776-byte buffer.
  std::vector<uint8_t> template_bytes;
  // Index into planes of the first binary stage after which no vein pixel
  // was left, or -1 when the skeleton is not empty.
  int emptied_by = -1;
};

// Runs extraction of a width x height grey image (line after line) stage by
// stage.  Returns an empty string on success, else why it refused: an image
// below 81 x 33 or above 8421504 pixels, or memory that ran out.
std::string ExplainExtraction(const uint8_t *image, int32_t width, int32_t height, Extraction &out);

// The coarse search of one record's template 1: the score, and the shift of
// the probe's SmallFeature over the record's at which it was found.
struct Coarse {
  uint32_t score = 0;        // x 2^20, from CompareZero
  int32_t row_shift = 0;     // SmallFeature rows (one is 4 rows of the 160 x 64 planes)
  int32_t column_shift = 0;  // SmallFeature columns (one is 4 columns)
  bool shift_found = false;  // the search below reproduced CompareZero's score
};

// One probe-template comparison through the first, second and third stage.
struct TemplateComparison {
  bool compared = false;  // the cascade compared it (templates 2 and 3 only below the gate)
  Alignment first_alignment{0, 0};
  uint32_t first_score = 0;   // x 2^24
  Alignment alignment{0, 0};  // after the second stage: the one the third stage uses
  uint32_t second_score = 0;  // x 2^24
  uint32_t skeleton = 0;      // skeleton distance, pixels x 2^24 (404 when no probe point is left)
  uint32_t direction = 0;     // direction distance, code steps x 2^24
  ColumnWindow window{0, 0};  // last column window of the direction distance
  uint64_t decision = 0;      // CompareThird: 27 x skeleton + 73 x direction
  bool consistent = false;    // decision equals 27 x skeleton + 73 x direction
  int32_t probe_points = 0;   // skeleton points listed (at most 2000)
  int32_t record_points = 0;
};

struct PairExplanation {
  bool probe_blank = false;  // no vein pixel: the cascade refuses the probe
  Coarse coarse;
  std::array<TemplateComparison, 3> templates;
  uint64_t decision = 0;  // min over the compared templates
  int deciding = 0;       // 1-based template that gave it
  bool match = false;
  // The skeletons, for a picture: 160 x 64 VeinMaps of the probe and of the
  // record's three templates.
  std::array<uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS> probe_vein{};
  std::array<std::array<uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS>, 3> record_vein{};
};

// Decision limits of the cascade's last stage (units of 2^-24).
constexpr uint64_t kGate = 0x9D000000u;    // template 1 above: no match, 2 and 3 not compared
constexpr uint64_t kAccept = 0x95000000u;  // best compared template at or below: match

// Explains a scrambled probe template against one scrambled record.
// Returns an empty string, or "out of memory".
std::string ExplainPair(const uint8_t *probe, const uint8_t *record, PairExplanation &out);

}  // namespace fvexplain

#endif
