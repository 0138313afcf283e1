// Version queries of the host interface: the version this library was built
// as, from the generated header.
#include "fingervein/host.h"

extern "C" {

const char *fv_version(void) { return FV_VERSION_STRING; }

uint32_t fv_version_number(void) { return FV_VERSION_NUMBER; }

}  // extern "C"
