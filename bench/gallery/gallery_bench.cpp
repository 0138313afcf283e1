// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Google Benchmark of the enrolment database (libfingervein_gallery):
//
//   BM_GalleryAdd/sealed:S               one enrolment (one transaction, synced)
//                                        into a gallery of 1,000 fingers
//   BM_GalleryOpenLoad/fingers:N/sealed:S  opening a gallery of N fingers
//                                        read-only and loading every record,
//                                        checked, into the array for
//                                        VynorMatchFeature (warm page cache)
//
//   BM_IndexOpen/fingers:N/sealed:S      opening a gallery read-only and its
//                                        search index (fvg_index_open): what
//                                        a host does at start
//   BM_IndexIdentify/fingers:N/threads:T one identification through the
//                                        index with a pool of T threads
//                                        (counters: p95_ms, index_MiB)
//   BM_LoadedIdentify/fingers:N/threads:T the same on every record loaded
//                                        (fvg_load, then fv_identify with T
//                                        threads): the way before the index
//   BM_IndexChange/fingers:N             one enrolment through another
//                                        handle, then the search that sees
//                                        it (fvg_add + fvg_index_refresh),
//                                        and the same for its removal
//
// N is 10,000, and also 100,000 with FV_BENCH_GALLERY_LARGE=1 (1.7 GB per
// gallery) and the sizes of FV_BENCH_GALLERY_SIZES (e.g. "100000 300000",
// galleries that scripts/gallery_bench.sh builds).  Galleries are built once per run under
// FV_BENCH_DIR (default the temporary directory) and removed at exit; those of
// scripts/gallery_bench.sh found in FV_BENCH_DIR (g<N>-plain.db,
// g<N>-sealed.db, bench.key) are used instead.  Counters: disk_per_finger
// (bytes of the gallery file per finger) and fingers/s.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "fingervein/fingervein.h"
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

// Gallery sizes to measure: 10,000, and the large ones asked for.
std::vector<int> sizes() {
  std::vector<int> out = {10000};
  const char *large = std::getenv("FV_BENCH_GALLERY_LARGE");
  if (large != nullptr && std::string(large) == "1") out.push_back(100000);
  if (const char *list = std::getenv("FV_BENCH_GALLERY_SIZES")) {
    std::istringstream in(list);
    int n = 0;
    while (in >> n)
      if (n > 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// A probe for the searches: template 2 of a record of the gallery (its
// template 1 is the one in the index), a sound template.
std::vector<std::uint8_t> probe_of(int n) {
  const std::vector<std::uint8_t> r = fvg_fixture::framed_record(static_cast<std::uint32_t>(n / 3));
  return std::vector<std::uint8_t>(r.begin() + FV_TEMPLATE_SIZE, r.begin() + 2 * FV_TEMPLATE_SIZE);
}

void BM_IndexOpen(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const bool sealed = state.range(1) != 0;
  const std::string &path = galleries().get(n, sealed);
  const char *key = sealed ? galleries().key_file().c_str() : nullptr;
  fvg_index_info info{};
  for (auto _ : state) {
    fvg_db *db = nullptr;
    fvg_index *index = nullptr;
    if (fvg_open(path.c_str(), FVG_OPEN_READONLY, key, &db) != FV_OK ||
        fvg_index_open(db, &index) != FV_OK) {
      state.SkipWithError(fvg_last_error());
      fvg_close(db);
      break;
    }
    fvg_close(db);
    fvg_index_info_get(index, &info);
    fvg_index_close(index);
  }
  state.counters["index_MiB"] = static_cast<double>(info.bytes) / (1 << 20);
  state.counters["fingers/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Runs search() as the benchmark's iterations, each timed, and reports the
// 95th percentile of their times.
template <typename Search>
void timed_searches(benchmark::State &state, Search search) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!search()) {
      state.SkipWithError(fvg_last_error());
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void BM_IndexIdentify(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto threads = static_cast<std::int32_t>(state.range(1));
  fvg_db *db = nullptr;
  fvg_index *index = nullptr;
  fvg_pool *pool = nullptr;
  if (fvg_open(galleries().get(n, false).c_str(), FVG_OPEN_READONLY, nullptr, &db) != FV_OK ||
      fvg_index_open(db, &index) != FV_OK || fvg_pool_create(threads, &pool) != FV_OK) {
    state.SkipWithError(fvg_last_error());
  } else {
    const std::vector<std::uint8_t> probe = probe_of(n);
    timed_searches(state, [&] {
      fvg_match m;
      const fv_status s = fvg_index_identify(index, probe.data(), pool, &m);
      return s == FV_OK || s == FV_NO_MATCH;
    });
    fvg_index_info info{};
    fvg_index_info_get(index, &info);
    state.counters["index_MiB"] = static_cast<double>(info.bytes) / (1 << 20);
  }
  fvg_pool_free(pool);
  fvg_index_close(index);
  fvg_close(db);
}

void BM_LoadedIdentify(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto threads = static_cast<std::int32_t>(state.range(1));
  fvg_db *db = nullptr;
  fvg_records *records = nullptr;
  if (fvg_open(galleries().get(n, false).c_str(), FVG_OPEN_READONLY, nullptr, &db) != FV_OK ||
      fvg_load(db, &records) != FV_OK) {
    state.SkipWithError(fvg_last_error());
  } else {
    const std::vector<std::uint8_t> probe = probe_of(n);
    timed_searches(state, [&] {
      fv_match_result r;
      const fv_status s = fv_identify(probe.data(), fvg_records_data(records),
                                      fvg_records_count(records), threads, &r);
      return s == FV_OK || s == FV_NO_MATCH;
    });
  }
  fvg_records_free(records);
  fvg_close(db);
}

void BM_IndexChange(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  // The gallery itself: each iteration removes what it adds (a copy would
  // leave gigabytes of dirty pages for the commits' syncs to meet).
  const std::string &path = galleries().get(n, false);
  fvg_db *writer = nullptr, *reader = nullptr;
  fvg_index *index = nullptr;
  if (fvg_open(path.c_str(), FVG_OPEN_READWRITE, nullptr, &writer) != FV_OK ||
      fvg_open(path.c_str(), FVG_OPEN_READONLY, nullptr, &reader) != FV_OK ||
      fvg_index_open(reader, &index) != FV_OK) {
    state.SkipWithError(fvg_last_error());
  } else {
    const std::vector<std::uint8_t> record = fvg_fixture::framed_record(987654);
    int i = 0;
    for (auto _ : state) {
      const std::string name = "changed-" + std::to_string(i++);
      if (fvg_add(writer, name.c_str(), record.data()) != FV_OK ||
          fvg_index_refresh(index) != FV_OK || fvg_remove(writer, name.c_str()) != FV_OK ||
          fvg_index_refresh(index) != FV_OK) {
        state.SkipWithError(fvg_last_error());
        break;
      }
    }
    state.SetItemsProcessed(2 * state.iterations());  // an addition and a removal each
  }
  fvg_index_close(index);
  fvg_close(reader);
  fvg_close(writer);
}

void open_sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"fingers", "sealed"});
  for (int sealed = 0; sealed <= 1; ++sealed)
    for (int n : sizes()) b->Args({n, sealed});
}
void search_sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"fingers", "threads"});
  for (int n : sizes())
    for (int t : {1, 8}) b->Args({n, t});
}
BENCHMARK(BM_IndexOpen)->Apply(open_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexIdentify)->Apply(search_sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadedIdentify)->Apply(search_sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IndexChange)
    ->ArgName("fingers")
    ->Apply([](benchmark::internal::Benchmark *b) {
      for (int n : sizes()) b->Arg(n);
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
