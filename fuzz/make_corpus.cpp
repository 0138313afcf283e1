// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Writes the seed corpus of the fuzz targets: synthetic finger captures from
// the project's generator, the templates and enrolment records the library
// makes of them, BMP files the library saves, and a few inputs at the edges
// of each interface (refused sizes, zero and negative counts, null-pointer
// flags, truncated and foreign files).  Every file is in its harness's input
// format (see the comment at the top of each fuzz_*.cpp).
//
//   make_corpus <corpus directory>      (writes <dir>/<target>/<name>)
//
// Deterministic: the same build writes the same bytes.  Keep it small; the
// fuzzer grows the corpus itself.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "stb_image_write.h"
#include "synth/synth.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;
constexpr std::uint64_t kSeed = 20261222;

std::string g_root;

void make_dir(const std::string &path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void write(const std::string &target, const std::string &name, const Bytes &bytes) {
  make_dir(g_root + "/" + target);
  const std::string path = g_root + "/" + target + "/" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

Bytes read(const std::string &path) {
  Bytes b;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return b;
}

void put16(Bytes &b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  b.push_back(static_cast<std::uint8_t>(u & 0xFFu));
  b.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFFu));
}
void put32(Bytes &b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  put16(b, static_cast<std::int32_t>(u & 0xFFFFu));
  put16(b, static_cast<std::int32_t>(u >> 16));
}
void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

struct Image {
  std::int32_t width;
  std::int32_t height;
  Bytes pixels;
};

Image capture(int finger, int shot, std::int32_t width, std::int32_t height) {
  return {width, height, fvsynth::render_capture(kSeed, finger, shot, width, height)};
}

// The scrambled template of an image, as extraction hands it out.
Bytes extract(const Image &image) {
  Bytes t(kTemplate, 0);
  if (VynorImgExtractFeature(image.pixels.data(), image.width, image.height, t.data()) != 0) {
    std::fprintf(stderr, "extraction refused a %dx%d capture\n", image.width, image.height);
    std::exit(1);
  }
  return t;
}

Bytes unscrambled(Bytes t) {
  XorEncryptDecrypt(t.data(), static_cast<std::int32_t>(kTemplate), 2);
  return t;
}

// The three clear templates of an enrolment record, in record order.
Bytes clear_record(const Bytes &record) {
  Bytes out;
  for (std::size_t k = 0; k < 3; ++k)
    append(out,
           unscrambled(Bytes(record.begin() + static_cast<std::ptrdiff_t>(k * kTemplate),
                             record.begin() + static_cast<std::ptrdiff_t>((k + 1) * kTemplate))));
  return out;
}

// Fuses three scrambled templates; returns the record (all zero on a
// rejection) and the result.
Bytes fuse(Bytes a, Bytes b, Bytes c, std::int32_t *result) {
  Bytes record(FV_RECORD_SIZE, 0);
  *result = VynorFusionFeature(a.data(), b.data(), c.data(), record.data());
  return record;
}

// The first finger from `first` on whose captures 0, 1, 2 fuse.
int enrolled_finger(int first) {
  for (int f = first; f < first + 50; ++f) {
    std::int32_t result = 1;
    fuse(extract(capture(f, 0, 256, 96)), extract(capture(f, 1, 256, 96)),
         extract(capture(f, 2, 256, 96)), &result);
    if (result == 0) return f;
  }
  std::fprintf(stderr, "no synthetic finger fuses\n");
  std::exit(1);
}

// An 8-bit BMP file as SaveImage writes it.
Bytes bmp_file(const Image &image) {
  std::vector<std::uint8_t *> rows;
  Bytes copy = image.pixels;
  for (std::int32_t r = 0; r < image.height; ++r)
    rows.push_back(copy.data() +
                   static_cast<std::size_t>(r) * static_cast<std::size_t>(image.width));
  GreyImage g;
  g.width = image.width;
  g.height = image.height;
  g.channels = 1;
  g.rows = rows.data();
  const std::string path = g_root + "/.scratch.bmp";
  if (SaveImage(path.c_str(), &g) != 1) std::exit(1);
  Bytes b = read(path);
  std::remove(path.c_str());
  return b;
}

void collect(void *context, void *data, int size) {
  auto *out = static_cast<Bytes *>(context);
  const auto *p = static_cast<const std::uint8_t *>(data);
  out->insert(out->end(), p, p + size);
}

