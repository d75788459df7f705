// Random filter records (fixed seeds) in LZ and PPM streams: slot numbers in
// and out of range, block starts and lengths anywhere (past the window,
// wrapping it, longer than VM memory), any registers (channel counts,
// widths, output positions), programs standard, interpreted, endless or
// random, extra data, garbage bodies. Decoding must stay inside the window
// and the VM memory (checked here for the filter output, and everywhere by
// the sanitizer build), end in bounded time, and leave a decoder that
// decodes a correct stream correctly afterwards.
#include <gtest/gtest.h>

#include <random>

#include "decode/vm_budget.h"
#include "filter_records_util.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx::filtertest {
namespace {

// A pipe that checks that output taken from VM memory stays inside it.
class CheckingPipe final : public DataPipe {
 public:
  int32_t readPacked(uint8_t* buffer, int32_t size) override {
    size_t n = std::min(size_t(size), input.size() - pos);
    std::copy_n(input.data() + pos, n, buffer);
    pos += n;
    return int32_t(n);
  }
  void writeUnpacked(const uint8_t* data, uint32_t size) override {
    const uint8_t* mem = vmMemory();
    if (mem != nullptr && data >= mem && data < mem + FilterVm::kMemorySize + 4) {
      if (data + size > mem + FilterVm::kMemorySize) badWrites++;
      filteredBytes += size;
    }
    // Touch every byte (the sanitizer sees any read outside the buffers).
    for (uint32_t i = 0; i < size; i++) sum += data[i];
    if (keep) kept.insert(kept.end(), data, data + size);
  }
  const uint8_t* vmMemory() const { return decoder ? decoder->filterState().vm.memory : nullptr; }

  Bytes input;
  size_t pos = 0;
  LzDecoder* decoder = nullptr;
  size_t badWrites = 0;
  uint64_t filteredBytes = 0;
  uint32_t sum = 0;
  bool keep = false;  // collect the output in `kept`
  Bytes kept;
};

// Programs the records choose from.
struct ProgramPool {
  std::vector<Bytes> programs;
  explicit ProgramPool(std::mt19937& rng) {
    for (uint32_t n = X86Call; n <= CaseRestore; n++) programs.push_back(pack::standardFilterProgram(n));
    programs.push_back(keyedAddProgram());
    programs.push_back(pack::assembleVmOrDie("loop: jmp loop\n"));  // endless: the budget ends it
    // Output position and size from the registers, unchecked.
    programs.push_back(pack::assembleVmOrDie("mov [r3+0x20], r0\nmov [r3+0x1c], r1\nret\n"));
    // Writes all over memory through R0 and R2, with a stack game.
    programs.push_back(pack::assembleVmOrDie(
        "l: mov [r0], r2\nadd r0, 0x10001\npush r0\ndec r1\njnz l\npopa\nmov [r3+0x20], r2\nret\n"));
    for (int i = 0; i < 4; i++) {  // random bytecode with a right check byte
      Bytes code(1 + rng() % 200);
      for (auto& b : code) b = uint8_t(rng());
      pack::setVmCheckByte(code);
      programs.push_back(code);
    }
    Bytes bad = pack::standardFilterProgram(Delta);
    bad[0] ^= 1;  // wrong check byte: a single RET
    programs.push_back(bad);
  }
};

// Random records. The generator mirrors the decoder's slot count and last
// slot, so that its well-formed records stay well formed (the decoder reads
// them all); a malformed record ends an entry, so only an entry's last
// record may be one.
struct RecordGen {
  std::mt19937& rng;
  const ProgramPool& pool;
  uint32_t slots = 0;
  uint32_t lastSlot = 0;

  uint32_t rnd() { return uint32_t(rng()); }
  uint32_t pick(std::initializer_list<uint32_t> values) { return *(values.begin() + rnd() % values.size()); }

  // The decoder dropped its slots (a non-solid entry).
  void reset() {
    slots = 0;
    lastSlot = 0;
  }

