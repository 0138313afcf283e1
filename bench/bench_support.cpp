#include "bench_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "synth/synth.hpp"

namespace fvbench {

Quiet::Quiet() : saved_(dup(1)) {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}

Quiet::~Quiet() {
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
}

std::vector<std::uint8_t> image(int finger, int capture, int width, int height) {
  return fvsynth::render_capture(7, finger, capture, width, height);
}

Template extract(int finger, int capture, int width, int height) {
  Quiet quiet;
  Template t{};
  const std::vector<std::uint8_t> img = image(finger, capture, width, height);
  VynorImgExtractFeature(img.data(), width, height, t.data());
  return t;
}

Template clear(const Template &t) {
  Template u{};
  XorEncryptDecrypt2(t.data(), u.data(), FV_TEMPLATE_SIZE, 2);
  return u;
}

std::vector<std::uint8_t> gallery(int n) {
  std::vector<std::uint8_t> records;
  {
    Quiet quiet;
    for (int f = 0; f < 8; ++f) {
      Template a = extract(f, 0), b = extract(f, 1), c = extract(f, 2);
      std::vector<std::uint8_t> record(FV_RECORD_SIZE);
      VynorFusionFeature(a.data(), b.data(), c.data(), record.data());
      records.insert(records.end(), record.begin(), record.end());
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(n) * FV_RECORD_SIZE);
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i % 8) * FV_RECORD_SIZE;
    out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(k),
               records.begin() + static_cast<std::ptrdiff_t>(k + FV_RECORD_SIZE));
  }
  return out;
}

}  // namespace fvbench
