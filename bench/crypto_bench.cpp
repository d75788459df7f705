// Crypto throughput against OpenSSL's libcrypto, in one run:
//  - AES-128-CBC decryption of one 64 MiB buffer: ours (accelerated when the
//    processor has AES-NI, and the portable code) vs EVP;
//  - one key derivation vs libcrypto SHA-1 over the same number of bytes
//    (in bulk, and in the derivation's own update pattern);
//  - CRC-32 of one 64 MiB buffer: ours as extraction uses it (folded with
//    carry-less multiply where the processor has it), our table code alone,
//    zlib's crc32 and libdeflate's.
// Each figure is the best of several runs. Output is checked for equality.
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/archive_cipher.h"
#include "crypto/crc32.h"
#include "crypto/crypto_acceleration.h"
#include "crypto/key_derivation.h"

using namespace qbx;

namespace {

double bestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void evpDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t size) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int out = 0;
  EVP_DecryptUpdate(ctx, data, &out, data, int(size));
  EVP_CIPHER_CTX_free(ctx);
}

void aesBench() {
  const size_t size = 64u << 20;
  std::mt19937_64 random(1);
  std::vector<uint8_t> source(size);
  for (size_t k = 0; k < size; k += 8) {
    const uint64_t v = random();
    memcpy(source.data() + k, &v, 8);
  }
  uint8_t key[16], iv[16];
  for (auto& b : key) b = uint8_t(random());
  for (auto& b : iv) b = uint8_t(random());

  // Check once that all three agree.
  std::vector<uint8_t> ours = source, portable = source, peer = source;
  {
    ArchiveCipher c;
    c.init(key, iv);
    c.decryptBlocks(ours.data(), int64_t(size));
    CryptoAcceleration::setEnabled(false);
    ArchiveCipher p;
    p.init(key, iv);
    p.decryptBlocks(portable.data(), int64_t(size));
    CryptoAcceleration::setEnabled(true);
    evpDecrypt(key, iv, peer.data(), size);
  }
  const bool same = ours == peer && portable == peer;

  // Timed: decryption in place of the same buffer (its contents do not
  // change the work), ours and the peer's runs interleaved so that load from
  // elsewhere on the machine hits both alike.
  double tOurs = 1e30, tPeer = 1e30, tPortable = 1e30;
  for (int run = 0; run < 7; run++) {
    tOurs = std::min(tOurs, bestSeconds(1, [&] {
      ArchiveCipher c;
      c.init(key, iv);
      c.decryptBlocks(ours.data(), int64_t(size));
    }));
    tPeer = std::min(tPeer, bestSeconds(1, [&] { evpDecrypt(key, iv, peer.data(), size); }));
  }
  CryptoAcceleration::setEnabled(false);
  tPortable = bestSeconds(3, [&] {
    ArchiveCipher c;
    c.init(key, iv);
    c.decryptBlocks(portable.data(), int64_t(size));
  });
  CryptoAcceleration::setEnabled(true);

  const double mib = double(size) / (1 << 20);
  auto rate = [&](double t) { return mib / t; };
  printf("AES-128-CBC decryption of %.0f MiB in place (AES-NI %s)%s\n", mib,
         CryptoAcceleration::aesSupported() ? "present" : "absent",
         same ? ", outputs identical" : "  OUTPUT MISMATCH");
  printf("  ours (%s)   %9.1f MiB/s\n", CryptoAcceleration::useAes() ? "AES-NI  " : "portable",
         rate(tOurs));
  printf("  ours (portable) %9.1f MiB/s\n", rate(tPortable));
  printf("  libcrypto EVP   %9.1f MiB/s\n", rate(tPeer));
  printf("  throughput ratio ours/libcrypto: %.2f (portable/libcrypto: %.2f)\n",
         rate(tOurs) / rate(tPeer), rate(tPortable) / rate(tPeer));
}

// libcrypto SHA-1 over `bytes` bytes in bulk: 64 KiB updates of one
// cache-resident buffer (so memory bandwidth does not count against it).
double peerShaBulk(uint64_t bytes) {
  std::vector<uint8_t> data(64 << 10, 0x5A);
  unsigned char md[20];
  return bestSeconds(5, [&] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    for (uint64_t left = bytes; left > 0;) {
      const size_t n = size_t(std::min<uint64_t>(left, data.size()));
      EVP_DigestUpdate(ctx, data.data(), n);
      left -= n;
    }
    EVP_DigestFinal_ex(ctx, md, nullptr);
    EVP_MD_CTX_free(ctx);
  });
}

// libcrypto SHA-1 fed like the derivation: n bytes and 3 counter bytes per
// round, 17 finishes of a copied context.
double peerShaPattern(const std::vector<uint8_t>& raw) {
  unsigned char md[20];
  return bestSeconds(3, [&] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    for (uint32_t i = 0; i < 0x40000; i++) {
      EVP_DigestUpdate(ctx, raw.data(), raw.size());
      const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
      EVP_DigestUpdate(ctx, counter, 3);
      if (i % 0x4000 == 0) {
        EVP_MD_CTX_copy_ex(copy, ctx);
        EVP_DigestFinal_ex(copy, md, nullptr);
      }
    }
    EVP_DigestFinal_ex(ctx, md, nullptr);
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
  });
}