  Bytes wellFormed() {
    for (;;) {
      pack::FilterRecordFields f;
      uint32_t slot = lastSlot;
      uint32_t kind = rnd() % 20;
      if (kind < 2) {
        f.slotNumber = 0;  // drop all, slot 0
        slot = 0;
      } else if (kind < 8 && slots > 0) {
        slot = rnd() % slots;  // an existing slot
        f.slotNumber = slot + 1;
      } else if (kind < 12) {
        slot = slots;  // a new slot
        f.slotNumber = slot + 1;
      }  // else the last slot
      if (rnd() % 8 != 0) {
        f.blockStart = pick({rnd() % 300, rnd() % 300, rnd() % 3000, rnd() % 70000});
      } else {  // the next pass of the window, or anywhere
        f.blockStart = pick({kLzWindowSize - rnd() % 1000, kLzWindowSize + rnd() % 1000, rnd()});
      }
      f.startMinus258 = f.blockStart >= 258 && rnd() % 3 == 0;
      if (rnd() % 4 != 0) {
        if (rnd() % 20 != 0) {
          f.blockLength = pick({rnd() % 64, rnd() % 5000, rnd() % 60000, 0x3C000 - 1 + rnd() % 3,
                                0x1E000 - 1 + rnd() % 3, 0x40004, 0});
        } else {  // as long as the window or longer: never complete
          f.blockLength = pick({0x3FFFFF, 0x400000, 0xFFFFFFFFu, rnd()});
        }
      }
      if (rnd() % 2 == 0) {
        for (auto& r : f.registers) {
          if (rnd() % 2 == 0) r = pick({rnd() % 8, rnd(), 0xFFFFFFFFu, 0x80000000u, 0x3C000, 0x3FFFF, 3});
        }
      }
      const bool dropAll = f.slotNumber && *f.slotNumber == 0;
      const bool newSlot = dropAll || slot == slots;
      if (newSlot) f.program = &pool.programs[rnd() % pool.programs.size()];
      if (rnd() % 5 == 0) {
        Bytes extra(pick({0, rnd() % 64, rnd() % 64, 8000, 9000}));
        for (auto& b : extra) b = uint8_t(rnd());
        f.extraData = extra;
      }
      Bytes r = pack::makeFilterRecord(f);
      if (r.empty()) continue;  // did not fit a record
      if (dropAll) slots = 0;
      if (newSlot) slots++;
      lastSlot = slot;
      return r;
    }
  }

  // A record's header byte and length form around a body.
  static Bytes frame(uint8_t flags, const Bytes& body) {
    Bytes r;
    size_t n = body.size();
    if (n >= 1 && n <= 6) {
      r = {uint8_t((flags & 0xF8) | (n - 1))};
    } else if (n >= 7 && n <= 262) {
      r = {uint8_t((flags & 0xF8) | 6), uint8_t(n - 7)};
    } else {
      r = {uint8_t((flags & 0xF8) | 7), uint8_t(n >> 8), uint8_t(n)};
    }
    r.insert(r.end(), body.begin(), body.end());
    return r;
  }

