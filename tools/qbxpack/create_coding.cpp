#include "qbxpack/create_coding.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "crypto/aes.h"
#include "crypto/crc32.h"
#include "crypto/crypto_acceleration.h"
#include "decode/standard_filters.h"
#include "qbxpack/entry_encryption.h"
#include "qbxpack/entry_pipeline.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx::pack {
namespace {

// A coder reused for many entries of a normal archive must code each as a
// new coder would. Its match finder keeps 32-bit positions that keep
// rising from entry to entry; before an entry could take them past an old
// entry's once they wrap round, the coder is replaced.
constexpr uint64_t kCoderRenewBytes = uint64_t(1) << 31;

// Tables the coders and the cipher build on first use, built before any
// second thread could race to build them.
void buildSharedTables(bool encrypting) {
  CryptoAcceleration::clmulSupported();  // the CPU check behind CRC-32, AES and SHA-1
  Crc32::update(0xFFFFFFFFu, "", 0);
  for (uint32_t filter : {X86Call, X86CallJump, Delta}) standardFilterProgram(filter);
  if (encrypting) {
    Aes::buildTables();
  }
}

// Reads the file and sets the description's size and CRC.
bool readFile(const PlannedEntry& entry, Bytes& data, CodedEntry& out) {
  if (!readEntryData(entry.path, data, out.error)) return false;
  out.desc.unpackedSize = data.size();
  out.desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, data.data(), data.size());
  return true;
}

// The coded form into the description and payload (the data itself when
// the entry stays stored).
void takeCoded(CodedData&& coded, int format, Bytes& data, CodedEntry& out) {
  out.coding = coded.coding;
  out.x86Blocks = coded.x86Blocks;
  out.deltaBlocks = coded.deltaBlocks;
  if (coded.coding == EntryCoding::Stored) {
    out.payload = std::move(data);
    return;
  }
  out.desc.method = coded.method;
  out.desc.neededVersion = static_cast<uint8_t>(format);
  if (coded.solidEntry) out.desc.flags |= SolidEntry;
  out.payload = std::move(coded.packed);
  Bytes().swap(data);
}

// Runs a step that allocates freely: running out of memory fails the entry.
template <class Step>
void guarded(CodedEntry& out, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    out.error = "not enough memory";
  } catch (const std::exception& e) {
    out.error = e.what();
  }
}

}  // namespace

bool codeEntries(const std::vector<PlannedEntry>& entries, const CodingSetup& setup,
                 const std::function<bool(size_t entry, CodedEntry& coded)>& write) {
  buildSharedTables(setup.key != nullptr);
  const unsigned threads = std::max(1u, setup.threads);
  const bool solid = setup.coding.solid;
  std::vector<CodedEntry> results(entries.size());
  std::vector<Bytes> data(entries.size());  // read, not yet coded
  // A normal archive: one coder per thread, renewed now and then. A solid
  // one: the stream's coder.
  std::vector<std::unique_ptr<ArchiveCoder>> coders(solid ? 1 : threads);
  std::vector<uint64_t> coded(coders.size(), 0);
  auto coderOf = [&](unsigned worker, uint64_t size) -> ArchiveCoder& {
    if (!coders[worker] || (coded[worker] > 0 && coded[worker] + size > kCoderRenewBytes)) {
      coders[worker].reset();
      coders[worker] = std::make_unique<ArchiveCoder>(setup.coding);
      coded[worker] = 0;
    }
    coded[worker] += size;
    return *coders[worker];
  };
  // The stream's coder runs on one thread at a time; a second core helps
  // it find matches.
  CodingOptions streamCoding = setup.coding;
  streamCoding.matchThread = threads > 1;
  if (solid) coders[0] = std::make_unique<ArchiveCoder>(streamCoding);
  auto codes = [&](size_t i) { return !entries[i].folder && !entries[i].streamed; };
  auto seal = [&](size_t i) {
    CodedEntry& out = results[i];
    if (setup.key != nullptr && out.error.empty()) guarded(out, [&] { sealEntry(*setup.key, setup.format, out.desc, out.payload); });
  };

  PipelineSteps steps;
  if (solid) {
    steps.prepare = [&](size_t i, unsigned) {
      results[i].desc = entries[i].desc;
      if (codes(i)) guarded(results[i], [&] { readFile(entries[i], data[i], results[i]); });
    };
    steps.stream = [&](size_t i) {
      CodedEntry& out = results[i];
      if (!codes(i) || !out.error.empty()) return;
      guarded(out, [&] {
        ArchiveCoder& coder = *coders[0];
        const EntryCoding planned = entries[i].coding ? *entries[i].coding : coder.plan(data[i].data(), data[i].size());
        takeCoded(coder.code(data[i].data(), data[i].size(), planned, nextStreamCoding(entries, i)), setup.format,
                  data[i], out);
      });
    };
    steps.finish = [&](size_t i, unsigned) {
      if (codes(i)) seal(i);
    };
  } else {
    steps.prepare = [&](size_t i, unsigned worker) {
      CodedEntry& out = results[i];
      out.desc = entries[i].desc;
      if (!codes(i)) return;
      guarded(out, [&] {
        Bytes& bytes = data[i];
        if (!readFile(entries[i], bytes, out)) return;
        ArchiveCoder& coder = coderOf(worker, bytes.size());
        const EntryCoding planned = coder.plan(bytes.data(), bytes.size());
        takeCoded(coder.code(bytes.data(), bytes.size(), planned, EntryCoding::Stored), setup.format, bytes, out);
      });
      seal(i);
    };
  }
  steps.deliver = [&](size_t i) {
    const bool ok = write(i, results[i]);
    results[i] = CodedEntry{};
    Bytes().swap(data[i]);
    return ok;
  };
  steps.weight = [&](size_t i) { return codes(i) ? entries[i].size : 0; };
  PipelineLimits limits;
  limits.threads = threads;
  limits.aheadLimit = 8 * size_t(threads) + 8;
  return runPipeline(entries.size(), steps, limits);
}

}  // namespace qbx::pack
