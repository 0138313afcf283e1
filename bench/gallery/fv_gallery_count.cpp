// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Instruction-count driver of the enrolment database: builds galleries, and
// runs one enrolment or one open-and-load inside the measured region of
// count/count_markers.hpp (callgrind natively, the qemu plugin on ARM).
//
//   fv_gallery_count make DB N [KEY]   build a gallery of N framed records
//                                      (sealed with KEY; made with
//                                      fvg_key_generate when missing)
//   fv_gallery_count add DB [KEY]      one enrolment, measured (the gallery
//                                      is opened before the region)
//   fv_gallery_count load DB [KEY]     opening read-only and loading every
//                                      record, measured
//   fv_gallery_count index DB [KEY]    opening read-only and opening its
//                                      search index, measured
//   fv_gallery_count search DB [KEY]   the index opened (outside the
//                                      region), then one identification
//                                      through it, measured
//   fv_gallery_count probe OUT N       writes the probe the searches use
//                                      for a gallery of N fingers
//                                      (template 2 of its record N / 3)
//
// index and search also print the index's size and the peak resident
// memory of the process (VmHWM) after the work.
//
// Galleries are the same files on every target, so the ARM count can load a
// gallery built natively.  Prints one line with the result (the record
// count and an FNV-1a of the loaded array), the same on every target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "count/count_markers.hpp"
#include "gallery_support.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fv_gallery_count make DB N [KEY] | add DB [KEY] | load DB [KEY] | "
               "index DB [KEY] | search DB [KEY] | probe OUT N\n");
  return 2;
}

// The probe of the searches for a gallery of n fingers.
std::vector<std::uint8_t> probe_for(int n) {
  const std::vector<std::uint8_t> r = fvg_fixture::framed_record(static_cast<std::uint32_t>(n / 3));
  return std::vector<std::uint8_t>(r.begin() + FV_TEMPLATE_SIZE, r.begin() + 2 * FV_TEMPLATE_SIZE);
}

// Peak resident memory of this process, in KiB (0 when unknown).
long peak_kib() {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

struct Work {
  std::string path;
  const char *key = nullptr;
  std::vector<std::uint8_t> record;
  std::int32_t status = -1, count = 0;
  std::uint32_t hash = 0;
  fvg_db *db = nullptr;
  fvg_index *index = nullptr;
  std::vector<std::uint8_t> probe;
  fvg_match match{};

  static void open_index(void *c) {
    auto *w = static_cast<Work *>(c);
    w->status = fvg_open(w->path.c_str(), FVG_OPEN_READONLY, w->key, &w->db);
    if (w->status == FV_OK) w->status = fvg_index_open(w->db, &w->index);
  }
  static void search(void *c) {
    auto *w = static_cast<Work *>(c);
    w->status = fvg_index_identify(w->index, w->probe.data(), nullptr, &w->match);
  }
  static void add(void *c) {
    auto *w = static_cast<Work *>(c);
    w->status = fvg_add(w->db, "counted enrolment", w->record.data());
  }
  static void load(void *c) {
    auto *w = static_cast<Work *>(c);
    fvg_db *db = nullptr;
    fvg_records *records = nullptr;
    w->status = fvg_open(w->path.c_str(), FVG_OPEN_READONLY, w->key, &db);
    if (w->status == FV_OK) w->status = fvg_load(db, &records);
    if (w->status == FV_OK) {
      w->count = fvg_records_count(records);
      // FNV-1a over every 97th byte: a fingerprint of the whole array.
      const std::uint8_t *p = fvg_records_data(records);
      std::uint32_t h = 2166136261u;
      for (std::size_t i = 0; i < static_cast<std::size_t>(w->count) * FVG_RECORD_SIZE; i += 97)
        h = (h ^ p[i]) * 16777619u;
      w->hash = h;
    }
    fvg_records_free(records);
    fvg_close(db);
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  Work work;
  work.path = argv[2];
  if (mode == "probe") {
    if (argc < 4) return usage();
    const std::vector<std::uint8_t> p = probe_for(std::atoi(argv[3]));
    std::FILE *f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(p.data(), 1, p.size(), f) != p.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (mode == "make") {
    if (argc < 4) return usage();
    const int n = std::atoi(argv[3]);
    if (n < 1) return usage();
    if (argc > 4 && !fvg_bench::make_key(argv[4])) return 1;
    return fvg_bench::make_gallery(work.path, n, argc > 4 ? argv[4] : nullptr) ? 0 : 1;
  }
  work.key = argc > 3 ? argv[3] : nullptr;
  if (mode == "add") {
    if (fvg_open(work.path.c_str(), FVG_OPEN_READWRITE, work.key, &work.db) != FV_OK) {
      std::fprintf(stderr, "%s\n", fvg_last_error());
      return 1;
    }
    work.record = fvg_fixture::framed_record(777777);
    fv_count_measured(&Work::add, &work);
    // Leave the gallery as it was, outside the region.
    fvg_remove(work.db, "counted enrolment");
    fvg_close(work.db);
    std::printf("add: status %d\n", static_cast<int>(work.status));
  } else if (mode == "index" || mode == "search") {
    if (mode == "index") {
      fv_count_measured(&Work::open_index, &work);
    } else {
      Work::open_index(&work);
      fvg_index_info info{};
      fvg_index_info_get(work.index, &info);
      work.probe = probe_for(static_cast<int>(info.fingers));
      if (work.status == FV_OK) fv_count_measured(&Work::search, &work);
      if (work.status == FV_NO_MATCH) work.status = FV_OK;
    }
    fvg_index_info info{};
    fvg_index_info_get(work.index, &info);
    std::printf(
        "%s: status %d, %lld fingers, index %lld bytes, record %d (%s), peak resident %ld KiB\n",
        mode.c_str(), static_cast<int>(work.status), static_cast<long long>(info.fingers),
        static_cast<long long>(info.bytes), static_cast<int>(work.match.number), work.match.name,
        peak_kib());
    fvg_index_close(work.index);
    fvg_close(work.db);
  } else if (mode == "load") {
    fv_count_measured(&Work::load, &work);
    std::printf("load: status %d, %d records, fnv1a %08x, peak resident %ld KiB\n",
                static_cast<int>(work.status), static_cast<int>(work.count),
                static_cast<unsigned>(work.hash), peak_kib());
  } else {
    return usage();
  }
  if (work.status != FV_OK) std::fprintf(stderr, "%s\n", fvg_last_error());
  return work.status == FV_OK ? 0 : 1;
}
