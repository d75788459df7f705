/*
 * Builds the filter records that the LZ stream carries. The free function packs fields the caller
 * has already chosen into a header byte, a body length and a bit-packed body. FilterRecordWriter
 * keeps a copy of the decoder's slot state and uses it to choose those fields: it looks the
 * program up among its slots and leaves out the slot number, block length and program whenever the
 * decoder already has them. It updates that copy only after a record has been built, so a record
 * that fails leaves the state as it was. Records must be requested in the order the encoder emits
 * them.
 */
#include "qbxpack/filter_record_writer.h"

#include "qbxpack/vm_assembler.h"

namespace qbx::pack {
namespace {

constexpr size_t kMaxBody = 0x8000;
constexpr size_t kMaxData = 0x10000;

// Finds the bit count of v's VM number by encoding it into a scratch vector. The count is only
// compared, to decide whether storing start - 258 comes out shorter than storing start.
size_t numberBits(uint32_t v) {
  std::vector<bool> bits;
  appendVmNumber(bits, v);
  return bits.size();
}

}  // namespace

std::vector<uint8_t> makeFilterRecord(const FilterRecordFields& fields) {
  uint8_t flags = 0;
  std::vector<bool> body;
  // Each optional field sets its flag bit and appends its body part in the fixed order the decoder
  // reads: slot, start, length, registers, program, extra data.
  if (fields.slotNumber) {
    flags |= 0x80;
    appendVmNumber(body, *fields.slotNumber);
  }
  uint32_t start = fields.blockStart;
  if (fields.startMinus258) {
    // A start below 258 has no encoding in the 0x40 form, so the whole record fails rather than
    // storing a wrapped value.
    if (start < 258) return {};
    flags |= 0x40;
    start -= 258;
  }
  appendVmNumber(body, start);
  if (fields.blockLength) {
    flags |= 0x20;
    appendVmNumber(body, *fields.blockLength);
  }
  uint32_t mask = 0;
  // Bit i of the mask stands for register Ri, so R0 is bit 0. The values then follow in rising
  // register order.
  for (int i = 0; i < 7; i++)
    if (fields.registers[size_t(i)]) mask |= 1u << i;
  if (mask != 0) {
    flags |= 0x10;
    appendBits(body, mask, 7);
    for (int i = 0; i < 7; i++)
      if (fields.registers[size_t(i)]) appendVmNumber(body, *fields.registers[size_t(i)]);
  }
  // The program has no flag bit of its own, and only a new slot should carry one. Sizes of 0 and
  // of 65,536 or more make the record fail.
  if (fields.program != nullptr) {
    const std::vector<uint8_t>& code = *fields.program;
    if (code.empty() || code.size() >= kMaxData) return {};
    appendVmNumber(body, uint32_t(code.size()));
    for (uint8_t b : code) appendBits(body, b, 8);
  }
  if (fields.extraData) {
    if (fields.extraData->size() >= kMaxData) return {};
    flags |= 0x08;
    appendVmNumber(body, uint32_t(fields.extraData->size()));
    for (uint8_t b : *fields.extraData) appendBits(body, b, 8);
  }
  std::vector<uint8_t> bytes = packBits(body);
  // The packed body must be 1 to 0x8000 bytes, and the length code below assumes at least one
  // byte.
  if (bytes.empty() || bytes.size() > kMaxBody) return {};

  std::vector<uint8_t> record;
  const size_t length = bytes.size();
  // Length code examples: 5 bytes gives low bits 4. A body of 100 bytes gives low bits 6 and then
  // the byte 93. A body of 300 bytes gives low bits 7 and then the bytes 0x01 and 0x2C.
  if (length <= 6) {
    record.push_back(uint8_t(flags | (length - 1)));
  } else if (length <= 7 + 255) {
    record.push_back(uint8_t(flags | 6));
    record.push_back(uint8_t(length - 7));
  } else {
    record.push_back(uint8_t(flags | 7));
    record.push_back(uint8_t(length >> 8));
    record.push_back(uint8_t(length));
  }
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

std::vector<uint8_t> FilterRecordWriter::makeFilterRecord(
    const std::vector<uint8_t>& program, uint32_t blockStart, uint32_t blockLength,
    const std::array<std::optional<uint32_t>, 7>& registers, const std::vector<uint8_t>& extraData) {
  // The slot starts as programs_.size(), which means a new slot. Programs are only pushed when
  // they are not found, so at most one slot matches.
  size_t slot = programs_.size();
  for (size_t i = 0; i < programs_.size(); i++)
    if (programs_[i] == program) slot = i;
  const bool newSlot = slot == programs_.size();

  FilterRecordFields fields;
  // The value written is slot + 1, so this writer never sends 0 (drop all). The slot number is
  // left out only when the decoder's last slot is already this one.
  if (newSlot || slot != lastSlot_) fields.slotNumber = uint32_t(slot + 1);
  fields.blockStart = blockStart;
  fields.startMinus258 = blockStart >= 258 && numberBits(blockStart - 258) < numberBits(blockStart);
  // slotLengths_[slot] is read only for an existing slot, because || stops before the index when
  // newSlot is true.
  if (newSlot || slotLengths_[slot] != blockLength) fields.blockLength = blockLength;
  fields.registers = registers;
  if (newSlot) fields.program = &program;
  if (!extraData.empty()) fields.extraData = extraData;

  std::vector<uint8_t> record = qbx::pack::makeFilterRecord(fields);
  // A failed record leaves the slots and lastSlot_ untouched, so the copy of the decoder's state
  // stays in step.
  if (record.empty()) return record;
  if (newSlot) {
    programs_.push_back(program);
    slotLengths_.push_back(blockLength);
  } else {
    slotLengths_[slot] = blockLength;
  }
  lastSlot_ = slot;
  return record;
}

void FilterRecordWriter::reset() {
  programs_.clear();
  slotLengths_.clear();
  // After a reset the next record always opens a new slot and so carries its slot number, whatever
  // lastSlot_ holds.
  lastSlot_ = 0;
}

}  // namespace qbx::pack
