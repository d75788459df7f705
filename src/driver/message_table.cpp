#include "driver/message_table.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/messages.h"
#include "platform/text.h"
#include "platform/user_language.h"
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
  label_ = SectionLabel();
}

bool MessageTable::loadFrom(BlockReader& reader) {
  char languages[256];
  userLanguages(languages, sizeof languages);
  LanguagePreference preference;
  preference.languages = languages;
  preference.codePage = displayCodePage();
  return loadFrom(reader, preference);
}

bool MessageTable::loadFrom(BlockReader& reader, const LanguagePreference& preference) {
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
  if (found < 0) return false;

  char* block = new (std::nothrow) char[kMessageBlockSize + 1024];
  if (block == nullptr) return false;
  // The sections: each ends at its first zero byte, and another follows
  // only when its marker starts right after that byte. A section without a
  // zero byte in its 64 KiB is the last.
  SectionLabel labels[kMaxLanguageSections];
  int64_t positions[kMaxLanguageSections];
  int32_t sections = 0;
  int64_t position = found;
  while (sections < kMaxLanguageSections && reader.seekTo(position)) {
    int32_t count = reader.read(block, kMessageBlockSize);
    if (count < kMarkerLength || std::memcmp(block, marker, kMarkerLength) != 0) break;
    const char* zero = static_cast<const char*>(std::memchr(block, 0, static_cast<size_t>(count)));
    const int32_t length = zero != nullptr ? static_cast<int32_t>(zero - block) : count;
    labels[sections] = readSectionLabel(block + kMarkerLength, length - kMarkerLength);
    positions[sections++] = position;
    if (zero == nullptr) break;
    position += length + 1;
  }
  delete[] block;
  if (sections == 0) return false;
  // One section is shown whatever it declares, as a block always was.
  const int32_t chosen = sections == 1 ? 0 : chooseSection(labels, sections, preference);
  if (chosen < 0 || !takeSection(reader, positions[chosen])) return false;
  label_ = labels[chosen];
  return true;
}

