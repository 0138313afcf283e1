// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The search index: reading it from the gallery, following the gallery's
// changes, and the search on one state (coarse scores on the index, the
// candidates' records from the gallery, the rest of the cascade in
// libfingervein).
#include "index.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>

#include "fingervein/host.h"
#include "pool.hpp"
#include "record_check.hpp"
#include "sealing.hpp"
#include "status.hpp"

namespace fvg {

namespace {

constexpr std::size_t kPlane = 640;
constexpr std::size_t kChunkBytes = static_cast<std::size_t>(kChunkEntries) * kPlane;
// Fewest entries one part of a search covers: a part costs about a
// microsecond an entry, and its set-up (the probe checked and prepared)
// some microseconds.
constexpr std::int32_t kMinPartEntries = 1024;
// Parts per thread of a search: more parts than threads even out threads
// that start late or run slower on a busy machine.
constexpr std::int32_t kPartsPerThread = 4;

std::atomic<std::int64_t> chunk_allocation_limit{-1};

// A new, empty chunk with room for kChunkEntries entries; null when there
// is no memory for it.
std::shared_ptr<Chunk> new_chunk() {
  const std::int64_t limit = chunk_allocation_limit.load();
  if (limit == 0) return nullptr;
  if (limit > 0) chunk_allocation_limit.store(limit - 1);
  auto chunk = std::make_shared<Chunk>();
  chunk->planes = private_alloc(kChunkBytes, &chunk->capacity);
  if (chunk->planes == nullptr) return nullptr;
  chunk->ids.reserve(kChunkEntries);
  chunk->tags.reserve(kChunkEntries);
  chunk->names.reserve(kChunkEntries);
  return chunk;
}

std::int32_t no_memory(const IndexCore &core, std::int64_t entries) {
  return fail(FV_OUT_OF_MEMORY, core.gallery.path + ": no memory for the index (" +
                                    std::to_string(entries) + " fingers, " +
                                    std::to_string((entries * 700) >> 20) + " MiB)");
}

void append(Chunk &c, const IndexEntry &e) {
  std::memcpy(c.planes + static_cast<std::size_t>(c.count) * kPlane, e.plane, kPlane);
  c.ids.push_back(e.id);
  std::array<std::uint8_t, 16> tag;
  std::memcpy(tag.data(), e.tag, tag.size());
  c.tags.push_back(tag);
  c.names.push_back(e.name);
  if (e.name.size() >= sizeof(std::string)) c.name_bytes += e.name.size() + 1;
  ++c.count;
}

// Entry i of chunk src appended to dst.
void append_from(Chunk &dst, const Chunk &src, std::int32_t i) {
  std::memcpy(dst.planes + static_cast<std::size_t>(dst.count) * kPlane, src.plane(i), kPlane);
  dst.ids.push_back(src.ids[static_cast<std::size_t>(i)]);
  dst.tags.push_back(src.tags[static_cast<std::size_t>(i)]);
  const std::string &name = src.names[static_cast<std::size_t>(i)];
  dst.names.push_back(name);
  if (name.size() >= sizeof(std::string)) dst.name_bytes += name.size() + 1;
  ++dst.count;
}

// Fills in starts, count and bytes from the chunks.
void finish(Snapshot &s) {
  s.starts.clear();
  s.count = 0;
  s.bytes = 0;
  for (const auto &c : s.chunks) {
    s.starts.push_back(s.count);
    s.count += c->count;
    s.bytes += c->capacity + c->ids.capacity() * (sizeof(std::int64_t) + 16 + sizeof(std::string)) +
               c->name_bytes;
  }
}

// Every row of the index's range, read anew into a new state.
std::int32_t read_all(IndexCore &core, Snapshot *out) {
  Snapshot s;
  std::shared_ptr<Chunk> chunk;
  std::int64_t entries = 0;
  const std::int32_t code = read_entries(core.gallery, core.gallery.conn, core.first_id,
                                         core.last_id, [&](const IndexEntry &e) -> std::int32_t {
                                           if (chunk == nullptr || chunk->count == kChunkEntries) {
                                             chunk = new_chunk();
                                             if (chunk == nullptr)
                                               return no_memory(core, entries + 1);
                                             s.chunks.push_back(chunk);
                                           }
                                           append(*chunk, e);
                                           ++entries;
                                           return FV_OK;
                                         });
  if (code != FV_OK) return code;
  finish(s);
  *out = std::move(s);
  return FV_OK;
}

// The state with the changes applied: each changed id's new entry, or none
// for a row that went.  Only the chunks that hold a changed id are made
// anew; a chunk that grows past kChunkEntries is split.
std::int32_t apply(IndexCore &core, const Snapshot &old,
                   const std::map<std::int64_t, std::optional<IndexEntry>> &changes,
                   Snapshot *out) {
  Snapshot s;
  s.change = old.change;
  std::size_t c = 0;  // next old chunk
  auto it = changes.begin();
  std::shared_ptr<Chunk> made;
  const auto room = [&]() -> bool {
    if (made != nullptr && made->count < kChunkEntries) return true;
    made = new_chunk();
    if (made == nullptr) return false;
    s.chunks.push_back(made);
    return true;
  };
  const auto add_entry = [&](const IndexEntry &e) { return room() && (append(*made, e), true); };
  const auto add_old = [&](const Chunk &src, std::int32_t i) {
    return room() && (append_from(*made, src, i), true);
  };
  while (c < old.chunks.size() || it != changes.end()) {
    const Chunk *chunk = c < old.chunks.size() ? old.chunks[c].get() : nullptr;
    // Changes that fall in this chunk: ids up to its last one, or all the
    // rest for the last chunk.
    const bool last_chunk = c + 1 >= old.chunks.size();
    const auto touches = [&](std::int64_t id) {
      return chunk == nullptr || last_chunk || id <= chunk->ids.back();
    };
    if (chunk != nullptr && (it == changes.end() || !touches(it->first))) {
      // Untouched: shared as it is, after whatever was being made.
      made.reset();
      s.chunks.push_back(old.chunks[c]);
      ++c;
      continue;
    }
    // A chunk made anew: its old entries merged with its changes.
    made.reset();
    std::int32_t i = 0;
    const std::int32_t n = chunk != nullptr ? chunk->count : 0;
    while (i < n || (it != changes.end() && touches(it->first))) {
      const bool take_change = it != changes.end() && touches(it->first) &&
                               (i >= n || it->first <= chunk->ids[static_cast<std::size_t>(i)]);
      if (!take_change) {
        if (!add_old(*chunk, i)) return no_memory(core, old.count);
        ++i;
        continue;
      }
      if (i < n && it->first == chunk->ids[static_cast<std::size_t>(i)]) ++i;  // replaced or gone
      if (it->second.has_value() && !add_entry(*it->second)) return no_memory(core, old.count);
      ++it;
    }
    made.reset();
    if (chunk != nullptr) ++c;
  }
  // Chunks left empty by removals go.
  s.chunks.erase(
      std::remove_if(s.chunks.begin(), s.chunks.end(),
                     [](const std::shared_ptr<const Chunk> &k) { return k->count == 0; }),
      s.chunks.end());
  finish(s);
  *out = std::move(s);
  return FV_OK;
}

// Reads the rows that the log entries after the state name, and applies
// them; *complete false when the log does not reach back to the state (the
// gallery is then read anew).
std::int32_t follow_log(IndexCore &core, const Snapshot &old, const GalleryVersion &now,
                        Snapshot *out, bool *complete) {
  *complete = false;
  if (now.change < old.change) return FV_OK;
  std::vector<std::pair<std::int64_t, std::int64_t>> log;
  if (const std::int32_t code = changes_after(core.gallery, core.gallery.conn, old.change, &log))
    return code;
  if (static_cast<std::int64_t>(log.size()) != now.change - old.change ||
      (!log.empty() && log.front().first != old.change + 1))
    return FV_OK;  // entries dropped from the log: too far behind
  std::map<std::int64_t, std::optional<IndexEntry>> changes;
  for (const auto &entry : log)
    if (entry.second >= core.first_id && entry.second <= core.last_id) changes[entry.second];
  // Many rows changed: one reading of the whole range costs less.
  if (changes.size() > 256 && changes.size() > static_cast<std::size_t>(old.count / 8))
    return FV_OK;
  for (auto &change : changes) {
    IndexEntry e;
    bool present = false;
    const std::int32_t code =
        read_entry(core.gallery, core.gallery.conn, change.first, &e, &present, true);
    if (code != FV_OK) {
      wipe(e.plane, sizeof e.plane);
      return code;
    }
    if (present) change.second = e;
    wipe(e.plane, sizeof e.plane);
  }
  const std::int32_t code = apply(core, old, changes, out);
  for (auto &change : changes)
    if (change.second.has_value()) wipe(change.second->plane, sizeof change.second->plane);
  if (code != FV_OK) return code;
  *complete = true;
  return FV_OK;
}

// The format of the file: it changes when a writer upgrades it.
std::int32_t file_format(IndexCore &core, int *format) {
  sqlite3_stmt *s = nullptr;
  int rc = sqlite3_prepare_v2(core.gallery.conn, "PRAGMA user_version", -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  const std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW || v < 1 || v > FVG_FORMAT_VERSION)
    return fail(FV_CORRUPT_DATA, core.gallery.path + ": the gallery's format changed to " +
                                     std::to_string(v) + " while its index was open");
  *format = static_cast<int>(v);
  return FV_OK;
}

// The refresh under the refresh mutex, inside a read transaction of the
// index's connection.
std::int32_t refresh_locked(IndexCore &core, bool force, std::shared_ptr<const Snapshot> *state) {
  GalleryVersion now;
  if (const std::int32_t code = read_version(core.gallery, core.gallery.conn, &now)) return code;
  std::shared_ptr<const Snapshot> old = core.state();
  if (!force && old != nullptr && core.have_seen && now.data_version == core.seen.data_version &&
      now.schema_version == core.seen.schema_version) {
    *state = old;
    return FV_OK;
  }
  if (core.have_seen && now.schema_version != core.seen.schema_version) {
    // A writer upgraded the gallery to format 2, or the schema was changed
    // outside the library (refused).
    int format = core.gallery.format;
    if (const std::int32_t code = file_format(core, &format)) return code;
    if (format != core.gallery.format) {
      core.gallery.format = format;
      force = true;
      if (const std::int32_t code = read_version(core.gallery, core.gallery.conn, &now))
        return code;
    }
    if (const std::int32_t code = check_schema_on(core.gallery, core.gallery.conn)) return code;
  }
  auto next = std::make_shared<Snapshot>();
  bool done = false;
  if (!force && old != nullptr && core.gallery.format >= 2) {
    if (now.change == old->change) {
      // Nothing the index holds changed (a checkpoint, or rows outside
      // the log's reach, which the log would name).
      *state = old;
      core.seen = now;
      return FV_OK;
    }
    if (const std::int32_t code = follow_log(core, *old, now, next.get(), &done)) return code;
  }
  if (!done)
    if (const std::int32_t code = read_all(core, next.get())) return code;
  next->change = now.change;
  {
    std::lock_guard<std::mutex> lock(core.state_mutex);
    core.current = next;
  }
  core.seen = now;
  core.have_seen = true;
  *state = next;
  return FV_OK;
}

// A reading connection of the index, taken from the idle ones or opened.
std::int32_t take_reader(IndexCore &core, sqlite3 **conn) {
  {
    std::lock_guard<std::mutex> lock(core.readers_mutex);
    if (!core.readers.empty()) {
      *conn = core.readers.back();
      core.readers.pop_back();
      return FV_OK;
    }
  }
  return open_reader(core.gallery, conn);
}

void give_back(IndexCore &core, sqlite3 *conn) {
  std::lock_guard<std::mutex> lock(core.readers_mutex);
  core.readers.push_back(conn);
}

// One part of a search's coarse scores: entries [first, last) of a state.
struct ScoreWork {
  const Snapshot *state;
  const std::uint8_t *probe;
  std::uint32_t *scores;
  std::int32_t parts;
  std::atomic<std::int32_t> status{FV_OK};
  std::string message;  // of the first part that failed
  std::mutex message_mutex;
};

void score_part(void *context, std::int32_t part) {
  auto &w = *static_cast<ScoreWork *>(context);
  const std::int64_t n = w.state->count;
  auto k = static_cast<std::int32_t>(n * part / w.parts);
  const auto end = static_cast<std::int32_t>(n * (part + 1) / w.parts);
  while (k < end) {
    const auto [chunk, i] = w.state->locate(k);
    const std::int32_t m = std::min(end - k, chunk->count - i);
    const fv_status s = fv_coarse_scores_small(w.probe, chunk->plane(i), m, w.scores + k);
    if (s != FV_OK) {
      std::lock_guard<std::mutex> lock(w.message_mutex);
      if (w.status.load() == FV_OK) {
        w.message = fv_last_error();
        w.status.store(s);
      }
      return;
    }
    k += m;
  }
}

}  // namespace

Chunk::~Chunk() { private_free(planes, capacity); }

std::pair<const Chunk *, std::int32_t> Snapshot::locate(std::int32_t k) const {
  const auto at = std::upper_bound(starts.begin(), starts.end(), k) - starts.begin() - 1;
  const auto c = static_cast<std::size_t>(at);
  return {chunks[c].get(), k - starts[c]};
}

IndexCore::~IndexCore() {
  for (sqlite3 *conn : readers) sqlite3_close(conn);
}

std::shared_ptr<const Snapshot> IndexCore::state() {
  std::lock_guard<std::mutex> lock(state_mutex);
  return current;
}

void set_chunk_allocation_limit(std::int64_t limit) { chunk_allocation_limit.store(limit); }

std::int32_t open_index(const fvg_db &db, std::int64_t first_id, std::int64_t last_id,
                        std::shared_ptr<IndexCore> *out) {
  if (const std::int32_t code = need_key_of(db)) return code;
  auto core = std::make_shared<IndexCore>();
  fvg_db &g = core->gallery;
  g.path = db.path;
  g.read_only = true;
  g.busy_timeout_ms = db.busy_timeout_ms;
  g.encrypted = db.encrypted;
  g.key_id = db.key_id;
  g.created_at = db.created_at;
  g.library_version = db.library_version;
  g.format = db.format;
  g.sqlite_name = db.sqlite_name;
  g.sqlite_mode = db.sqlite_mode;
  if (db.key != nullptr) {
    g.key = std::make_unique<Key>();
    if (!g.key->valid()) return fail(FV_OUT_OF_MEMORY, "no memory for the gallery's key");
    std::memcpy(g.key->bytes(), db.key->bytes(), kKeySize);
  }
  core->first_id = first_id;
  core->last_id = last_id;
  if (const std::int32_t code = open_reader(g, &g.conn)) return code;
  std::shared_ptr<const Snapshot> state;
  if (const std::int32_t code = refresh(*core, true, &state)) return code;
  *out = std::move(core);
  return FV_OK;
}

std::int32_t refresh(IndexCore &core, bool force, std::shared_ptr<const Snapshot> *state) {
  std::lock_guard<std::mutex> lock(core.refresh_mutex);
  if (const std::int32_t code = begin_read(core.gallery, core.gallery.conn)) return code;
  const std::int32_t code = refresh_locked(core, force, state);
  end_read(core.gallery.conn);
  return code;
}

std::int32_t coarse_scores(const Snapshot &state, const std::uint8_t *probe, fvg_pool *pool,
                           std::uint32_t *scores) {
  if (state.count == 0) {
    // The probe is checked all the same.
    std::uint32_t unused = 0;
    const fv_status s = fv_coarse_scores_small(probe, nullptr, 0, &unused);
    return s == FV_OK ? FV_OK : fail(s, fv_last_error());
  }
  ScoreWork w;
  w.state = &state;
  w.probe = probe;
  w.scores = scores;
  const std::int32_t threads = pool != nullptr ? pool->threads : 1;
  const std::int32_t most = std::max(1, state.count / kMinPartEntries);
  w.parts = std::min(most, threads > 1 ? threads * kPartsPerThread : 1);
  run_parts(pool, w.parts, score_part, &w);
  const std::int32_t status = w.status.load();
  return status == FV_OK ? FV_OK : fail(status, w.message);
}

std::int32_t read_records(IndexCore &core, const Snapshot &state, const std::int32_t *entries,
                          std::int32_t k, std::uint8_t *records, std::vector<std::string> *names,
                          sqlite3 *in_transaction) {
  sqlite3 *conn = in_transaction;
  if (conn == nullptr)
    if (const std::int32_t code = take_reader(core, &conn)) return code;
  std::int32_t code = in_transaction != nullptr ? FV_OK : begin_read(core.gallery, conn);
  IndexEntry row;
  for (std::int32_t j = 0; j < k && code == FV_OK; ++j) {
    const auto [chunk, i] = state.locate(entries[j]);
    const std::int64_t id = chunk->ids[static_cast<std::size_t>(i)];
    bool present = false;
    std::uint8_t *record = records + static_cast<std::size_t>(j) * kRecordSize;
    code = read_candidate(core.gallery, conn, id, record, &row, &present);
    if (code != FV_OK) break;
    // The row must be the version this state holds: the same tag (its
    // digest or nonce, renewed with every change of the row) and the plane
    // the coarse search compared.
    if (!present ||
        std::memcmp(row.tag, chunk->tags[static_cast<std::size_t>(i)].data(), sizeof row.tag) !=
            0 ||
        std::memcmp(row.plane, chunk->plane(i), kPlane) != 0)
      code = fail(FV_CHANGED, core.gallery.path + ": " +
                                  row_label_of(id, chunk->names[static_cast<std::size_t>(i)]) +
                                  (present ? " changed" : " went") +
                                  " since this view of the gallery was taken");
    else if (names != nullptr)
      names->push_back(row.name);
  }
  wipe(row.plane, sizeof row.plane);
  if (code != FV_OK) wipe(records, static_cast<std::size_t>(k) * kRecordSize);
  if (in_transaction == nullptr) {
    end_read(conn);
    give_back(core, conn);
  }
  return code;
}

std::int32_t identify(IndexCore &core, const Snapshot &state, const std::uint8_t *probe,
                      fvg_pool *pool, fvg_match *match, sqlite3 *in_transaction) {
  *match = fvg_match{};
  match->count = state.count;
  std::vector<std::uint32_t> scores(static_cast<std::size_t>(state.count));
  if (const std::int32_t code = coarse_scores(state, probe, pool, scores.data())) return code;
  if (state.count == 0) return fail(FV_NO_MATCH, core.gallery.path + ": the index is empty");
  fv_candidate candidates[FV_MAX_CANDIDATES];
  std::int32_t k = 0;
  const fv_status chosen = fv_select_candidates(scores.data(), state.count, candidates, &k);
  if (chosen != FV_OK) return fail(chosen, fv_last_error());
  std::int32_t entries[FV_MAX_CANDIDATES];
  for (std::int32_t j = 0; j < k; ++j)
    entries[j] = static_cast<std::int32_t>(candidates[j].record) - 1;
  std::size_t capacity = 0;
  std::uint8_t *records = private_alloc(static_cast<std::size_t>(k) * kRecordSize, &capacity);
  if (records == nullptr) return fail(FV_OUT_OF_MEMORY, "no memory for the candidates' records");
  std::vector<std::string> names;
  std::int32_t code = read_records(core, state, entries, k, records, &names, in_transaction);
  fv_match_result result;
  if (code == FV_OK) {
    const fv_status s = fv_identify_candidates(probe, records, candidates, k, state.count, &result);
    if (s != FV_OK && s != FV_NO_MATCH) code = fail(s, fv_last_error());
    if (code == FV_OK) {
      match->result = result;
      if (result.record >= 1) {
        match->number = result.record;
        const auto [chunk, i] = state.locate(result.record - 1);
        match->id = chunk->ids[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < k; ++j)
          if (static_cast<std::int32_t>(candidates[j].record) == result.record)
            std::snprintf(match->name, sizeof match->name, "%s",
                          names[static_cast<std::size_t>(j)].c_str());
      }
      code = s;
      if (s == FV_NO_MATCH) fail(FV_NO_MATCH, fv_last_error());
    }
  }
  private_free(records, capacity);
  return code;
}

std::int32_t identify_fresh(IndexCore &core, const std::uint8_t *probe, fvg_pool *pool,
                            fvg_match *match) {
  std::int64_t last_change = -1;
  bool log_missed = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<const Snapshot> state;
    if (const std::int32_t code = refresh(core, false, &state)) return code;
    const std::int32_t code = identify(core, *state, probe, pool, match, nullptr);
    if (code != FV_CHANGED) return code;
    // A candidate changed with no entry in the log: a change the log
    // missed (made with triggers off).
    log_missed = state->change == last_change;
    last_change = state->change;
  }
  // Twice a candidate changed under the search: this time the state and
  // the candidates are read in one transaction of the index's connection,
  // which no change can come between.
  std::lock_guard<std::mutex> lock(core.refresh_mutex);
  if (const std::int32_t code = begin_read(core.gallery, core.gallery.conn)) return code;
  std::shared_ptr<const Snapshot> state;
  std::int32_t code = refresh_locked(core, log_missed, &state);
  if (code == FV_OK) code = identify(core, *state, probe, pool, match, core.gallery.conn);
  if (code == FV_CHANGED) {
    // The index's rows themselves disagree with the records: read anew.
    code = refresh_locked(core, true, &state);
    if (code == FV_OK) code = identify(core, *state, probe, pool, match, core.gallery.conn);
  }
  end_read(core.gallery.conn);
  return code;
}

}  // namespace fvg
