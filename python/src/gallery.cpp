// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fingervein._gallery: the Python binding of libfingervein_gallery, the
// enrolment database (include/fingervein/gallery.h).  fingervein.Database
// and fingervein.Gallery build on it; every record that comes out has
// passed the library's checks.
//
// Calls run with the GIL released, one at a time per handle (a handle is
// used by one thread at a time): the GIL is released before the handle's
// lock is taken, never the other way round, so that a thread waiting for
// the lock holds no GIL that the thread holding the lock needs.  A failure
// raises GalleryError (a ValueError) with the library's message and its
// status name in .status; messages name files and fingers, never record or
// key bytes.  A name or path holding a NUL is refused (the library, which
// takes C strings, would see only what precedes it).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fingervein/gallery.h"
#include "py_bytes.hpp"

namespace py = pybind11;

namespace {

constexpr std::size_t kRecord = FVG_RECORD_SIZE;

// The library's failure, carried out of a call made without the GIL.
struct Failure {
  fv_status status;
  std::string message;
};

// Created once and kept for the life of the process.
PyObject *g_error_type = nullptr;

Failure failure(fv_status status) {
  std::string message = fvg_last_error();
  if (message.empty()) message = fv_status_name(status);
  return Failure{status, message};
}

void check(fv_status status) {
  if (status != FV_OK) throw failure(status);
}

using fv_python::Bytes;

// A finger name for the library: refused when it holds a NUL.
const char *c_name(const std::string &name) {
  if (name.find('\0') != std::string::npos)
    throw Failure{FV_INVALID_ARGUMENT, "the name holds a control character (a NUL)"};
  return name.c_str();
}

// A path for the library: refused when it holds a NUL.
const char *c_path(const std::string &path) {
  if (path.find('\0') != std::string::npos)
    throw py::value_error("a path holds a NUL (embedded null byte)");
  return path.c_str();
}

const char *optional_path(const std::optional<std::string> &path) {
  return path ? c_path(*path) : nullptr;
}

// Loaded records as a read-only uint8 array that owns them: the records
// are wiped and freed with the array.
py::array records_array(fvg_records *records) {
  const auto count = static_cast<py::ssize_t>(fvg_records_count(records));
  const uint8_t *data = fvg_records_data(records);
  py::capsule owner(records, [](void *p) { fvg_records_free(static_cast<fvg_records *>(p)); });
  static const uint8_t kEmpty = 0;
  py::array_t<uint8_t> a({count * static_cast<py::ssize_t>(kRecord)}, {1},
                         data != nullptr ? data : &kEmpty, owner);
  a.attr("setflags")(py::arg("write") = false);
  return std::move(a);
}

class Index;

class Db {
 public:
  Db(const std::string &path, bool create, bool readonly, const std::optional<std::string> &key)
      : path_(path) {
    const char *file = c_path(path);
    const char *key_file = optional_path(key);
    fv_status status;
    {
      py::gil_scoped_release release;
      status = create ? fvg_create(file, key_file, &db_)
                      : fvg_open(file, readonly ? FVG_OPEN_READONLY : FVG_OPEN_READWRITE, key_file,
                                 &db_);
    }
    check(status);
  }
  ~Db() {
    py::gil_scoped_release release;  // closing folds the log in: disk work
    fvg_close(db_);
  }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  void close() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    fvg_close(db_);
    db_ = nullptr;
  }

  bool closed() const { return db_ == nullptr; }

  py::dict info() {
    fvg_info i{};
    call([&] { return fvg_info_get(db_, &i); });
    py::dict d;
    d["format_version"] = i.format_version;
    d["record_size"] = i.record_size;
    d["encrypted"] = i.encrypted != 0;
    d["read_only"] = i.read_only != 0;
    d["fingers"] = i.fingers;
    d["created_at"] = i.created_at;
    d["library_version"] = std::string(i.library_version);
    d["key_id"] = i.encrypted != 0 ? py::object(py::str(i.key_id)) : py::object(py::none());
    return d;
  }

