// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/gallery_db.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/common.hpp"

namespace fvtool {

namespace {

// An index beside a gallery larger than this is not one the tool wrote.
constexpr uint64_t kMaxIndexBytes = uint64_t{1} << 30;

constexpr char kSqliteHeader[16] = "SQLite format 3";  // and its NUL

}  // namespace

KeySetting key_setting(const std::string &option) {
  KeySetting k;
  if (!option.empty()) {
    k.path = option;
    k.explicit_ = true;
  } else if (const char *env = std::getenv(kKeyEnvironment); env != nullptr && *env != '\0') {
    k.path = env;
  }
  return k;
}

bool is_database_file(const std::string &path) {
  char head[16] = {};
  try {
    const InputFile f(path);
    if (f.size() < sizeof head) return false;
    f.read_at(0, head, sizeof head);
  } catch (const ToolError &) {
    return false;
  }
  return std::memcmp(head, kSqliteHeader, sizeof head) == 0;
}

std::string shown_name(const std::string &name) {
  char shown[FVG_NAME_DISPLAY_SIZE];
  if (name.size() < FVG_NAME_DISPLAY_SIZE / 4 &&
      fvg_name_display(name.c_str(), shown, sizeof shown) == FV_OK)
    return shown;
  std::string cut = name.substr(0, FVG_NAME_DISPLAY_SIZE / 4 - 4);
  if (fvg_name_display(cut.c_str(), shown, sizeof shown) != FV_OK) return "?";
  return std::string(shown) + "...";
}

void check_new_name(const std::string &name, const std::string &what) {
  if (name.find('\0') != std::string::npos || fvg_name_check(name.c_str()) != FV_OK)
    throw ToolError(what + ": " +
                    (name.find('\0') != std::string::npos
                         ? "\"" + shown_name(name) + "\": the name holds a control character"
                         : std::string(fvg_last_error())));
}

void database_error(fv_status status) {
  std::string message = fvg_last_error();
  if (message.empty()) message = fv_status_name(status);
  switch (status) {
    case FV_KEY_REQUIRED:
      message += std::string(" (--key FILE, or ") + kKeyEnvironment + ")";
      break;
    case FV_OUT_OF_MEMORY:
      throw std::bad_alloc();
    default:
      break;
  }
  throw ToolError(message);
}

Database Database::create(const std::string &path, const KeySetting &key) {
  fvg_db *db = nullptr;
  check_status(fvg_create(path.c_str(), key.given() ? key.path.c_str() : nullptr, &db));
  return Database(db, path, key.given());
}

namespace {

// One line on stderr when others may read or write a gallery file: records
// to read, and plain rows (whose digests carry no key) to forge.
void warn_if_shared(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  std::fprintf(stderr,
               "fingervein: warning: %s: mode %s lets other users %s the gallery (anyone who can "
               "write it can forge a plain gallery's rows): chmod 600 %s\n",
               path.c_str(), mode, (st.st_mode & 022) != 0 ? "read or write" : "read",
               path.c_str());
}

}  // namespace

Database Database::open(const std::string &path, bool write, const KeySetting &key) {
  const uint32_t flags = write ? FVG_OPEN_READWRITE : FVG_OPEN_READONLY;
  fvg_db *db = nullptr;
  const fv_status status =
      fvg_open(path.c_str(), flags, key.given() ? key.path.c_str() : nullptr, &db);
  if (status == FV_WRONG_KEY && !key.explicit_) {
    const std::string message = fvg_last_error();
    if (message.find("not encrypted") != std::string::npos)
      throw ToolError(message + " (the key of " + kKeyEnvironment +
                      "): with a key set, a plain gallery is refused, as one could have been "
                      "put in place of the sealed gallery; unset " +
                      kKeyEnvironment + " to use a plain one");
  }
  check_status(status);
  warn_if_shared(path);
  return Database(db, path, key.given());
}

fvg_info Database::info() const {
  fvg_info info{};
  check_status(fvg_info_get(db_.get(), &info));
  return info;
}

std::vector<Database::Entry> Database::list() const {
  fvg_entry *entries = nullptr;
  int32_t count = 0;
  check_status(fvg_list(db_.get(), &entries, &count));
  std::vector<Entry> out;
  try {
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      out.push_back(
          {entries[i].id, entries[i].name, entries[i].enrolled_at, entries[i].key_id != nullptr});
  } catch (...) {
    fvg_free_entries(entries);
    throw;
  }
  fvg_free_entries(entries);
  return out;
}

void Database::require_key(const char *what) const {
  if (info().encrypted != 0 && !has_key_)
    throw ToolError(path_ + ": the gallery is encrypted: its key file is needed " + what +
                    " (--key FILE, or " + kKeyEnvironment + ")");
}

bool Database::contains(const std::string &name) const {
  for (const Entry &e : list())
    if (e.name == name) return true;
  return false;
}

void check_record_array(const uint8_t *records, size_t count, const std::string &path,
                        size_t first_number) {
  for (size_t i = 0; i < count; ++i) {
    if (fvg_record_check(records + i * kRecordSize) != FV_OK)
      throw ToolError(path + ": record " + std::to_string(first_number + i) + ": " +
                      fvg_last_error());
  }
}

void check_probe(const Template &probe, const std::string &path) {
  const TemplateInfo info = inspect(probe.data());
  if (!info.head_ok || !info.tail_ok)
    throw ToolError(path +
                    ": not a valid template (its frame markers are missing): nothing to "
                    "compare");
  if (info.crc_stored != info.crc_computed)
    throw ToolError(path +
                    ": not a valid template (its CRC does not match: damaged, or scrambled with "
                    "another key): nothing to compare");
  if (info.vein_pixels == 0)
    throw ToolError(path +
                    ": the template holds no vein pixel (a blank capture): nothing to "
                    "compare");
}

const uint8_t *GalleryRecords::data() const {
  if (loaded_ != nullptr) return fvg_records_data(loaded_.get());
  return bytes_.data();
}

const std::string &GalleryRecords::name(size_t number) const { return names_.at(number - 1); }

namespace {

struct IndexClose {
  void operator()(fvg_index *i) const { fvg_index_close(i); }
};
struct PoolFree {
  void operator()(fvg_pool *p) const { fvg_pool_free(p); }
};
struct ViewFree {
  void operator()(fvg_view *v) const { fvg_view_free(v); }
};

// The search index of an open gallery.
std::unique_ptr<fvg_index, IndexClose> open_index(const Database &db) {
  fvg_index *index = nullptr;
  check_status(fvg_index_open(db.get(), &index));
  return std::unique_ptr<fvg_index, IndexClose>(index);
}

}  // namespace

IndexedMatch identify_in_database(const std::string &path, const KeySetting &key,
                                  const uint8_t *probe, int threads) {
  const Database db = Database::open(path, false, key);
  db.require_key("to identify against it");
  const auto index = open_index(db);
  fvg_pool *raw = nullptr;
  if (threads > 1) check_status(fvg_pool_create(std::min(threads, FVG_POOL_MAX_THREADS), &raw));
  const std::unique_ptr<fvg_pool, PoolFree> pool(raw);
  IndexedMatch m;
  m.status = fvg_index_identify(index.get(), probe, pool.get(), &m.match);
  if (m.status != FV_OK && m.status != FV_NO_MATCH && m.status != FV_BLANK_CAPTURE)
    database_error(m.status);
  return m;
}

GalleryRecords load_gallery_database(const std::string &path, const KeySetting &key) {
  GalleryRecords g;
  const Database db = Database::open(path, false, key);
  fvg_records *raw = nullptr;
  check_status(fvg_load(db.get(), &raw));
  g.loaded_.reset(raw);
  g.count_ = static_cast<size_t>(fvg_records_count(raw));
  g.names_.reserve(g.count_);
  for (size_t n = 1; n <= g.count_; ++n)
    g.names_.emplace_back(fvg_records_name(raw, static_cast<int32_t>(n)));
  return g;
}

namespace {

// With a key set, only a sealed gallery database is used: a record file (or
// its index) in place of one could say anything.
void refuse_record_file_with_key(const std::string &path, const KeySetting &key) {
  if (key.explicit_)
    throw ToolError(path + ": a record file, not a gallery database: --key is for databases");
  if (key.given())
    throw ToolError(path + ": a record file, not a gallery database: with a key set (" +
                    kKeyEnvironment +
                    ") only a sealed gallery database is used; unset it to "
                    "use a record file");
}

}  // namespace

GalleryRecords load_gallery(const std::string &path, const KeySetting &key) {
  if (is_database_file(path)) return load_gallery_database(path, key);
  GalleryRecords g;
  refuse_record_file_with_key(path, key);
  g.bytes_ = load_records(path, g.count_);
  check_record_array(g.bytes_.data(), g.count_, path);
  g.names_ = index_names(path, g.bytes_.data(), g.count_);
  return g;
}

Record load_gallery_record(const std::string &path, const KeySetting &key, size_t number,
                           const std::string &name, size_t &count) {
  Record record(kRecordSize);
  if (is_database_file(path)) {
    const Database db = Database::open(path, false, key);
    if (!name.empty()) {
      if (number != 0) throw ToolError("--name and --number choose the record twice: give one");
      count = 1;
      check_status(fvg_get(db.get(), name.c_str(), record.data(), nullptr));
      return record;
    }
    // A record number in load order: the index's numbering, and the one
    // record read from the gallery.
    db.require_key("to read its records");
    const auto index = open_index(db);
    fvg_view *raw = nullptr;
    check_status(fvg_index_view(index.get(), &raw));
    const std::unique_ptr<fvg_view, ViewFree> view(raw);
    count = static_cast<size_t>(fvg_view_count(view.get()));
    if (count == 0) throw ToolError(path + ": the gallery holds no finger");
    if (number == 0 && count > 1)
      throw ToolError(path + ": holds " + std::to_string(count) +
                      " fingers: choose one with --name NAME or --number N");
    if (number > count)
      throw ToolError(path + ": holds " + std::to_string(count) + " finger(s), no record " +
                      std::to_string(number));
    const int32_t n = static_cast<int32_t>(number == 0 ? 1 : number);
    check_status(fvg_view_records(view.get(), &n, 1, record.data()));
    return record;
  }
  if (!name.empty())
    throw ToolError(path + ": a record file holds no names: choose a record with --number N");
  refuse_record_file_with_key(path, key);
  record = load_record_at(path, number > 0 ? number : 1, count);
  if (number == 0 && count > 1)
    throw ToolError(path + ": holds " + std::to_string(count) +
                    " records: choose one with --number N");
  check_record_array(record.data(), 1, path, number > 0 ? number : 1);
  return record;
}

std::string index_digest(const uint8_t *records, size_t count) {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx",
                static_cast<unsigned long long>(record_digest(records, count)));
  return digest;
}

