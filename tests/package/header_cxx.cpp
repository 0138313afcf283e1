// The public header compiles as C++ and declares C linkage.
#include <fingervein/fingervein.h>

#include <type_traits>

static_assert(std::is_same<decltype(&VynorImgExtractFeature),
                           int32_t (*)(const uint8_t *, int32_t, int32_t, uint8_t *)>::value,
              "extraction entry signature");
int fv_header_cxx_probe() { return FV_TEMPLATE_SIZE; }
