// The one-line progress display of create, test and extract: per cent, the
// speed in MB/s and the current file, redrawn in place on a terminal (at most
// ten times a second) and never written anywhere else. Whether the stream is
// a terminal is decided by the caller (see isTerminal), so that a test can
// drive it into a memory stream.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qbx::pack {

// True when the stream is a terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

class ProgressLine {
 public:
  // enabled false: every call does nothing (a pipe, a file, -q).
  ProgressLine(std::FILE* out, bool enabled);
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // done of total bytes; name: the file being worked on (kept when empty).
  void update(uint64_t done, uint64_t total, const std::string& name = std::string());
  // A new current file; the counts stay.
  void setName(const std::string& name) { update(done_, total_, name); }
  // Clears the line so that other output starts on an empty line; the next
  // update draws it again.
  void clear();
  // Clears the line for good.
  void finish();
  bool enabled() const { return enabled_; }

  // The text of one line (also what the tests check): "  42%   12.3 MB/s  name",
  // the name shortened from the left to fit width columns.
  static std::string format(uint64_t done, uint64_t total, double seconds, const std::string& name, size_t width);

 private:
  void draw(bool force);

  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  uint64_t done_ = 0, total_ = 0;
  std::string name_;
  std::chrono::steady_clock::time_point start_, lastDraw_;
  size_t lastLength_ = 0;
};

}  // namespace qbx::pack
