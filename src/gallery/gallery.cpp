// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The C interface of libfingervein_gallery: argument checks and the wall
// that no exception crosses; the work is in store.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "files.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/gallery.h"
#include "index.hpp"
#include "names.hpp"
#include "pool.hpp"
#include "record_check.hpp"
#include "sealing.hpp"
#include "status.hpp"
#include "store.hpp"

namespace {

// Records the message and returns the code as the C interface gives it.
fv_status failed(std::int32_t code, const std::string &message) {
  return static_cast<fv_status>(fvg::fail(code, message));
}

// Runs f, turning an exception (in practice only std::bad_alloc) into a
// status code.
template <typename F>
fv_status guarded(F &&f) {
  try {
    return static_cast<fv_status>(f());
  } catch (const std::bad_alloc &) {
    return failed(FV_OUT_OF_MEMORY, "out of memory");
  } catch (...) {
    return failed(FV_IO_ERROR, "unexpected internal error");
  }
}

fv_status no_handle() { return failed(FV_INVALID_ARGUMENT, "db: null pointer, no gallery handle"); }

// One malloc'd block: the items, then the strings they point to, so that
// free() releases both.
template <typename Item>
struct Packed {
  std::vector<Item> items;
  struct Text {
    std::size_t item;
    const char *Item::*member;
    std::string text;
  };
  std::vector<Text> texts;

  void add_string(std::size_t item, const char *Item::*member, const std::string &text) {
    texts.push_back(Text{item, member, text});
  }
  Item *build() {
    if (items.empty()) return nullptr;
    std::size_t bytes = items.size() * sizeof(Item);
    for (const Text &t : texts) bytes += t.text.size() + 1;
    void *block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    Item *array = static_cast<Item *>(block);
    std::copy(items.begin(), items.end(), array);
    char *text = static_cast<char *>(block) + items.size() * sizeof(Item);
    for (const Text &t : texts) {
      std::memcpy(text, t.text.c_str(), t.text.size() + 1);
      array[t.item].*t.member = text;
      text += t.text.size() + 1;
    }
    return array;
  }
};

}  // namespace