std::string index_names_digest(const std::string &records_digest,
                               const std::vector<std::string> &names) {
  // FNV-1a over the records' digest and every name with its NUL.
  uint64_t h = 0xCBF29CE484222325ull;
  const auto byte = [&h](uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  };
  const auto mix = [&byte](const std::string &text) {
    for (const char c : text) byte(static_cast<uint8_t>(c));
    byte(0);
  };
  mix(records_digest);
  for (const std::string &n : names) mix(n);
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
  return digest;
}

std::vector<std::string> index_names(const std::string &gallery, const uint8_t *records,
                                     size_t count) {
  std::vector<std::string> names(count);
  const std::string index_path = gallery + ".json";
  if (access(index_path.c_str(), F_OK) != 0) return names;  // no index: record numbers only
  const auto unused = [&](const std::string &why) {
    std::fprintf(stderr, "fingervein: %s: %s: finger names not shown\n", index_path.c_str(),
                 why.c_str());
    return std::vector<std::string>(count);
  };
  try {
    const std::vector<uint8_t> bytes = read_file(index_path, kMaxIndexBytes, "an index");
    const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    const std::string digest = index_digest(records, count);
    if (doc.value("record_count", size_t{0}) != count ||
        doc.value("record_digest", std::string()) != digest)
      return unused("does not describe this gallery (another record count or content)");
    for (const auto &r : doc.at("records")) {
      const size_t k = r.at("record").get<size_t>();
      if (k < 1 || k > count || !names[k - 1].empty())
        return unused("names a record twice or one the gallery does not hold");
      const std::string name = r.at("finger").get<std::string>();
      if (name.empty() || name.find('\0') != std::string::npos ||
          fvg_name_check(name.c_str()) != FV_OK)
        return unused("record " + std::to_string(k) +
                      " has a name that breaks the rules of "
                      "finger names (\"" +
                      shown_name(name) + "\")");
      names[k - 1] = name;
    }
    if (!doc.contains("names_digest"))
      return unused(
          "written by an earlier version, whose names no digest covers: build it "
          "again, or import the record file into a gallery database");
    if (doc.at("names_digest").get<std::string>() != index_names_digest(digest, names))
      return unused("its names do not match their digest (changed after it was written)");
  } catch (const std::exception &e) {
    // No usable index: record numbers only.
    return unused(std::string("index not used (") + e.what() + ")");
  }
  return names;
}

