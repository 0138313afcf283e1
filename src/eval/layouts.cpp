// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "eval/layouts.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <stdexcept>

namespace fveval {

namespace {

// Recognises finger-vein captures by their path and groups them into ordered fingers. A Layout
// holds one compiled regular expression and a Kind; match() runs the expression on a relative path
// and uses the Kind to turn its groups into finger name, subject and capture number.
// group_captures() drives this for each file: match, then SubjectFilter, then a map that merges
// files of one finger and fixes the order. Paths that do not match are skipped quietly, whereas a
// malformed setting, a repeated capture or an empty result throws.
enum class Kind { kSdumla, kFvUsm, kUtfvp, kMmcbnu, kRegex };

// The extension is itself a capturing group, so it adds one group after the capture number. The
// built-in layouts read fixed group numbers and are unaffected; regex:RE takes its last group as
// the number, so this suffix is not added there.
const char *const kImage = R"(\.(png|jpe?g|bmp|pgm|ppm|pnm|fvt))";

// The limit of nine digits keeps the value below 2^31, so the std::stoi and std::stol calls made
// after this check cannot go out of range.
bool digits(const std::string &s) {
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether an ancestor folder of a path (not its last folder) names the
// second session of a two-session database.
bool second_session(const std::string &relative) {
  size_t end = relative.rfind('/');
  if (end == std::string::npos) return false;
  // The finger's own folder must not count: in "012_2/05.jpg" the "_2" is part of the finger's
  // name, not a session. For "2nd_session/012_3/05.jpg" the rest is "2nd_session", which does
  // count.
  end = relative.rfind('/', end - 1);  // skip the finger's own folder
  std::string rest = end == std::string::npos ? std::string() : relative.substr(0, end);
  size_t start = 0;
  while (start <= rest.size() && !rest.empty()) {
    const size_t slash = rest.find('/', start);
    // On the last folder slash is npos, and substr cuts the oversized length at the end of the
    // string.
    const std::string folder = lower(rest.substr(start, slash - start));
    const bool two = folder.find("2nd") != std::string::npos ||
                     (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, "_2") == 0);
    if (two) return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

}  // namespace

struct Layout::Impl {
  Kind kind = Kind::kSdumla;
  std::regex re;
};

const std::vector<std::string> &layout_names() {
  static const std::vector<std::string> names = {"sdumla-hmt", "fv-usm", "utfvp", "mmcbnu"};
  return names;
}

Layout::Layout(const std::string &name) : name_(name), impl_(std::make_unique<Impl>()) {
  const auto icase = std::regex::ECMAScript | std::regex::icase;
  const std::string img = kImage;
  Impl &i = *impl_;
  if (name == "sdumla-hmt") {
    i.kind = Kind::kSdumla;
    // The leading (?:^|/) makes the subject start at a folder boundary, and the final $ ties the
    // match to the end of the path, so parent folders are free. The groups are subject, hand,
    // finger and capture number, the order match() relies on.
    i.re = std::regex("(?:^|/)(\\d{1,4})/(left|right)/(index|middle|ring)_(\\d{1,3})" + img + "$",
                      icase);
  } else if (name == "fv-usm") {
    i.kind = Kind::kFvUsm;
    i.re = std::regex("(?:^|/)(?:vein)?(\\d{1,4})_(\\d)/(\\d{1,3})" + img + "$", icase);
  } else if (name == "utfvp") {
    i.kind = Kind::kUtfvp;
    i.re = std::regex("(?:^|/)(\\d{1,4})_(\\d{1,2})_(\\d{1,3})_[0-9-]+" + img + "$", icase);
  } else if (name == "mmcbnu") {
    i.kind = Kind::kMmcbnu;
    i.re = std::regex("(?:^|/)(\\d{1,4})/([LR])_(Fore|Middle|Ring)/(\\d{1,3})" + img + "$", icase);
  } else if (name.compare(0, 6, "regex:") == 0) {
    i.kind = Kind::kRegex;
    try {
      // Unlike the built-in layouts, this expression is case-sensitive.
      i.re = std::regex(name.substr(6), std::regex::ECMAScript);
    } catch (const std::regex_error &e) {
      throw std::invalid_argument("layout " + name + ": not a regular expression (" + e.what() +
                                  ")");
    }
    if (i.re.mark_count() < 2)
      throw std::invalid_argument("layout " + name +
                                  ": needs at least two groups: the finger, then the capture");
  } else {
    std::string known;
    for (const std::string &n : layout_names()) known += n + ", ";
    throw std::invalid_argument("unknown layout " + name + " (known: " + known + "regex:RE)");
  }
}

// The destructor and the move constructor are defined here because unique_ptr needs the complete
// Impl to delete it.
Layout::~Layout() = default;
Layout::Layout(Layout &&) noexcept = default;

bool Layout::match(const std::string &relative, std::string &finger, long &subject,
                   int &number) const {
  std::smatch m;
  if (!std::regex_search(relative, m, impl_->re)) return false;
  const size_t groups = m.size() - 1;
  auto group = [&](size_t k) { return m[k].str(); };
  subject = -1;
  switch (impl_->kind) {
    case Kind::kSdumla:
    case Kind::kMmcbnu: {
      subject = std::stol(group(1));
      char name[64];
      // Padding gives one finger one name however its folder is written: "1/Left/Index_2.bmp"
      // becomes "001_left_index", capture 2. The regular expression ignores case, hence the
      // lower-casing for sdumla-hmt; mmcbnu names keep the case of the path.
      std::snprintf(name, sizeof name, "%03ld_%s_%s", subject, group(2).c_str(), group(3).c_str());
      finger = impl_->kind == Kind::kSdumla ? lower(name) : std::string(name);
      number = std::stoi(group(4));
      return true;
    }
    case Kind::kFvUsm: {
      subject = std::stol(group(1));
      char name[32];
      std::snprintf(name, sizeof name, "%03ld_%s", subject, group(2).c_str());
      finger = name;
      // Both sessions use the same finger folders, so without the offset their captures would
      // clash as duplicates in group_captures(). Image 01 of the second session becomes capture 7.
      number = std::stoi(group(3)) + (second_session(relative) ? 6 : 0);
      return true;
    }
    case Kind::kUtfvp: {
      subject = std::stol(group(1));
      char name[32];
      std::snprintf(name, sizeof name, "%04ld_%s", subject, group(2).c_str());
      finger = name;
      number = std::stoi(group(3));
      return true;
    }
    case Kind::kRegex: {
      // An optional last group that took no part in the match yields an empty string, which
      // digits() refuses, so the file is not a capture.
      const std::string capture = group(groups);
      if (!digits(capture)) return false;
      finger.clear();
      for (size_t k = 1; k < groups; ++k) {
        std::string part = group(k);
        // Blanks and slashes become '_' to keep the name in one piece: groups "p 1", "left" and
        // "3" give finger "p_1_left", capture 3, and the subject stays -1 because "p 1" is not a
        // number.
        for (char &c : part)
          if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '/') c = '_';
        finger += (k > 1 ? "_" : "") + part;
      }
      if (finger.empty()) return false;
      if (digits(group(1))) subject = std::stol(group(1));
      number = std::stoi(capture);
      return true;
    }
  }
  return false;
}

SubjectFilter::SubjectFilter(const std::string &list) {
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(start, comma - start);
    const size_t dash = item.find('-');
    const std::string a = item.substr(0, dash);
    const std::string b = dash == std::string::npos ? a : item.substr(dash + 1);
    // The digits() checks come first so that std::stol sees only valid numbers. They also refuse
    // empty items, as in "1,,3", and a leading minus; a comma at the very end is accepted because
    // the loop stops there.
    if (!digits(a) || !digits(b) || std::stol(b) < std::stol(a))
      throw std::invalid_argument("subjects " + list +
                                  ": expected numbers and ranges like 1-10,21");
    ranges_.emplace_back(std::stol(a), std::stol(b));
    start = comma + 1;
  }
}

bool SubjectFilter::keeps(long subject) const {
  if (ranges_.empty()) return true;
  // The bounds are never negative, so a finger without a subject number (-1) is dropped as soon as
  // a filter is given.
  for (const auto &r : ranges_)
    if (subject >= r.first && subject <= r.second) return true;
  return false;
}

std::vector<LayoutFinger> group_captures(
    const Layout &layout, const std::vector<std::pair<std::string, std::string>> &files,
    const SubjectFilter &subjects, const std::string &where) {
  // The key supplies the output order: subjects compare as numbers, then names as text. Fingers
  // without a subject share -1 and come first.
  std::map<std::pair<long, std::string>, LayoutFinger> fingers;
  for (const auto &file : files) {
    std::string name;
    long subject = -1;
    int number = 0;
    if (!layout.match(file.first, name, subject, number)) continue;
    if (!subjects.keeps(subject)) continue;
    LayoutFinger &f = fingers[{subject, name}];
    f.name = name;
    f.subject = subject;
    f.captures.push_back({number, file.second});
  }
  if (fingers.empty()) {
    throw std::runtime_error(where + ": no capture in the " + layout.name() + " layout" +
                             (subjects.empty() ? "" : " among the subjects given"));
  }
  std::vector<LayoutFinger> out;
  for (auto &kv : fingers) {
    LayoutFinger &f = kv.second;
    // Sorting puts equal numbers side by side for the check below, and the path as second key
    // makes its message independent of the order of the files.
    std::sort(f.captures.begin(), f.captures.end(),
              [](const LayoutCapture &a, const LayoutCapture &b) {
                return a.number != b.number ? a.number < b.number : a.path < b.path;
              });
    // Two paths can give the same number, for example index_1.bmp and index_01.bmp. Choosing one
    // silently would change the trials, so this is an error.
    for (size_t i = 1; i < f.captures.size(); ++i) {
      if (f.captures[i].number == f.captures[i - 1].number) {
        throw std::runtime_error(where + ": capture " + f.name + "_c" +
                                 std::to_string(f.captures[i].number) + " exists twice (" +
                                 f.captures[i - 1].path + ", " + f.captures[i].path + ")");
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace fveval
