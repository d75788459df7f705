// Filter records as the LZ stream carries them: after symbol 257 the
// encoder writes the bytes returned here, 8 bits each (in a PPM block, after
// the escape and 3, the same bytes as symbols).
//
// Record bytes: header byte f, the body length (in f's low 3 bits for 1..6
// bytes, else one extra byte for 7..262, else two bytes big-endian), then
// the body, a bit stream of VM numbers:
//   f & 0x80  slot number n (0: drop all programs first and use slot 0;
//             else slot n - 1); without it the decoder reuses its last slot
//   always    block start relative to the window position at the record
//             (f & 0x40: the stored value is start - 258)
//   f & 0x20  block length; without it the slot's last length is reused
//   f & 0x10  7-bit register mask, then one number per set bit (R0..R6)
//   new slot  program size and the program bytes
//   f & 0x08  extra global data size and bytes
//
//   FilterRecordWriter records;          // one per solid stream
//   auto bytes = records.makeFilterRecord(standardFilterProgram(X86Call),
//                                         start, length);
//   // LZ encoder: emit symbol 257, then each byte of `bytes` as 8 bits
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qbx::pack {

// The fields of one record, chosen by the caller.
struct FilterRecordFields {
  std::optional<uint32_t> slotNumber;  // f 0x80: 0 drops all, n selects slot n - 1
  uint32_t blockStart = 0;             // relative start (the value before any 258)
  bool startMinus258 = false;          // f 0x40 (blockStart must be >= 258)
  std::optional<uint32_t> blockLength;                // f 0x20
  std::array<std::optional<uint32_t>, 7> registers;  // f 0x10: R0..R6 to set
  const std::vector<uint8_t>* program = nullptr;      // written when not null (new slot)
  std::optional<std::vector<uint8_t>> extraData;      // f 0x08
};

// Header byte, length and body of a record; empty when a field does not
// fit (program of 0 or 65,536+ bytes, extra data of 65,536+ bytes, a body
// above 32,768 bytes, blockStart below 258 with startMinus258).
std::vector<uint8_t> makeFilterRecord(const FilterRecordFields& fields);

// Chooses the fields the way the decoder's slot state allows: mirrors its
// program slots, last slot and per-slot block lengths, opens a slot for a
// program not seen before and leaves out what the decoder already knows.
class FilterRecordWriter {
 public:
  // The record for running `program` over `blockLength` bytes starting
  // `blockStart` bytes after the current window position. Registers R0..R6
  // given here are set; the decoder's defaults otherwise (R3 = 0x3C000,
  // R4 = block length, R5 = use count, R6 = output position, others 0).
  std::vector<uint8_t> makeFilterRecord(const std::vector<uint8_t>& program, uint32_t blockStart,
                                        uint32_t blockLength,
                                        const std::array<std::optional<uint32_t>, 7>& registers = {},
                                        const std::vector<uint8_t>& extraData = {});

  // Forgets the slots, as a non-solid entry makes the decoder do.
  void reset();

  size_t slotCount() const { return programs_.size(); }

 private:
  std::vector<std::vector<uint8_t>> programs_;
  std::vector<uint32_t> slotLengths_;
  size_t lastSlot_ = 0;
};

}  // namespace qbx::pack
