// AES-128 (FIPS-197): the process-wide tables, the key schedule and block
// decryption in the equivalent-inverse-cipher form.
//
// Round keys are 11 x 16 bytes in state byte order (byte 4c + r is row r of
// column c). The decryption form has round keys 1 to 9 passed through the
// inverse column mixing, so that every middle round is InvSubBytes,
// InvShiftRows, InvMixColumns, then AddRoundKey; it is also the form the
// AES-NI decryption instructions take.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

struct Aes {
  // Builds the S-box, its inverse and the round-function tables from
  // GF(2^8) (polynomial 0x11B, generator 3, affine constant 0x63) unless they
  // exist already (they count as missing while S-box entry 0 is 0). Called by
  // every operation that needs them.
  static void buildTables();
  static const uint8_t* sbox();
  static const uint8_t* inverseSbox();

  // The AES-128 key schedule (10 rounds, round constants 1, 2, 4, ... 0x36).
  static void expandKey(const uint8_t key[16], uint8_t roundKeys[11][16]);
  // Converts an expanded key into the decryption form (keys 1 to 9).
  static void toDecryptionKeys(uint8_t roundKeys[11][16]);

  // One block; decryption-form round keys; in and out may be the same.
  static void decryptBlock(const uint8_t roundKeys[11][16], const uint8_t in[16], uint8_t out[16]);

  // CBC decryption of `blocks` whole 16-byte blocks in place: each block P =
  // decrypt(C) XOR chain, chain = C. Takes AES-NI when it is available.
  static void decryptCbc(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                         size_t blocks);
  // The same with the portable code only.
  static void decryptCbcPortable(const uint8_t roundKeys[11][16], uint8_t chain[16],
                                 uint8_t* data, size_t blocks);
};

}  // namespace qbx