extern "C" {

const char *fvg_version(void) { return FV_VERSION_STRING; }

const char *fvg_last_error(void) { return fvg::last_error().c_str(); }

fv_status fvg_create(const char *path, const char *key_file, fvg_db **db) {
  if (db != nullptr) *db = nullptr;
  if (path == nullptr || db == nullptr || *path == '\0')
    return failed(FV_INVALID_ARGUMENT, "path: null or empty, no gallery path given");
  return guarded([&]() -> std::int32_t {
    std::unique_ptr<fvg_db> handle;
    const std::int32_t code = fvg::create(path, key_file, &handle);
    if (code == FV_OK) *db = handle.release();
    return code;
  });
}

fv_status fvg_open(const char *path, uint32_t flags, const char *key_file, fvg_db **db) {
  if (db != nullptr) *db = nullptr;
  if (path == nullptr || db == nullptr || *path == '\0')
    return failed(FV_INVALID_ARGUMENT, "path: null or empty, no gallery path given");
  return guarded([&]() -> std::int32_t {
    std::unique_ptr<fvg_db> handle;
    const std::int32_t code = fvg::open(path, flags, key_file, &handle);
    if (code == FV_OK) *db = handle.release();
    return code;
  });
}

void fvg_close(fvg_db *db) { delete db; }

fv_status fvg_set_busy_timeout(fvg_db *db, int32_t milliseconds) {
  if (db == nullptr) return no_handle();
  if (milliseconds < 0) return failed(FV_INVALID_ARGUMENT, "milliseconds: a negative busy timeout");
  db->busy_timeout_ms = milliseconds;
  sqlite3_busy_timeout(db->conn, milliseconds);
  return FV_OK;
}

fv_status fvg_checkpoint(fvg_db *db) {
  if (db == nullptr) return no_handle();
  return guarded([&]() -> std::int32_t { return fvg::fold_log(*db, true); });
}

fv_status fvg_name_check(const char *name) {
  return guarded([&]() -> std::int32_t {
    const std::string fault = fvg::name_fault(name);
    if (fault.empty()) return FV_OK;
    return fvg::fail(FV_INVALID_ARGUMENT,
                     name == nullptr || *name == '\0' ? fault : fvg::quoted(name) + ": " + fault);
  });
}

fv_status fvg_name_display(const char *name, char *out, size_t size) {
  if (out != nullptr && size > 0) *out = '\0';
  if (name == nullptr) return failed(FV_INVALID_ARGUMENT, "name: null pointer");
  if (out == nullptr)
    return failed(FV_INVALID_ARGUMENT, "out: null pointer, no place for the name");
  return guarded([&]() -> std::int32_t {
    const std::string shown = fvg::display_name(name);
    if (shown.size() >= size)
      return fvg::fail(FV_INVALID_ARGUMENT, "size: no room for the name, " +
                                                std::to_string(shown.size() + 1) + " bytes needed");
    std::memcpy(out, shown.c_str(), shown.size() + 1);
    return FV_OK;
  });
}

fv_status fvg_info_get(fvg_db *db, fvg_info *info) {
  if (db == nullptr) return no_handle();
  if (info == nullptr)
    return failed(FV_INVALID_ARGUMENT, "info: null pointer, no place for the information");
  return guarded([&]() -> std::int32_t { return fvg::info(*db, info); });
}

fv_status fvg_record_check(const uint8_t *record) {
  if (record == nullptr)
    return failed(FV_INVALID_ARGUMENT, "record: null pointer, no record given");
  return guarded([&]() -> std::int32_t {
    std::string why;
    if (fvg::check_record(record, &why)) return FV_OK;
    return failed(FV_CORRUPT_TEMPLATE, "not a valid enrolment record: " + why);
  });
}

fv_status fvg_add(fvg_db *db, const char *name, const uint8_t *record) {
  if (db == nullptr) return no_handle();
  if (record == nullptr)
    return failed(FV_INVALID_ARGUMENT, "record: null pointer, no record given");
  return guarded([&]() -> std::int32_t { return fvg::add(*db, 1, &name, record); });
}

fv_status fvg_add_many(fvg_db *db, int32_t count, const char *const *names,
                       const uint8_t *records) {
  if (db == nullptr) return no_handle();
  return guarded([&]() -> std::int32_t { return fvg::add(*db, count, names, records); });
}

fv_status fvg_remove(fvg_db *db, const char *name) {
  if (db == nullptr) return no_handle();
  return guarded([&]() -> std::int32_t { return fvg::remove(*db, name); });
}

fv_status fvg_rename(fvg_db *db, const char *old_name, const char *new_name) {
  if (db == nullptr) return no_handle();
  return guarded([&]() -> std::int32_t { return fvg::rename(*db, old_name, new_name); });
}

fv_status fvg_get(fvg_db *db, const char *name, uint8_t *record, int64_t *enrolled_at) {
  if (db == nullptr) return no_handle();
  if (record == nullptr)
    return failed(FV_INVALID_ARGUMENT, "record: null pointer, no place for the record");
  return guarded([&]() -> std::int32_t { return fvg::get(*db, name, record, enrolled_at); });
}

fv_status fvg_list(fvg_db *db, fvg_entry **entries, int32_t *count) {
  if (entries != nullptr) *entries = nullptr;
  if (count != nullptr) *count = 0;
  if (db == nullptr) return no_handle();
  if (entries == nullptr || count == nullptr)
    return failed(FV_INVALID_ARGUMENT, "entries or count: null pointer, no place for the list");
  return guarded([&]() -> std::int32_t {
    std::vector<fvg::Entry> found;
    if (const std::int32_t code = fvg::list(*db, &found)) return code;
    Packed<fvg_entry> packed;
    packed.items.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      fvg_entry &e = packed.items[i];
      e.id = found[i].id;
      e.enrolled_at = found[i].enrolled_at;
      e.key_id = nullptr;
      packed.add_string(i, &fvg_entry::name, found[i].name);
      if (found[i].sealed) packed.add_string(i, &fvg_entry::key_id, found[i].key_id);
    }
    *entries = packed.build();
    *count = static_cast<int32_t>(found.size());
    return FV_OK;
  });
}

void fvg_free_entries(fvg_entry *entries) { std::free(entries); }