  void add_many(const std::vector<std::string> &names, const py::object &records) {
    const Bytes b(records, "records");
    if (b.size() != names.size() * kRecord)
      throw py::value_error(std::to_string(names.size()) + " name(s) need " +
                            std::to_string(names.size() * kRecord) + " bytes of records, got " +
                            std::to_string(b.size()));
    if (names.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      throw py::value_error("too many records for one transaction");
    std::vector<const char *> c_names;
    for (const std::string &n : names) c_names.push_back(c_name(n));
    call([&] {
      return fvg_add_many(db_, static_cast<int32_t>(names.size()), c_names.data(), b.data());
    });
  }

  void remove(const std::string &name) {
    const char *n = c_name(name);
    call([&] { return fvg_remove(db_, n); });
  }

  void rename(const std::string &old_name, const std::string &new_name) {
    const char *from = c_name(old_name), *to = c_name(new_name);
    call([&] { return fvg_rename(db_, from, to); });
  }

  void checkpoint() {
    call([&] { return fvg_checkpoint(db_); });
  }

  std::tuple<py::bytes, int64_t> get(const std::string &name) {
    std::string record(kRecord, '\0');
    int64_t when = 0;
    const char *n = c_name(name);
    call([&] { return fvg_get(db_, n, reinterpret_cast<uint8_t *>(&record[0]), &when); });
    return {py::bytes(record), when};
  }

  std::vector<std::tuple<int64_t, std::string, int64_t, bool>> list() {
    fvg_entry *entries = nullptr;
    int32_t count = 0;
    call([&] { return fvg_list(db_, &entries, &count); });
    std::vector<std::tuple<int64_t, std::string, int64_t, bool>> out;
    for (int32_t k = 0; k < count; ++k)
      out.emplace_back(entries[k].id, entries[k].name, entries[k].enrolled_at,
                       entries[k].key_id != nullptr);
    fvg_free_entries(entries);
    return out;
  }

  // (records as one uint8 array, names) of the rows whose ids lie in the
  // range (every row by default).
  std::tuple<py::array, std::vector<std::string>> load(std::optional<int64_t> first,
                                                       std::optional<int64_t> last) {
    fvg_records *records = nullptr;
    call([&] {
      return fvg_load_range(db_, first.value_or(std::numeric_limits<int64_t>::min()),
                            last.value_or(std::numeric_limits<int64_t>::max()), &records);
    });
    std::vector<std::string> names;
    try {
      const int32_t n = fvg_records_count(records);
      names.reserve(static_cast<std::size_t>(n));
      for (int32_t k = 1; k <= n; ++k) names.emplace_back(fvg_records_name(records, k));
    } catch (...) {
      fvg_records_free(records);
      throw;
    }
    return {records_array(records), std::move(names)};
  }

  // The findings: (row id or 0, name or None, status name, message); an
  // error other than damage raises.
  std::vector<std::tuple<int64_t, py::object, std::string, std::string>> check_all() {
    fvg_problem *problems = nullptr;
    int32_t count = 0;
    fv_status status;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      require_open();
      status = fvg_check(db_, &problems, &count);
    }
    const Failure why = failure(status);
    std::vector<std::tuple<int64_t, py::object, std::string, std::string>> out;
    for (int32_t k = 0; k < count; ++k)
      out.emplace_back(problems[k].id,
                       problems[k].name != nullptr ? py::object(py::str(problems[k].name))
                                                   : py::object(py::none()),
                       fv_status_name(static_cast<fv_status>(problems[k].status)),
                       problems[k].message);
    fvg_free_problems(problems);
    if (status != FV_OK && status != FV_CORRUPT_DATA) throw why;
    return out;
  }

  // The search index of the rows first..last (every row by default).
  fvg_index *open_index(std::optional<int64_t> first, std::optional<int64_t> last) {
    fvg_index *index = nullptr;
    call([&] {
      return fvg_index_open_range(db_, first.value_or(std::numeric_limits<int64_t>::min()),
                                  last.value_or(std::numeric_limits<int64_t>::max()), &index);
    });
    return index;
  }

  int32_t export_records(const std::string &path) {
    int32_t count = 0;
    const char *file = c_path(path);
    call([&] { return fvg_export_records(db_, file, &count); });
    return count;
  }

 private:
  void require_open() const {
    if (db_ == nullptr) throw py::value_error(path_ + ": the gallery is closed");
  }
  // Runs a library call on the handle without the GIL, one at a time: the
  // GIL goes first, then the handle's lock is taken.
  template <typename F>
  void call(F &&f) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    require_open();
    const fv_status status = f();
    if (status != FV_OK) throw failure(status);
  }

  std::string path_;
  fvg_db *db_ = nullptr;
  std::mutex mutex_;
};

// A pool of search threads, shared by the indexes that are given it.
class Pool {
 public:
  explicit Pool(int32_t threads) {
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_pool_create(threads, &pool_);
    }
    check(status);
  }
  ~Pool() {
    py::gil_scoped_release release;  // joins its threads
    fvg_pool_free(pool_);
  }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
  fvg_pool *get() const { return pool_; }
  int32_t threads() const { return fvg_pool_threads(pool_); }

 private:
  fvg_pool *pool_ = nullptr;
};

fvg_pool *pool_of(const std::optional<std::reference_wrapper<Pool>> &pool) {
  return pool ? pool->get().get() : nullptr;
}

