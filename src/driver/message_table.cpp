#include "driver/message_table.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/messages.h"
#include "platform/text.h"
#include "crypto/crc32.h"

namespace qbx {

MessageTable messageTable;

namespace {

constexpr int32_t kChunkSize = kMessageChunkSize;
constexpr int32_t kChunkOverlap = kMessageChunkOverlap;
constexpr int32_t kMaxChunks = kMessageSearchChunks;
constexpr int32_t kMarkerLength = 13;
constexpr int32_t kSignaturePrefixLength = 6;
constexpr char kLineSeparator = '\f';

// The marker is two asterisks and the first eleven characters of the text
// below. Neither the marker nor the archive signature may appear in the
// module's own bytes (the search would stop at them), so both are put
// together at run time through a volatile step the compiler cannot fold.
const char kMarkerTail[] = "*messages***";
volatile uint8_t runtimeZero = 0;

void buildMarker(char* marker) {
  marker[0] = static_cast<char>('*' + runtimeZero);
  marker[1] = '*';
  std::memcpy(marker + 2, kMarkerTail, kMarkerLength - 2);
}

// The first six bytes of the archive signature ("Qbx!" 0x1A 0x07), stored
// shifted by one.
void buildSignaturePrefix(uint8_t* prefix) {
  static const uint8_t kShifted[kSignaturePrefixLength] = {0x52, 0x63, 0x79, 0x22, 0x1B, 0x08};
  for (int i = 0; i < kSignaturePrefixLength; i++)
    prefix[i] = static_cast<uint8_t>(kShifted[i] - 1 - runtimeZero);
}

bool isEscapeLetter(char c) { return c == 'n' || c == 'r' || c == 't' || c == '"' || c == '\\'; }

char escapedChar(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;  // '"' and '\\'
  }
}

// Resolves escapes and turns every CR or LF into the line separator, in
// place; stops at the first zero byte. Returns the decoded length.
int32_t decodeBlock(char* data, int32_t count) {
  int32_t out = 0;
  int32_t in = 0;
  while (in < count && data[in] != 0) {
    char c = data[in];
    if (c == '\\' && in + 1 < count && isEscapeLetter(data[in + 1])) {
      data[out++] = escapedChar(data[in + 1]);
      in += 2;
      continue;
    }
    data[out++] = (c == '\r' || c == '\n') ? kLineSeparator : c;
    in++;
  }
  data[out] = 0;
  return out;
}

void translateMessage(const char* text, char* out, int32_t outSize) {
  messageTable.translate(text, out, outSize, nullptr, TranslationKind::StringTableText);
}

}  // namespace

void translationKey(const char* text, const char* qualifier, TranslationKind kind, char* key) {
  const char prefix = kind == TranslationKind::StringTableText ? 's' : '$';
  uint32_t crc = Crc32::update(0xFFFFFFFFu, &prefix, 1);
  if (qualifier != nullptr) crc = Crc32::update(crc, qualifier, std::strlen(qualifier));
  crc = Crc32::update(crc, text, std::strlen(text));
  formatText(key, 9, "%08x", static_cast<unsigned>(~crc));
}

MessageTable::~MessageTable() { clear(); }

void MessageTable::clear() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

