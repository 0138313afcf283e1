// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein gallery ...`: the enrolment database (libfingervein_gallery)
// from the command line, as a terminal's host program uses it: create,
// enrol with retries, remove, rename, list, check, import a dataset or a
// record array, export the record array; and `gallery build`, the record
// array with an index beside it, kept for scripts that use those files.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/capture_calls.hpp"
#include "cli/commands.hpp"
#include "cli/dataset.hpp"
#include "cli/gallery_db.hpp"
#include "cli/templates.hpp"

namespace fvtool {

namespace {

constexpr const char *kRoiHelp =
    "Images are full frames: locate the finger and extract from its crop (as `roi` makes it)";
constexpr const char *kAttemptsHelp =
    "Captures a finger may present (at most 16), as a terminal lets a person try again: after "
    "each capture fit to use, the enrolment session tries every triple with it and keeps the "
    "accepted fusion with the smallest distances";
// A names file larger than this is not a list of finger names.
constexpr uint64_t kMaxNamesBytes = uint64_t{64} << 20;

void add_key_option(CLI::App *sub, std::string &key, const char *what) {
  sub->add_option("--key", key,
                  std::string("Key file (32 bytes, owner only) ") + what + " (default: $" +
                      kKeyEnvironment + ")");
}

// A capture for the enrolment session: its template with its quality (an
// image's), or nothing for an image whose finger was not located.  A
// template file that is damaged is an error.
SessionCapture presented_capture(const LoadedCapture &c, const std::string &path) {
  SessionCapture s;
  if (c.assessed) s.quality = &c.quality;
  if (c.bytes.empty()) return s;
  const TemplateInfo info = inspect(c.bytes.data());
  if (!info.ok())
    throw ToolError(path + ": not a valid template (" +
                    (info.head_ok && info.tail_ok ? "its CRC does not match"
                                                  : "its frame markers are missing") +
                    "): not enrolled");
  s.bytes = c.bytes.data();
  return s;
}

// The captures of a session, one line each, indented, for --verbose.
void say_session(const SessionEnrolment &e, const std::function<std::string(size_t)> &name) {
  for (const CaptureStep &s : e.steps) say("  %s\n", session_step_line(s, name(s.capture)).c_str());
}

// The key a new gallery is sealed with, checked before any work is done.
void check_key_file(const KeySetting &key) {
  if (!key.given()) return;
  char id[FVG_KEY_ID_SIZE];
  check_status(fvg_key_id(key.path.c_str(), id));
}

// A gallery that an import writes into: the existing one, opened now, or a
// new one, created only when the records are ready (so that a failure or an
// interruption before then leaves no empty gallery behind).
struct ImportTarget {
  std::string path;
  KeySetting key;
  std::unique_ptr<Database> existing;

  ImportTarget(const std::string &p, const KeySetting &k) : path(p), key(k) {
    if (file_identity(path).exists) {
      existing = std::make_unique<Database>(Database::open(path, true, key));
      existing->require_key("to enrol");
    } else {
      for (const char *suffix : {"-wal", "-shm"})
        if (file_identity(path + suffix).exists)
          throw ToolError(path + suffix + " exists: a leftover of another database");
      check_key_file(key);
    }
  }

  // ToolError for a name that is enrolled already.
  void refuse_taken(const std::vector<std::string> &names) const {
    if (existing == nullptr) return;
    for (const Database::Entry &e : existing->list())
      if (std::find(names.begin(), names.end(), e.name) != names.end())
        throw ToolError(path + ": a finger named \"" + shown_name(e.name) +
                        "\" is enrolled already: nothing was imported (remove or rename it "
                        "first)");
  }

