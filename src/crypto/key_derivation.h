// The archive key derivation: password (UTF-16) + optional 8-byte salt ->
// AES-128 key and initial vector, through 262,144 rounds of SHA-1, and the
// process-wide cache of the last four derivations.
//
// What is hashed: raw = the password's UTF-16 units (at most 126, each low
// byte first) followed by the salt when there is one. Round i (0 to 0x3FFFF)
// hashes raw and then the three bytes of i, least significant first. After
// round i, when i is a multiple of 0x4000, a copy of the context is finished
// and the low byte of its digest word 4 becomes initial-vector byte
// i / 0x4000. The key is words 0 to 3 of the final digest, each least
// significant byte first.
//
// The SHA-1 switch (hands-off) is the format's: false for unpack version 29
// (and for headers of archives with encryption version below 36). With it
// off, raw is one buffer through all rounds and SHA-1 overwrites the whole
// 64-byte stretches it transforms directly, so later rounds hash the
// overwritten bytes (only possible when raw is longer than 64 bytes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

inline constexpr int kPasswordUnits = 126;  // at most this many units are hashed
inline constexpr int kSaltSize = 8;
inline constexpr int kKeySize = 16;

struct KeyCacheEntry {
  uint8_t key[kKeySize];
  uint8_t iv[kKeySize];
  wchar16 password[kPasswordUnits + 2];  // as hashed (cut to 126 units), zero-terminated
  bool hasSalt;
  uint8_t salt[kSaltSize];
  bool handsOff;
};

// Four entries, all zero at start; `nextSlot` is the entry the next new
// derivation overwrites (round robin, not least recently used). It lives for
// the whole process; clear() wipes it when the password is no longer needed
// (the entries hold the password itself). Not locked: keys are derived on
// one thread.
struct KeyCache {
  static constexpr int kEntries = 4;
  // The first entry with this password, the same salt presence and bytes and
  // the same switch; null when there is none. The password is compared as
  // hashed (its first 126 units).
  static const KeyCacheEntry* find(const wchar16* password, const uint8_t* salt, bool handsOff);
  // Writes entry `nextSlot` and advances it by one modulo 4.
  static void store(const wchar16* password, const uint8_t* salt, bool handsOff,
                    const uint8_t key[kKeySize], const uint8_t iv[kKeySize]);
  static const KeyCacheEntry& entry(int index);
  static int nextSlot();
  // Zeroes every entry (passwords, keys, vectors) and starts over at 0.
  static void clear();
};

struct KeyDerivation {
  // The derivation itself, without the cache. salt may be null (none).
  static void derive(const wchar16* password, const uint8_t* salt, bool handsOff,
                     uint8_t key[kKeySize], uint8_t iv[kKeySize]);
  // Through the cache: a hit copies the stored key and vector, a miss
  // derives and stores. Returns false (and leaves key and iv alone) for a
  // null or empty password.
  static bool deriveCached(const wchar16* password, const uint8_t* salt, bool handsOff,
                           uint8_t key[kKeySize], uint8_t iv[kKeySize]);
  // Number of bytes one derivation passes to SHA-1 updates (n + 3 per round).
  static uint64_t hashedBytes(const wchar16* password, bool hasSalt);
};

}  // namespace qbx