void kdfBench() {
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::u16string longPassword;
  for (int k = 0; k < 126; k++) longPassword += char16_t(u'a' + k % 26);
  struct Case {
    const char* label;
    std::u16string password;
    bool handsOff;
  } cases[] = {
      {"8 chars + salt (n = 24), in place", u"password", false},
      {"126 chars + salt (n = 260), in place", longPassword, false},
      {"126 chars + salt (n = 260), hands-off", longPassword, true},
  };
  printf("\nKey derivation (one uncached derivation) vs libcrypto SHA-1 of the same bytes (SHA extensions %s)\n",
         CryptoAcceleration::shaSupported() ? "present" : "absent");
  for (const Case& c : cases) {
    const uint64_t bytes = KeyDerivation::hashedBytes(c.password.c_str(), true);
    uint8_t key[16], iv[16];
    const double tOurs = bestSeconds(5, [&] {
      KeyDerivation::derive(c.password.c_str(), salt, c.handsOff, key, iv);
    });
    CryptoAcceleration::setEnabled(false);
    const double tPortable = bestSeconds(3, [&] {
      KeyDerivation::derive(c.password.c_str(), salt, c.handsOff, key, iv);
    });
    CryptoAcceleration::setEnabled(true);
    std::vector<uint8_t> raw(2 * c.password.size() + 8, 0x33);
    const double tBulk = peerShaBulk(bytes);
    const double tPattern = peerShaPattern(raw);
    printf("  %s: %.2f MB hashed\n", c.label, double(bytes) / 1e6);
    printf("    ours %-9s %8.2f ms   portable %8.2f ms\n",
           CryptoAcceleration::useSha() ? "(SHA-NI)" : "(portable)", tOurs * 1e3, tPortable * 1e3);
    printf("    libcrypto SHA-1: bulk %8.2f ms, in the derivation's update pattern %8.2f ms\n",
           tBulk * 1e3, tPattern * 1e3);
    printf("    time ratio ours/libcrypto: %.2f (bulk), %.2f (same pattern); portable/pattern %.2f\n",
           tOurs / tBulk, tOurs / tPattern, tPortable / tPattern);
  }
}

void crcBench() {
  const size_t size = 64u << 20;
  std::mt19937_64 random(1);
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());

  // The extraction hands the CRC whole window flushes; 64 KiB pieces are
  // representative and keep the per-call cost visible.
  const size_t piece = 64u << 10;
  uint32_t result = 0, portable = 0, zlibValue = 0, deflateValue = 0;
  auto run = [&](auto&& update) {
    return bestSeconds(5, [&] {
      uint32_t crc = 0xFFFFFFFFu;
      for (size_t at = 0; at < size; at += piece) crc = update(crc, data.data() + at, piece);
      result = crc;
    });
  };
  const double tOurs = run([](uint32_t c, const uint8_t* p, size_t n) { return Crc32::update(c, p, n); });
  const uint32_t oursValue = ~result;
  const double tPortable =
      run([](uint32_t c, const uint8_t* p, size_t n) { return Crc32::updatePortable(c, p, n); });
  portable = ~result;
  // zlib and libdeflate invert at both ends themselves.
  const double tZlib = run([](uint32_t c, const uint8_t* p, size_t n) {
    return ~static_cast<uint32_t>(crc32(~c, p, static_cast<uInt>(n)));
  });
  zlibValue = ~result;
  const double tDeflate =
      run([](uint32_t c, const uint8_t* p, size_t n) { return ~libdeflate_crc32(~c, p, n); });
  deflateValue = ~result;
  if (oursValue != portable || oursValue != zlibValue || oursValue != deflateValue) {
    fprintf(stderr, "CRC values differ: %08x %08x %08x %08x\n", oursValue, portable, zlibValue, deflateValue);
    exit(1);
  }
  auto rate = [&](double t) { return double(size) / (1 << 20) / t; };
  printf("CRC-32 of 64 MiB in 64 KiB calls (carry-less multiply %s)\n",
         CryptoAcceleration::clmulSupported() ? "available" : "not available");
  printf("  ours %9.0f MiB/s   ours (table) %9.0f MiB/s   zlib %9.0f MiB/s   libdeflate %9.0f MiB/s\n",
         rate(tOurs), rate(tPortable), rate(tZlib), rate(tDeflate));
  printf("  throughput ratio ours/libdeflate: %.2f   ours/zlib: %.2f   ours/table: %.2f\n", tDeflate / tOurs,
         tZlib / tOurs, tPortable / tOurs);
}

}  // namespace

int main() {
  aesBench();
  kdfBench();
  crcBench();
  return 0;
}