// (status name, record number, row id, name, decision distance raw,
// candidates) of a search; a status other than FV_OK and FV_NO_MATCH raises.
py::tuple match_tuple(fv_status status, const fvg_match &m) {
  if (status != FV_OK && status != FV_NO_MATCH) throw failure(status);
  return py::make_tuple(fv_status_name(status), m.number, m.id,
                        m.number >= 1 ? py::object(py::str(m.name)) : py::object(py::none()),
                        m.result.distance, m.result.candidates, m.count);
}

// One state of an index: its fingers, coarse scores and records.
class View {
 public:
  explicit View(fvg_view *view) : view_(view) {}
  ~View() { fvg_view_free(view_); }
  View(const View &) = delete;
  View &operator=(const View &) = delete;

  int32_t count() const { return fvg_view_count(view_); }
  std::vector<int64_t> ids() const {
    std::vector<int64_t> out;
    for (int32_t n = 1; n <= count(); ++n) out.push_back(fvg_view_id(view_, n));
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= count(); ++n) out.emplace_back(fvg_view_name(view_, n));
    return out;
  }

  // Coarse scores of P probes (P x 5776 bytes end to end): P x count uint32,
  // a blank probe's row all 0xFFFFFFFF.
  py::array_t<uint32_t> coarse_scores(const py::object &probes,
                                      const std::optional<std::reference_wrapper<Pool>> &pool) {
    const Bytes b(probes, "probes");
    if (b.size() % FV_TEMPLATE_SIZE != 0)
      throw py::value_error("probes must be a whole number of 5776-byte templates");
    const std::size_t p = b.size() / FV_TEMPLATE_SIZE;
    const int32_t n = count();
    py::array_t<uint32_t> out({static_cast<py::ssize_t>(p), static_cast<py::ssize_t>(n)});
    uint32_t *scores = out.mutable_data();
    fv_status status = FV_OK;
    {
      py::gil_scoped_release release;
      for (std::size_t q = 0; q < p && (status == FV_OK || status == FV_BLANK_CAPTURE); ++q) {
        uint32_t *row = scores + q * static_cast<std::size_t>(n);
        status = fvg_view_coarse_scores(view_, b.data() + q * FV_TEMPLATE_SIZE, pool_of(pool), row);
        if (status == FV_BLANK_CAPTURE) std::fill(row, row + n, 0xFFFFFFFFu);
      }
    }
    if (status != FV_OK && status != FV_BLANK_CAPTURE) throw failure(status);
    return out;
  }

  // The records of 1-based numbers, read from the gallery and checked.
  py::bytes records(const std::vector<int32_t> &numbers) {
    std::string out(numbers.size() * kRecord, '\0');
    fv_status status = FV_OK;
    {
      py::gil_scoped_release release;
      for (std::size_t j = 0; j < numbers.size() && status == FV_OK; j += FV_MAX_CANDIDATES) {
        const auto k =
            static_cast<int32_t>(std::min<std::size_t>(FV_MAX_CANDIDATES, numbers.size() - j));
        status = fvg_view_records(view_, numbers.data() + j, k,
                                  reinterpret_cast<uint8_t *>(&out[0]) + j * kRecord);
      }
    }
    check(status);
    return py::bytes(out);
  }

 private:
  fvg_view *view_;
};

// The search index of a gallery (or of an id range of it).
class Index {
 public:
  Index(Db &db, std::optional<int64_t> first, std::optional<int64_t> last)
      : index_(db.open_index(first, last)) {}
  ~Index() {
    py::gil_scoped_release release;
    fvg_index_close(index_);
  }
  Index(const Index &) = delete;
  Index &operator=(const Index &) = delete;

  py::tuple identify(const py::object &probe,
                     const std::optional<std::reference_wrapper<Pool>> &pool) {
    const Bytes b(probe, "probe");
    if (b.size() != FV_TEMPLATE_SIZE)
      throw py::value_error("a probe must be 5776 bytes, got " + std::to_string(b.size()));
    fvg_match m{};
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_index_identify(index_, b.data(), pool_of(pool), &m);
    }
    return match_tuple(status, m);
  }

  std::unique_ptr<View> view() {
    fvg_view *v = nullptr;
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_index_view(index_, &v);
    }
    check(status);
    return std::make_unique<View>(v);
  }

  void refresh() {
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_index_refresh(index_);
    }
    check(status);
  }

  py::dict info() {
    fvg_index_info i{};
    check(fvg_index_info_get(index_, &i));
    py::dict d;
    d["fingers"] = i.fingers;
    d["bytes"] = i.bytes;
    d["first_id"] = i.first_id;
    d["last_id"] = i.last_id;
    d["format_version"] = i.format_version;
    return d;
  }

 private:
  fvg_index *index_;
};

}  // namespace

