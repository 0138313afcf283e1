// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Files of the fingervein tool: inputs read whole at their size from
// regular files only, outputs replaced atomically (regular files only,
// through symbolic links, keeping the mode and owner of the file replaced,
// biometric files created 0600), standard output as "-", and the temporary
// files and directories removed on every failure and on SIGINT, SIGTERM and
// SIGHUP.
#ifndef FINGERVEIN_TOOLS_FILES_HPP
#define FINGERVEIN_TOOLS_FILES_HPP

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fvtool {

// ---- inputs -------------------------------------------------------------

// An input opened for reading.  Only a regular file (after symbolic links)
// is accepted: a FIFO, a device (/dev/zero), a socket or a directory is
// refused before a byte is read, so that no read blocks or runs without end.
// The size is the file's size at the open; reads that find less (the file
// shrank) are errors.  ToolError names the path and the cause.
class InputFile {
 public:
  explicit InputFile(const std::string &path);
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  const std::string &path() const { return path_; }
  uint64_t size() const { return size_; }
  // Exactly n bytes from offset.
  void read_at(uint64_t offset, void *buffer, size_t n) const;
  // The whole file in one allocation of its size; "out of memory" names the
  // file when that allocation fails.
  std::vector<uint8_t> read_all() const;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// ToolError unless path names a regular file (after symbolic links): the
// message names what it is instead (a FIFO, a character device, ...).
void require_regular_file(const std::string &path);

// The whole of a regular file; refused unread when larger than max_bytes
// ("PATH: too large for KIND: N bytes (at most M)").
std::vector<uint8_t> read_file(const std::string &path);
std::vector<uint8_t> read_file(const std::string &path, uint64_t max_bytes, const char *kind);

// ---- outputs ------------------------------------------------------------

// Who may read a file the tool creates.  Templates, records and galleries
// are biometric data: created 0600 and the caller's; a file replaced keeps
// its mode within 0600, and a file of another user is not replaced (a
// template is never handed to another owner).  Other outputs (images,
// plots, JSON summaries) are created 0666 less the umask, and a file that
// is replaced keeps its own mode and owner.
enum class Access { kShared, kOwnerOnly };

// Where an output's name comes from.  A name the user gave is written
// through a symbolic link to its target.  A name the command makes itself
// (DIR/stages.json of `explain -o DIR`, NAME_roc.png beside `--plot
// NAME.png`, the templates of `extract -o DIR`) is never followed: a link
// or FIFO found there, which someone else may have planted, is replaced by
// the new file, and the file is the caller's.
enum class Naming { kGiven, kDerived };

// True for "-", the name of standard output.
bool is_stdout_name(const std::string &path);
// True when writing path writes to the tool's standard output: "-", and
// /dev/stdout, /dev/fd/1 or /proc/self/fd/1 (also through links).  Lines
// that report such a write go to stderr.
bool writes_to_stdout(const std::string &path);
// The descriptor an output name stands for ("-" and /dev/stdout: 1,
// /dev/stderr: 2, /dev/fd/N, /proc/self/fd/N), or -1 for a file name.
int output_descriptor(const std::string &path);

// An output prepared for replacement: the new content lies complete in a
// temporary file (a short hidden name in the target's directory) until
// commit() renames it over the target.  Destroyed uncommitted, it removes
// the temporary.
//   - "-" writes to standard output at once (refused when that is a
//     terminal); commit() then does nothing.  So do /dev/stdout, /dev/fd/1
//     and /proc/self/fd/1; /dev/stderr and other descriptor names write to
//     their descriptor.
//   - A symbolic link is followed to its final target, which is replaced;
//     the link itself stays.  A link of another user in a directory that
//     everyone may write and only owners may clean (/tmp) is refused, as
//     the system refuses to follow it; a derived name follows no link.
//   - An existing target that is not a regular file (a device such as
//     /dev/null, a FIFO) is never replaced: the content is written into it
//     at once.  A directory is refused.
//   - The temporary gets the replaced file's mode, owner and group (see
//     Access: biometric files only the caller's, within 0600); when the
//     owner or group cannot be given to it, nothing is replaced.
// Write errors (a full disk, a file size limit: SIGXFSZ is ignored) name
// their cause and leave the target as it was.
class PendingFile {
 public:
  PendingFile(const std::string &path, const void *data, size_t size, Access access,
              Naming naming = Naming::kGiven);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;
  void commit();

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced (symbolic links followed)
  std::string temp_;    // empty when written in place or committed
  int cleanup_slot_ = -1;
};

// Writes path in one step (PendingFile, then commit): path holds either its
// old content or the complete new content.
void write_file_atomic(const std::string &path, const void *data, size_t size,
                       Access access = Access::kShared, Naming naming = Naming::kGiven);
void write_file_atomic(const std::string &path, const std::string &text,
                       Access access = Access::kShared, Naming naming = Naming::kGiven);

// ---- the same file under two names ---------------------------------------

// What a path names, for telling whether two paths are one file: device
// and inode of the file (after symbolic links) when it exists, else those of
// its directory and its last name.  Standard output ("-") and existing
// files that are not regular are told apart from nothing (never equal).
struct FileIdentity {
  bool comparable = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // last component, for files that do not exist
  bool operator==(const FileIdentity &o) const;
};
FileIdentity file_identity(const std::string &path);

// The files a command names, told apart before anything is computed.
// outputs holds every file the command writes, the names it derives
// included; galleries every gallery database it reads or writes, whose
// log, shared-memory file and journal (NAME-wal, NAME-shm, NAME-journal,
// beside the file a link names) are part of it.
struct FileUse {
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  std::vector<std::string> galleries;
};
// ToolError when two outputs name the same file, an output names an input
// or a part of a gallery in use (which writing it would destroy), or an
// input is a part of a gallery in use.
void check_files(const FileUse &use);
// The same without galleries.
void check_outputs(const std::vector<std::string> &outputs, const std::vector<std::string> &inputs);

// ---- directories ----------------------------------------------------------

// Makes an output directory (with its parents) when it is missing.  A
// symbolic link in its place is followed under the rule of PendingFile (not
// a link of another user in a shared sticky directory).
void prepare_output_directory(const std::string &dir);

// A new directory written whole before it appears: the content goes into a
// hidden staging directory beside the target, and commit() renames it into
// place.  The target must not exist or be an empty directory (a non-empty
// one is refused at construction, before anything is written).  Destroyed
// uncommitted, or on SIGINT, SIGTERM or SIGHUP, the staging directory is
// removed with what was written into it (files only, no subdirectories).
class StagedDirectory {
 public:
  explicit StagedDirectory(const std::string &target);
  ~StagedDirectory();
  StagedDirectory(const StagedDirectory &) = delete;
  StagedDirectory &operator=(const StagedDirectory &) = delete;
  const std::string &path() const { return staging_; }  // write here
  void commit();

 private:
  std::string target_;
  std::string staging_;
  int cleanup_slot_ = -1;
  bool committed_ = false;
};

// A private directory (0700) under $TMPDIR (or /tmp) for files that must
// not outlive the command: removed with its files when destroyed, and on
// SIGINT, SIGTERM and SIGHUP.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory &) = delete;
  TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int cleanup_slot_ = -1;
};

// Ignores SIGXFSZ (a file size limit then fails the write with EFBIG, which
// is reported) and removes pending temporary files and staging directories
// on SIGINT, SIGTERM and SIGHUP before the signal ends the process.
void install_file_signal_handlers();

}  // namespace fvtool

#endif
