// Identification entry point: times the whole 1:N search and runs the match
// cascade on the probe template and the enrolment records.
#include <cstdio>
#include <ctime>

#include "fingervein/fingervein.h"
#include "process/match_cascade.hpp"

extern "C" {

int32_t VynorMatchFeature(const uint8_t *probe, const uint8_t *records, int32_t count,
                          int32_t *matchNumber, int32_t reserved) {
  const std::clock_t t0 = std::clock();
  int32_t result = 1;
  // Without a probe, records or a place for the answer there is nothing to
  // compare: no template is read, nothing is written, and only the total
  // time line is printed, as for an empty enrolment array.
  if (probe != nullptr && records != nullptr && matchNumber != nullptr && count > 0)
    fv::compare(probe, records, count, reserved, matchNumber, &result);
  std::printf("all compare time = %d\n", fv::clock_ticks(t0, std::clock()));
  return result;
}

}  // extern "C"
