// How the POSIX backend starts a program or document: the argument vector
// a file is started with. The shortcut writer builds a launcher's command
// line from the same plan, so a shortcut starts its target exactly as the
// follow-up action would.
#pragma once
#include <cstddef>

#include "platform/grow_array.h"

namespace qbx {

// Zero-terminated words kept in one block, and the vector that points at
// them once they are complete.
class WordList {
 public:
  void startWord() { offsets_.push(storage_.count()); }
  void addChar(char c) { storage_.push(c); }
  void endWord() { storage_.push(0); }
  void addWord(const char* word);
  size_t count() const { return offsets_.count(); }
  const char* word(size_t i) const { return storage_.data() + offsets_[i]; }
  // The words as a null-terminated vector; valid until the next change.
  char* const* vector();

 private:
  GrowArray<char> storage_;
  GrowArray<size_t> offsets_;
  GrowArray<char*> vector_;
};

// How a file is started.
struct LaunchPlan {
  WordList argv;
  bool searchPath = false;  // argv[0] is looked up in PATH
  bool isProgram = true;    // false: handed to xdg-open
};

// Decides how to start file (a system path) with parameters (null or the
// text after the program name). An ELF file without execute permission
// gets the owner's execute bit here. False when it cannot be started.
bool planLaunch(const char* file, const char* parameters, LaunchPlan& plan);

}  // namespace qbx
