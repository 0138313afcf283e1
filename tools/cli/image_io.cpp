#include "cli/image_io.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include "cli/common.hpp"

namespace fvtool {

bool decode_grey(const std::vector<uint8_t> &bytes, Grey &image, std::string &why) {
  if (bytes.empty()) {
    why = "empty file";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  unsigned char *data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 1);
  if (data == nullptr) {
    const char *reason = stbi_failure_reason();
    why = reason != nullptr ? reason : "unknown format";
    return false;
  }
  image.width = w;
  image.height = h;
  image.pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h));
  stbi_image_free(data);
  return true;
}

Grey load_grey(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file(path);
  Grey image;
  std::string why;
  if (!decode_grey(bytes, image, why))
    throw ToolError(path + ": not a readable image (" + why + ")");
  return image;
}

namespace {
void append_bytes(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  const auto *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> encode_png_grey(const Grey &image) {
  std::vector<uint8_t> png;
  if (stbi_write_png_to_func(append_bytes, &png, image.width, image.height, 1, image.pixels.data(),
                             image.width) == 0)
    throw ToolError("PNG encoding failed");
  return png;
}

void save_png_grey(const std::string &path, const Grey &image) {
  const std::vector<uint8_t> png = encode_png_grey(image);
  write_file_atomic(path, png.data(), png.size());
}

}  // namespace fvtool
