// Helpers of the filter-record tests: entries packed with filter records
// the way the packer makes them (forward transform of each block, a record
// from the FilterRecordWriter placed at a chosen entry offset, the LZ
// encoder), and an interpreted VM program of our own.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "decode/standard_filters.h"
#include "decode_test_util.h"
#include "qbxpack/filter_encoder.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/lz_encoder.h"
#include "qbxpack/standard_filter_programs.h"
#include "qbxpack/vm_assembler.h"

namespace qbx::filtertest {

using Bytes = std::vector<uint8_t>;

// An interpreted program (no standard filter has its size and CRC): in
// place, byte i becomes (byte XOR key[i & 3]) + R5 (the slot's use count)
// + R1. The key is read at 0x3C040: the record's extra data when it has
// some, else the program's static data, which the VM places right after
// the 64-byte global header.
inline const char* const kKeyedAddSource = R"(
        .static 0x11, 0x22, 0x33, 0x44
        sub r0, r0
loop:   cmp r0, r4
        jae done
        mov r2, r0
        and r2, 3
        movzx r6, [r2+0x3C040]
        xor.b [r0], r6
        add.b [r0], r5
        add.b [r0], r1
        inc r0
        jmp loop
done:   ret
)";
inline const Bytes kKeyedAddStaticKey = {0x11, 0x22, 0x33, 0x44};

inline const Bytes& keyedAddProgram() {
  static const Bytes code = pack::assembleVmOrDie(kKeyedAddSource);
  return code;
}

enum class Kind { X86, X86Jumps, Delta, KeyedAdd };

// One filtered block of an entry.
struct Job {
  size_t offset;  // block start in the entry
  size_t length;
  Kind kind;
  uint32_t param = 0;              // Delta: channels (R0); KeyedAdd: R1
  Bytes extra{};                   // KeyedAdd: a 4-byte key as extra data
  std::optional<size_t> recordAt{};  // entry offset of the record (default: offset)
};

// The packer side of one solid stream: record writer, LZ encoder and the
// use counts the decoder will hand to the KeyedAdd program.
struct Packer {
  explicit Packer(int level = 1) : encoder(level) {}

  pack::FilterRecordWriter writer;
  LzEncoder encoder;
  uint32_t keyedAddRecords = 0;
  std::vector<Bytes> lastRecords;  // the records of the last entry, in order

  static const Bytes& programOf(Kind kind) {
    switch (kind) {
      case Kind::X86: return pack::standardFilterProgram(X86Call);
      case Kind::X86Jumps: return pack::standardFilterProgram(X86CallJump);
      case Kind::Delta: return pack::standardFilterProgram(Delta);
      default: return keyedAddProgram();
    }
  }

  // Forward-transforms each job's block in a copy of data (jobs must not
  // overlap) and encodes it with one record per job, in job order.
  Bytes pack(const Bytes& data, const std::vector<Job>& jobs, bool solid, bool nextNeedsHeader = false) {
    if (!solid) {
      writer.reset();
      keyedAddRecords = 0;
    }
    Bytes coded = data;
    std::vector<LzFilterRecord> records;
    lastRecords.clear();
    for (const Job& job : jobs) {
      if (job.offset + job.length > data.size()) throw std::invalid_argument("job past the data");
      uint8_t* block = coded.data() + job.offset;
      std::array<std::optional<uint32_t>, 7> regs{};
      switch (job.kind) {
        case Kind::X86:
        case Kind::X86Jumps:
          if (!pack::encodeX86Filter(block, job.length, uint32_t(job.offset), job.kind == Kind::X86Jumps))
            throw std::invalid_argument("x86 block");
          break;
        case Kind::Delta: {
          Bytes out(job.length);
          if (!pack::encodeDeltaFilter(block, job.length, job.param, out.data()))
            throw std::invalid_argument("delta block");
          std::copy(out.begin(), out.end(), block);
          regs[0] = job.param;
          break;
        }
        case Kind::KeyedAdd: {
          const Bytes& key = job.extra.empty() ? kKeyedAddStaticKey : job.extra;
          uint8_t add = uint8_t(keyedAddRecords + job.param);
          for (size_t i = 0; i < job.length; i++) block[i] = uint8_t(uint8_t(block[i] - add) ^ key[i & 3]);
          regs[1] = job.param;
          keyedAddRecords++;
          break;
        }
      }
      size_t at = job.recordAt.value_or(job.offset);  // at or before the block
      if (at > job.offset) throw std::invalid_argument("record after its block");
      Bytes record = writer.makeFilterRecord(programOf(job.kind), uint32_t(job.offset - at),
                                             uint32_t(job.length), regs, job.extra);
      if (record.empty()) throw std::invalid_argument("record");
      lastRecords.push_back(record);
      records.push_back({at, record});
    }
    return encoder.encodeEntry(coded.data(), coded.size(), solid, nextNeedsHeader, records);
  }
};

// Compact comparison with the first differing offset in the message.
inline void expectSameBytes(const Bytes& got, const Bytes& want, const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what;
  size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; i++) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << what << ": first difference at " << i;
      return;
    }
  }
}

// Test data: text-like bytes with E8/E9 call patterns and smooth runs,
// compressible but not trivial; fixed by the seed.
inline Bytes mixedData(size_t size, uint32_t seed) {
  Bytes d(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    uint32_t r = x >> 16;
    if ((r & 63) == 0 && i + 5 <= size) {
      d[i] = (r & 64) ? 0xE8 : 0xE9;
      uint32_t target = uint32_t(i) + (r & 0xFFF) - 0x800;
      for (int k = 0; k < 4; k++) d[i + 1 + size_t(k)] = uint8_t(target >> (8 * k));
      i += 4;
      continue;
    }
    d[i] = (r & 8) ? uint8_t('a' + (r >> 4) % 26) : uint8_t(i / 64);
  }
  return d;
}

}  // namespace qbx::filtertest
