/* A minimal host: checks the CRC known answer through the installed library. */
#include <fingervein/fingervein.h>
#include <stdio.h>

int main(void) {
  const uint8_t digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint8_t **plane = Make2DArrayUInt8(FV_PLANE_ROWS, FV_PLANE_COLS);
  int ok = CrcCompute(digits, 9) == 0xFEE8u && plane != NULL && plane[159][63] == 0;
  Free2DArrayUInt8(plane, FV_PLANE_ROWS);
  printf("fingervein %d.%d.%d %s\n", FINGERVEIN_VERSION_MAJOR, FINGERVEIN_VERSION_MINOR,
         FINGERVEIN_VERSION_PATCH, ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
