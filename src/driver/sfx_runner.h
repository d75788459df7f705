// The life of the process, from the entry point to the exit code: the command
// line, the module's own path, the archive comment read as the script, the
// script passes around the extraction, and the end of the run. The front end
// (dialogs or console) calls these steps at its own moments: the start
// dialog's initialisation, its Install handler, and after it has ended.
#pragma once
#include <cstdint>

#include "driver/sfx_script.h"
#include "platform/limits.h"

namespace qbx {

// What the run sequence needs of a front end beyond the script's window.
class RunHost : public ScriptHost {
 public:
  // Shows the descriptive text (HTML, or plain text) in the text pane.
  virtual void showStartText(const char* text) = 0;
  // The licence the Licence pass yielded, for the user to accept or decline:
  // title is the script's License value (empty: the front end's own
  // caption), text the licence block (HTML, or plain text; never empty).
  // True when accepted.
  virtual bool askLicence(const char* title, const char* text) = 0;

 protected:
  ~RunHost() = default;
};

class SfxRunner {
 public:
  SfxRunner() = default;
  ~SfxRunner();
  SfxRunner(const SfxRunner&) = delete;
  SfxRunner& operator=(const SfxRunner&) = delete;

  // Finds the command tail (from the first blank or slash after the program
  // name) and the silent switch ("-s" or "/s", either case) in it.
  void parseCommandLine(const char* commandLine);
  // Code-page tables, "sfxname" = modulePath, the translated messages.
  void startUp(const char* ownPath);

  // Inside the start dialog's initialisation: reads the script and runs the
  // Early, Dialog, Licence and TempFolder passes. False when the licence
  // was declined: the front end then ends the start dialog with 1 at once.
  bool initialiseDialog(RunHost& host);
  // The Licence pass: collects the script's licence title and text and asks
  // the front end about them. True when accepted, and at once (nothing
  // asked) when the script has no licence text or an empty one.
  bool runLicencePass(RunHost& host);

  // The Install handler, part one: creates every missing folder of the
  // destination (kPathSize bytes; TempMode may change it) and enters it.
  // False when that fails: the exit code is merged with 1 and errorCount
  // grows by one; the front end shows its message.
  bool enterDestination(char* destination);
  // The Install handler, part two, once the destination is the current
  // folder: remembers it, runs BeforeExtraction and Cleanup, extracts every
  // entry, then AfterExtraction (only while the run is not cancelled).
  void install(RunHost& host, const char* destination);

  // After the start dialog has ended: Setup (only for a clean run), the
  // temporary folder, the password cache, the script. Returns the exit code
  // the process ends with.
  int32_t finish();

  // The archive comment of the file at path; scriptLength 0 when none.
  void readScript(const char* path);
  // Extracts every entry of the archive at path into the current folder;
  // command 'T' instead decodes and checks every entry and creates nothing.
  void extractAll(const char* path, char command = 'X');

  // The default descriptive text (the six help messages 150 to 155 that
  // explain Install, Browse and the destination, each after a blank) into
  // output.
  static void defaultHelpText(char* output, size_t outputSize);

  char modulePath[kPathSize] = {};
  char* commandTail = nullptr;  // heap; "" when there is none
  char* script = nullptr;       // heap, zero-terminated
  int32_t scriptLength = 0;

 private:
  bool ownsTail_ = false;  // commandTail was allocated by parseCommandLine
};

extern SfxRunner sfxRunner;

}  // namespace qbx
