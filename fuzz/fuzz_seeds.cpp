// Writes the seed corpora of the fuzz targets with the packer's own coders,
// so that no seed depends on what a machine happens to have installed:
//   fuzz_seeds OUTDIR  ->  OUTDIR/<target>/<seed>
// Targets: archive_reader and extract (installers: a small stand-in module,
// then archives stored, LZ at every level with filters, PPM, solid,
// encrypted, with encrypted headers, with a script), lz_decoder and
// ppm_decoder (two-entry streams in lz_fuzz_driver.h's layout), filter_vm
// (filter_vm_exercise.h's layout) and round_trip (its own layout).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbxpack/archive_coder.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/lz_encoder.h"
#include "qbxpack/pack_commands.h"
#include "qbxpack/ppm_encoder.h"
#include "qbxpack/standard_filter_programs.h"
#include "qbxpack/vm_assembler.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;  // (the same as the packer's)
using namespace qbx;
using namespace qbx::pack;

fs::path outDir;
int failures = 0;

void writeFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) ++failures;
}

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  writeFile(outDir / target / name, bytes);
}

// Sample contents: text, x86-like code (calls and jumps), a smooth
// two-channel waveform (the delta filter's case) and noise.
Bytes textData(size_t n) {
  static const char* words[] = {"install ", "the ", "module ", "reads ", "every ", "entry ", "folder\n", "and "};
  Bytes out;
  for (uint32_t i = 0; out.size() < n; i = i * 1103515245 + 12345)
    for (const char* w = words[(i >> 16) & 7]; *w != 0 && out.size() < n; ++w) out.push_back(uint8_t(*w));
  return out;
}

Bytes codeData(size_t n) {
  Bytes out;
  uint32_t x = 7;
  while (out.size() < n) {
    x = x * 1664525 + 1013904223;
    const uint8_t op[] = {0x55, 0x48, 0x89, 0xE5, 0xE8, uint8_t(x >> 8), uint8_t(x >> 16), 0x00, 0x00,
                          0x8B, 0x45, 0xFC, 0xE9, uint8_t(x >> 12), 0x01, 0x00, 0x00, 0xC3};
    out.insert(out.end(), op, op + sizeof op);
  }
  out.resize(n);
  return out;
}

Bytes waveData(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = uint8_t((i & 1) ? (i / 2) * 3 / 7 : 128 + ((i / 2) % 64) - 32);
  return out;
}

Bytes noiseData(size_t n, uint32_t x) {
  Bytes out(n);
  for (uint8_t& b : out) {
    x = x * 1103515245 + 12345;
    b = uint8_t(x >> 16);
  }
  return out;
}

// lz_fuzz_driver.h's layout: options, the first entry's length, both entries.
Bytes lzInput(uint8_t options, const Bytes& first, const Bytes& second) {
  Bytes in = {options, uint8_t(first.size() >> 8), uint8_t(first.size())};
  in.insert(in.end(), first.begin(), first.end());
  in.insert(in.end(), second.begin(), second.end());
  return in;
}

// Options: second entry solid, the declared size, unpack version 36.
uint8_t lzOptions(int wantedIndex) { return uint8_t(1 | wantedIndex << 1 | 0x10); }

