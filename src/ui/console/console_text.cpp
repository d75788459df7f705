#include "ui/console/console_text.h"

#include <cstdint>

#include "driver/message_table.h"

namespace qbx {
namespace {

// The help is the longest text (some 2 KiB in English).
constexpr int32_t kConsoleTextSize = 4096;
constexpr int kBufferCount = 4;
char buffers[kBufferCount][kConsoleTextSize];
int nextBuffer = 0;

}  // namespace

const char* consoleText(const char* english) {
  if (!messageTable.hasBlock()) return english;
  char* out = buffers[nextBuffer];
  nextBuffer = (nextBuffer + 1) % kBufferCount;
  messageTable.translate(english, out, kConsoleTextSize, nullptr, TranslationKind::StringTableText);
  return out;
}

}  // namespace qbx