  // Enrols every record in one transaction: all of them or none.  A gallery
  // this import created is removed again when the records cannot go in.
  void add_all(const std::vector<std::string> &names, const std::vector<uint8_t> &records) {
    std::vector<const char *> c_names;
    for (const std::string &n : names) c_names.push_back(n.c_str());
    const auto count = static_cast<int32_t>(names.size());
    if (existing != nullptr) {
      check_status(fvg_add_many(existing->get(), count, c_names.data(), records.data()));
      return;
    }
    fvg_db *made = nullptr;
    const fv_status created =
        fvg_create(path.c_str(), key.given() ? key.path.c_str() : nullptr, &made);
    if (created == FV_EXISTS && file_identity(path).exists) {
      // Another import made it meanwhile: this one uses it, as it would
      // have had it been there at the start.
      existing = std::make_unique<Database>(Database::open(path, true, key));
      existing->require_key("to enrol");
      refuse_taken(names);
      check_status(fvg_add_many(existing->get(), count, c_names.data(), records.data()));
      return;
    }
    check_status(created);
    const fv_status status = fvg_add_many(made, count, c_names.data(), records.data());
    const std::string message = fvg_last_error();
    fvg_close(made);
    if (status != FV_OK) {
      for (const char *suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
      throw ToolError(message + " (nothing imported; the new gallery is removed)");
    }
  }
};

// ---- create, key-generate -----------------------------------------------------

struct CreateOptions {
  std::string db, key;
};

int run_create(const CreateOptions &o) {
  const KeySetting key = key_setting(o.key);
  const Database db = Database::create(o.db, key);
  const fvg_info info = db.info();
  if (info.encrypted != 0) {
    say("created %s: an empty gallery, records sealed with the key of %s (key id %s)\n",
        o.db.c_str(), key.path.c_str(), info.key_id);
  } else {
    say("created %s: an empty gallery, records stored as the library writes them\n", o.db.c_str());
  }
  return kOk;
}

struct KeyOptions {
  std::string file;
};

int run_key_generate(const KeyOptions &o) {
  check_status(fvg_key_generate(o.file.c_str()));
  char id[FVG_KEY_ID_SIZE];
  check_status(fvg_key_id(o.file.c_str(), id));
  say("wrote a new key to %s (mode 0600, key id %s): keep it apart from the galleries it "
      "seals\n",
      o.file.c_str(), id);
  return kOk;
}

// ---- add ----------------------------------------------------------------------

struct AddOptions {
  std::string db, name, key;
  std::vector<std::string> captures;
  int attempts = 3;
  bool roi = false;
  bool report = false;
};

int run_add(const Globals &g, const AddOptions &o) {
  const size_t attempts = static_cast<size_t>(o.attempts);
  if (o.captures.size() > attempts)
    throw ToolError(std::to_string(o.captures.size()) + " captures given, but --attempts " +
                    std::to_string(attempts) + " presents at most " + std::to_string(attempts) +
                    ": give --attempts " + std::to_string(o.captures.size()));
  check_new_name(o.name, "cannot enrol");
  const KeySetting key = key_setting(o.key);
  FileUse use{{o.db}, o.captures, {o.db}};
  if (key.given()) use.inputs.push_back(key.path);
  check_files(use);
  const Database db = Database::open(o.db, true, key);
  db.require_key("to enrol");
  if (db.contains(o.name))
    throw ToolError(o.db + ": a finger named \"" + o.name +
                    "\" is enrolled already (remove or rename it first)");
  const size_t n = o.captures.size();
  refuse_same_capture_files(o.captures, "separate captures");
  std::vector<LoadedCapture> c(n);
  parallel_for(n, thread_count(g.threads),
               [&](size_t i) { c[i] = load_capture(o.captures[i], o.roi); });
  {
    std::vector<Template> t;
    for (const LoadedCapture &x : c)
      if (!x.bytes.empty()) t.push_back(x.bytes);
    refuse_identical_templates(t, "separate captures");
  }
  std::vector<SessionCapture> presented;
  for (size_t i = 0; i < n; ++i) presented.push_back(presented_capture(c[i], o.captures[i]));
  const SessionEnrolment e =
      enrol_session(n, attempts, attempts, [&](size_t i) { return presented[i]; });
  if (g.verbose || o.report)
    say_session(e, [&](size_t i) { return "capture " + std::to_string(i + 1); });
  if (!e.enrolled) {
    std::fprintf(stderr, "fingervein: %s: enrolment rejected (%s); nothing enrolled\n",
                 o.name.c_str(), session_refusal(e).c_str());
    return kNegative;
  }
  check_status(fvg_add(db.get(), o.name.c_str(), e.record.data()));
  say("enrolled \"%s\" into %s (captures %zu, %zu and %zu fused; %d fusion(s))\n", o.name.c_str(),
      o.db.c_str(), e.fused[0] + 1, e.fused[1] + 1, e.fused[2] + 1, e.fusions);
  return kOk;
}

// ---- remove, rename -------------------------------------------------------------

struct RemoveOptions {
  std::string db, name, key;
};

// After a change that leaves old records behind (a removal, a rename, an
// import): the log folded into the file and emptied, or one line on stderr
// saying what remains until it can be.
void fold_or_say(const Database &db) {
  // A read under way is waited for a little: a load takes a moment.
  fvg_set_busy_timeout(db.get(), 2000);
  if (fvg_checkpoint(db.get()) == FV_OK) return;
  std::fprintf(stderr, "fingervein: note: %s\n", fvg_last_error());
}

int run_remove(const RemoveOptions &o) {
  const Database db = Database::open(o.db, true, key_setting(o.key));
  check_status(fvg_remove(db.get(), o.name.c_str()));
  say("removed \"%s\" from %s\n", shown_name(o.name).c_str(), o.db.c_str());
  fold_or_say(db);
  return kOk;
}

struct RenameOptions {
  std::string db, old_name, new_name, key;
};

int run_rename(const RenameOptions &o) {
  const Database db = Database::open(o.db, true, key_setting(o.key));
  check_status(fvg_rename(db.get(), o.old_name.c_str(), o.new_name.c_str()));
  say("renamed \"%s\" to \"%s\" in %s\n", shown_name(o.old_name).c_str(),
      shown_name(o.new_name).c_str(), o.db.c_str());
  fold_or_say(db);
  return kOk;
}

// ---- list, check ------------------------------------------------------------------

struct ListOptions {
  std::string db;
  bool json = false;
};

int run_list(const ListOptions &o) {
  const Database db = Database::open(o.db, false, KeySetting{});
  const fvg_info info = db.info();
  const std::vector<Database::Entry> entries = db.list();
  if (o.json) {
    nlohmann::json fingers = nlohmann::json::array();
    for (const Database::Entry &e : entries)
      fingers.push_back({{"id", e.id},
                         {"name", e.name},
                         {"enrolled_at", e.enrolled_at},
                         {"enrolled", utc_time(e.enrolled_at)},
                         {"sealed", e.sealed}});
    const nlohmann::json doc = {
        {"gallery", o.db},
        {"format_version", info.format_version},
        {"encrypted", info.encrypted != 0},
        {"key_id", info.encrypted != 0 ? nlohmann::json(info.key_id) : nlohmann::json(nullptr)},
        {"created_at", info.created_at},
        {"library_version", info.library_version},
        {"fingers", fingers}};
    say("%s\n", doc.dump(2).c_str());
    return kOk;
  }
  say("%s: %zu finger(s), %s\n", o.db.c_str(), entries.size(),
      info.encrypted != 0 ? (std::string("sealed (key id ") + info.key_id + ")").c_str() : "plain");
  for (const Database::Entry &e : entries)
    say("%8lld  %s  %s\n", static_cast<long long>(e.id), utc_time(e.enrolled_at).c_str(),
        shown_name(e.name).c_str());
  return kOk;
}

struct CheckOptions {
  std::string db, key;
};

int run_check(const CheckOptions &o) {
  const Database db = Database::open(o.db, false, key_setting(o.key));
  fvg_problem *problems = nullptr;
  int32_t count = 0;
  const fv_status status = fvg_check(db.get(), &problems, &count);
  const std::string message = fvg_last_error();
  for (int32_t i = 0; i < count; ++i)
    std::fprintf(stderr, "fingervein: %s: %s\n", o.db.c_str(), problems[i].message);
  fvg_free_problems(problems);
  if (status == FV_OK) {
    say("%s: ok: %lld finger(s); the integrity check passes and every record checks\n",
        o.db.c_str(), static_cast<long long>(db.info().fingers));
    return kOk;
  }
  if (status == FV_CORRUPT_DATA)
    throw ToolError(o.db + ": " + std::to_string(count) +
                    " finding(s): the gallery is damaged (each named above)");
  database_error(status);
}

// ---- import, build ------------------------------------------------------------------

// The fingers of a dataset enrolled as a terminal would: each finger's
// captures presented in capture order, at most `attempts` of them, the next
// replacing the oldest after a refused fusion.  Fingers run in parallel;
// each extracts only the captures it presents.
struct DatasetEnrolment {
  std::vector<std::string> names;                 // enrolled fingers, in finger order
  std::vector<uint8_t> records;                   // their records end to end
  std::vector<std::array<std::string, 3>> fused;  // the captures of each record
  nlohmann::json rejected = nlohmann::json::array();
  nlohmann::json skipped = nlohmann::json::array();
};

struct DatasetOptions {
  std::string dir;
  int attempts = 3;
  bool roi = false;
};

// Candidates: the fingers with at least three captures (the others are
// skipped, each with a line on stderr).
std::vector<const FingerFiles *> enrolment_candidates(const std::vector<FingerFiles> &fingers,
                                                      DatasetEnrolment &out) {
  std::vector<const FingerFiles *> candidates;
  for (const FingerFiles &f : fingers) {
    if (f.captures.size() < 3) {
      std::fprintf(stderr, "fingervein: %s: only %zu capture(s), needs 3: skipped\n",
                   f.name.c_str(), f.captures.size());
      out.skipped.push_back(f.name);
    } else {
      candidates.push_back(&f);
    }
  }
  return candidates;
}

std::vector<std::string> presented_paths(const std::vector<const FingerFiles *> &candidates,
                                         size_t attempts) {
  std::vector<std::string> paths;
  for (const FingerFiles *f : candidates)
    for (size_t c = 0; c < std::min(attempts, f->captures.size()); ++c)
      paths.push_back(f->captures[c].path);
  return paths;
}

void enrol_dataset(const Globals &g, const DatasetOptions &o,
                   const std::vector<const FingerFiles *> &candidates, DatasetEnrolment &out) {
  const size_t attempts = static_cast<size_t>(o.attempts);
  std::vector<SessionEnrolment> results(candidates.size());
  {
    Progress progress("enrolling", candidates.size());
    parallel_for(
        candidates.size(), thread_count(g.threads),
        [&](size_t k) {
          const std::vector<CaptureFile> &caps = candidates[k]->captures;
          std::vector<LoadedCapture> c(caps.size());
          results[k] = enrol_session(caps.size(), attempts, attempts, [&](size_t i) {
            c[i] = load_capture(caps[i].path, o.roi);
            return presented_capture(c[i], caps[i].path);
          });
        },
        &progress);
  }
  for (size_t k = 0; k < candidates.size(); ++k) {
    const FingerFiles &f = *candidates[k];
    const SessionEnrolment &e = results[k];
    if (g.verbose) {
      say("%s:\n", f.name.c_str());
      say_session(e, [&](size_t i) { return file_stem(f.captures[i].path); });
    }
    if (!e.enrolled) {
      std::fprintf(stderr, "fingervein: %s: enrolment rejected (%s)\n", f.name.c_str(),
                   session_refusal(e).c_str());
      out.rejected.push_back(f.name);
      continue;
    }
    out.names.push_back(f.name);
    out.records.insert(out.records.end(), e.record.begin(), e.record.end());
    out.fused.push_back(
        {f.captures[e.fused[0]].path, f.captures[e.fused[1]].path, f.captures[e.fused[2]].path});
  }
}

struct ImportOptions : DatasetOptions {
  std::string db, key;
};

int run_import(const Globals &g, const ImportOptions &o) {
  ImportTarget target(o.db, key_setting(o.key));
  const std::vector<FingerFiles> fingers = scan_dataset(o.dir);
  DatasetEnrolment d;
  const std::vector<const FingerFiles *> candidates = enrolment_candidates(fingers, d);
  {
    std::vector<std::string> names;
    for (const FingerFiles *f : candidates) names.push_back(f->name);
    target.refuse_taken(names);
  }
  {
    FileUse use{{o.db}, presented_paths(candidates, static_cast<size_t>(o.attempts)), {o.db}};
    if (target.key.given()) use.inputs.push_back(target.key.path);
    check_files(use);
  }
  enrol_dataset(g, o, candidates, d);
  if (d.names.empty()) {
    std::fprintf(stderr, "fingervein: no finger could be enrolled; nothing imported\n");
    return kNegative;
  }
  target.add_all(d.names, d.records);
  say("gallery %s: %zu finger(s) enrolled in one transaction (%zu rejected, %zu skipped)\n",
      o.db.c_str(), d.names.size(), d.rejected.size(), d.skipped.size());
  return kOk;
}

struct BuildOptions : DatasetOptions {
  std::string out;
};

int run_build(const Globals &g, const BuildOptions &o) {
  struct stat st {};
  if (output_descriptor(o.out) >= 0 || (stat(o.out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
    throw ToolError(o.out +
                    ": gallery build writes GALLERY and GALLERY.json beside it: name a "
                    "regular file");
  const std::vector<FingerFiles> fingers = scan_dataset(o.dir);
  DatasetEnrolment d;
  const std::vector<const FingerFiles *> candidates = enrolment_candidates(fingers, d);
  check_outputs({o.out, o.out + ".json"},
                presented_paths(candidates, static_cast<size_t>(o.attempts)));
  enrol_dataset(g, o, candidates, d);
  if (d.names.empty()) {
    std::fprintf(stderr, "fingervein: no finger could be enrolled; nothing written\n");
    return kNegative;
  }
  nlohmann::json index = nlohmann::json::array();
  for (size_t k = 0; k < d.names.size(); ++k)
    index.push_back({{"record", k + 1},
                     {"finger", d.names[k]},
                     {"captures", {d.fused[k][0], d.fused[k][1], d.fused[k][2]}}});
  const std::string digest = index_digest(d.records.data(), d.names.size());
  const nlohmann::json doc = {
      {"record_size", kRecordSize}, {"record_count", d.names.size()},
      {"record_digest", digest},    {"names_digest", index_names_digest(digest, d.names)},
      {"records", index},           {"rejected", d.rejected},
      {"skipped", d.skipped}};
  // Both files are complete on disk before either replaces its old
  // version.  Should the index fail to follow the gallery, the old index is
  // removed rather than left describing another gallery; identify also
  // checks the count and digest an index records.
  const std::string index_path = o.out + ".json";
  const std::string text = doc.dump(2) + "\n";
  PendingFile gallery_file(o.out, d.records.data(), d.records.size(), Access::kOwnerOnly);
  PendingFile index_file(index_path, text.data(), text.size(), Access::kOwnerOnly,
                         Naming::kDerived);
  gallery_file.commit();
  try {
    index_file.commit();
  } catch (const ToolError &e) {
    std::remove(index_path.c_str());
    throw ToolError(std::string(e.what()) + " (the gallery was written; its old index is removed)");
  }
  say("gallery %s: %zu records (%zu rejected, %zu skipped); index %s.json\n", o.out.c_str(),
      d.names.size(), d.rejected.size(), d.skipped.size(), o.out.c_str());
  std::fprintf(stderr,
               "fingervein: note: `gallery build` is kept for scripts that use record files "
               "with an index; `gallery import DB DIR` enrols into a gallery database, which "
               "identify reads with its names, and `gallery export` writes its record file\n");
  return kOk;
}

// ---- export, import-records ---------------------------------------------------------

struct ExportOptions {
  std::string db, out, names, key;
};

int run_export(const ExportOptions &o) {
  std::vector<std::string> outputs = {o.out};
  if (!o.names.empty()) outputs.push_back(o.names);
  if (!o.names.empty() && writes_to_stdout(o.out) && writes_to_stdout(o.names))
    throw ToolError("-o and --names both name standard output: give one of them a file");
  const KeySetting key = key_setting(o.key);
  FileUse use{outputs, {o.db}, {o.db}};
  if (key.given()) use.inputs.push_back(key.path);
  check_files(use);
  const GalleryRecords g = load_gallery_database(o.db, key);
  std::string names;
  for (size_t n = 1; n <= g.count(); ++n) names += g.name(n) + "\n";
  // Both files are complete before either replaces its old version.
  PendingFile records(o.out, g.data(), g.count() * kRecordSize, Access::kOwnerOnly);
  std::unique_ptr<PendingFile> names_file;
  if (!o.names.empty())
    names_file =
        std::make_unique<PendingFile>(o.names, names.data(), names.size(), Access::kOwnerOnly);
  records.commit();
  if (names_file != nullptr) names_file->commit();
  std::fprintf(writes_to_stdout(o.out) ? stderr : out(), "exported %zu record(s) of %s to %s%s%s\n",
               g.count(), o.db.c_str(), writes_to_stdout(o.out) ? "standard output" : o.out.c_str(),
               o.names.empty() ? "" : ", their names to ", o.names.c_str());
  return kOk;
}

struct ImportRecordsOptions {
  std::string db, records, names, key;
};

std::vector<std::string> read_names(const std::string &path, size_t count) {
  const std::vector<uint8_t> bytes = read_file(path, kMaxNamesBytes, "a names file");
  // A byte-order mark some editors put first is not part of the first name.
  size_t at = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  std::vector<std::string> names;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string line = path + ": line " + std::to_string(names.size() + 1);
    if (!name.empty() && name.back() == '\r')
      throw ToolError(line +
                      ": ends in a carriage return (Windows line ends): one name a line, each "
                      "ended by a newline alone");
    check_new_name(name, line);
    names.push_back(name);
    at = end + 1;
  }
  if (names.size() != count)
    throw ToolError(path + ": " + std::to_string(names.size()) + " name(s) for " +
                    std::to_string(count) + " record(s): one name a line, in record order");
  return names;
}

int run_import_records(const ImportRecordsOptions &o) {
  ImportTarget target(o.db, key_setting(o.key));
  {
    FileUse use{{o.db}, {o.records}, {o.db}};
    if (!o.names.empty()) use.inputs.push_back(o.names);
    if (target.key.given()) use.inputs.push_back(target.key.path);
    check_files(use);
  }
  size_t count = 0;
  const std::vector<uint8_t> records = load_records(o.records, count);
  check_record_array(records.data(), count, o.records);
  std::vector<std::string> names;
  if (!o.names.empty()) {
    names = read_names(o.names, count);
  } else {
    names = index_names(o.records, records.data(), count);
    size_t unnamed = 0;
    for (size_t k = 0; k < count; ++k)
      if (names[k].empty()) {
        names[k] = "record " + std::to_string(k + 1);
        ++unnamed;
      }
    if (unnamed > 0)
      std::fprintf(stderr,
                   "fingervein: %zu record(s) without a name (no --names FILE, no index): "
                   "named \"record N\"\n",
                   unnamed);
  }
  target.refuse_taken(names);
  target.add_all(names, records);
  say("gallery %s: %zu record(s) of %s enrolled in one transaction\n", o.db.c_str(), count,
      o.records.c_str());
  return kOk;
}

}  // namespace

void register_gallery(CLI::App &app, const Globals &globals, Registry &registry) {
  const Globals *g = &globals;
  CLI::App *gal = app.add_subcommand(
      "gallery",
      "Enrolment galleries: one SQLite database per gallery (libfingervein_gallery), a finger "
      "per row under a unique name, every change one transaction, every record checked when it "
      "is read, records optionally sealed with a key file.");
  gal->require_subcommand(1);
  {
    auto o = std::make_shared<CreateOptions>();
    CLI::App *sub = gal->add_subcommand("create", "Create a new, empty gallery (mode 0600)");
    sub->add_option("db", o->db, "Gallery database to create")->required();
    add_key_option(sub, o->key, "that seals every record of the new gallery");
    registry.push_back({sub, [o]() { return run_create(*o); }});
  }
  {
    auto o = std::make_shared<KeyOptions>();
    CLI::App *sub = gal->add_subcommand(
        "key-generate", "Write a new random key file (32 bytes, mode 0600; never overwritten)");
    sub->add_option("file", o->file, "Key file to create")->required();
    registry.push_back({sub, [o]() { return run_key_generate(*o); }});
  }
  {
    auto o = std::make_shared<AddOptions>();
    CLI::App *sub = gal->add_subcommand(
        "add",
        "Enrol one finger under NAME from three captures (images or templates), or from more "
        "with --attempts, through an enrolment session: each capture is rated (images), and "
        "after each one fit to use every triple with it is tried; the first capture that gives "
        "an accepted fusion ends the session.  Exit code 1 when no three captures agree "
        "(nothing enrolled).");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("name", o->name, "Finger name (UTF-8, unique in the gallery)")->required();
    sub->add_option("captures", o->captures, "Captures, in the order presented")
        ->required()
        ->expected(3, 1000);
    sub->add_option("--attempts", o->attempts, kAttemptsHelp)
        ->check(CLI::Range(3, FVC_MAX_CAPTURES))
        ->capture_default_str();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    sub->add_flag("--report", o->report,
                  "Print each capture's quality and reason, what the session made of it and the "
                  "fusion calls it took");
    add_key_option(sub, o->key, "of a sealed gallery");
    registry.push_back({sub, [g, o]() { return run_add(*g, *o); }});
  }
  {
    auto o = std::make_shared<RemoveOptions>();
    CLI::App *sub = gal->add_subcommand("remove", "Remove the finger NAME");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("name", o->name, "Finger name")->required();
    add_key_option(sub, o->key, "of a sealed gallery (not needed to remove)");
    registry.push_back({sub, [o]() { return run_remove(*o); }});
  }
  {
    auto o = std::make_shared<RenameOptions>();
    CLI::App *sub = gal->add_subcommand(
        "rename", "Rename a finger; its record and enrolment time stay (checked first)");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("old", o->old_name, "Current name")->required();
    sub->add_option("new", o->new_name, "New name")->required();
    add_key_option(sub, o->key, "of a sealed gallery");
    registry.push_back({sub, [o]() { return run_rename(*o); }});
  }
  {
    auto o = std::make_shared<ListOptions>();
    CLI::App *sub = gal->add_subcommand(
        "list", "List the fingers (row id, enrolment time, name) in load order; reads no record");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_flag("--json", o->json, "Print JSON");
    registry.push_back({sub, [o]() { return run_list(*o); }});
  }
  {
    auto o = std::make_shared<CheckOptions>();
    CLI::App *sub = gal->add_subcommand(
        "check",
        "SQLite's integrity check and every row's checks (record framing and CRCs, row digest "
        "or sealing).  Exit code 0 when clean; 2 with each damaged row named otherwise.");
    sub->add_option("db", o->db, "Gallery database")->required();
    add_key_option(sub, o->key, "of a sealed gallery");
    registry.push_back({sub, [o]() { return run_check(*o); }});
  }
  {
    auto o = std::make_shared<ImportOptions>();
    CLI::App *sub = gal->add_subcommand(
        "import",
        "Enrol every finger of a dataset directory (fNNNN_cK.ext; the finger's name is fNNNN) "
        "into a gallery database, created when it does not exist.  All fingers go in one "
        "transaction: all of them or, on any error, none.");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("dir", o->dir, "Dataset directory")->required();
    sub->add_option("--attempts", o->attempts, kAttemptsHelp)
        ->check(CLI::Range(3, FVC_MAX_CAPTURES))
        ->capture_default_str();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    add_key_option(sub, o->key, "of a sealed gallery (or to seal a new one)");
    registry.push_back({sub, [g, o]() { return run_import(*g, *o); }});
  }
  {
    auto o = std::make_shared<ExportOptions>();
    CLI::App *sub = gal->add_subcommand(
        "export",
        "Write every record, checked, end to end: the plain record array that "
        "VynorMatchFeature takes, for hosts that keep their own store (mode 0600).");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("-o,--output", o->out, "Record file (- for standard output)")->required();
    sub->add_option("--names", o->names,
                    "Also write the finger names, one a line, in record order");
    add_key_option(sub, o->key, "of a sealed gallery");
    registry.push_back({sub, [o]() { return run_export(*o); }});
  }
  {
    auto o = std::make_shared<ImportRecordsOptions>();
    CLI::App *sub = gal->add_subcommand(
        "import-records",
        "Enrol the records of a record file (17328 bytes each, end to end; every one checked) "
        "into a gallery database, created when it does not exist, in one transaction.  Names "
        "come from --names FILE, else from the index beside the file (RECORDS.json), else "
        "\"record N\".");
    sub->add_option("db", o->db, "Gallery database")->required();
    sub->add_option("records", o->records, "Record file")->required();
    sub->add_option("--names", o->names, "Finger names, one a line, in record order");
    add_key_option(sub, o->key, "of a sealed gallery (or to seal a new one)");
    registry.push_back({sub, [o]() { return run_import_records(*o); }});
  }
  {
    auto o = std::make_shared<BuildOptions>();
    CLI::App *sub = gal->add_subcommand(
        "build",
        "Enrol every finger of a dataset directory into one record file, records end to end "
        "as a host stores them, and write GALLERY.json mapping record numbers (from 1) to "
        "finger names.  Kept for scripts that use these files; `gallery import` makes a "
        "gallery database instead.");
    sub->add_option("dir", o->dir, "Dataset directory")->required();
    sub->add_option("-o,--output", o->out, "Gallery file")->required();
    sub->add_option("--attempts", o->attempts, kAttemptsHelp)
        ->check(CLI::Range(3, FVC_MAX_CAPTURES))
        ->capture_default_str();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    registry.push_back({sub, [g, o]() { return run_build(*g, *o); }});
  }
}

}  // namespace fvtool