bool MessageTable::takeSection(BlockReader& reader, int64_t position) {
  if (!reader.seekTo(position)) return false;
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
  // A message is a format: its translation must ask for the same arguments
  // (all of it, also what the output buffer will cut).
  if (value != nullptr && kind == TranslationKind::StringTableText &&
      !sameConversions(text, value, static_cast<size_t>(length)))
    value = nullptr;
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

SectionLabel readSectionLabel(const char* text, int32_t length) {
  SectionLabel label;
  int32_t end = 0;
  while (end < length && text[end] != 0 && text[end] != '\r' && text[end] != '\n') end++;
  int32_t i = 0;
  while (i < end) {
    while (i < end && text[i] == ' ') i++;
    int32_t start = i;
    while (i < end && text[i] != ' ') i++;
    const char* word = text + start;
    const int32_t wordLength = i - start;
    if (wordLength > 9 && std::strncmp(word, "language=", 9) == 0 && wordLength - 9 < kLanguageTagSize) {
      bool valid = true;
      for (int32_t k = 9; k < wordLength; k++) {
        const char c = word[k];
        valid &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      }
      if (valid) {
        std::memcpy(label.language, word + 9, static_cast<size_t>(wordLength - 9));
        label.language[wordLength - 9] = 0;
      }
    } else if (wordLength > 10 && wordLength <= 15 && std::strncmp(word, "code-page=", 10) == 0) {
      uint32_t value = 0;
      for (int32_t k = 10; k < wordLength && value != UINT32_MAX; k++)
        value = word[k] >= '0' && word[k] <= '9' ? value * 10 + static_cast<uint32_t>(word[k] - '0') : UINT32_MAX;
      if (value != UINT32_MAX) label.codePage = value;
    }
  }
  return label;
}

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tags equal without regard to case, over the first length bytes of a (a
// whole tag of b).
bool sameTag(const char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

size_t primaryLength(const char* tag, size_t length) {
  size_t n = 0;
  while (n < length && tag[n] != '-') n++;
  return n;
}

// Chinese is written in two scripts; Taiwan, Hong Kong and Macao read the
// traditional one.
bool traditionalChinese(const char* tag, size_t length) {
  static const char* const kTraditional[] = {"-hant", "-tw", "-hk", "-mo"};
  for (const char* sub : kTraditional) {
    const size_t n = std::strlen(sub);
    for (size_t i = 0; i + n <= length; i++) {
      bool same = true;
      for (size_t k = 0; k < n; k++) same &= lowerAscii(tag[i + k]) == sub[k];
      // A whole subtag: followed by the end or another subtag.
      if (same && (i + n == length || tag[i + n] == '-')) return true;
    }
  }
  return false;
}

// 2: the same tag; 1: the same language; 0: another.
int matchQuality(const char* wanted, size_t length, const char* offered) {
  if (sameTag(wanted, length, offered)) return 2;
  const size_t offeredLength = std::strlen(offered);
  const size_t primary = primaryLength(wanted, length);
  if (primary == 0 || primary != primaryLength(offered, offeredLength)) return 0;
  for (size_t i = 0; i < primary; i++)
    if (lowerAscii(wanted[i]) != lowerAscii(offered[i])) return 0;
  if (primary == 2 && lowerAscii(wanted[0]) == 'z' && lowerAscii(wanted[1]) == 'h' &&
      traditionalChinese(wanted, length) != traditionalChinese(offered, offeredLength))
    return 0;
  return 1;
}

}  // namespace

int32_t chooseSection(const SectionLabel* labels, int32_t count, const LanguagePreference& preference) {
  const char* p = preference.languages != nullptr ? preference.languages : "";
  while (*p != 0) {
    const char* end = std::strchr(p, ':');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length > 0) {
      int32_t best = -1;
      int bestQuality = 0;
      for (int32_t i = 0; i < count; i++) {
        if (labels[i].codePage != 0 && labels[i].codePage != preference.codePage) continue;
        const int quality = matchQuality(p, length, labels[i].language);
        if (quality > bestQuality) {
          best = i;
          bestQuality = quality;
        }
      }
      if (best >= 0) return best;
      // The module's own texts are English.
      if (primaryLength(p, length) == 2 && lowerAscii(p[0]) == 'e' && lowerAscii(p[1]) == 'n') return -1;
    }
    p += length;
    if (*p == ':') p++;
  }
  return -1;
}

namespace {

// The next conversion of a format from p on: its start and length; false
// at the end. "%%" is skipped.
bool nextConversion(const char*& p, const char* end, const char*& start, size_t& length) {
  static const char kConversions[] = "diouxXeEfFgGaAcspnSCZ";
  while (p < end && *p != 0) {
    if (*p != '%') {
      p++;
      continue;
    }
    if (p + 1 < end && p[1] == '%') {
      p += 2;
      continue;
    }
    start = p++;
    while (p < end && *p != 0 && std::strchr(kConversions, *p) == nullptr) p++;
    if (p < end && *p != 0) p++;
    length = static_cast<size_t>(p - start);
    return true;
  }
  return false;
}

}  // namespace

bool sameConversions(const char* english, const char* translated, size_t translatedLength) {
  const char* a = english;
  const char* endA = english + std::strlen(english);
  const char* b = translated;
  const char* endB = translated + translatedLength;
  for (;;) {
    const char* startA = nullptr;
    const char* startB = nullptr;
    size_t lengthA = 0, lengthB = 0;
    const bool moreA = nextConversion(a, endA, startA, lengthA);
    const bool moreB = nextConversion(b, endB, startB, lengthB);
    if (moreA != moreB) return false;
    if (!moreA) return true;
    if (lengthA != lengthB || std::memcmp(startA, startB, lengthA) != 0) return false;
  }
}

void installMessageTranslator() { setMessageTranslator(translateMessage); }

}  // namespace qbx
