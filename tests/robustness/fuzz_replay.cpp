// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Runs a fuzz target's checks on the files of the given directories (its
// seed corpus and the inputs of earlier findings) in an ordinary build, so
// that every test run, natively and under emulation, replays them.  A broken
// check aborts with its message.
#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fingervein/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool read_file(const std::string &path, std::vector<std::uint8_t> *bytes) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  fv_set_diagnostics(fv_diagnostics_discard, nullptr);
  int inputs = 0;
  for (int a = 1; a < argc; ++a) {
    DIR *dir = opendir(argv[a]);
    if (dir == nullptr) continue;  // a target without earlier findings
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *e = readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    const int error = errno;
    closedir(dir);
    if (error != 0) {
      std::fprintf(stderr, "cannot list %s: %s\n", argv[a], std::strerror(error));
      return 1;
    }
    for (const std::string &name : names) {
      std::vector<std::uint8_t> bytes;
      if (!read_file(std::string(argv[a]) + "/" + name, &bytes)) {
        std::fprintf(stderr, "cannot read %s/%s\n", argv[a], name.c_str());
        return 1;
      }
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs > 0 ? 0 : 1;
}