fv_status fvg_load(fvg_db *db, fvg_records **records) {
  return fvg_load_range(db, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), records);
}

fv_status fvg_load_range(fvg_db *db, int64_t first_id, int64_t last_id, fvg_records **records) {
  if (records != nullptr) *records = nullptr;
  if (db == nullptr) return no_handle();
  if (records == nullptr)
    return failed(FV_INVALID_ARGUMENT, "records: null pointer, no place for the records");
  if (first_id > last_id)
    return failed(FV_INVALID_ARGUMENT, "first_id: above last_id, an empty id range");
  return guarded([&]() -> std::int32_t {
    std::unique_ptr<fvg_records> loaded;
    const std::int32_t code = fvg::load(*db, first_id, last_id, &loaded);
    if (code == FV_OK) *records = loaded.release();
    return code;
  });
}

int32_t fvg_records_count(const fvg_records *records) {
  return records == nullptr ? 0 : records->count;
}

const uint8_t *fvg_records_data(const fvg_records *records) {
  return records == nullptr || records->count == 0 ? nullptr : records->data;
}

const char *fvg_records_name(const fvg_records *records, int32_t number) {
  if (records == nullptr || number < 1 || number > records->count) return nullptr;
  return records->names[static_cast<std::size_t>(number - 1)].c_str();
}

fv_status fvg_records_identify(const fvg_records *records, const uint8_t *probe, int32_t *number,
                               const char **name, fv_match_result *result) {
  if (number != nullptr) *number = 0;
  if (name != nullptr) *name = nullptr;
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  if (records == nullptr) return failed(FV_INVALID_ARGUMENT, "records: null pointer");
  if (probe == nullptr) return failed(FV_INVALID_ARGUMENT, "probe: null pointer");
  fv_match_result found;
  const fv_status status =
      fv_identify(probe, records->count > 0 ? records->data : nullptr, records->count, 1, &found);
  if (result != nullptr) *result = found;
  // libfingervein's message, for this library's callers.
  if (status != FV_OK) return failed(status, fv_last_error());
  if (number != nullptr) *number = found.record;
  if (name != nullptr) *name = fvg_records_name(records, found.record);
  return FV_OK;
}

void fvg_records_free(fvg_records *records) { delete records; }

fv_status fvg_check(fvg_db *db, fvg_problem **problems, int32_t *count) {
  if (problems != nullptr) *problems = nullptr;
  if (count != nullptr) *count = 0;
  if (db == nullptr) return no_handle();
  if (problems == nullptr || count == nullptr)
    return failed(FV_INVALID_ARGUMENT,
                  "problems or count: null pointer, no place for the findings");
  return guarded([&]() -> std::int32_t {
    std::vector<fvg::Finding> found;
    const std::int32_t code = fvg::check(*db, &found);
    const std::string message = fvg::last_error();
    Packed<fvg_problem> packed;
    packed.items.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      fvg_problem &p = packed.items[i];
      p.id = found[i].id;
      p.status = found[i].status;
      p.name = nullptr;
      if (found[i].has_name)
        packed.add_string(i, &fvg_problem::name, fvg::display_name(found[i].name));
      packed.add_string(i, &fvg_problem::message, found[i].message);
    }
    *problems = packed.build();
    *count = static_cast<int32_t>(found.size());
    return code == FV_OK ? FV_OK : failed(code, message);
  });
}

void fvg_free_problems(fvg_problem *problems) { std::free(problems); }

fv_status fvg_export_records(fvg_db *db, const char *path, int32_t *count) {
  if (count != nullptr) *count = 0;
  if (db == nullptr) return no_handle();
  if (path == nullptr || *path == '\0')
    return failed(FV_INVALID_ARGUMENT, "path: null or empty, no output path given");
  return guarded([&]() -> std::int32_t {
    std::unique_ptr<fvg_records> loaded;
    if (const std::int32_t code = fvg::load(*db, std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max(), &loaded))
      return code;
    const std::int32_t code = fvg::replace_file(
        path, loaded->data, static_cast<std::size_t>(loaded->count) * fvg::kRecordSize);
    if (code == FV_OK && count != nullptr) *count = loaded->count;
    return code;
  });
}

