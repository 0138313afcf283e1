// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The diagnostic sink: the process-wide setting, read without a lock, and the
// delivery of one line to standard output, to a host's handler or nowhere.
#include "base/diagnostics.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fv {

namespace {

// How the setting names its sink.  The default (no sink installed) is 0 so
// that the setting starts out as zero-initialised data, with nothing to
// relocate.
enum Mode : std::uint32_t { kDefault = 0, kStandardOutput = 1, kHandler = 2, kNone = 3 };

// The setting: a sequence lock over the mode, the handler and its user data.
// A writer makes the sequence odd, stores the three fields and makes it even
// again; a reader that saw an odd sequence, or a different one after reading
// the fields, reads again.  So a call never pairs one handler with another
// handler's user data, and readers never wait on a lock.
struct DiagnosticsSetting {
  std::atomic<std::uint32_t> sequence;
  std::atomic<std::uint32_t> mode;
  std::atomic<fv_diagnostics_handler> handler;
  std::atomic<void *> user;
};

DiagnosticsSetting g_diagnostics;

// Every line the library prints is a short format with a few numbers (the
// longest, a decision value, is under 60 bytes), far below this.
constexpr std::size_t kLineBuffer = 256;

}  // namespace

namespace {

// The setting, read as one consistent state.
struct Setting {
  std::uint32_t mode;
  fv_diagnostics_handler handler;
  void *user;
};

Setting read_setting() {
  for (;;) {
    const std::uint32_t before = g_diagnostics.sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;  // a change is being written
    // Acquire loads: the sequence is read again only after the fields, and a
    // field stored by a writer that is still at work shows the sequence it
    // made odd.
    const std::uint32_t mode = g_diagnostics.mode.load(std::memory_order_acquire);
    const fv_diagnostics_handler handler = g_diagnostics.handler.load(std::memory_order_acquire);
    void *const user = g_diagnostics.user.load(std::memory_order_acquire);
    if (g_diagnostics.sequence.load(std::memory_order_relaxed) != before) continue;
    return {mode, handler, user};
  }
}

}  // namespace

Diagnostics Diagnostics::taken(bool prints_by_default) {
  const Setting s = read_setting();
  if (s.mode == kHandler) return Diagnostics(Kind::handler, s.handler, s.user);
  const bool prints = s.mode == kStandardOutput || (s.mode == kDefault && prints_by_default);
  return prints ? Diagnostics(Kind::standard_output, nullptr, nullptr) : none();
}

Diagnostics Diagnostics::current() { return taken(true); }

Diagnostics Diagnostics::for_host_call() { return taken(false); }

void set_diagnostics(fv_diagnostics_handler handler, void *user) {
  std::uint32_t sequence = g_diagnostics.sequence.load(std::memory_order_relaxed);
  for (;;) {
    // Wait out another writer, then claim the sequence for this change.
    if ((sequence & 1u) != 0) {
      sequence = g_diagnostics.sequence.load(std::memory_order_relaxed);
      continue;
    }
    if (g_diagnostics.sequence.compare_exchange_weak(
            sequence, sequence + 1u, std::memory_order_acquire, std::memory_order_relaxed))
      break;
  }
  const std::uint32_t mode = handler == nullptr                  ? kDefault
                             : handler == fv_diagnostics_stdout  ? kStandardOutput
                             : handler == fv_diagnostics_discard ? kNone
                                                                 : kHandler;
  // Release stores after the acquiring claim: a reader that sees a new field
  // sees the odd sequence too, and retries.
  g_diagnostics.mode.store(mode, std::memory_order_release);
  g_diagnostics.handler.store(mode == kHandler ? handler : nullptr, std::memory_order_release);
  g_diagnostics.user.store(mode == kHandler ? user : nullptr, std::memory_order_release);
  g_diagnostics.sequence.store(sequence + 2u, std::memory_order_release);
}

void Diagnostics::print(const char *format, ...) const {
  if (kind_ == Kind::none) return;
  std::va_list args;
  va_start(args, format);
  if (kind_ == Kind::standard_output) {
    std::vprintf(format, args);
  } else {
    char text[kLineBuffer];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n > 0) {
      const std::size_t length =
          static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
      handler_(user_, text, length);
    }
  }
  va_end(args);
}

void Diagnostics::line(const char *text) const {
  if (kind_ == Kind::none) return;
  if (kind_ == Kind::standard_output) {
    std::puts(text);
    return;
  }
  // The bytes puts would write: the text, then a newline.
  char buffer[kLineBuffer];
  std::size_t length = std::strlen(text);
  if (length > sizeof buffer - 2) length = sizeof buffer - 2;
  std::memcpy(buffer, text, length);
  buffer[length] = '\n';
  buffer[length + 1] = '\0';
  handler_(user_, buffer, length + 1);
}

void write_to_stdout(const char *line, std::size_t length) {
  if (line != nullptr && length > 0) static_cast<void>(std::fwrite(line, 1, length, stdout));
}

}  // namespace fv
