/*
 * Draws one progress line on a stream, going back to the line start with a carriage return and
 * padding with spaces over what a longer earlier line left. update stores the counts and the name
 * and calls draw. draw redraws at most once per 100 ms unless the name has just changed. format
 * builds the text. clear blanks the line and resets the throttle so that the next update draws at
 * once. finish clears the line and turns the display off for good.
 */
#include "qbxpack/progress_line.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qbx::pack {

namespace {
constexpr size_t kWidth = 79;  // columns of the line, the usual terminal less one
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
}  // namespace

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

ProgressLine::ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {
  start_ = std::chrono::steady_clock::now();
  lastDraw_ = start_ - kRedrawInterval;
}

std::string ProgressLine::format(uint64_t done, uint64_t total, double seconds, const std::string& name,
                                 size_t width) {
  // Example: 1 of 3 gives 33%; done at or past total, and a total of 0, both give 100%.
  unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done >= total ? 100 : done * 100 / total);
  // In the first 0.05 s the rate is shown as 0.
  double rate = seconds > 0.05 ? double(done) / 1e6 / seconds : 0.0;
  char head[48];
  std::snprintf(head, sizeof head, "%3u%% %7.1f MB/s  ", percent, rate);
  std::string line = head;
  if (line.size() < width) {
    size_t room = width - line.size();
    // UTF-8 names: count and cut by characters, not bytes.
    size_t chars = 0;
    for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
    if (chars <= room) {
      line += name;
    } else if (room > 3) {
      // Keeps the last room - 3 characters behind "...": with 10 characters and room 6, skip is 7
      // and i stops at the lead byte of the eighth character. When room is 3 or less, the name is
      // left out entirely.
      size_t skip = chars - (room - 3), i = 0;
      for (size_t seen = 0; i < name.size(); i++) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && seen++ == skip) break;
      }
      line += "..." + name.substr(i);
    }
  }
  return line;
}

void ProgressLine::update(uint64_t done, uint64_t total, const std::string& name) {
  if (!enabled_) return;
  done_ = done;
  total_ = total;
  bool newName = !name.empty() && name != name_;
  if (!name.empty()) name_ = name;
  draw(newName);
}

void ProgressLine::draw(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = format(done_, total_, seconds, name_, kWidth);
  // Spaces over what is left of a longer previous line.
  size_t length = 0;
  for (unsigned char c : line) length += (c & 0xC0) != 0x80;
  std::string pad = length < lastLength_ ? std::string(lastLength_ - length, ' ') : std::string();
  std::fprintf(out_, "\r%s%s", line.c_str(), pad.c_str());
  std::fflush(out_);
  lastLength_ = length;
  shown_ = true;
}

void ProgressLine::clear() {
  if (!enabled_ || !shown_) return;
  std::fprintf(out_, "\r%s\r", std::string(lastLength_, ' ').c_str());
  std::fflush(out_);
  shown_ = false;
  lastLength_ = 0;
  lastDraw_ = std::chrono::steady_clock::now() - kRedrawInterval;
}

void ProgressLine::finish() {
  clear();
  enabled_ = false;
}

}  // namespace qbx::pack
