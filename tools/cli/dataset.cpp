// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/dataset.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/common.hpp"
#include "cli/files.hpp"
#include "eval/layouts.hpp"

namespace fvtool {

std::string finger_name(int finger) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f%04d", finger);
  return buf;
}

std::string capture_name(int finger, int capture) {
  return finger_name(finger) + "_c" + std::to_string(capture);
}

namespace {

bool read_number(const std::string &s, size_t &pos, int &value) {
  const size_t start = pos;
  long long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) != 0) {
    v = v * 10 + (s[pos] - '0');
    if (v > 99999999) return false;
    ++pos;
  }
  value = static_cast<int>(v);
  return pos > start;
}

bool known_extension(std::string ext) {
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char *const kKnown[] = {"png", "jpg", "jpeg", "bmp", "pgm", "ppm", "pnm", "fvt"};
  for (const char *k : kKnown)
    if (ext == k) return true;
  return false;
}

}  // namespace

bool parse_capture_name(const std::string &file_name, int &finger, int &capture) {
  size_t pos = 0;
  if (file_name.size() < 6 || file_name[0] != 'f') return false;
  pos = 1;
  if (!read_number(file_name, pos, finger)) return false;
  if (file_name.compare(pos, 2, "_c") != 0) return false;
  pos += 2;
  if (!read_number(file_name, pos, capture)) return false;
  if (pos >= file_name.size() || file_name[pos] != '.') return false;
  return known_extension(file_name.substr(pos + 1));
}

std::vector<FingerFiles> scan_dataset(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) throw ToolError(dir + ": cannot read directory: " + std::strerror(errno));
  std::map<int, FingerFiles> fingers;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    int f = 0, c = 0;
    if (!parse_capture_name(name, f, c)) continue;
    // A FIFO, device or directory named like a capture is refused here,
    // before anything is read: reading it could block or never end.
    const std::string path = join_path(dir, name);
    try {
      require_regular_file(path);
    } catch (...) {
      closedir(d);
      throw;
    }
    FingerFiles &ff = fingers[f];
    ff.finger = f;
    ff.name = finger_name(f);
    ff.captures.push_back({c, path});
  }
  closedir(d);
  if (fingers.empty())
    throw ToolError(dir + ": no capture files named like f0000_c0.png in this directory");
  std::vector<FingerFiles> list;
  for (auto &kv : fingers) {
    FingerFiles &ff = kv.second;
    std::sort(ff.captures.begin(), ff.captures.end(),
              [](const CaptureFile &a, const CaptureFile &b) {
                return a.capture != b.capture ? a.capture < b.capture : a.path < b.path;
              });
    for (size_t i = 1; i < ff.captures.size(); ++i) {
      if (ff.captures[i].capture == ff.captures[i - 1].capture) {
        throw ToolError(dir + ": capture " + capture_name(ff.finger, ff.captures[i].capture) +
                        " exists twice (" + ff.captures[i - 1].path + ", " + ff.captures[i].path +
                        ")");
      }
    }
    list.push_back(std::move(ff));
  }
  return list;
}

namespace {

// Every file below dir, as (path relative to dir, path); folders at most
// 16 deep, symbolic links to folders not followed (they could loop).  An
// entry that is neither a file nor a folder is listed too: the caller
// refuses it when it is named like a capture.
void list_files(const std::string &dir, const std::string &relative, int depth,
                std::vector<std::pair<std::string, std::string>> &out) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) throw ToolError(dir + ": cannot read directory: " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = join_path(dir, name);
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) continue;
    if (S_ISDIR(link.st_mode)) {
      if (depth < 16) list_files(path, rel, depth + 1, out);
      continue;
    }
    out.emplace_back(rel, path);
  }
}

}  // namespace

std::vector<FingerFiles> scan_dataset(const std::string &dir, const std::string &layout,
                                      const std::string &subjects) {
  if (layout == "fingervein") {
    if (!subjects.empty()) throw ToolError("--subjects: the fingervein layout has no subjects");
    return scan_dataset(dir);
  }
  std::vector<fveval::LayoutFinger> fingers;
  try {
    const fveval::Layout l(layout);
    std::vector<std::pair<std::string, std::string>> files;
    list_files(dir, "", 0, files);
    fingers = fveval::group_captures(l, files, fveval::SubjectFilter(subjects), dir);
  } catch (const std::invalid_argument &e) {
    throw ToolError(e.what());
  } catch (const std::runtime_error &e) {
    throw ToolError(e.what());
  }
  std::vector<FingerFiles> list;
  for (const fveval::LayoutFinger &f : fingers) {
    FingerFiles ff;
    ff.finger = static_cast<int>(list.size());
    ff.name = f.name;
    for (const fveval::LayoutCapture &c : f.captures) {
      // A FIFO, device or directory named like a capture is refused before
      // anything is read.
      require_regular_file(c.path);
      ff.captures.push_back({c.number, c.path});
    }
    list.push_back(std::move(ff));
  }
  return list;
}

}  // namespace fvtool