PYBIND11_MODULE(_gallery, m) {
  m.doc() = "libfingervein_gallery, the enrolment database (use fingervein.Database)";
  // Named as the public module fingervein.errors shows it, where it is
  // found again when an error is pickled (Dask sends them between
  // processes).
  g_error_type = PyErr_NewExceptionWithDoc(
      "fingervein.errors.GalleryError",
      "A failure of the gallery database library (a ValueError): the library's message, "
      "naming the file, finger or row and the cause, and in ``status`` the name of its "
      "status code, such as \"FV_CORRUPT_DATA\" or \"FV_KEY_REQUIRED\".",
      PyExc_ValueError, nullptr);
  if (g_error_type == nullptr) throw py::error_already_set();
  m.attr("GalleryError") = py::handle(g_error_type);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure &f) {
      py::object error = py::handle(g_error_type)(f.message);
      error.attr("status") = fv_status_name(f.status);
      PyErr_SetObject(g_error_type, error.ptr());
    }
  });
  m.attr("RECORD_SIZE") = FVG_RECORD_SIZE;
  m.attr("KEY_SIZE") = FVG_KEY_SIZE;
  m.attr("NAME_MAX") = FVG_NAME_MAX;
  m.attr("FORMAT_VERSION") = FVG_FORMAT_VERSION;

  py::class_<Db>(m, "Db")
      .def(py::init<const std::string &, bool, bool, const std::optional<std::string> &>(),
           py::arg("path"), py::arg("create"), py::arg("readonly"), py::arg("key"))
      .def("close", &Db::close)
      .def_property_readonly("closed", &Db::closed)
      .def("info", &Db::info)
      .def("add_many", &Db::add_many)
      .def("remove", &Db::remove)
      .def("rename", &Db::rename)
      .def("get", &Db::get)
      .def("list", &Db::list)
      .def("load", &Db::load, py::arg("first_id") = py::none(), py::arg("last_id") = py::none())
      .def("check", &Db::check_all)
      .def("checkpoint", &Db::checkpoint)
      .def("export_records", &Db::export_records);

  py::class_<Pool>(m, "Pool")
      .def(py::init<int32_t>(), py::arg("threads"))
      .def_property_readonly("threads", &Pool::threads);
  py::class_<View>(m, "View")
      .def_property_readonly("count", &View::count)
      .def("ids", &View::ids)
      .def("names", &View::names)
      .def("coarse_scores", &View::coarse_scores, py::arg("probes"), py::arg("pool") = py::none())
      .def("records", &View::records, py::arg("numbers"));
  py::class_<Index>(m, "Index")
      .def(py::init<Db &, std::optional<int64_t>, std::optional<int64_t>>(), py::arg("db"),
           py::arg("first_id") = py::none(), py::arg("last_id") = py::none())
      .def("identify", &Index::identify, py::arg("probe"), py::arg("pool") = py::none())
      .def("view", &Index::view)
      .def("refresh", &Index::refresh)
      .def("info", &Index::info);

  m.def(
      "record_check",
      [](const py::object &record) -> std::optional<std::string> {
        const Bytes b(record, "a record");
        if (b.size() != kRecord)
          throw py::value_error("a record must be " + std::to_string(kRecord) + " bytes, got " +
                                std::to_string(b.size()));
        fv_status status;
        {
          py::gil_scoped_release release;
          status = fvg_record_check(b.data());
        }
        if (status == FV_OK) return std::nullopt;
        return std::string(fvg_last_error());
      },
      "None for a valid enrolment record, else what is wrong with it");
  m.def(
      "first_bad_record",
      [](const py::object &records) -> std::optional<std::tuple<std::size_t, std::string>> {
        const Bytes b(records, "records");
        if (b.size() % kRecord != 0)
          throw py::value_error(std::to_string(b.size()) + " bytes is not a whole number of " +
                                std::to_string(kRecord) + "-byte records");
        std::size_t bad = 0;
        std::string why;
        {
          py::gil_scoped_release release;
          for (std::size_t k = 0; k < b.size() / kRecord && bad == 0; ++k)
            if (fvg_record_check(b.data() + k * kRecord) != FV_OK) {
              bad = k + 1;
              why = fvg_last_error();
            }
        }
        if (bad == 0) return std::nullopt;
        return std::make_tuple(bad, why);
      },
      "(1-based number, what is wrong) of the first record of a record array that fails its "
      "checks, or None");
  m.def("key_generate", [](const std::string &path) {
    const char *file = c_path(path);
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_key_generate(file);
    }
    check(status);
  });
  m.def("key_id", [](const std::string &path) {
    char id[FVG_KEY_ID_SIZE] = {};
    const char *file = c_path(path);
    fv_status status;
    {
      py::gil_scoped_release release;
      status = fvg_key_id(file, id);
    }
    check(status);
    return std::string(id);
  });
}
