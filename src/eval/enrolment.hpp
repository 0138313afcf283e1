// Enrolment of one finger as a terminal runs it, the rule that `eval`,
// `gallery add` and the Python package share: the captures are presented in
// order, at most `attempts` of them.  As soon as three acquired captures are
// at hand they are fused; when the fusion is refused, the next capture
// replaces the oldest of the three and fusion is tried again.  A capture that
// was not acquired is presented but passed over.
#ifndef FINGERVEIN_EVAL_ENROLMENT_HPP
#define FINGERVEIN_EVAL_ENROLMENT_HPP

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace fveval {

struct EnrolSteps {
  bool enrolled = false;
  int fusions = 0;                   // fusions tried
  size_t presented = 0;              // captures presented
  size_t acquired = 0;               // of which acquired
  std::array<size_t, 3> fused{};     // the accepted three, as capture indices
  std::vector<size_t> not_acquired;  // captures presented but passed over, in order
};

// acquired(i): whether capture i was acquired (asked once per capture
// presented, in order); fuse(a, b, c): fuses three acquired captures, oldest
// first, and says whether the fusion was accepted.
EnrolSteps enrol_sequence(size_t captures, size_t attempts,
                          const std::function<bool(size_t)> &acquired,
                          const std::function<bool(size_t, size_t, size_t)> &fuse);

}  // namespace fveval

#endif
