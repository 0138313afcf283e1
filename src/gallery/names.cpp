// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger names: the rule of new names, the looser rule of stored rows, and
// the escaped form in which a name is shown.
#include "names.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fingervein/gallery.h"

namespace fvg {

namespace {

// One step of UTF-8 decoding: the code point at p[i] and its length, or a
// length of 0 where the bytes there are not well-formed UTF-8 (overlong
// forms, surrogates and code points above U+10FFFF included).
struct Step {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

Step decode(const unsigned char *p, std::size_t i, std::size_t n) {
  const std::uint32_t c = p[i];
  if (c < 0x80) return {c, 1};
  // Lead byte: sequence length, payload bits and the smallest code point
  // the sequence may encode (shorter forms are overlong).
  struct Lead {
    std::uint32_t first, last;
    std::size_t length;
    std::uint32_t payload, least;
  };
  constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
  const Lead *lead = nullptr;
  for (const Lead &l : kLeads)
    if (c >= l.first && c <= l.last) lead = &l;
  if (lead == nullptr || i + lead->length > n) return {};
  std::uint32_t code = c & lead->payload;
  for (std::size_t k = 1; k < lead->length; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return {};
    code = (code << 6) | (p[i + k] & 0x3Fu);
  }
  if (code < lead->least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, lead->length};
}

bool is_control(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

struct Range {
  std::uint32_t first, last;
};

bool in(const Range *ranges, std::size_t count, std::uint32_t c) {
  for (std::size_t i = 0; i < count; ++i)
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  return false;
}

// Format characters (general category Cf) and the line and paragraph
// separators: invisible, or changing how the text around them is shown.
bool is_format(std::uint32_t c) {
  constexpr Range kFormat[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  return in(kFormat, sizeof kFormat / sizeof kFormat[0], c);
}

// White space and the letters that show nothing (the Hangul fillers, the
// blank Braille pattern): a name of these alone looks empty.
bool is_blank(std::uint32_t c) {
  constexpr Range kBlank[] = {{0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x115F, 0x1160},
                              {0x1680, 0x1680}, {0x2000, 0x200A}, {0x202F, 0x202F},
                              {0x205F, 0x205F}, {0x2800, 0x2800}, {0x3000, 0x3000},
                              {0x3164, 0x3164}, {0xFFA0, 0xFFA0}};
  return in(kBlank, sizeof kBlank / sizeof kBlank[0], c);
}

// The fault of the bytes p[0 .. n - 1] under the rule of stored names, or
// under the rule of new names when strict.
std::string fault(const unsigned char *p, std::size_t n, bool strict) {
  if (n == 0) return "the name is empty";
  if (n > FVG_NAME_MAX) return "the name is longer than 255 bytes";
  bool blank = true;
  for (std::size_t i = 0; i < n;) {
    const Step s = decode(p, i, n);
    if (s.length == 0) return "the name is not valid UTF-8";
    if (is_control(s.code)) return "the name holds a control character";
    if (strict && is_format(s.code))
      return "the name holds an invisible format character or a line separator";
    blank = blank && is_blank(s.code);
    i += s.length;
  }
  if (strict && blank) return "the name is blank (white space alone)";
  return {};
}

}  // namespace

std::string name_fault(const char *name) {
  if (name == nullptr) return "no name given";
  return fault(reinterpret_cast<const unsigned char *>(name), std::strlen(name), true);
}

std::string stored_name_fault(const std::string &name) {
  if (std::memchr(name.data(), 0, name.size()) != nullptr)
    return "the name holds a control character";
  return fault(reinterpret_cast<const unsigned char *>(name.data()), name.size(), false);
}

std::string display_name(const std::string &name) {
  const auto *p = reinterpret_cast<const unsigned char *>(name.data());
  const std::size_t n = name.size();
  std::string out;
  out.reserve(n);
  char escape[12];
  for (std::size_t i = 0; i < n;) {
    const Step s = decode(p, i, n);
    if (s.length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", p[i]);
      out += escape;
      ++i;
      continue;
    }
    if (s.code < 0x80 && is_control(s.code)) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(s.code));
      out += escape;
    } else if (is_control(s.code) || is_format(s.code)) {
      std::snprintf(escape, sizeof escape, s.code > 0xFFFF ? "\\U%08x" : "\\u%04x",
                    static_cast<unsigned>(s.code));
      out += escape;
    } else {
      out.append(name, i, s.length);
    }
    i += s.length;
  }
  return out;
}

}  // namespace fvg
