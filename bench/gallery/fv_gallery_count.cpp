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
  std::fprintf(stderr, "usage: fv_gallery_count make DB N [KEY] | add DB [KEY] | load DB [KEY]\n");
  return 2;
}

struct Work {
  std::string path;
  const char *key = nullptr;
  std::vector<std::uint8_t> record;
  std::int32_t status = -1, count = 0;
  std::uint32_t hash = 0;
  fvg_db *db = nullptr;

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
  } else if (mode == "load") {
    fv_count_measured(&Work::load, &work);
    std::printf("load: status %d, %d records, fnv1a %08x\n", static_cast<int>(work.status),
                static_cast<int>(work.count), static_cast<unsigned>(work.hash));
  } else {
    return usage();
  }
  if (work.status != FV_OK) std::fprintf(stderr, "%s\n", fvg_last_error());
  return work.status == FV_OK ? 0 : 1;
}
