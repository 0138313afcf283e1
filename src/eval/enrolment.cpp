#include "eval/enrolment.hpp"

#include <algorithm>
#include <deque>

namespace fveval {

EnrolSteps enrol_sequence(size_t captures, size_t attempts,
                          const std::function<bool(size_t)> &acquired,
                          const std::function<bool(size_t, size_t, size_t)> &fuse) {
  EnrolSteps e;
  const size_t limit = std::min(captures, attempts);
  std::deque<size_t> window;  // the latest three acquired
  while (e.presented < limit && !e.enrolled) {
    const size_t c = e.presented++;
    if (!acquired(c)) {
      e.not_acquired.push_back(c);
      continue;
    }
    ++e.acquired;
    window.push_back(c);
    if (window.size() > 3) window.pop_front();
    if (window.size() < 3) continue;
    ++e.fusions;
    e.enrolled = fuse(window[0], window[1], window[2]);
    if (e.enrolled) e.fused = {window[0], window[1], window[2]};
  }
  return e;
}

}  // namespace fveval
