// The compression side of `qbxpack create`: chooses how each file is coded
// (stored, LZ or PPM), runs the coders with their filters, and keeps one
// stream per archive so that a solid archive continues every entry from the
// state the previous coded entry left.
//
//   ArchiveCoder coder(options);
//   EntryCoding planned = coder.plan(data, size);    // for every file first
//   CodedData coded = coder.code(data, size, planned, plannedOfNextCodedFile);
//
// Solid streams. The decoder keeps its window, tables, PPM model and filter
// programs from entry to entry, and a stored entry does not touch it. So
// the coder keeps one LZ encoder, one PPM encoder and one mirror of the
// decoder's filter slots for the whole archive; stored entries are left out
// of the stream; the first coded entry starts it afresh (no SolidEntry) and
// every later coded entry continues it (SolidEntry). An LZ entry followed by
// a PPM entry ends so that the decoder reads a new block header, and a PPM
// entry's bytes are handed to the LZ encoder so that its window stays in
// step with the decoder's. That is why code() needs the plan of the next
// coded entry.
//
// Choices of `auto`: an empty file is stored; text (no zero byte, almost no
// control characters) is coded with PPM; data that looks incompressible
// (order-0 entropy near what random bytes of that length show, and a trial
// LZ coding of samples that saves under 2%) is stored; anything else is
// coded with LZ. In a non-solid
// archive an entry whose coded form is not smaller than its data is stored
// after all (in a solid one the stream has already moved on).
//
// Filters (`--filters auto`, LZ entries only): blocks of 64 KiB that look
// like x86 code get the x86 call filter (calls and jumps when jumps are
// frequent too); data whose delta transform clearly lowers its entropy gets
// the delta filter over the whole entry when a trial coding confirms that
// it saves 5% or more. The transformed bytes are what the LZ coder codes,
// and a filter record before each block tells the decoder to run the
// inverse transform when the block is complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qbxpack/archive_writer.h"
#include "qbxpack/filter_record_writer.h"
#include "qbxpack/lz_encoder.h"
#include "qbxpack/ppm_encoder.h"

namespace qbx::pack {

enum class PackMethod : uint8_t { Store, Lz, Ppm, Auto };
enum class FilterMode : uint8_t { None, Auto };

struct CodingOptions {
  PackMethod method = PackMethod::Store;
  int level = 3;          // LZ effort, 1..5; also the method byte 0x30 + level
  bool solid = false;     // one stream across all coded entries
  int ppmOrder = 6;       // 2..64 (orders above 16 go in steps of 3, rounded down)
  int ppmMemoryMb = 16;   // 1..256
  FilterMode filters = FilterMode::None;
  bool matchThread = false;  // LZ level 5 may find matches on a second thread (same output)
};

enum class EntryCoding : uint8_t { Stored, Lz, Ppm };

struct CodedData {
  EntryCoding coding = EntryCoding::Stored;
  bool solidEntry = false;        // continues the stream: the SolidEntry flag
  uint8_t method = kMethodStored;  // the header's method byte
  Bytes packed;                   // the coded bytes; empty when stored
  size_t x86Blocks = 0;           // filter records written, by kind
  size_t deltaBlocks = 0;
};

// One filtered block: the standard filter that restores it (X86Call,
// X86CallJump or Delta) and its channel count (Delta, register R0).
struct FilterBlock {
  size_t offset = 0;
  size_t length = 0;
  uint32_t filter = 0;
  uint32_t channels = 0;
};

// The bytes an LZ entry codes after its filters, and the records that undo
// them (offsets in the entry, each block starting at its record; blocks[i]
// is what records[i] asks for).
struct FilterPlan {
  Bytes transformed;
  std::vector<LzFilterRecord> records;
  std::vector<FilterBlock> blocks;
  size_t x86Blocks = 0;
  size_t deltaBlocks = 0;
};

constexpr size_t kX86FilterBlock = 0x10000;

// Plans the filters of one LZ entry; records mirror the decoder's slots
// through `records` (one writer per stream). False when no filter is used
// (plan left empty).
bool planFilters(const uint8_t* data, size_t size, FilterRecordWriter& records, FilterPlan& plan);

// About how much memory one coder with these options takes (its LZ match
// finder tables and history, its PPM model), not counting the data it is
// given; for choosing how many coders run at once.
uint64_t coderMemoryBytes(const CodingOptions& options);

// The heuristics of `auto`.
bool looksLikeText(const uint8_t* data, size_t size);
bool looksIncompressible(const uint8_t* data, size_t size);

class ArchiveCoder {
 public:
  explicit ArchiveCoder(const CodingOptions& options);
  ~ArchiveCoder();
  ArchiveCoder(const ArchiveCoder&) = delete;
  ArchiveCoder& operator=(const ArchiveCoder&) = delete;

  // How a file with this data will be coded.
  EntryCoding plan(const uint8_t* data, size_t size) const;
  // Codes the data as planned (see the notes above for `next`).
  CodedData code(const uint8_t* data, size_t size, EntryCoding planned, EntryCoding next);

  const CodingOptions& options() const { return options_; }

 private:
  CodingOptions options_;
  std::unique_ptr<LzEncoder> lz_;
  std::unique_ptr<PpmEncoder> ppm_;
  FilterRecordWriter records_;
  bool streamStarted_ = false;
};

}  // namespace qbx::pack