void lzSeeds(const std::vector<std::pair<std::string, Bytes>>& samples) {
  // Every level and both filter modes over each sample, as the archive's
  // coder makes them (a solid pair: the sample, then a piece of text).
  const Bytes tail = textData(700);
  for (int level = 1; level <= 5; level++) {
    for (bool filters : {false, true}) {
      for (const auto& [name, data] : samples) {
        CodingOptions options;
        options.method = PackMethod::Lz;
        options.level = level;
        options.solid = true;
        options.filters = filters ? FilterMode::Auto : FilterMode::None;
        ArchiveCoder coder(options);
        CodedData a = coder.code(data.data(), data.size(), EntryCoding::Lz, EntryCoding::Lz);
        CodedData b = coder.code(tail.data(), tail.size(), EntryCoding::Lz, EntryCoding::Stored);
        if (a.packed.size() > 0xFFFF) continue;
        seed("lz_decoder", name + "-l" + std::to_string(level) + (filters ? "-f" : ""),
             lzInput(lzOptions(level == 1 ? 3 : 6), a.packed, b.packed));
      }
    }
  }
  // Records placed by hand: a standard program, a changed copy of it that
  // the VM interprets, and records that reuse the slot with other blocks.
  const Bytes bin = codeData(6000);
  Bytes interpreted = standardFilterProgram(1);
  interpreted.back() ^= 1;
  setVmCheckByte(interpreted);
  const Bytes* programs[] = {&standardFilterProgram(1), &interpreted};
  for (const Bytes* program : programs) {
    FilterRecordFields fields;
    fields.slotNumber = 0;
    fields.blockLength = 1500;
    fields.program = program;
    std::vector<LzFilterRecord> records = {{0, makeFilterRecord(fields)}};
    fields.slotNumber.reset();
    fields.program = nullptr;
    fields.blockStart = 100;
    fields.blockLength = 800;
    for (size_t at = 2000; at < 4000; at += 500) records.push_back({at, makeFilterRecord(fields)});
    LzEncoder e(2);
    Bytes p1 = e.encodeEntry(bin.data(), 4000, false, false, records);
    Bytes p2 = e.encodeEntry(bin.data() + 4000, 2000, true, false, {{10, records[1].bytes}});
    seed("lz_decoder", program == &interpreted ? "records-vm" : "records-standard", lzInput(lzOptions(3), p1, p2));
    seed("lz_decoder", program == &interpreted ? "records-vm-small" : "records-standard-small",
         lzInput(lzOptions(1), p1, p2));
  }
  // Hostile streams that must stay within the limits: many interpreted
  // programs that never end (each in its own slot, over a small block), and
  // tens of thousands of two-byte records that reuse one slot.
  {
    const Bytes text = textData(4000);
    std::vector<LzFilterRecord> records;
    for (uint32_t i = 0; i < 100; i++) {
      FilterRecordFields fields;
      fields.slotNumber = i + 1;
      fields.blockStart = 0;
      fields.blockLength = 16;
      Bytes program = assembleVmOrDie("mov r1, " + std::to_string(i) + "\nloop:\ninc r1\njmp loop\n");
      fields.program = &program;
      records.push_back({i * 20, makeFilterRecord(fields)});
    }
    LzEncoder e(1);
    Bytes p1 = e.encodeEntry(text.data(), text.size(), false, false, records);
    seed("lz_decoder", "endless-programs", lzInput(lzOptions(3), p1, {}));
  }
  {
    const Bytes text = textData(90000);
    std::vector<LzFilterRecord> records;
    FilterRecordFields first;
    first.slotNumber = 0;
    first.blockLength = 4;
    first.program = &standardFilterProgram(3);
    records.push_back({0, makeFilterRecord(first)});
    FilterRecordFields reuse;  // the last slot, block start 0, its last length
    const Bytes two = makeFilterRecord(reuse);
    for (size_t at = 1; at <= 80000; at++) records.push_back({at, two});
    LzEncoder e(1);
    Bytes p1 = e.encodeEntry(text.data(), 100, false);
    Bytes p2 = e.encodeEntry(text.data(), text.size(), true, false, records);
    seed("lz_decoder", "many-records", lzInput(lzOptions(6), p1, p2));
  }
  // A small stream with a large output (the window wraps).
  Bytes zeros(5 << 20, 0);
  for (size_t i = 0; i < zeros.size(); i += 100000) zeros[i] = uint8_t(i >> 10);
  LzEncoder big(2);
  Bytes p1 = big.encodeEntry(zeros.data(), zeros.size(), false);
  seed("lz_decoder", "window-wraps", lzInput(lzOptions(7), p1, big.encodeEntry(zeros.data(), 1000, true)));
}

void ppmSeeds(const std::vector<std::pair<std::string, Bytes>>& samples) {
  // PPM entries at several orders, a solid one continuing the model, and
  // LZ entries continuing a PPM stream (the switch between block kinds).
  for (int order : {2, 4, 6, 16, 64}) {
    for (const auto& [name, data] : samples) {
      PpmEncoder encoder;
      PpmEntryOptions options;
      options.order = order;
      options.memoryMb = 1;
      options.escapeByte = chooseEscapeByte(data.data(), data.size());
      options.minRun = order == 4 ? 8 : 0;
      Bytes a = encodePpmEntry(encoder, data.data(), data.size(), options, false);
      Bytes b = encodePpmEntry(encoder, data.data(), 600, options, true);
      if (a.size() > 0xFFFF) continue;
      seed("ppm_decoder", name + "-o" + std::to_string(order), lzInput(lzOptions(6), a, b));
    }
  }
  const Bytes text = textData(3000);
  CodingOptions options;
  options.method = PackMethod::Auto;
  options.solid = true;
  ArchiveCoder coder(options);
  const Bytes bin = codeData(3000);
  CodedData a = coder.code(text.data(), text.size(), EntryCoding::Ppm, EntryCoding::Lz);
  CodedData b = coder.code(bin.data(), bin.size(), EntryCoding::Lz, EntryCoding::Stored);
  seed("ppm_decoder", "ppm-then-lz", lzInput(lzOptions(6), a.packed, b.packed));
}

// filter_vm_exercise.h's layout.
Bytes vmInput(uint8_t options, const uint32_t (&regs)[7], const Bytes& code, const Bytes& block) {
  Bytes in = {options};
  for (uint32_t r : regs)
    for (int i = 0; i < 4; i++) in.push_back(uint8_t(r >> (8 * i)));
  in.push_back(0);
  in.push_back(0);
  in.push_back(uint8_t(code.size()));
  in.push_back(uint8_t(code.size() >> 8));
  in.insert(in.end(), code.begin(), code.end());
  in.insert(in.end(), block.begin(), block.end());
  return in;
}