Bytes extract_input(std::uint8_t flags, std::int32_t width, std::int32_t height, const Bytes &px) {
  Bytes b{flags};
  put16(b, width);
  put16(b, height);
  append(b, px);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  make_dir(g_root);
  // The library's progress lines are of no use here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;

  // Two enrolled fingers (the first ones whose captures 0..2 fuse) and a
  // fourth capture of the first.
  const int fa = enrolled_finger(0), fb = enrolled_finger(fa + 1);
  const Image a0 = capture(fa, 0, 256, 96), a1 = capture(fa, 1, 256, 96),
              a2 = capture(fa, 2, 256, 96), a3 = capture(fa, 3, 256, 96);
  const Image b0 = capture(fb, 0, 256, 96), b1 = capture(fb, 1, 256, 96),
              b2 = capture(fb, 2, 256, 96);
  const Bytes ta0 = extract(a0), ta1 = extract(a1), ta2 = extract(a2), ta3 = extract(a3);
  const Bytes tb0 = extract(b0), tb1 = extract(b1), tb2 = extract(b2);

  // --- extraction: sizes from the input -----------------------------------
  {
    write("fuzz_extract", "capture_256x96", extract_input(0, 256, 96, a0.pixels));
    write("fuzz_extract", "capture_256x96_twice", extract_input(4, 256, 96, b1.pixels));
    const Image big = capture(2, 0, 320, 128);
    write("fuzz_extract", "capture_320x128", extract_input(0, 320, 128, big.pixels));
    // The smallest accepted image and its refused neighbours; the pixels of
    // a short input repeat.
    const Image small = capture(3, 0, 81, 33);
    write("fuzz_extract", "smallest_81x33", extract_input(0, 81, 33, small.pixels));
    write("fuzz_extract", "narrow_80x33", extract_input(0, 80, 33, small.pixels));
    write("fuzz_extract", "low_81x32", extract_input(0, 81, 32, small.pixels));
    write("fuzz_extract", "empty_0x0", extract_input(0, 0, 0, {}));
    write("fuzz_extract", "negative_width", extract_input(0, -256, 96, {1, 2, 3}));
    write("fuzz_extract", "tall_90x1024", extract_input(0, 90, 1024, {0, 255, 17}));
    write("fuzz_extract", "null_image", extract_input(1, 256, 96, {9}));
    write("fuzz_extract", "null_output", extract_input(2, 256, 96, {9}));
    write("fuzz_extract", "flat_grey", extract_input(0, 128, 64, {128}));
    // Extremes of contrast: the filters' sums and variances at their largest.
    write("fuzz_extract", "white", extract_input(0, 256, 96, {255}));
    write("fuzz_extract", "black", extract_input(0, 256, 96, {0}));
    write("fuzz_extract", "checkerboard", extract_input(0, 257, 96, {0, 255}));
    Bytes impulse(997, 0);
    impulse[0] = 255;
    write("fuzz_extract", "bright_impulses", extract_input(0, 256, 96, impulse));
  }

  // --- finger localisation: full frames, sizes from the input ---------------
  {
    // A 160 x 64 capture in a 200 x 100 dark frame, each column shifted so
    // that the finger rises by 12 rows across its length (about 4 degrees).
    const Image finger = capture(fa, 0, 160, 64);
    const std::int32_t fw = 200, fh = 100;
    Bytes frame(static_cast<std::size_t>(fw) * fh);
    std::uint32_t noise = 12345;
    for (std::uint8_t &p : frame) {
      noise = noise * 1664525u + 1013904223u;
      p = static_cast<std::uint8_t>(10 + (noise >> 27));
    }
    for (std::int32_t x = 0; x < finger.width; ++x) {
      const std::int32_t top = 24 - x * 12 / finger.width;
      for (std::int32_t y = 0; y < finger.height; ++y)
        frame[static_cast<std::size_t>(top + y) * fw + 20 + x] =
            finger.pixels[static_cast<std::size_t>(y) * finger.width + x];
    }
    write("fuzz_roi", "frame_200x100", extract_input(0, fw, fh, frame));
    write("fuzz_roi", "frame_200x100_twice", extract_input(4, fw, fh, frame));
    // The capture library: the frame located, assessed against itself and
    // enrolled three times over; a short crop buffer; the capture as a crop.
    write("fuzz_capture", "frame_200x100_session", extract_input(0x38, fw, fh, frame));
    write("fuzz_capture", "frame_200x100_short", extract_input(0x04, fw, fh, frame));
    write("fuzz_capture", "crop_160x64_session", extract_input(0x52, 160, 64, finger.pixels));
    write("fuzz_capture", "null_frame", extract_input(0x01, fw, fh, {1}));
    write("fuzz_roi", "capture_160x64", extract_input(0, 160, 64, finger.pixels));
    write("fuzz_roi", "blank_200x100", extract_input(0, fw, fh, {16, 20, 18}));
    // The frame turned a quarter clockwise: the finger along the height.
    Bytes upright(frame.size());
    for (std::int32_t y = 0; y < fw; ++y)
      for (std::int32_t x = 0; x < fh; ++x)
        upright[static_cast<std::size_t>(y) * fh + x] =
            frame[static_cast<std::size_t>(fh - 1 - x) * fw + y];
    write("fuzz_roi", "upright_100x200", extract_input(0, fh, fw, upright));
    // The capture's middle 36 rows: a finger filling the frame across.
    const Bytes middle(finger.pixels.begin() + 14 * finger.width,
                       finger.pixels.begin() + 50 * finger.width);
    write("fuzz_roi", "filled_160x36", extract_input(0, finger.width, 36, middle));
    // Uniform noise, no finger.
    Bytes noise_frame(192 * 128);
    for (std::uint8_t &p : noise_frame) {
      noise = noise * 1664525u + 1013904223u;
      p = static_cast<std::uint8_t>(noise >> 24);
    }
    write("fuzz_roi", "noise_192x128", extract_input(0, 192, 128, noise_frame));
    write("fuzz_roi", "smallest_81x33", extract_input(0, 81, 33, {0, 255}));
    write("fuzz_roi", "empty_0x0", extract_input(0, 0, 0, {}));
    write("fuzz_roi", "negative_height", extract_input(0, 200, -100, {1}));
    write("fuzz_roi", "null_frame", extract_input(1, 200, 100, {9}));
    write("fuzz_roi", "wide_side", extract_input(2, 200, 100, {9}));
  }

  // --- identification: count, flags, probe, then records -------------------
  std::int32_t result = 1;
  const Bytes ra = fuse(ta0, ta1, ta2, &result);
  const Bytes rb = fuse(tb0, tb1, tb2, &result);
  {
    Bytes m{1, 0};
    append(m, unscrambled(ta3));
    append(m, clear_record(ra));
    write("fuzz_match", "genuine_one_record", m);

    Bytes two{2, 0};
    append(two, unscrambled(ta3));
    append(two, clear_record(rb));
    append(two, clear_record(ra));
    write("fuzz_match", "genuine_second_of_two", two);

    Bytes impostor{1, 0};
    append(impostor, unscrambled(tb0));
    append(impostor, clear_record(ra));
    write("fuzz_match", "impostor", impostor);

    // One template repeated everywhere: probe and every record are the same.
    Bytes same{8, 0};
    append(same, unscrambled(ta1));
    write("fuzz_match", "same_template_8_records", same);

    write("fuzz_match", "count_zero", Bytes{0, 0});
    write("fuzz_match", "count_negative", Bytes{0xFF, 0});
    write("fuzz_match", "null_probe", Bytes{1, 1});
    write("fuzz_match", "null_records", Bytes{1, 2});
    write("fuzz_match", "null_match_number", Bytes{1, 4});
  }

  // --- fusion: flags, three templates --------------------------------------
  {
    Bytes accept{0};
    for (const Bytes *t : {&ta0, &ta1, &ta2}) append(accept, unscrambled(*t));
    write("fuzz_fusion", "one_finger", accept);

    Bytes mixed{0};
    for (const Bytes *t : {&ta0, &tb1, &ta2}) append(mixed, unscrambled(*t));
    write("fuzz_fusion", "one_outsider", mixed);

    Bytes same{0};
    append(same, unscrambled(tb2));
    write("fuzz_fusion", "one_template_thrice", same);

    write("fuzz_fusion", "blank", Bytes{0});
    write("fuzz_fusion", "null_record", Bytes{8});
  }

  // --- comparison stages: selector, alignment, probe, candidate ------------
  {
    const char *names[4] = {"zero", "first", "second", "third"};
    for (std::uint8_t sel = 0; sel < 4; ++sel) {
      Bytes c{sel};
      put32(c, 0);
      put32(c, 0);
      append(c, unscrambled(ta0));
      append(c, unscrambled(ta1));
      write("fuzz_compare", std::string(names[sel]) + "_genuine", c);
    }
    Bytes impostor{3};
    put32(impostor, 0);
    put32(impostor, 0);
    append(impostor, unscrambled(ta0));
    append(impostor, unscrambled(tb0));
    write("fuzz_compare", "third_impostor", impostor);

    // Second and third stage from the caller's alignment: none, at the edge
    // of the searched range, and at the ends of the 32-bit range.
    const std::int32_t shifts[][2] = {{0, 0}, {25, -44}, {-64, 160}, {INT32_MIN, INT32_MAX}};
    int k = 0;
    for (const auto &s : shifts) {
      for (std::uint8_t sel : {std::uint8_t{6}, std::uint8_t{7}}) {
        Bytes c{sel};
        put32(c, s[0]);
        put32(c, s[1]);
        append(c, unscrambled(ta2));
        write("fuzz_compare", "given_alignment_" + std::to_string(k++), c);
      }
    }
  }

  // --- BMP loader: whole files ---------------------------------------------
  {
    Image part = capture(4, 0, 96, 40);
    const Bytes capture_bmp = bmp_file(part);
    write("fuzz_load_bmp", "capture_96x40", capture_bmp);
    for (std::int32_t w = 4; w <= 7; ++w) {
      Image tiny{w, 3, Bytes(static_cast<std::size_t>(w) * 3)};
      for (std::size_t i = 0; i < tiny.pixels.size(); ++i)
        tiny.pixels[i] = static_cast<std::uint8_t>(i * 37);
      write("fuzz_load_bmp", "padding_width_" + std::to_string(w), bmp_file(tiny));
    }
    write("fuzz_load_bmp", "truncated_pixels", Bytes(capture_bmp.begin(), capture_bmp.end() - 100));
    write("fuzz_load_bmp", "truncated_palette",
          Bytes(capture_bmp.begin(), capture_bmp.begin() + 600));
    write("fuzz_load_bmp", "headers_only", Bytes(capture_bmp.begin(), capture_bmp.begin() + 54));
    write("fuzz_load_bmp", "signature_only", Bytes{'B', 'M'});

    Bytes negative_height(capture_bmp.begin(), capture_bmp.begin() + 1078);
    negative_height[25] = 0xFF;  // height -> negative (top-down in other writers)
    write("fuzz_load_bmp", "negative_height", negative_height);
    Bytes negative_width(capture_bmp.begin(), capture_bmp.begin() + 1078);
    negative_width[21] = 0xFF;
    write("fuzz_load_bmp", "negative_width", negative_width);
    Bytes deep = capture_bmp;
    deep[28] = 24;  // 24-bit pixels: not loaded
    write("fuzz_load_bmp", "bits_24", Bytes(deep.begin(), deep.begin() + 1200));
    Bytes foreign = capture_bmp;
    foreign[0] = 'P';
    foreign[1] = '5';
    write("fuzz_load_bmp", "not_bmp", Bytes(foreign.begin(), foreign.begin() + 200));
  }

  // --- the tool's image reader: files of the formats it decodes -------------
  {
    const Image part = capture(5, 0, 96, 40);
    const Bytes bottom_up = bmp_file(part);
    write("fuzz_cli_image", "grey_8bit.bmp", bottom_up);
    // The same image stored top-down: a negative height, rows from the top.
    {
      const std::size_t stride = (static_cast<std::size_t>(part.width) + 3) / 4 * 4;
      Bytes top_down(bottom_up.begin(), bottom_up.begin() + 1078);
      for (std::size_t r = static_cast<std::size_t>(part.height); r-- > 0;)
        top_down.insert(top_down.end(), bottom_up.begin() + 1078 + r * stride,
                        bottom_up.begin() + 1078 + (r + 1) * stride);
      const std::uint32_t height = ~static_cast<std::uint32_t>(part.height) + 1u;
      for (int k = 0; k < 4; ++k) top_down[22 + k] = static_cast<std::uint8_t>(height >> (8 * k));
      write("fuzz_cli_image", "grey_8bit_top_down.bmp", top_down);
    }
    Bytes png, tga, jpg, bmp24;
    stbi_write_png_to_func(collect, &png, part.width, part.height, 1, part.pixels.data(),
                           part.width);
    stbi_write_tga_to_func(collect, &tga, part.width, part.height, 1, part.pixels.data());
    stbi_write_jpg_to_func(collect, &jpg, part.width, part.height, 1, part.pixels.data(), 75);
    Bytes rgb;
    for (std::uint8_t v : part.pixels) rgb.insert(rgb.end(), {v, v, v});
    stbi_write_bmp_to_func(collect, &bmp24, part.width, part.height, 3, rgb.data());
    write("fuzz_cli_image", "grey.png", png);
    write("fuzz_cli_image", "grey.tga", tga);
    write("fuzz_cli_image", "grey.jpg", jpg);
    write("fuzz_cli_image", "rgb_24bit.bmp", bmp24);
    Bytes pgm;
    const std::string head = "P5\n96 40\n255\n";
    pgm.assign(head.begin(), head.end());
    append(pgm, part.pixels);
    write("fuzz_cli_image", "grey.pgm", pgm);
    write("fuzz_cli_image", "truncated.png", Bytes(png.begin(), png.begin() + png.size() / 2));
  }
  return 0;
}
