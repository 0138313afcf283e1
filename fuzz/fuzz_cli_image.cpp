// The command-line tool's image reader on any file, followed, as the tool
// does for a probe image, by extraction of what it decoded.
//
// Checked: a decoded image has a positive size and exactly width x height
// pixels; extraction of it returns 0 when it is at least 81 x 33 and 1
// otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "fuzz_support.hpp"

namespace {

// Decoded images beyond this are not extracted (the fuzzer's time goes to
// the decoder).
constexpr std::size_t kMaxExtractPixels = 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  fvtool::Grey image;
  std::string why;
  if (!fvtool::decode_grey(bytes, image, why)) return 0;

  FV_FUZZ_CHECK(image.width > 0 && image.height > 0);
  const std::size_t pixels =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  FV_FUZZ_CHECK(image.pixels.size() == pixels);
  if (pixels > kMaxExtractPixels) return 0;

  std::vector<std::uint8_t> out(fv_fuzz::kTemplate, 0);
  const std::int32_t result =
      VynorImgExtractFeature(image.pixels.data(), image.width, image.height, out.data());
  FV_FUZZ_CHECK(result == (image.width >= 81 && image.height >= 33 ? 0 : 1));
  return 0;
}