void vmSeeds() {
  const Bytes block = codeData(3000);
  for (uint32_t number = 1; number <= 7; number++) {
    const Bytes& program = standardFilterProgram(number);
    Bytes changed = program;
    changed.back() ^= 1;  // no longer the standard one: interpreted
    const uint32_t regs[7] = {3, 0, 0, 0x3C000, uint32_t(block.size()), 0, 0};
    seed("filter_vm", "standard-" + std::to_string(number),
         vmInput(uint8_t(1 | (number & 7) << 4), regs, program, block));
    seed("filter_vm", "interpreted-" + std::to_string(number), vmInput(1, regs, changed, block));
  }
}

void roundTripSeeds(const std::vector<std::pair<std::string, Bytes>>& samples) {
  int n = 0;
  for (uint8_t options : {0x00, 0x01, 0x03, 0x05, 0x09, 0x0D, 0x13, 0x19, 0x06, 0x46, 0x87, 0xE6, 0x10, 0x1E}) {
    for (const auto& [name, data] : samples) {
      Bytes in = {options, uint8_t((n * 37) & 0xFF)};
      in.insert(in.end(), data.begin(), data.begin() + std::min<size_t>(data.size(), 4000));
      seed("round_trip", name + "-" + std::to_string(n++), in);
    }
  }
}

// Installers: a stand-in module (the search finds the archive after it),
// then an archive of a small tree made by `create` itself; plain archives.
void archiveSeeds(const fs::path& work) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "app" / "docs");
  auto put = [&](const fs::path& p, const Bytes& b) { writeFile(p, b); };
  put(tree / "app" / "readme.txt", textData(2500));
  put(tree / "app" / "tool.exe", codeData(9000));
  put(tree / "app" / "docs" / "wave.raw", waveData(4000));
  put(tree / "app" / "docs" / "empty", {});
  put(tree / "app" / "noise.bin", noiseData(700, 5));
  const Bytes module = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  put(work / "script.txt",
      {';', ' ', 's', 'e', 't', 'u', 'p', '\n', 'P', 'a', 't', 'h', '=', 'a', 'p', 'p', '\n', 'S', 'i', 'l', 'e',
       'n', 't', '=', '1', '\n', 'T', 'i', 't', 'l', 'e', '=', 'F', 'u', 'z', 'z', '\n'});

  struct Variant {
    const char* name;
    PackMethod method;
    int level;
    bool solid;
    bool filters;
    const char* password;
    bool encryptHeaders;
    int format;
  };
  const Variant variants[] = {
      {"stored", PackMethod::Store, 3, false, false, "", false, 36},
      {"lz1", PackMethod::Lz, 1, false, false, "", false, 36},
      {"lz3-filters", PackMethod::Lz, 3, false, true, "", false, 36},
      {"lz5-solid", PackMethod::Lz, 5, true, true, "", false, 29},
      {"ppm", PackMethod::Ppm, 3, false, false, "", false, 36},
      {"auto-solid", PackMethod::Auto, 2, true, true, "", false, 36},
      {"encrypted", PackMethod::Auto, 3, false, true, "fuzz", false, 36},
      {"encrypted-headers", PackMethod::Lz, 3, true, false, "fuzz", true, 29},
  };
  for (const Variant& v : variants) {
    for (bool installer : {false, true}) {
      CreateOptions options;
      options.archive = (work / "out.bin").string();
      options.paths = {(tree / "app").string()};
      options.scriptFile = (work / "script.txt").string();
      options.coding.method = v.method;
      options.coding.level = v.level;
      options.coding.solid = v.solid;
      options.coding.filters = v.filters ? FilterMode::Auto : FilterMode::None;
      options.coding.ppmMemoryMb = 1;
      if (*v.password != 0) options.password.assign(v.password, std::strlen(v.password));
      options.format = v.format;
      options.encryptHeaders = v.encryptHeaders;
      std::string error;
      std::vector<std::string> warnings;
      if (!createArchive(options, error, warnings)) {
        std::fprintf(stderr, "fuzz_seeds: %s: %s\n", v.name, error.c_str());
        ++failures;
        continue;
      }
      std::ifstream f(options.archive, std::ios::binary);
      Bytes bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      // The packer accepts only a real module; the reader needs only bytes
      // in front of the archive.
      if (installer) bytes.insert(bytes.begin(), module.begin(), module.end());
      const std::string name = std::string(installer ? "installer-" : "archive-") + v.name;
      seed("archive_reader", name, bytes);
      if (installer) seed("extract", name, bytes);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  outDir = argv[1];
  const fs::path work = outDir / "work";
  fs::remove_all(work);
  const std::vector<std::pair<std::string, Bytes>> samples = {
      {"text", textData(3000)}, {"code", codeData(6000)}, {"wave", waveData(4000)}, {"noise", noiseData(1500, 9)}};
  lzSeeds(samples);
  ppmSeeds(samples);
  vmSeeds();
  roundTripSeeds(samples);
  archiveSeeds(work);
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
