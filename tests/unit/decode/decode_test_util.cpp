/*
 * Implements the shared decoder-test helpers. MemoryPipe serves packed bytes from memory, with an
 * optional cap per read and a failure offset, and collects the decoded output. decodeOne runs one
 * packed entry through an LzDecoder and returns what reached the pipe. LzScript writes LZ tokens
 * and replays each one on its `expected` buffer. Its match methods keep a four-entry list of old
 * distances plus the last distance and length, which repeat tokens refer to, so tokens must be
 * issued in stream order for `expected` to match the decoder's output.
 */
#include "decode_test_util.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "qbxpack/filter_record_writer.h"
#include "qbxpack/standard_filter_programs.h"

namespace qbx::lztest {

// Every request size is recorded before anything else, so tests see failed reads too. A read that
// starts at or past failAt returns -1.
int32_t MemoryPipe::readPacked(uint8_t* buffer, int32_t size) {
  requests.push_back(size);
  if (failAt >= 0 && static_cast<int64_t>(readPos) >= failAt) return -1;
  // The copy is capped by the request, by what is left of the input and by chunkLimit. With failAt
  // set it is also cut at failAt, so the next read starts exactly there and fails. Example: failAt
  // 100, readPos 90 and a 64-byte request give 10 bytes.
  size_t n = std::min({static_cast<size_t>(size), input.size() - readPos, chunkLimit});
  if (failAt >= 0) n = std::min(n, static_cast<size_t>(failAt) - readPos);
  std::copy_n(input.data() + readPos, n, buffer);
  readPos += n;
  return static_cast<int32_t>(n);
}

void MemoryPipe::writeUnpacked(const uint8_t* data, uint32_t size) {
  output.insert(output.end(), data, data + size);
  writes++;
}

std::vector<uint8_t> decodeOne(LzDecoder& decoder, MemoryPipe& pipe, const std::vector<uint8_t>& packed,
                               int64_t bytesWanted, bool solid, int32_t version) {
  pipe.setInput(packed);
  // The pipe is reused across calls, so its output is cleared to hold only this entry.
  pipe.output.clear();
  decoder.bytesWanted = bytesWanted;
  // The outcome is not returned here; callers that need it ask decoder.outcome().
  decoder.decodeEntry(version, solid);
  return pipe.output;
}

std::vector<uint8_t> readFileBytes(const std::string& path, size_t maxBytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The whole file is read first and then truncated to maxBytes.
  if (data.size() > maxBytes) data.resize(maxBytes);
  return data;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  // A fixed-seed mt19937 yields the same sequence on every run, so the data is repeatable.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

std::vector<uint8_t> farFilterRecord(bool newSlot, size_t extraBytes) {
  pack::FilterRecordFields fields;
  fields.blockStart = 3000000;
  if (newSlot) {
    fields.slotNumber = 0;
    fields.blockLength = 1000;
    fields.program = &pack::standardFilterProgram(1);
  }
  if (extraBytes > 0) fields.extraData = std::vector<uint8_t>(extraBytes, 0x11);
  std::vector<uint8_t> record = pack::makeFilterRecord(fields);
  // makeFilterRecord returns an empty vector when the fields cannot be encoded; this helper throws
  // instead of returning it.
  if (record.empty()) throw std::logic_error("filter record does not fit");
  return record;
}

std::vector<uint8_t> flatLengths() {
  std::vector<uint8_t> lengths(kTableLengths);
  size_t i = 0;
  // The tables fill consecutive ranges of the one vector: 9 bits for each main symbol, 6 for
  // distances, then 5 for the remaining two ranges.
  for (; i < kMainSymbols; i++) lengths[i] = 9;
  for (; i < kMainSymbols + kDistSymbols; i++) lengths[i] = 6;
  for (; i < kMainSymbols + kDistSymbols + kLowDistSymbols; i++) lengths[i] = 5;
  for (; i < kTableLengths; i++) lengths[i] = 5;
  return lengths;
}

void LzScript::literal(uint8_t value) {
  writer.writeLiteral(value);
  expected.push_back(value);
}

void LzScript::literals(const std::string& text) {
  for (char c : text) literal(static_cast<uint8_t>(c));
}

void LzScript::apply(uint32_t length, uint32_t distance) {
  if (distance == 0 || distance > expected.size()) throw std::logic_error("script match reaches before the data");
  // Copying byte by byte lets a match overlap its own output. Example: after "a", distance 1 and
  // length 3 give "aaaa".
  for (uint32_t i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
}

// Shifts the four old distances back by one, drops the oldest and puts the new distance first.
static void push(uint32_t* old, uint32_t distance) {
  old[3] = old[2];
  old[2] = old[1];
  old[1] = old[0];
  old[0] = distance;
}

void LzScript::longMatch(uint32_t length, uint32_t distance, bool lowMark) {
  writer.writeLongMatch(length, distance, lowMark);
  push(oldDistances, distance);
  lastDistance = distance;
  lastLength = length;
  apply(length, distance);
}

void LzScript::shortMatch(uint32_t distance) {
  writer.writeShortMatch(distance);
  push(oldDistances, distance);
  lastDistance = distance;
  lastLength = 2;
  apply(2, distance);
}

void LzScript::repeatMatch(uint32_t index, uint32_t length) {
  writer.writeRepeatMatch(index, length);
  uint32_t d = oldDistances[index];
  // The chosen distance moves to the front and the ones before it shift back one place. Example:
  // [5, 9, 12, 20] with index 2 becomes [12, 5, 9, 20].
  for (uint32_t i = index; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
  oldDistances[0] = d;
  lastDistance = d;
  lastLength = length;
  apply(length, d);
}

void LzScript::repeatLast() {
  writer.writeRepeatLast();
  // With no earlier match, lastLength is 0: the token is still written but nothing is added to
  // expected.
  if (lastLength != 0) apply(lastLength, lastDistance);
}

std::vector<uint8_t> LzScript::finish(bool keepTables) {
  // The first argument is false in every case; only keepTables comes from the caller.
  writer.writeEndOfBlock(false, keepTables);
  return writer.takeBytes();
}

}  // namespace qbx::lztest
