/* Sizes and field offsets of the exported records.  They are the same on
 * every target (x86-64 and 32-bit ARM alike), except the pointer field of
 * GreyImage, whose size follows the platform. */
#include <fingervein/fingervein.h>
#include <stddef.h>
#include <stdio.h>

static int failures;

static void check(const char *what, size_t got, size_t want) {
  if (got != want) {
    printf("FAIL %s: %zu, expected %zu\n", what, got, want);
    ++failures;
  }
}

int main(void) {
  check("sizeof(Alignment)", sizeof(Alignment), 8);
  check("Alignment.columnShift", offsetof(Alignment, columnShift), 0);
  check("Alignment.rowShift", offsetof(Alignment, rowShift), 4);
  check("sizeof(ColumnWindow)", sizeof(ColumnWindow), 8);
  check("ColumnWindow.firstColumn", offsetof(ColumnWindow, firstColumn), 0);
  check("ColumnWindow.lastColumn", offsetof(ColumnWindow, lastColumn), 4);
  check("sizeof(CoarseCandidate)", sizeof(CoarseCandidate), 8);
  check("CoarseCandidate.score", offsetof(CoarseCandidate, score), 0);
  check("CoarseCandidate.recordNumber", offsetof(CoarseCandidate, recordNumber), 4);
  check("sizeof(MatchCandidate)", sizeof(MatchCandidate), 16);
  check("MatchCandidate.score", offsetof(MatchCandidate, score), 0);
  check("MatchCandidate.alignment", offsetof(MatchCandidate, alignment), 4);
  check("MatchCandidate.recordNumber", offsetof(MatchCandidate, recordNumber), 12);
  check("GreyImage.width", offsetof(GreyImage, width), 0);
  check("GreyImage.height", offsetof(GreyImage, height), 4);
  check("GreyImage.channels", offsetof(GreyImage, channels), 8);
  check("GreyImage.rows", offsetof(GreyImage, rows), sizeof(void *) == 8 ? 16 : 12);
  check("sizeof(GreyImage)", sizeof(GreyImage), sizeof(void *) == 8 ? 24 : 16);
  printf("%s: %d record layout failures (pointer size %zu)\n", failures ? "FAIL" : "ok", failures,
         sizeof(void *));
  return failures ? 1 : 0;
}