bool MessageTable::loadFrom(BlockReader& reader) {
  clear();
  char marker[kMarkerLength];
  buildMarker(marker);
  uint8_t signature[kSignaturePrefixLength];
  buildSignaturePrefix(signature);

  uint8_t* chunk = new (std::nothrow) uint8_t[kChunkSize];
  if (chunk == nullptr) return false;
  int64_t found = -1;
  bool archiveFirst = false;
  if (!reader.seekTo(0)) {
    delete[] chunk;
    return false;
  }
  for (int32_t i = 0; i < kMaxChunks && found < 0 && !archiveFirst; i++) {
    int64_t position = reader.tell();
    int32_t count = reader.read(chunk, kChunkSize);
    if (count < kChunkOverlap) break;
    // The first byte decides at almost every offset: the comparisons
    // proper (calls, in a build for size) run only where it matches.
    for (int32_t offset = 0; offset <= count - kChunkOverlap; offset++) {
      if (chunk[offset] == static_cast<uint8_t>(marker[0]) &&
          std::memcmp(chunk + offset, marker, kMarkerLength) == 0) {
        found = position + offset;
        break;
      }
      if (chunk[offset] == signature[0] && std::memcmp(chunk + offset, signature, kSignaturePrefixLength) == 0) {
        archiveFirst = true;
        break;
      }
    }
    if (found >= 0 || archiveFirst) break;
    // The last chunk of the file: every offset has been looked at.
    if (count < kChunkSize) break;
    if (!reader.seekTo(position + count - kChunkOverlap)) break;
  }
  delete[] chunk;
  if (found < 0 || !reader.seekTo(found)) return false;

  char* block = new (std::nothrow) char[kMessageBlockSize + 1024];
  if (block == nullptr) return false;
  int32_t count = reader.read(block, kMessageBlockSize);
  if (count < 0) count = 0;
  size_ = decodeBlock(block, count);
  data_ = block;
  return true;
}

bool MessageTable::loadFromBytes(const void* bytes, int32_t size) {
  clear();
  if (size < 0) return false;
  if (size > kMessageBlockSize) size = kMessageBlockSize;
  char* block = new (std::nothrow) char[kMessageBlockSize + 1024];
  if (block == nullptr) return false;
  std::memcpy(block, bytes, static_cast<size_t>(size));
  size_ = decodeBlock(block, size);
  data_ = block;
  return true;
}

const char* MessageTable::findEntry(const char* key, int32_t* length) const {
  if (data_ == nullptr) return nullptr;
  const char* line = data_;
  while (*line != 0) {
    const char* lineEnd = std::strchr(line, kLineSeparator);
    if (lineEnd == nullptr) lineEnd = line + std::strlen(line);
    if (std::strncmp(line, key, 8) == 0 && lineEnd - line >= 10 && line[8] == '=' &&
        line[9] == '"') {
      const char* value = line + 10;
      // The text ends at the last double quote of the line; a line without
      // a closing quote is not an entry.
      const char* closing = nullptr;
      for (const char* p = value; p < lineEnd; p++)
        if (*p == '"') closing = p;
      if (closing != nullptr) {
        *length = static_cast<int32_t>(closing - value);
        return value;
      }
    }
    line = lineEnd;
    while (*line == kLineSeparator) line++;
  }
  return nullptr;
}

void MessageTable::translate(const char* text, char* out, int32_t outSize, const char* qualifier,
                             TranslationKind kind) const {
  if (outSize <= 0) return;
  const char* value = nullptr;
  int32_t length = 0;
  if (data_ != nullptr) {
    char key[9];
    translationKey(text, qualifier, kind, key);
    value = findEntry(key, &length);
  }
  if (value == nullptr) {
    if (out != text) {
      size_t n = std::strlen(text);
      if (n > static_cast<size_t>(outSize - 1)) n = static_cast<size_t>(outSize - 1);
      std::memmove(out, text, n);
      out[n] = 0;
    }
    return;
  }
  if (length > outSize - 1) length = outSize - 1;
  std::memmove(out, value, static_cast<size_t>(length));
  out[length] = 0;
}

void MessageTable::dialogScale(const char* templateName, int32_t* horizontal,
                               int32_t* vertical) const {
  *horizontal = 100;
  *vertical = 100;
  if (data_ == nullptr) return;
  char scale[kDialogScaleSize];
  translate("", scale, sizeof scale, templateName, TranslationKind::DialogText);
  const char* star = std::strchr(scale, '*');
  if (star == nullptr) return;
  auto digits = [](const char* p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    return static_cast<int32_t>(value);
  };
  *horizontal = digits(scale);
  *vertical = digits(star + 1);
}

bool MessageTable::translatesToRightToLeft() const {
  char direction[kDialogTextSize];
  translate("LTR", direction, sizeof direction, "LTR", TranslationKind::DialogText);
  return std::strcmp(direction, "RTL") == 0;
}

void installMessageTranslator() { setMessageTranslator(translateMessage); }

}  // namespace qbx
