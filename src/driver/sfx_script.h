// The installation script: the archive comment read as one command per
// line. The parser never keeps a list of commands: each moment of the run
// that needs the script (a ScriptPass) parses the whole text again, and each
// command acts only in its own passes. SfxScript is that parser and the
// record of the settings the passes produce; the run sequence reads the
// settings between the passes.
//
// Syntax: "Keyword=value" or "Keyword" alone; the keyword is compared
// ignoring case and must fill the whole name (no blanks around it); the
// value has %VARIABLE% references expanded; unknown lines are ignored.
// Text without "=" and License take the following "{ ... }" block, whose
// lines are still read as command lines too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/limits.h"

namespace qbx {

// The moments of the run, in the numbering the run sequence uses. Silent and
// Overwrite act in every pass. The run sequence decides whether a pass runs
// at all: AfterExtraction only while the run state is still Running after
// the extraction, AfterDialog only when it is Running, no error line was
// written and the exit code is below 2.
enum class ScriptPass : int32_t {
  Dialog = 0,            // start dialog set-up, after the default text: Text, Title, Path
  TempFolder = 1,        // after the licence was accepted: TempMode folder and question
  Cleanup = 2,           // Install, second: Delete
  Licence = 3,           // licence dialog set-up: License
  AfterDialog = 4,       // after the start dialog has ended (no window): Setup
  BeforeExtraction = 5,  // Install, first, in the destination: Presetup
  AfterExtraction = 6,   // Install, after the extraction: Shortcut
  Early = 7,             // right after the comment is read: TempMode, SavePath
};

// The window a pass works with, implemented by each front end: the start
// dialog for every pass but Licence (the licence dialog) and AfterDialog
// (no window: the run passes null).
class ScriptHost {
 public:
  // The window's title (Title in the start dialog, License in the licence
  // dialog).
  virtual void setTitle(const char* title) = 0;
  // The text of the destination box.
  virtual void setDestination(const char* path) = 0;
  // One more entry of the destination box's list.
  virtual void addDestinationChoice(const char* path) = 0;
  // A question with Yes and No buttons and the question icon, owned by the
  // window; true only for Yes.
  virtual bool askYesNo(const char* question, const char* caption) = 0;
  // Ends the dialog with the result (a declined TempMode question ends the
  // start dialog with 1).
  virtual void endDialog(int32_t result) = 0;
  // While a program is waited for: hides the window when it is visible and
  // answers whether it did; showAfterWaiting follows only after true.
  virtual bool hideWhileWaiting() = 0;
  virtual void showAfterWaiting() = 0;

 protected:
  ~ScriptHost() = default;
};

// Limits of the text format.
constexpr size_t kScriptLineSize = 4096;    // characters of one line before it is cut
constexpr size_t kScriptValueSize = 4096;   // value buffer, terminator included
constexpr int kScriptParts = 6;             // comma-separated parts of a value
constexpr size_t kTextBlockSize = 65536;    // buffer of a text block
constexpr size_t kTextBlockLimit = 65531;   // characters a block may reach
// Characters the accumulated Text may reach. Every Text line without "="
// copies up to a block of the lines after it, so a short comment of such
// lines could ask for gigabytes; once an addition would pass this limit,
// Text adds nothing more (and reads no more blocks).
constexpr size_t kScriptTextLimit = size_t{16} << 20;
constexpr size_t kProgramCommandLimit = 1014;  // Setup/Presetup commands this long do nothing

class SfxScript {
 public:
  SfxScript() = default;
  ~SfxScript();
  SfxScript(const SfxScript&) = delete;
  SfxScript& operator=(const SfxScript&) = delete;

  // Parses the whole script for one pass. host may be null (AfterDialog, or
  // a front end without a window); script null does nothing.
  void runScriptPass(ScriptHost* host, const char* script, ScriptPass pass);

  // SavePath: stores destination under the name made from scriptPath; only
  // when SavePath was in the script and a Path was computed. Failures are
  // ignored. Called by the Install handler once the destination exists.
  void rememberDestination(const char* destination) const;
  // Replaces path (kPathSize bytes) by the destination stored under its
  // name, if SavePath is on and one is stored.
  void recallDestination(char* path) const;

  // Hand the accumulated texts over; the caller frees them with release()
  // (platform/memory.h). Null when there is none.
  char* takeScriptText();
  char* takeLicenseText();

  // Reads one line at position. name holds size characters and a
  // terminator (size + 1 bytes); a longer line is cut there (*cut set) and
  // its rest is read as the next line. A carriage return ends the line and
  // the character after it is skipped too (unless it is the end of the
  // text); a line feed ends it alone. With a value buffer (size bytes), the
  // first "=" splits the line (*hasValue set), the name ends before it and
  // the value, environment references expanded, goes to value. Returns the
  // position after the line, null at the end of the text.
  static const char* readLine(const char* position, char* name, char* value, size_t size,
                              bool* cut, bool* hasValue);
  // Copies the next comma-separated part of a value into part (partSize
  // bytes, cut to fit): quotes group (and are removed) when they have a
  // partner, "" stands for one quote, a part of exactly "" is empty, blanks
  // and tabs after the comma are skipped. Returns the position of the
  // following part, null when the rest was empty.
  static const char* nextPart(const char* position, char* part, size_t partSize);
  // Collects the block that starts at position (the line after the
  // command): leading "{" lines skipped, up to a line that begins with "}"
  // or the end of the script, lines joined with CR LF, trailing blanks
  // removed, at most kTextBlockLimit characters. Returns a new heap text
  // the caller frees with release().
  static char* readTextBlock(const char* position);

  // ---- the settings the passes produce --------------------------------
  // 0 interactive; 1 fully silent; 2 (and any other value) the dialog shows
  // and Install starts by itself.
  int32_t silentMode = 0;
  // The silent switch was on the command line (set by the run sequence);
  // it also suppresses the TempMode question.
  bool silentFromCommandLine = false;
  bool tempMode = false;         // TempMode is in the script
  bool tempDeclined = false;     // the TempMode question was answered No
  char* scriptText = nullptr;    // accumulated Text (HTML), heap
  char* licenseText = nullptr;   // License text (HTML), heap
  bool savePathEnabled = false;  // SavePath is in the script
  char scriptPath[kPathSize] = {};  // destination from Path, before any remembered one

  // Set by the run sequence: its own command tail (from the first blank or
  // slash after the program name), appended to Setup and Presetup command
  // lines. Not owned.
  const char* commandTail = "";

  // The temporary folder the TempFolder pass chose, and whether this run
  // created it at Install (enterDestination); removeTempFolder deletes only
  // such a folder.
  char tempFolder[kPathSize] = {};
  bool tempFolderOwned = false;

 private:
  // Appends "<br>" (when text is there already) and addition to
  // scriptText, in amortised constant time per character: the length is
  // kept and the block grows geometrically.
  void appendScriptText(const char* addition);
  // Whether a Text command may still add something.
  bool scriptTextHasRoom() const;

  size_t scriptTextLength_ = 0;
  size_t scriptTextCapacity_ = 0;  // bytes of the scriptText block
  bool scriptTextFull_ = false;    // an addition did not fit: Text adds nothing more
};

// The process-wide instance the run sequence and the front ends share.
extern SfxScript sfxScript;

// The name of the remembered destination for path: every ":", "\" and "/"
// replaced by "%".
void destinationValueName(const char* path, char* output, size_t outputSize);

}  // namespace qbx
