#include "qbxpack/archive_coder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/standard_filters.h"
#include "qbxpack/filter_encoder.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx::pack {
namespace {

// Order-0 entropy in bits per byte.
double entropyOf(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  double bits = 0;
  for (size_t c : counts) {
    if (c == 0) continue;
    double p = double(c) / double(size);
    bits -= p * std::log2(p);
  }
  return bits;
}

// Up to four stretches of `chunk` bytes spread over the data (the whole
// data when it is no longer than that).
Bytes samplesOf(const uint8_t* data, size_t size, size_t chunk) {
  if (size <= 4 * chunk) return Bytes(data, data + size);
  Bytes sample;
  sample.reserve(4 * chunk);
  for (size_t k = 0; k < 4; k++) {
    size_t at = (size - chunk) / 3 * k;
    sample.insert(sample.end(), data + at, data + at + chunk);
  }
  return sample;
}

size_t deltaBlockSize(uint32_t channels) { return kDeltaFilterMaxBlock / channels * channels; }

// Delta-transforms the data block by block into `out`, with a record per
// block; true when every record could be made.
bool deltaTransform(const uint8_t* data, size_t size, uint32_t channels, FilterRecordWriter& records, Bytes& out,
                    std::vector<LzFilterRecord>& recordList, std::vector<FilterBlock>* blocks = nullptr) {
  out.resize(size);
  const std::vector<uint8_t>& program = standardFilterProgram(Delta);
  std::array<std::optional<uint32_t>, 7> registers;
  registers[0] = channels;
  const size_t block = deltaBlockSize(channels);
  for (size_t at = 0; at < size; at += block) {
    size_t n = std::min(block, size - at);
    if (!encodeDeltaFilter(data + at, n, channels, out.data() + at)) return false;
    std::vector<uint8_t> record = records.makeFilterRecord(program, 0, uint32_t(n), registers);
    if (record.empty()) return false;
    recordList.push_back({at, std::move(record)});
    if (blocks != nullptr) blocks->push_back({at, n, Delta, channels});
  }
  return true;
}

// A trial on a sample: does the delta filter save 5% or more of the coded
// size? (Trial coders use the LZ finder that is quicker to set up.)
bool deltaHelps(const uint8_t* data, size_t size, uint32_t channels) {
  const size_t sampleSize = std::min<size_t>(size, 0x40000);
  LzEncoder plainCoder(1, LzEncoder::Finder::Chains);
  const size_t plain = plainCoder.encodeEntry(data, sampleSize, false).size();
  FilterRecordWriter trialRecords;
  Bytes transformed;
  std::vector<LzFilterRecord> records;
  if (!deltaTransform(data, sampleSize, channels, trialRecords, transformed, records)) return false;
  LzEncoder deltaCoder(1, LzEncoder::Finder::Chains);
  const size_t delta = deltaCoder.encodeEntry(transformed.data(), sampleSize, false, false, records).size();
  return delta * 100 <= plain * 95;
}

}  // namespace

bool planFilters(const uint8_t* data, size_t size, FilterRecordWriter& records, FilterPlan& plan) {
  plan = FilterPlan{};
  if (size < 5) return false;

  const uint32_t channels = detectDeltaChannels(data, size);
  if (channels != 0 && deltaHelps(data, size, channels)) {
    if (deltaTransform(data, size, channels, records, plan.transformed, plan.records, &plan.blocks)) {
      plan.deltaBlocks = plan.records.size();
      return true;
    }
    // Not reached for blocks of the filter's size; the records made so far
    // are in the slot mirror, which is harmless (a slot the stream may use
    // later), but the plan itself is dropped.
    plan = FilterPlan{};
    return false;
  }

  plan.transformed.assign(data, data + size);
  for (size_t at = 0; at < size; at += kX86FilterBlock) {
    const size_t n = std::min(kX86FilterBlock, size - at);
    if (n < 5) break;
    const X86Detection detection = detectX86(data + at, n);
    if (!detection.isX86) continue;
    if (!encodeX86Filter(plan.transformed.data() + at, n, uint32_t(at), detection.useJumps)) continue;
    const uint32_t filter = detection.useJumps ? X86CallJump : X86Call;
    const std::vector<uint8_t>& program = standardFilterProgram(filter);
    std::vector<uint8_t> record = records.makeFilterRecord(program, 0, uint32_t(n));
    if (record.empty()) {
      std::memcpy(plan.transformed.data() + at, data + at, n);
      continue;
    }
    plan.records.push_back({at, std::move(record)});
    plan.blocks.push_back({at, n, filter, 0});
    plan.x86Blocks++;
  }
  if (plan.records.empty()) {
    plan = FilterPlan{};
    return false;
  }
  return true;
}

bool looksLikeText(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  size_t control = 0;
  for (size_t i = 0; i < size; i++) {
    const uint8_t c = data[i];
    if (c == 0) return false;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B) || c == 0x7F)
      control++;
  }
  return control * 100 <= size;
}

