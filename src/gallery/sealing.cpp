// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Keys, sealed records and row digests (libsodium).
#include "sealing.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "status.hpp"

namespace fvg {

namespace {

constexpr char kKeyIdContext[] = "fingervein gallery key id v1";
constexpr std::size_t kKeyIdBytes = 16;
constexpr std::size_t kSealedMax = kMacSize + 17328 + FVG_NAME_MAX;

}  // namespace

bool crypto_ready() { return sodium_init() >= 0; }

Key::Key() : bytes_(static_cast<unsigned char *>(sodium_malloc(kKeySize))) {}

Key::~Key() {
  if (bytes_ != nullptr) sodium_free(bytes_);  // wipes before it frees
}

void Key::randomize() { randombytes_buf(bytes_, kKeySize); }

std::string Key::id() const {
  unsigned char hash[kKeyIdBytes];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(kKeyIdContext),
                     sizeof kKeyIdContext - 1, bytes_, kKeySize);
  char hex[2 * kKeyIdBytes + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::int32_t read_key_file(const std::string &path, Key *key) {
  if (!key->valid()) return fail(FV_OUT_OF_MEMORY, "no memory for the key");
  // Not blocking: a FIFO in place of the key would otherwise wait for a
  // writer for ever before fstat could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return fail(FV_KEY_FILE, "key file " + path + ": cannot open: " + std::strerror(errno));
  struct stat st;
  std::int32_t code = FV_OK;
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why =
        std::string("mode ") + mode + " gives its group or others access (a key file must be 0600)";
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    why = "holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, a key is 32";
  } else {
    std::size_t got = 0;
    while (got < kKeySize) {
      const ssize_t n = ::read(fd, key->bytes() + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != kKeySize) why = "cannot read 32 bytes";
  }
  ::close(fd);
  if (!why.empty()) {
    wipe(key->bytes(), kKeySize);
    code = fail(FV_KEY_FILE, "key file " + path + ": " + why);
  }
  return code;
}

void seal(const Key &key, const std::uint8_t *record, const std::string &name, std::uint8_t *nonce,
          std::uint8_t *out) {
  unsigned char plain[17328 + FVG_NAME_MAX];
  std::memcpy(plain, record, 17328);
  std::memcpy(plain + 17328, name.data(), name.size());
  randombytes_buf(nonce, kNonceSize);
  crypto_secretbox_easy(out, plain, 17328 + name.size(), nonce, key.bytes());
  wipe(plain, sizeof plain);
}

bool open_sealed(const Key &key, const std::uint8_t *sealed, std::size_t sealed_length,
                 const std::uint8_t *nonce, const std::string &name, std::uint8_t *record) {
  if (sealed_length != sealed_size(name.size()) || sealed_length > kSealedMax) {
    wipe(record, 17328);
    return false;
  }
  unsigned char plain[17328 + FVG_NAME_MAX];
  bool ok = crypto_secretbox_open_easy(plain, sealed, sealed_length, nonce, key.bytes()) == 0 &&
            std::memcmp(plain + 17328, name.data(), name.size()) == 0;
  if (ok)
    std::memcpy(record, plain, 17328);
  else
    wipe(record, 17328);
  wipe(plain, sizeof plain);
  return ok;
}

void row_digest(const std::string &name, const std::uint8_t *record, std::uint8_t *digest) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kDigestSize);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(name.data()),
                            name.size());
  const unsigned char zero = 0;
  crypto_generichash_update(&state, &zero, 1);
  crypto_generichash_update(&state, record, 17328);
  crypto_generichash_final(&state, digest, kDigestSize);
}

void plane_digest(const std::uint8_t *plane, const std::uint8_t *row_digest, std::uint8_t *digest) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kDigestSize);
  crypto_generichash_update(&state, plane, kPlaneSize);
  crypto_generichash_update(&state, row_digest, kDigestSize);
  crypto_generichash_final(&state, digest, kDigestSize);
}

void seal_plane(const Key &key, const std::uint8_t *plane, const std::uint8_t *row_nonce,
                std::uint8_t *nonce, std::uint8_t *out) {
  unsigned char plain[kPlaneSize + kNonceSize];
  std::memcpy(plain, plane, kPlaneSize);
  std::memcpy(plain + kPlaneSize, row_nonce, kNonceSize);
  randombytes_buf(nonce, kNonceSize);
  crypto_secretbox_easy(out, plain, sizeof plain, nonce, key.bytes());
  wipe(plain, sizeof plain);
}

bool open_plane(const Key &key, const std::uint8_t *sealed, std::size_t sealed_length,
                const std::uint8_t *nonce, const std::uint8_t *row_nonce, std::uint8_t *plane) {
  unsigned char plain[kPlaneSize + kNonceSize];
  const bool ok =
      sealed_length == kSealedPlaneSize &&
      crypto_secretbox_open_easy(plain, sealed, sealed_length, nonce, key.bytes()) == 0 &&
      std::memcmp(plain + kPlaneSize, row_nonce, kNonceSize) == 0;
  if (ok)
    std::memcpy(plane, plain, kPlaneSize);
  else
    wipe(plane, kPlaneSize);
  wipe(plain, sizeof plain);
  return ok;
}

void wipe(void *data, std::size_t length) { sodium_memzero(data, length); }

}  // namespace fvg
