// The script's text format: lines, comma-separated parts of a value, and
// "{ ... }" text blocks.
#include <cstdint>

#include "base/error_state.h"
#include "driver/sfx_script.h"
#include "platform/memory.h"
#include "platform/system_actions.h"
#include "platform/text.h"

namespace qbx {

const char* SfxScript::readLine(const char* position, char* name, char* value, size_t size,
                                bool* cut, bool* hasValue) {
  if (cut != nullptr) *cut = false;
  if (hasValue != nullptr) *hasValue = false;
  name[0] = 0;
  if (value != nullptr && size > 0) value[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;

  // The whole line goes into name; the first "=" (when a value is wanted)
  // is not copied but remembered, so that name and value can be split
  // after the value has been expanded.
  const char* p = position;
  size_t length = 0;
  size_t equalsAt = SIZE_MAX;
  bool wasCut = false;
  for (;;) {
    char c = *p;
    if (c == 0 || c == '\r' || c == '\n') break;
    if (value != nullptr && c == '=' && equalsAt == SIZE_MAX) {
      equalsAt = length;
      p++;
      continue;
    }
    if (length == size) {
      wasCut = true;
      break;
    }
    name[length++] = c;
    p++;
  }
  name[length] = 0;

  if (wasCut) {
    if (cut != nullptr) *cut = true;
  } else if (*p == '\r') {
    // CR LF is one line end; whatever follows a lone CR is lost too, but
    // never the end of the text.
    p++;
    if (*p != 0) p++;
  } else if (*p == '\n') {
    p++;
  }

  if (value != nullptr && equalsAt != SIZE_MAX) {
    if (hasValue != nullptr) *hasValue = true;
    expandEnvironment(name + equalsAt, value, size);
    name[equalsAt] = 0;
  }
  return p;
}

const char* SfxScript::nextPart(const char* position, char* part, size_t partSize) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < partSize) part[n++] = c;
  };
  if (partSize > 0) part[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;

  const char* p = position;
  if (p[0] == '"' && p[1] == '"' && (p[2] == 0 || p[2] == ',')) {
    p += 2;  // a part of exactly two quotes is empty
  } else {
    bool quoted = false;
    while (*p != 0) {
      char c = *p;
      if (c == '"') {
        if (p[1] == '"') {  // "" is one literal quote, inside quotes or not
          put('"');
          p += 2;
        } else if (quoted) {
          quoted = false;
          p++;
        } else if (findChar(p + 1, '"') != nullptr) {
          quoted = true;
          p++;
        } else {
          put(c);  // no partner: an ordinary character
          p++;
        }
        continue;
      }
      if (c == ',' && !quoted) break;
      put(c);
      p++;
    }
  }
  if (*p == ',') {
    p++;
    while (*p == ' ' || *p == '\t') p++;
  }
  if (partSize > 0) part[n] = 0;
  return p;
}

char* SfxScript::readTextBlock(const char* position) {
  char* text = static_cast<char*>(allocate(kTextBlockSize));
  if (text == nullptr) fatalOutOfMemory();
  size_t length = 0;
  char line[kScriptLineSize + 1];
  bool cut = false;
  while ((position = readLine(position, line, nullptr, kScriptLineSize, &cut, nullptr)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = textLength(line);
    if (!cut) {
      while (lineLength > 0 && line[lineLength - 1] == ' ') lineLength--;
    }
    if (length + lineLength > kTextBlockLimit) break;
    copyBytes(text + length, line, lineLength);
    length += lineLength;
    if (!cut) {
      text[length++] = '\r';
      text[length++] = '\n';
    }
  }
  text[length] = 0;
  return text;
}

}  // namespace qbx
