// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The search index of a gallery: the SmallFeature of template 1 of every
// finger (640 bytes), with its row id, name and row version, in chunks of
// pages that core dumps leave out and that are wiped when freed.  A state
// of the index is an immutable snapshot of chunks; a change makes new
// chunks for the entries it touches and shares the others, so that a
// search keeps the state it started with while the next one sees the new.
//
// The index follows its gallery through a connection of its own: SQLite's
// data_version says whether anything was committed since it last looked,
// the change log which rows it touched.  Only those rows are read again;
// a log that does not reach back far enough (or a gallery of format 1,
// which has none) has the index read the gallery anew.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fingervein/gallery.h"
#include "store.hpp"

namespace fvg {

inline constexpr std::int32_t kChunkEntries = 4096;

// Up to kChunkEntries entries by ascending id.
struct Chunk {
  std::int32_t count = 0;
  std::uint8_t *planes = nullptr;  // count x 640 bytes (private_alloc)
  std::size_t capacity = 0;
  std::vector<std::int64_t> ids;
  std::vector<std::array<std::uint8_t, 16>> tags;
  std::vector<std::string> names;
  std::size_t name_bytes = 0;  // of the names too long to be held in place
  Chunk() = default;
  Chunk(const Chunk &) = delete;
  Chunk &operator=(const Chunk &) = delete;
  ~Chunk();
  const std::uint8_t *plane(std::int32_t i) const {
    return planes + static_cast<std::size_t>(i) * 640u;
  }
};

// One state of the index: its chunks in id order.
struct Snapshot {
  std::vector<std::shared_ptr<const Chunk>> chunks;
  std::vector<std::int32_t> starts;  // entry number (0-based) of each chunk's first entry
  std::int32_t count = 0;
  std::int64_t change = 0;  // the change log entry this state includes last
  std::size_t bytes = 0;    // memory the entries take
  // The chunk and place of 0-based entry k (k < count).
  std::pair<const Chunk *, std::int32_t> locate(std::int32_t k) const;
};

// What the index and its views share: the gallery's description, the
// connections and the current state.
struct IndexCore {
  fvg_db gallery;  // read only; its conn follows the gallery's changes
  std::int64_t first_id = 0, last_id = 0;

  std::mutex refresh_mutex;  // one refresh at a time; guards gallery.conn and seen
  GalleryVersion seen;
  bool have_seen = false;

  std::mutex state_mutex;  // guards current
  std::shared_ptr<const Snapshot> current;

  std::mutex readers_mutex;        // guards readers
  std::vector<sqlite3 *> readers;  // idle connections for reading candidates

  ~IndexCore();
  std::shared_ptr<const Snapshot> state();
};

// Opens the index of the rows first_id..last_id of db's gallery.
std::int32_t open_index(const fvg_db &db, std::int64_t first_id, std::int64_t last_id,
                        std::shared_ptr<IndexCore> *core);

// Brings the index up to date with the gallery (force: read it anew) and
// gives its state.
std::int32_t refresh(IndexCore &core, bool force, std::shared_ptr<const Snapshot> *state);

// Coarse scores of the probe against every entry of the state in order.
std::int32_t coarse_scores(const Snapshot &state, const std::uint8_t *probe, fvg_pool *pool,
                           std::uint32_t *scores);

// The records of 0-based entries numbers[0..k-1] of the state, read from
// the gallery and checked; FV_CHANGED when a row is not the version the
// state holds any more.  names (may be null) receives their names.  They
// are read in a read transaction of their own on one of the index's
// connections, or on in_transaction, a connection already in one.
std::int32_t read_records(IndexCore &core, const Snapshot &state, const std::int32_t *entries,
                          std::int32_t k, std::uint8_t *records, std::vector<std::string> *names,
                          sqlite3 *in_transaction = nullptr);

// Identification on one state: FV_OK / FV_NO_MATCH with *match filled,
// FV_CHANGED when a candidate's row changed since, or another failure.
std::int32_t identify(IndexCore &core, const Snapshot &state, const std::uint8_t *probe,
                      fvg_pool *pool, fvg_match *match, sqlite3 *in_transaction = nullptr);

// Identification on the index brought up to date: a search that meets a
// candidate changed since its state was read searches again on the new
// state, and the third time reads the state and the candidates in one
// transaction, so that it always answers for one state of the gallery.
std::int32_t identify_fresh(IndexCore &core, const std::uint8_t *probe, fvg_pool *pool,
                            fvg_match *match);

// For tests: the number of chunk allocations that succeed before the next
// fails (negative: no limit).
void set_chunk_allocation_limit(std::int64_t limit);

}  // namespace fvg

struct fvg_index {
  std::shared_ptr<fvg::IndexCore> core;
};

struct fvg_view {
  std::shared_ptr<fvg::IndexCore> core;
  std::shared_ptr<const fvg::Snapshot> state;
};
