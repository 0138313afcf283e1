// Google Benchmark of the enrolment database (libfingervein_gallery):
//
//   BM_GalleryAdd/sealed:S               one enrolment (one transaction, synced)
//                                        into a gallery of 1,000 fingers
//   BM_GalleryOpenLoad/fingers:N/sealed:S  opening a gallery of N fingers
//                                        read-only and loading every record,
//                                        checked, into the array for
//                                        VynorMatchFeature (warm page cache)
//
// N is 10,000, and also 100,000 with FV_BENCH_GALLERY_LARGE=1 (1.7 GB per
// gallery).  Galleries are built once per run under FV_BENCH_DIR (default
// the temporary directory) and removed at exit; those of
// scripts/gallery_bench.sh found in FV_BENCH_DIR (g<N>-plain.db,
// g<N>-sealed.db, bench.key) are used instead.  Counters: disk_per_finger
// (bytes of the gallery file per finger) and fingers/s.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "gallery_support.hpp"

namespace {

class Galleries {
 public:
  ~Galleries() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The path of a gallery of n fingers, built on first use.
  const std::string &get(int n, bool sealed) {
    const auto key = std::make_pair(n, sealed);
    auto it = paths_.find(key);
    if (it != paths_.end()) return it->second;
    // Galleries that scripts/gallery_bench.sh built in FV_BENCH_DIR are used
    // as they are.
    const std::string made =
        shared_dir() + "/g" + std::to_string(n) + (sealed ? "-sealed" : "-plain") + ".db";
    if (!shared_dir().empty() && access(made.c_str(), F_OK) == 0 &&
        (!sealed || access(key_file().c_str(), F_OK) == 0))
      return paths_[key] = made;
    const std::string path =
        directory() + "/g" + std::to_string(n) + (sealed ? "-sealed" : "") + ".db";
    if (!fvg_bench::make_gallery(path, n, sealed ? key_file().c_str() : nullptr)) std::abort();
    return paths_[key] = path;
  }
  const std::string &key_file() {
    if (key_.empty()) {
      key_ = (shared_dir().empty() ? directory() : shared_dir()) + "/bench.key";
      if (!fvg_bench::make_key(key_)) std::abort();
    }
    return key_;
  }

 private:
  static std::string shared_dir() {
    const char *dir = std::getenv("FV_BENCH_DIR");
    return dir != nullptr ? dir : "";
  }
  // A scratch directory of this run, removed at exit.
  const std::string &directory() {
    if (dir_.empty()) {
      const char *base = std::getenv("FV_BENCH_DIR");
      if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
      std::string templ =
          std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fvg-bench-XXXXXX";
      if (mkdtemp(templ.data()) == nullptr) std::abort();
      dir_ = templ;
    }
    return dir_;
  }
  std::string dir_, key_;
  std::map<std::pair<int, bool>, std::string> paths_;
};

Galleries &galleries() {
  static Galleries g;
  return g;
}

void BM_GalleryAdd(benchmark::State &state) {
  const bool sealed = state.range(0) != 0;
  // A gallery of its own: the benchmark grows it.
  const std::string path = galleries().get(1000, sealed) + ".add";
  std::system(("cp '" + galleries().get(1000, sealed) + "' '" + path + "'").c_str());
  fvg_db *db = nullptr;
  if (fvg_open(path.c_str(), FVG_OPEN_READWRITE, sealed ? galleries().key_file().c_str() : nullptr,
               &db) != FV_OK) {
    state.SkipWithError(fvg_last_error());
    return;
  }
  const std::vector<std::uint8_t> record = fvg_fixture::framed_record(4242);
  int i = 0;
  for (auto _ : state) {
    const std::string name = "added-" + std::to_string(i++);
    if (fvg_add(db, name.c_str(), record.data()) != FV_OK) {
      state.SkipWithError(fvg_last_error());
      break;
    }
  }
  fvg_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GalleryAdd)->ArgName("sealed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GalleryOpenLoad(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const bool sealed = state.range(1) != 0;
  const std::string &path = galleries().get(n, sealed);
  const char *key = sealed ? galleries().key_file().c_str() : nullptr;
  for (auto _ : state) {
    fvg_db *db = nullptr;
    fvg_records *records = nullptr;
    if (fvg_open(path.c_str(), FVG_OPEN_READONLY, key, &db) != FV_OK ||
        fvg_load(db, &records) != FV_OK || fvg_records_count(records) != n) {
      state.SkipWithError(fvg_last_error());
      fvg_close(db);
      break;
    }
    benchmark::DoNotOptimize(fvg_records_data(records));
    fvg_records_free(records);
    fvg_close(db);
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    state.counters["disk_per_finger"] = static_cast<double>(st.st_size) / n;
  state.counters["fingers/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void load_sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"fingers", "sealed"});
  const char *large = std::getenv("FV_BENCH_GALLERY_LARGE");
  for (int sealed = 0; sealed <= 1; ++sealed) {
    b->Args({10000, sealed});
    if (large != nullptr && std::string(large) == "1") b->Args({100000, sealed});
  }
}
BENCHMARK(BM_GalleryOpenLoad)->Apply(load_sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
