/*
 * Derives the AES key and vector from a password and an optional salt by repeated SHA-1, and keeps
 * the last four results in a process-wide cache filled round robin. Passwords are cut to 126 units
 * before hashing and before the cache stores or compares them, so passwords that share their first
 * 126 units give the same result. deriveCached tries find, falls back to derive, then calls store.
 * clear and the temporary buffers are wiped with secureZero.
 */
#include "crypto/key_derivation.h"

#include <cstring>

#include "platform/secure_zero.h"
#include "crypto/sha1.h"

namespace qbx {
namespace {

// 0x40000 is 262,144 rounds. With kIvStep 0x4000, the vector is sampled at i = 0, 0x4000, and so
// on up to 0x3C000, which fills iv[0..15].
constexpr uint32_t kRounds = 0x40000;
constexpr uint32_t kIvStep = 0x4000;

struct KeyCacheState {
  KeyCacheEntry entries[KeyCache::kEntries];
  int nextSlot;
};

KeyCacheState cache;  // zero-initialised, as a static

// The password as hashed: at most 126 units, terminated; returns the count.
size_t normalise(const wchar16* password, wchar16 out[kPasswordUnits + 2]) {
  size_t n = 0;
  while (n < size_t(kPasswordUnits) && password[n] != 0) {
    out[n] = password[n];
    n++;
  }
  // The whole tail is zeroed, not just one terminator, so a reused cache entry keeps no units of
  // an earlier, longer password.
  for (size_t k = n; k < size_t(kPasswordUnits + 2); k++) out[k] = 0;
  return n;
}

bool samePassword(const wchar16* a, const wchar16* b) {
  for (size_t k = 0;; k++) {
    if (a[k] != b[k]) return false;
    if (a[k] == 0) return true;
  }
}

}  // namespace

const KeyCacheEntry* KeyCache::find(const wchar16* password, const uint8_t* salt,
                                    bool handsOff) {
  wchar16 hashed[kPasswordUnits + 2];
  normalise(password, hashed);
  const KeyCacheEntry* found = nullptr;
  for (const KeyCacheEntry& e : cache.entries) {
    if (!samePassword(e.password, hashed) || e.handsOff != handsOff) continue;
    // A null salt matches only entries without a salt; a given salt matches only salted entries
    // with equal bytes.
    if (salt == nullptr ? e.hasSalt : (!e.hasSalt || memcmp(e.salt, salt, kSaltSize) != 0))
      continue;
    found = &e;
    break;
  }
  secureZero(hashed, sizeof(hashed));
  return found;
}

void KeyCache::store(const wchar16* password, const uint8_t* salt, bool handsOff,
                     const uint8_t key[kKeySize], const uint8_t iv[kKeySize]) {
  KeyCacheEntry& e = cache.entries[cache.nextSlot];
  normalise(password, e.password);
  e.hasSalt = salt != nullptr;
  if (salt != nullptr)
    memcpy(e.salt, salt, kSaltSize);
  else
    memset(e.salt, 0, kSaltSize);
  e.handsOff = handsOff;
  memcpy(e.key, key, kKeySize);
  memcpy(e.iv, iv, kKeySize);
  // The & 3 turns 3 into 0, which keeps the slot within the four entries.
  cache.nextSlot = (cache.nextSlot + 1) & 3;
}

const KeyCacheEntry& KeyCache::entry(int index) { return cache.entries[index & 3]; }

int KeyCache::nextSlot() { return cache.nextSlot; }

void KeyCache::clear() {
  secureZero(&cache, sizeof cache);
  cache.nextSlot = 0;
}

void KeyDerivation::derive(const wchar16* password, const uint8_t* salt, bool handsOff,
                           uint8_t key[kKeySize], uint8_t iv[kKeySize]) {
  wchar16 hashed[kPasswordUnits + 2];
  const size_t units = normalise(password, hashed);

  // 126 units and a salt: at most 260 bytes.
  uint8_t raw[2 * kPasswordUnits + kSaltSize];
  for (size_t k = 0; k < units; k++) {
    // Each unit goes in low byte first, so unit 0x0041 becomes 41 00.
    raw[2 * k] = uint8_t(hashed[k]);
    raw[2 * k + 1] = uint8_t(hashed[k] >> 8);
  }
  size_t n = 2 * units;
  if (salt != nullptr) {
    memcpy(raw + n, salt, kSaltSize);
    n += kSaltSize;
  }

  Sha1 context;
  context.init();
  uint32_t digest[5];
  for (uint32_t i = 0; i < kRounds; i++) {
    context.update(raw, n, handsOff);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    context.update(counter, 3, handsOff);
    if (i % kIvStep == 0) {
      Sha1 intermediate = context;
      intermediate.final(digest, handsOff);  // clears the copy
      iv[i / kIvStep] = uint8_t(digest[4]);
    }
  }
  context.final(digest, handsOff);
  // Word k fills key bytes 4k to 4k+3, least significant first: a word 0x11223344 gives 44 33 22
  // 11.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));

  secureZero(digest, sizeof(digest));
  secureZero(raw, sizeof(raw));
  secureZero(hashed, sizeof(hashed));
}

bool KeyDerivation::deriveCached(const wchar16* password, const uint8_t* salt, bool handsOff,
                                 uint8_t key[kKeySize], uint8_t iv[kKeySize]) {
  // An empty password never reaches derive or the cache, so no entry is stored with a zero-length
  // password.
  if (password == nullptr || password[0] == 0) return false;
  if (const KeyCacheEntry* hit = KeyCache::find(password, salt, handsOff)) {
    memcpy(key, hit->key, kKeySize);
    memcpy(iv, hit->iv, kKeySize);
    return true;
  }
  derive(password, salt, handsOff, key, iv);
  KeyCache::store(password, salt, handsOff, key, iv);
  return true;
}

uint64_t KeyDerivation::hashedBytes(const wchar16* password, bool hasSalt) {
  size_t units = 0;
  while (units < size_t(kPasswordUnits) && password[units] != 0) units++;
  const uint64_t n = 2 * units + (hasSalt ? kSaltSize : 0);
  // For example, 3 units and a salt give n = 6 + 8 = 14, so the result is 262,144 × 17 = 4,456,448
  // bytes.
  return uint64_t(kRounds) * (n + 3);
}

}  // namespace qbx
