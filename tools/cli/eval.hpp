// `fingervein eval`: the evaluation protocol as steps, and the report.
//
// Protocol.  The dataset's fingers are sorted by number; the last H fingers
// are held out (never enrolled).  Every capture of the other fingers with at
// least three captures, and of the held-out fingers, is acquired: read,
// located in its frame (--roi), extracted.  A capture that fails any of
// these, or whose template holds no vein pixel, is a failure to acquire; it
// is counted and named, and the run goes on.
//   - Enrolment: a finger presents its captures in order, at most `attempts`
//     of them.  As soon as three acquired captures are at hand they are
//     fused; when the fusion is refused, the next capture replaces the
//     oldest of the three and fusion is tried again, as a terminal lets a
//     person try again.  A finger that is not enrolled after its attempts is
//     a failure to enrol.
//   - Searches (1:N): every capture of an enrolled finger after those it
//     presented for enrolment is a mated search; every capture of a held-out
//     finger a non-mated search.  Each acquired search runs VynorMatchFeature
//     over the gallery of all enrolled fingers.
//   - Comparisons (1:1): the decision distance of an acquired search capture
//     against one record (as `verify` computes it).  Genuine pairs: each
//     mated capture with its own record.  Impostor pairs: each mated capture
//     with every other record, each non-mated capture with every record;
//     above --max-impostor pairs a deterministic sample is drawn without
//     building them all.
// Results do not depend on the thread count: every capture, finger, search
// and pair writes only its own slot.
#ifndef FINGERVEIN_TOOLS_EVAL_HPP
#define FINGERVEIN_TOOLS_EVAL_HPP

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/dataset.hpp"
#include "cli/templates.hpp"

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
};

// Which captures play which part.
struct CaptureSlot {
  size_t finger = 0;  // index into Protocol::fingers
  int number = 0;     // capture number
  std::string path;
};

struct Protocol {
  EvalOptions options;
  std::vector<FingerFiles> fingers;
  size_t holdout = 0;
  std::vector<size_t> enrol_fingers;           // attempted, ascending
  std::vector<std::string> skipped;            // fewer than three captures
  std::vector<CaptureSlot> captures;           // every capture acquired, in finger order
  std::vector<std::vector<size_t>> by_finger;  // capture indices of each finger
  bool held_out(size_t finger) const { return finger + holdout >= fingers.size(); }
};

enum class Acquisition : uint8_t { kAcquired, kUnreadable, kNotLocalised, kNotExtracted, kNoVein };
const char *acquisition_reason(Acquisition a);  // e.g. "unreadable"

struct Acquired {
  std::vector<Template> templates;  // empty where acquisition failed
  std::vector<Acquisition> status;
  std::vector<std::string> message;  // why, where it failed
  size_t extracted = 0;              // images extraction was called on (not template files)
  double extract_seconds = 0.0;      // processor time of the extraction calls / threads
  bool ok(size_t capture) const { return status[capture] == Acquisition::kAcquired; }
};

// How one finger's enrolment went.
struct EnrolOutcome {
  size_t finger = 0;
  bool enrolled = false;
  int fusions = 0;             // fusions tried
  size_t presented = 0;        // captures presented (attempts)
  size_t acquired = 0;         // of which acquired
  std::array<int, 3> fused{};  // capture numbers of the record's three captures
  int record = 0;              // 1-based record number when enrolled
};

struct Enrolment {
  std::vector<EnrolOutcome> outcomes;  // one per attempted finger
  std::vector<uint8_t> gallery;        // accepted records end to end
  std::vector<size_t> record_finger;   // record number - 1 -> finger index
  std::vector<int> finger_record;      // finger index -> record number, 0 if none
  std::vector<size_t> first_probe;     // finger index -> position of its first search capture
  double seconds = 0.0;
};

// One identification transaction.
struct Search {
  size_t capture = 0;
  int own_record = 0;  // 0 for a non-mated search
};

struct Searches {
  std::vector<Search> list;  // every search, acquired or not
  std::vector<int> found;    // record number found, 0 for none (and for FTA)
  size_t run = 0;            // searches that ran (acquired)
  double seconds = 0.0;
};

struct Pair {
  uint32_t search = 0;  // index into Searches::list
  uint32_t record = 0;  // 0-based
};

struct Comparisons {
  std::vector<Pair> pairs;  // genuine pairs first, then impostor pairs
  size_t genuine = 0;
  uint64_t impostor_total = 0;
  bool sampled = false;
  std::vector<Decision> decisions;
  double seconds = 0.0;
};

struct EvalRun {
  Protocol protocol;
  Acquired acquired;
  Enrolment enrolment;
  Searches searches;
  Comparisons comparisons;
  int threads = 1;
  double seconds = 0.0;
};

// The impostor pairs to compare: all of them up to max_pairs, else
// max_pairs distinct ones drawn deterministically (Floyd's method on a
// SplitMix64 stream), as ascending indices into the list of all impostor
// pairs.
std::vector<uint64_t> sample_impostor_indices(uint64_t total, uint64_t max_pairs);

// The report: JSON, text, score file and plots.
nlohmann::json eval_report_json(const EvalRun &run, const nlohmann::json &files);
void print_eval_report(const EvalRun &run, const nlohmann::json &doc);
// Writes every comparison as `claimed real probe score` (4 columns) or
// `claimed model real probe score` (5 columns); score = -decision distance.
void write_score_file(const EvalRun &run, const std::string &path, int columns);
// Decision distance of a comparison, / (100 x 2^24).
double decision_distance(const Decision &d);

}  // namespace fvtool

#endif
