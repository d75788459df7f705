// The system services behind the installer's follow-up actions: starting a
// program or document and waiting for it, shortcuts, the remembered
// destination, the program-files and temporary folders, deleting whole
// trees, and environment variables.
//
// Paths travel in the core's form, with "\" between names, both ways (the
// POSIX backend turns them into "/" for the system and back).
//
// Windows: ShellExecuteExA, the shell-link object, the registry key
// "Software\Qbxpack SFX" of the current user, SHFileOperationA.
// POSIX: posix_spawn with an argument vector (no shell reads script values),
// freedesktop launchers, a small file under $XDG_CONFIG_HOME, /opt, $TMPDIR.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qbx {

#ifdef _WIN32
using ProcessHandle = void*;  // HANDLE
// "/" is an ordinary character of a script path value here.
inline constexpr bool kSlashIsNativeSeparator = false;
#else
using ProcessHandle = intptr_t;  // process id
inline constexpr bool kSlashIsNativeSeparator = true;
#endif
inline constexpr ProcessHandle kNoProcess{};

// ---- programs --------------------------------------------------------------

struct ProgramLaunch {
  const char* file = nullptr;        // program or document to start
  const char* parameters = nullptr;  // null or the text after the program name
  const char* verb = nullptr;        // null for the default action, e.g. "Install"
  // Tried once more (with the system's own error messages allowed) when
  // starting file fails; null for no second try.
  const char* retryFile = nullptr;
};

struct StartedProgram {
  // The new process; kNoProcess when the system started the document
  // without one (e.g. handed to a program that was already running).
  ProcessHandle process = kNoProcess;
  // Started as a program itself, not handed to the program that opens a
  // document (the caller then skips the settling pause).
  bool isProgram = false;
};

// Starts the program in the current directory with the process
// environment. Windows: ShellExecuteExA. POSIX: the parameters are split
// into words at blanks outside double quotes (the quotes removed) and the
// program is spawned with them: an executable file directly, a "#!" file
// through the interpreter its first line names, a ".sh" file (or an
// executable file of no known format) through /bin/sh, an ELF file without
// execute permission after the owner's execute bit is set, anything else
// through xdg-open when it exists. False when nothing was started.
bool startProgram(const ProgramLaunch& launch, StartedProgram& started);
// Windows: WaitForInputIdle. POSIX: returns at once.
void waitForProgramInputIdle(ProcessHandle process, uint32_t milliseconds);
// Waits up to the time for the process to end; true once it has ended (or
// cannot be waited for).
bool waitForProgramEnd(ProcessHandle process, uint32_t milliseconds);
// Takes one pending window message of this thread from the queue without
// dispatching it (Windows); nothing elsewhere.
void discardOneWindowMessage();
// Releases the handle (Windows) or collects an ended child (POSIX).
void closeProgramHandle(ProcessHandle process);
void pauseMilliseconds(uint32_t milliseconds);

// ---- shortcuts ---------------------------------------------------------------

enum class ShortcutPlace : int32_t { Desktop, Programs, StartMenu, Startup };

// The extension of a shortcut file without the dot: "lnk" or "desktop".
extern const char kShortcutExtension[];

// The folder that holds shortcuts of the place, without a trailing
// separator. Windows: the special folders (programs menu, start menu,
// start-up, desktop). POSIX: $XDG_DATA_HOME/applications for both menus,
// $XDG_CONFIG_HOME/autostart for start-up, the desktop folder of the XDG
// user dirs (else ~/Desktop). False when it cannot be determined.
bool shortcutFolder(ShortcutPlace place, char* output, size_t outputSize);
// Writes the shortcut file linkFile for target. description, arguments and
// icon may be null. The working folder is the target's folder. Windows:
// IShellLinkA saved through IPersistFile (a link path that does not convert
// into 260 UTF-16 units fails). POSIX: a freedesktop .desktop launcher
// whose command line is built as startProgram would run the target.
bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon);
// Tells the shell that the folder changed (Windows); nothing elsewhere.
void notifyFolderChanged(const char* folder);

// ---- the remembered destination ----------------------------------------------

// valueName is the destination computed from the script with every ":", "\"
// and "/" turned into "%". Windows: the string value of that name under
// HKEY_CURRENT_USER\Software\Qbxpack SFX. POSIX: the entry of that name in
// $XDG_CONFIG_HOME/qbxpack-sfx/destinations (default ~/.config).
// True with the stored text (terminated, cut to fit) when there is one.
bool readRememberedDestination(const char* valueName, char* output, size_t outputSize);
bool writeRememberedDestination(const char* valueName, const char* value);

// ---- folders -------------------------------------------------------------------

// Windows: the value "ProgramFilesDir" of the key
// HKLM "Software\Microsoft\Windows\CurrentVersion" (a string value only).
// POSIX: "/opt/" (in the core's form, as every path here).
bool programFilesFolder(char* output, size_t outputSize);
// The system's folder for temporary files, ending with a separator.
// Windows: GetTempPathA. POSIX: $TMPDIR, else /tmp.
bool systemTempFolder(char* output, size_t outputSize);
// Creates one folder that only the current user may use (POSIX mode 0700).
// 0 created, 1 it exists already, 2 any other failure.
int createPrivateFolder(const char* path);
// Deletes a file or a folder with everything in it, without asking and
// without following symbolic links. True when nothing is left.
bool deleteTree(const char* path);
// Schedules the file for deletion at the next restart (Windows NT); false
// where the system has no such list.
bool deleteAtRestart(const char* path);

// ---- environment ----------------------------------------------------------------

// True with the value (cut to fit) when the variable exists.
bool getEnvironment(const char* name, char* output, size_t outputSize);
bool setEnvironment(const char* name, const char* value);
// Replaces every %NAME% whose variable exists by its value; other percent
// signs stay. At most outputSize - 1 characters are kept.
void expandEnvironment(const char* source, char* output, size_t outputSize);

}  // namespace qbx
