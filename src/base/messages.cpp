/*
 * Supplies message texts: the built-in table is expanded from messages.def and searched linearly,
 * while loadMessage takes each text from an installed source or that table and passes it through
 * the translator in place.
 */
#include "base/messages.h"

#include <cstring>

namespace qbx {
namespace {

struct MessageText {
  int32_t id;
  const char* text;
};

constexpr MessageText kMessages[] = {
#define QBX_MESSAGE(id, text) {id, text},
#include "base/messages.def"
#undef QBX_MESSAGE
};

TranslateHook translator = nullptr;
MessageSource source = nullptr;

constexpr int kBufferCount = 8;
constexpr int kBufferSize = 256;
char buffers[kBufferCount][kBufferSize];
int nextBuffer = 0;

}  // namespace

const char* englishMessage(int32_t id) {
  for (const MessageText& m : kMessages)
    if (m.id == id) return m.text;
  return "";
}

void setMessageTranslator(TranslateHook hook) { translator = hook; }
void setMessageSource(MessageSource newSource) { source = newSource; }

const char* loadMessage(int32_t id) {
  char* out = buffers[nextBuffer];
  // Buffers are handed out in turn, so the eighth call after this one writes into the same buffer
  // again.
  nextBuffer = (nextBuffer + 1) % kBufferCount;
  if (source) {
    // Cleared first so that a source writing nothing yields an empty text.
    out[0] = 0;
    source(id, out, kBufferSize);
  } else {
    // Like a string-table load: at most 255 characters.
    std::strncpy(out, englishMessage(id), kBufferSize - 1);
    out[kBufferSize - 1] = 0;
  }
  if (translator) translator(out, out, kBufferSize);
  return out;
}

}  // namespace qbx