fv_status fvg_key_generate(const char *path) {
  if (path == nullptr || *path == '\0')
    return failed(FV_INVALID_ARGUMENT, "path: null or empty, no key path given");
  return guarded([&]() -> std::int32_t {
    if (!fvg::crypto_ready()) return failed(FV_IO_ERROR, "libsodium cannot start");
    fvg::Key key;
    if (!key.valid()) return failed(FV_OUT_OF_MEMORY, "no memory for the key");
    key.randomize();
    return fvg::create_private_file(path, key.bytes(), fvg::kKeySize);
  });
}

fv_status fvg_key_id(const char *key_file, char *key_id) {
  if (key_file == nullptr || key_id == nullptr)
    return failed(FV_INVALID_ARGUMENT,
                  "key_file or key_id: null pointer, no key file or no place for its id");
  return guarded([&]() -> std::int32_t {
    if (!fvg::crypto_ready()) return failed(FV_IO_ERROR, "libsodium cannot start");
    fvg::Key key;
    if (const std::int32_t code = fvg::read_key_file(key_file, &key)) return code;
    const std::string id = key.id();
    std::memcpy(key_id, id.c_str(), id.size() + 1);
    return FV_OK;
  });
}

fv_status fvg_pool_create(int32_t threads, fvg_pool **pool) {
  if (pool != nullptr) *pool = nullptr;
  if (pool == nullptr) return failed(FV_INVALID_ARGUMENT, "pool: null pointer, no place for it");
  if (threads < 1 || threads > FVG_POOL_MAX_THREADS)
    return failed(FV_INVALID_ARGUMENT, "threads: " + std::to_string(threads) + " is outside 1.." +
                                           std::to_string(FVG_POOL_MAX_THREADS));
  return guarded([&]() -> std::int32_t { return fvg::start_pool(threads, pool); });
}

int32_t fvg_pool_threads(const fvg_pool *pool) { return pool == nullptr ? 0 : pool->threads; }

void fvg_pool_free(fvg_pool *pool) { delete pool; }

fv_status fvg_index_open(fvg_db *db, fvg_index **index) {
  return fvg_index_open_range(db, std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max(), index);
}

fv_status fvg_index_open_range(fvg_db *db, int64_t first_id, int64_t last_id, fvg_index **index) {
  if (index != nullptr) *index = nullptr;
  if (db == nullptr) return no_handle();
  if (index == nullptr)
    return failed(FV_INVALID_ARGUMENT, "index: null pointer, no place for the index");
  if (first_id > last_id)
    return failed(FV_INVALID_ARGUMENT, "first_id: above last_id, an empty id range");
  return guarded([&]() -> std::int32_t {
    auto made = std::make_unique<fvg_index>();
    if (const std::int32_t code = fvg::open_index(*db, first_id, last_id, &made->core)) return code;
    *index = made.release();
    return FV_OK;
  });
}

void fvg_index_close(fvg_index *index) { delete index; }

namespace {

fv_status no_index() { return failed(FV_INVALID_ARGUMENT, "index: null pointer"); }
fv_status no_view() { return failed(FV_INVALID_ARGUMENT, "view: null pointer"); }

}  // namespace

fv_status fvg_index_refresh(fvg_index *index) {
  if (index == nullptr) return no_index();
  return guarded([&]() -> std::int32_t {
    std::shared_ptr<const fvg::Snapshot> state;
    return fvg::refresh(*index->core, false, &state);
  });
}

fv_status fvg_index_info_get(fvg_index *index, fvg_index_info *info) {
  if (index == nullptr) return no_index();
  if (info == nullptr) return failed(FV_INVALID_ARGUMENT, "info: null pointer");
  return guarded([&]() -> std::int32_t {
    const std::shared_ptr<const fvg::Snapshot> state = index->core->state();
    *info = fvg_index_info{};
    info->fingers = state->count;
    info->bytes = static_cast<int64_t>(state->bytes);
    info->first_id = index->core->first_id;
    info->last_id = index->core->last_id;
    std::lock_guard<std::mutex> lock(index->core->refresh_mutex);  // a refresh may change it
    info->format_version = index->core->gallery.format;
    return FV_OK;
  });
}