bool looksIncompressible(const uint8_t* data, size_t size) {
  if (size < 64) return false;
  // n random bytes measure about 255 / (2 n ln 2) bits a byte below 8 (a
  // small sample cannot show every value), so short files are held to a
  // correspondingly lower mark.
  const double shortfall = 255.0 / (2.0 * double(size) * std::log(2.0));
  if (entropyOf(data, size) < 7.8 - shortfall) return false;
  Bytes sample = samplesOf(data, size, 0x10000);
  LzEncoder trial(1, LzEncoder::Finder::Chains);  // the finder quicker to set up
  const size_t coded = trial.encodeEntry(sample.data(), sample.size(), false).size();
  return coded * 100 >= sample.size() * 98;
}

uint64_t coderMemoryBytes(const CodingOptions& options) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  // LZ: hash rows of 64 MiB up to level 3, hash chains (20 MiB) at level 4,
  // the match tree (36 MiB) and two ranges of candidates at level 5; the
  // window's history besides.
  const int level = std::clamp(options.level, LzEncoder::kMinLevel, LzEncoder::kMaxLevel);
  const uint64_t lz = (level <= 3 ? 64 : level == 4 ? 20 : 36) * kMiB + 8 * kMiB;
  const uint64_t ppm = uint64_t(std::clamp(options.ppmMemoryMb, 1, 256)) * kMiB + kMiB;
  switch (options.method) {
    case PackMethod::Store:
      return 0;
    case PackMethod::Lz:
      return lz;
    case PackMethod::Ppm:
      return ppm;
    case PackMethod::Auto:
      break;
  }
  return lz + ppm;
}

ArchiveCoder::ArchiveCoder(const CodingOptions& options) : options_(options) {
  options_.level = std::clamp(options_.level, LzEncoder::kMinLevel, LzEncoder::kMaxLevel);
  options_.ppmOrder = PpmEncoder::representableOrder(options_.ppmOrder);
  options_.ppmMemoryMb = std::clamp(options_.ppmMemoryMb, 1, 256);
}

ArchiveCoder::~ArchiveCoder() = default;

EntryCoding ArchiveCoder::plan(const uint8_t* data, size_t size) const {
  if (size == 0) return EntryCoding::Stored;
  switch (options_.method) {
    case PackMethod::Store:
      return EntryCoding::Stored;
    case PackMethod::Lz:
      return EntryCoding::Lz;
    case PackMethod::Ppm:
      return EntryCoding::Ppm;
    case PackMethod::Auto:
      break;
  }
  if (looksLikeText(data, size)) return EntryCoding::Ppm;
  if (looksIncompressible(data, size)) return EntryCoding::Stored;
  return EntryCoding::Lz;
}

CodedData ArchiveCoder::code(const uint8_t* data, size_t size, EntryCoding planned, EntryCoding next) {
  CodedData out;
  if (planned == EntryCoding::Stored) return out;

  const bool solidEntry = options_.solid && streamStarted_;
  streamStarted_ = true;
  // The decoder's non-solid reset drops its filter programs.
  if (!solidEntry) records_.reset();
  out.coding = planned;
  out.solidEntry = solidEntry;
  out.method = static_cast<uint8_t>(kMethodStored + options_.level);

  if (planned == EntryCoding::Lz) {
    if (!lz_) {
      lz_ = std::make_unique<LzEncoder>(options_.level);
      lz_->setMatchThread(options_.matchThread);
    }
    const bool nextNeedsHeader = options_.solid && next == EntryCoding::Ppm;
    FilterPlan filters;
    const bool filtered = options_.filters == FilterMode::Auto && planFilters(data, size, records_, filters);
    out.packed = lz_->encodeEntry(filtered ? filters.transformed.data() : data, size, solidEntry, nextNeedsHeader,
                                  filters.records);
    out.x86Blocks = filters.x86Blocks;
    out.deltaBlocks = filters.deltaBlocks;
  } else {
    if (!ppm_) ppm_ = std::make_unique<PpmEncoder>();
    PpmEntryOptions ppmOptions;
    ppmOptions.order = options_.ppmOrder;
    ppmOptions.memoryMb = options_.ppmMemoryMb;
    ppmOptions.escapeByte = chooseEscapeByte(data, size);
    out.packed = encodePpmEntry(*ppm_, data, size, ppmOptions, solidEntry);
    // Only `auto` mixes coders in one stream: keep the LZ window in step.
    if (options_.solid && options_.method == PackMethod::Auto) {
      if (!lz_) {
        lz_ = std::make_unique<LzEncoder>(options_.level);
        lz_->setMatchThread(options_.matchThread);
      }
      lz_->addForeignEntry(data, size, solidEntry);
    }
  }

  if (options_.method == PackMethod::Auto && !options_.solid && out.packed.size() >= size) return CodedData{};
  return out;
}

}  // namespace qbx::pack