std::string utc_time(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  char text[32] = "?";
  if (gmtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

int describe_database(const std::string &path, const KeySetting &key) {
  const Database db = Database::open(path, false, key);
  const fvg_info info = db.info();
  say("%s: gallery database (format %d, records of %d bytes)\n", path.c_str(), info.format_version,
      info.record_size);
  say("  %-22s %lld\n", "fingers", static_cast<long long>(info.fingers));
  if (info.encrypted != 0) {
    say("  %-22s sealed (XSalsa20-Poly1305), key id %s\n", "records", info.key_id);
  } else {
    say("  %-22s plain (as the library writes them), each with a row digest\n", "records");
  }
  say("  %-22s %s by libfingervein %s\n", "created", utc_time(info.created_at).c_str(),
      info.library_version);
  if (info.encrypted != 0 && !db.has_key()) {
    say("  %-22s records not checked: the gallery is sealed (--key FILE, or %s)\n", "check",
        kKeyEnvironment);
    return kOk;
  }
  fvg_problem *problems = nullptr;
  int32_t count = 0;
  const fv_status status = fvg_check(db.get(), &problems, &count);
  std::vector<std::string> findings;
  for (int32_t i = 0; i < count; ++i) findings.emplace_back(problems[i].message);
  fvg_free_problems(problems);
  if (status != FV_OK && status != FV_CORRUPT_DATA) database_error(status);
  if (findings.empty()) {
    say("  %-22s ok: the integrity check passes and every record checks\n", "check");
    return kOk;
  }
  say("  %-22s %zu finding(s):\n", "check", findings.size());
  for (const std::string &f : findings) say("    %s\n", f.c_str());
  return kNegative;
}

int describe_record_array(const std::string &path) {
  size_t count = 0;
  const std::vector<uint8_t> records = load_records(path, count);
  const std::vector<std::string> names = index_names(path, records.data(), count);
  say("%s: %zu enrolment records end to end (%zu bytes)\n", path.c_str(), count,
      count * kRecordSize);
  bool all_ok = true;
  for (size_t k = 0; k < count; ++k) {
    std::string line;
    bool ok = true;
    for (size_t i = 0; i < 3; ++i) {
      const TemplateInfo t = inspect(records.data() + (3 * k + i) * kTemplateSize);
      ok = ok && t.ok();
      line += (i == 0 ? "" : ", ") + std::string("template ") + std::to_string(i + 1) + " " +
              (!t.head_ok || !t.tail_ok         ? "markers BAD"
               : t.crc_stored != t.crc_computed ? "CRC MISMATCH"
                                                : "ok") +
              " (" + std::to_string(t.vein_pixels) + " vein pixels)";
    }
    all_ok = all_ok && ok;
    const std::string label = "record " + std::to_string(k + 1) +
                              (names[k].empty() ? std::string() : " (" + names[k] + ")");
    say("  %-22s %s\n", label.c_str(), line.c_str());
  }
  say("framing: %s\n", all_ok ? "ok" : "FAILED");
  return all_ok ? kOk : kNegative;
}

}  // namespace fvtool