fv_status fvg_index_identify(fvg_index *index, const uint8_t *probe, fvg_pool *pool,
                             fvg_match *match) {
  if (match != nullptr) std::memset(match, 0, sizeof *match);
  if (index == nullptr) return no_index();
  if (probe == nullptr) return failed(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (match == nullptr) return failed(FV_INVALID_ARGUMENT, "match: null pointer");
  return guarded([&]() -> std::int32_t {
    const std::int32_t code = fvg::identify_fresh(*index->core, probe, pool, match);
    if (code != FV_OK && code != FV_NO_MATCH) *match = fvg_match{};
    return code;
  });
}

fv_status fvg_index_view(fvg_index *index, fvg_view **view) {
  if (view != nullptr) *view = nullptr;
  if (index == nullptr) return no_index();
  if (view == nullptr) return failed(FV_INVALID_ARGUMENT, "view: null pointer, no place for it");
  return guarded([&]() -> std::int32_t {
    auto made = std::make_unique<fvg_view>();
    made->core = index->core;
    if (const std::int32_t code = fvg::refresh(*index->core, false, &made->state)) return code;
    *view = made.release();
    return FV_OK;
  });
}

int32_t fvg_view_count(const fvg_view *view) { return view == nullptr ? 0 : view->state->count; }

int64_t fvg_view_id(const fvg_view *view, int32_t number) {
  if (view == nullptr || number < 1 || number > view->state->count) return 0;
  const auto [chunk, i] = view->state->locate(number - 1);
  return chunk->ids[static_cast<std::size_t>(i)];
}

const char *fvg_view_name(const fvg_view *view, int32_t number) {
  if (view == nullptr || number < 1 || number > view->state->count) return nullptr;
  const auto [chunk, i] = view->state->locate(number - 1);
  return chunk->names[static_cast<std::size_t>(i)].c_str();
}

fv_status fvg_view_coarse_scores(fvg_view *view, const uint8_t *probe, fvg_pool *pool,
                                 uint32_t *scores) {
  if (view == nullptr) return no_view();
  if (probe == nullptr) return failed(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (scores == nullptr && view->state->count > 0)
    return failed(FV_INVALID_ARGUMENT, "scores: null pointer");
  return guarded(
      [&]() -> std::int32_t { return fvg::coarse_scores(*view->state, probe, pool, scores); });
}

fv_status fvg_view_records(fvg_view *view, const int32_t *numbers, int32_t k, uint8_t *records) {
  if (view == nullptr) return no_view();
  if (k < 0 || k > FV_MAX_CANDIDATES)
    return failed(FV_INVALID_ARGUMENT, "k: " + std::to_string(k) + " is outside 0..20");
  if (k > 0 && (numbers == nullptr || records == nullptr))
    return failed(FV_INVALID_ARGUMENT, "numbers or records: null pointer");
  std::int32_t entries[FV_MAX_CANDIDATES];
  for (int32_t j = 0; j < k; ++j) {
    if (numbers[j] < 1 || numbers[j] > view->state->count)
      return failed(FV_INVALID_ARGUMENT, "numbers[" + std::to_string(j) + "]: record " +
                                             std::to_string(numbers[j]) + " is outside 1.." +
                                             std::to_string(view->state->count));
    entries[j] = numbers[j] - 1;
  }
  if (k == 0) return FV_OK;
  return guarded([&]() -> std::int32_t {
    return fvg::read_records(*view->core, *view->state, entries, k, records, nullptr);
  });
}

fv_status fvg_view_identify(fvg_view *view, const uint8_t *probe, fvg_pool *pool,
                            fvg_match *match) {
  if (match != nullptr) std::memset(match, 0, sizeof *match);
  if (view == nullptr) return no_view();
  if (probe == nullptr) return failed(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (match == nullptr) return failed(FV_INVALID_ARGUMENT, "match: null pointer");
  return guarded([&]() -> std::int32_t {
    const std::int32_t code = fvg::identify(*view->core, *view->state, probe, pool, match);
    if (code != FV_OK && code != FV_NO_MATCH) *match = fvg_match{};
    return code;
  });
}

void fvg_view_free(fvg_view *view) { delete view; }

}  // extern "C"
