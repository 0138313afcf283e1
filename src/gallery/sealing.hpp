// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Keys, sealed records and row digests.
//
// A key is 32 bytes from a key file that only its owner may read.  A sealed
// record is crypto_secretbox_easy(record || name) under a fresh random
// nonce, so that a record is bound to the name it was enrolled under.  The
// key id is BLAKE2b of a fixed text keyed with the key: it tells keys apart
// without revealing them.  Plain rows carry an unkeyed BLAKE2b-128 digest of
// name || 0x00 || record, which catches a damaged name as well as a damaged
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fvg {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kMacSize = 16;
inline constexpr std::size_t kDigestSize = 16;

// Starts libsodium (idempotent).  False when it cannot start.
bool crypto_ready();

// A key in locked memory, wiped when the object goes.
class Key {
 public:
  Key();
  ~Key();
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  bool valid() const { return bytes_ != nullptr; }
  const unsigned char *bytes() const { return bytes_; }
  unsigned char *bytes() { return bytes_; }
  // Fills the key with random bytes.
  void randomize();
  // Its id as 32 lower-case hex digits.
  std::string id() const;

 private:
  unsigned char *bytes_;
};

// Reads a key file: a regular file of exactly 32 bytes without any
// permission for group or others.  FV_OK, or FV_KEY_FILE / FV_OUT_OF_MEMORY with
// the message set.
std::int32_t read_key_file(const std::string &path, Key *key);

// Sealed size of a record under a name.
inline std::size_t sealed_size(std::size_t name_length) { return kMacSize + 17328 + name_length; }

// Seals record (17328 bytes) with name into out (sealed_size bytes); nonce
// receives a fresh random nonce.
void seal(const Key &key, const std::uint8_t *record, const std::string &name, std::uint8_t *nonce,
          std::uint8_t *out);

// Opens a sealed record into record (17328 bytes).  Returns false when the
// box fails authentication or holds another name; record is then wiped.
bool open_sealed(const Key &key, const std::uint8_t *sealed, std::size_t sealed_length,
                 const std::uint8_t *nonce, const std::string &name, std::uint8_t *record);

// The index row of a finger holds the 640 bytes of template 1's
// SmallFeature as stored (still scrambled), bound to the finger's row: in a
// plain gallery with a digest over plane || the row's digest, in a sealed
// one sealed together with the row's nonce (which every sealing of the row
// renews) under a fresh nonce of its own.
inline constexpr std::size_t kPlaneOffset = 5128;  // in the record: template 1's SmallFeature
inline constexpr std::size_t kPlaneSize = 640;
inline constexpr std::size_t kSealedPlaneSize = kMacSize + kPlaneSize + kNonceSize;  // 680

// BLAKE2b-128 of plane || row_digest.
void plane_digest(const std::uint8_t *plane, const std::uint8_t *row_digest, std::uint8_t *digest);

// Seals plane || row_nonce into out (kSealedPlaneSize bytes); nonce
// receives a fresh random nonce.
void seal_plane(const Key &key, const std::uint8_t *plane, const std::uint8_t *row_nonce,
                std::uint8_t *nonce, std::uint8_t *out);

// Opens a sealed plane into plane (640 bytes) when it authenticates and was
// sealed with row_nonce; false otherwise (plane then wiped).
bool open_plane(const Key &key, const std::uint8_t *sealed, std::size_t sealed_length,
                const std::uint8_t *nonce, const std::uint8_t *row_nonce, std::uint8_t *plane);

// BLAKE2b-128 of name || 0x00 || record.
void row_digest(const std::string &name, const std::uint8_t *record, std::uint8_t *digest);

// Wipes memory in a way the compiler keeps.
void wipe(void *data, std::size_t length);

}  // namespace fvg