  Bytes malformed() {
    switch (rnd() % 4) {
      case 0: {  // a garbage body
        Bytes body(1 + rnd() % 40);
        for (auto& b : body) b = uint8_t(rnd());
        return frame(uint8_t(rnd()), body);
      }
      case 1: {  // a slot number out of range
        pack::FilterRecordFields f;
        f.slotNumber = pick({slots + 2, rnd() | 0x10000, 0xFFFFFFFFu});
        return pack::makeFilterRecord(f);
      }
      case 2: {  // a new slot without its program
        pack::FilterRecordFields f;
        f.slotNumber = slots + 1;
        f.blockLength = rnd() % 1000;
        return pack::makeFilterRecord(f);
      }
      default: {  // fields that claim more than the body holds
        Bytes r = wellFormed();
        size_t at = (r[0] & 7) < 6 ? 1 : (r[0] & 7) == 6 ? 2 : 3;
        Bytes body(r.begin() + ptrdiff_t(at), r.end());
        body.resize(body.size() - std::min<size_t>(body.size() - 1, 1 + rnd() % 4));
        return frame(r[0], body);
      }
    }
  }
};

// Random data bytes, often with E8/E9 calls.
Bytes someBytes(std::mt19937& rng) {
  Bytes b(rng() % 48);
  for (auto& x : b) x = rng() % 3 == 0 ? uint8_t(0xE8 + rng() % 2) : uint8_t(rng());
  return b;
}

// Filler: most often short, sometimes a long stretch (up to 1.5 MB) so that
// the window turns over and blocks meet flushes anywhere.
uint32_t fillerLength(std::mt19937& rng) {
  uint32_t k = rng() % 100;
  if (k < 50) return rng() % 600;
  if (k < 96) return rng() % 20000;
  return 300000 + rng() % 1200000;
}

// The records of one entry: well formed, and at the end sometimes one that
// is not (which ends the entry there).
std::vector<Bytes> entryRecords(std::mt19937& rng, RecordGen& gen, int count, bool& malformedEnd) {
  std::vector<Bytes> records;
  for (int i = 0; i + 1 < count; i++) records.push_back(gen.wellFormed());
  malformedEnd = rng() % 3 == 0;
  records.push_back(malformedEnd ? gen.malformed() : gen.wellFormed());
  return records;
}

Bytes lzEntry(std::mt19937& rng, const std::vector<Bytes>& records, uint64_t& size) {
  lztest::LzScript s;
  s.header(lztest::flatLengths());
  size = 0;
  for (const Bytes& r : records) {
    Bytes lit = someBytes(rng);
    for (uint8_t b : lit) s.writer.writeLiteral(b);
    size += lit.size();
    s.writer.writeFilterRecordBytes(r.data(), r.size());
    for (uint32_t n = fillerLength(rng); n > 0;) {
      uint32_t len = std::max<uint32_t>(3, std::min<uint32_t>(n, 258));
      s.writer.writeLongMatch(len, 1 + rng() % 8000);
      size += len;
      n = n > len ? n - len : 0;
    }
  }
  return s.finish(false);
}

Bytes ppmEntry(std::mt19937& rng, const std::vector<Bytes>& records, uint64_t& size) {
  Bytes out;
  size = 0;
  PpmEncoder ppm;
  ppm.startBlock(out, 4, 1, true, int(rng() % 256));
  for (const Bytes& r : records) {
    Bytes lit = someBytes(rng);
    for (uint8_t b : lit) ppm.encodeLiteral(b);
    size += lit.size();
    ppm.encodeByte(ppm.escapeByte());
    ppm.encodeByte(3);
    for (uint8_t b : r) ppm.encodeByte(b);
    for (uint32_t n = fillerLength(rng) / 8; n >= 32;) {
      uint32_t len = std::min<uint32_t>(n, 287);
      ppm.encodeMatch(2 + rng() % 5000, len);
      size += len;
      n -= len;
    }
  }
  ppm.endData();
  return out;
}

TEST(FilterRecordsSafety, RandomRecordsStayInBoundsAndEnd) {
  // A correct filtered entry, decoded after every random one.
  const Bytes good = mixedData(30000, 9);
  Packer packer;
  const Bytes goodPacked = packer.pack(
      good, {{1000, 9000, Kind::X86}, {12000, 5000, Kind::Delta, 2}, {20000, 3000, Kind::KeyedAdd, 1}}, false);

  CheckingPipe pipe;
  LzDecoder decoder(&pipe);
  pipe.decoder = &decoder;
  decoder.setWindow();
  // Each group's random entries spend at most their own budget, and the
  // correct entry has one of its own: it needs 27,000 instructions.
  VmBudget budget;
  decoder.setBudget(&budget);

  // 20 streams of 5 entries, 30 records each. An entry is solid with the
  // one before when that one read all its data; otherwise (an entry cut
  // short by its wanted size or ended by a malformed record) it starts
  // afresh.
  uint64_t randomFiltered = 0;
  for (uint32_t group = 0; group < 20; group++) {
    std::mt19937 rng(group + 1);
    ProgramPool pool(rng);
    RecordGen gen{rng, pool};
    budget = VmBudget(500000, 0);
    bool solid = false;
    for (int entry = 0; entry < 5; entry++) {
      if (!solid) gen.reset();
      bool malformedEnd = false;
      std::vector<Bytes> records = entryRecords(rng, gen, 30, malformedEnd);
      uint64_t size = 0;
      pipe.input = rng() % 5 == 0 ? ppmEntry(rng, records, size) : lzEntry(rng, records, size);
      pipe.pos = 0;
      const int64_t all = INT64_MAX / 2;
      const int64_t wanted[] = {all, all, int64_t(size), int64_t(size / 2), 0, int64_t(rng() % (size + 1))};
      decoder.bytesWanted = wanted[rng() % 6];
      uint64_t before = pipe.filteredBytes;
      decoder.decodeEntry(29, solid);
      randomFiltered += pipe.filteredBytes - before;
      solid = !malformedEnd && decoder.bytesWanted == all;
    }
    EXPECT_EQ(pipe.badWrites, 0u) << "group " << group;

    // The decoder is still sound.
    budget = VmBudget(100000, 0);
    pipe.input = goodPacked;
    pipe.pos = 0;
    pipe.keep = true;
    pipe.kept.clear();
    decoder.bytesWanted = int64_t(good.size());
    decoder.decodeEntry(29, false);
    pipe.keep = false;
    expectSameBytes(pipe.kept, good, "correct entry after group " + std::to_string(group));
  }
  // The random records did run filters.
  EXPECT_GT(randomFiltered, 0u);
}

}  // namespace
}  // namespace qbx::filtertest
