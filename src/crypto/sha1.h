// SHA-1 (FIPS 180) for the archive key derivation.
//
// Two points of the interface are part of the archive format:
//  - the digest is handed out as five 32-bit words (the chaining words), not
//    as 20 bytes;
//  - update() has a hands-off switch. With the switch off, every whole
//    64-byte stretch of the caller's data that is transformed directly (not
//    through the context's partial block) is left holding the message words
//    W[64..79] of that block, each stored least significant byte first. Keys
//    of unpack version 29 are derived with the switch off and hash these
//    overwritten bytes again, so the side effect must be reproduced exactly.
//
// Which bytes are transformed directly: with j bytes already in the partial
// block, an update of `length` bytes first fills the block with 64 - j bytes
// (only copied, never changed in the caller's buffer); then every whole
// 64-byte stretch from offset 64 - j on is transformed in place; the rest is
// copied into the block. An update that does not fill the block changes
// nothing. E.g. a 100-byte update of a fresh context changes nothing, while a
// 100-byte update at block offset 39 overwrites bytes 25 to 88.
//
// The context is a plain value: copying it takes an intermediate digest while
// the original goes on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

struct Sha1 {
  uint32_t state[5];
  uint32_t bitCount[2];  // [0] low word, [1] high word: message bits so far
  uint8_t block[64];     // the partial input block

  void init();
  // handsOff false: may overwrite whole 64-byte stretches of `data` (above).
  void update(uint8_t* data, size_t length, bool handsOff);
  // Hashes read-only data (hands-off).
  void update(const uint8_t* data, size_t length);
  // Pads, hands out the five state words and clears the whole context; it
  // must be initialised again before reuse. The padding never reaches the
  // caller's buffers, so handsOff does not change anything observable.
  void final(uint32_t digest[5], bool handsOff);
};

// Transform of whole 64-byte blocks: the portable form, and the dispatcher
// that takes the SHA extensions when they are there. With writeBack each
// block's bytes are replaced by its W[64..79] (little-endian words).
void sha1BlocksPortable(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);
void sha1Blocks(uint32_t state[5], uint8_t* data, size_t blocks, bool writeBack);

}  // namespace qbx
