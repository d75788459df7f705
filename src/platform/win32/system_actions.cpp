// The follow-up actions' system services on Windows: the shell starts
// programs and documents, the shell-link object writes shortcuts, the
// registry keeps the remembered destination.
#include "platform/system_actions.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/file_system.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/win32/com.h"
#include "platform/win32/handles.h"

namespace qbx {

// The extension of shortcut files, without its dot.
const char kShortcutExtension[] = "lnk";

namespace {

using win32::ComPtr;
using win32::UniqueRegistryKey;

// A per-user key: both reading and writing the remembered destination use it under
// HKEY_CURRENT_USER.
constexpr char kRememberedKey[] = "Software\\Qbxpack SFX";

// A string value of at most outputSize - 1 bytes, terminated; anything but
// REG_SZ counts as absent.
bool queryString(HKEY root, const char* keyName, const char* valueName, char* output,
                 size_t outputSize) {
  // A zero size leaves no room even for the terminator, so nothing is written.
  if (outputSize == 0) return false;
  UniqueRegistryKey key;
  if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  // One byte is kept back for the terminator. A value too long for the rest gives ERROR_MORE_DATA
  // and counts as absent.
  DWORD size = static_cast<DWORD>(outputSize - 1);
  LONG result =
      RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(output), &size);
  if (result != ERROR_SUCCESS || type != REG_SZ) {
    output[0] = 0;
    return false;
  }
  // The terminator goes right after the bytes read. For "abc" stored with its terminator, size is
  // 4, output[4] becomes 0, and the text is "abc".
  output[size < outputSize ? size : outputSize - 1] = 0;
  return true;
}

}  // namespace

// ---- programs ----------------------------------------------------------------

bool startProgram(const ProgramLaunch& launch, StartedProgram& started) {
  // Reset first, so that a failed launch leaves started with no process handle.
  started = StartedProgram{};
  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS asks for the process handle in hProcess. NO_UI keeps the shell's error messages
  // away on the first try.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = launch.verb;
  info.lpFile = launch.file;
  info.lpParameters = launch.parameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) {
    if (launch.retryFile == nullptr) return false;
    // Once more with the shell's own messages allowed.
    info.fMask &= ~static_cast<ULONG>(SEE_MASK_FLAG_NO_UI);
    info.lpFile = launch.retryFile;
    // Cleared so that a value left by the first call cannot pass for the second call's.
    info.hProcess = nullptr;
    if (!ShellExecuteExA(&info)) return false;
  }
  // This can be null even on success, when the shell handed the file to a program that was already
  // running. A non-null handle is freed with closeProgramHandle.
  started.process = info.hProcess;
  // The test looks at launch.file's extension, not at retryFile's.
  started.isProgram = hasExtension(launch.file, "exe");
  return true;
}

void waitForProgramInputIdle(ProcessHandle process, uint32_t milliseconds) {
  // How the wait ended is not reported to the caller.
  WaitForInputIdle(static_cast<HANDLE>(process), milliseconds);
}

bool waitForProgramEnd(ProcessHandle process, uint32_t milliseconds) {
  // True when the process ended or the wait failed. Only a timeout gives false.
  return WaitForSingleObject(static_cast<HANDLE>(process), milliseconds) != WAIT_TIMEOUT;
}

void discardOneWindowMessage() {
  MSG message;
  // Takes the next waiting message for this thread off the queue without dispatching it, or does
  // nothing when none is waiting.
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

void closeProgramHandle(ProcessHandle process) { CloseHandle(static_cast<HANDLE>(process)); }

void pauseMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

// ---- shortcuts -------------------------------------------------------------------

bool shortcutFolder(ShortcutPlace place, char* output, size_t outputSize) {
  // Desktop is the starting value and stays for any place the switch does not change.
  int folder = CSIDL_DESKTOPDIRECTORY;
  switch (place) {
    case ShortcutPlace::Programs:
      folder = CSIDL_PROGRAMS;
      break;
    case ShortcutPlace::StartMenu:
      folder = CSIDL_STARTMENU;
      break;
    case ShortcutPlace::Startup:
      folder = CSIDL_STARTUP;
      break;
    case ShortcutPlace::Desktop:
      break;
  }
  win32::ShellItemList items;
  // Fails when takeAllocator fails, when the shell call fails, or when the call gives an empty
  // list.
  if (!items.takeAllocator() || FAILED(SHGetSpecialFolderLocation(nullptr, folder, items.out())) ||
      !items)
    return false;
  char path[MAX_PATH];
  BOOL ok = SHGetPathFromIDListA(items.get(), path);
  // The path must fit together with its terminator: a 20-character path needs an outputSize of at
  // least 21.
  if (!ok || textLength(path) + 1 > outputSize) return false;
  copyText(output, path, outputSize);
  return true;
}

bool createShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon) {
  // Declared before the COM pointers, so they are destroyed before it.
  win32::OleSession ole;
  ole.start();
  ComPtr<IShellLinkA> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              link.outVoid())))
    return false;
  // The setters' results are not checked. Only creating the object, getting IPersistFile,
  // converting the name and saving can fail the call.
  link->SetPath(target);
  if (description != nullptr) link->SetDescription(description);
  if (icon != nullptr) link->SetIconLocation(icon, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char folder[kPathSize];
  copyText(folder, target, sizeof folder);
  cutName(folder);
  // When cutting the name from the target leaves nothing, no working folder is set.
  if (folder[0] != 0) link->SetWorkingDirectory(folder);

  auto file = win32::queryInterface<IPersistFile>(link.get(), IID_IPersistFile);
  if (!file) return false;
  WCHAR widePath[MAX_PATH];
  // A path that does not convert whole into the buffer fails the shortcut.
  if (MultiByteToWideChar(CP_ACP, 0, linkFile, -1, widePath, MAX_PATH) == 0) return false;
  // Saving writes through whatever has the name: the file there is removed
  // first (a symbolic link or a junction itself, one name of a hard-linked
  // file), so the new shortcut replaces it and never lands where it points.
  DWORD attributes = GetFileAttributesW(widePath);
  // With nothing at the name, the shortcut is saved directly.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link that stands for a folder is removed as a folder. A real folder is left alone.
    if (folder && reparse) RemoveDirectoryW(widePath);
    // Any item that is not a folder is removed: a file, or a link to a file.
    if (!folder) DeleteFileW(widePath);
    // A link that is still there fails the call rather than be saved through. A plain file that
    // could not be removed is left to Save.
    if (reparse && GetFileAttributesW(widePath) != INVALID_FILE_ATTRIBUTES) return false;
  }
  // TRUE makes the saved file the shortcut's current file.
  return SUCCEEDED(file->Save(widePath, TRUE));
}

void notifyFolderChanged(const char* folder) {
  // Asks the shell to refresh its views of that folder. The path is narrow, as SHCNF_PATHA says.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

// ---- the remembered destination ---------------------------------------------------

bool readRememberedDestination(const char* valueName, char* output, size_t outputSize) {
  return queryString(HKEY_CURRENT_USER, kRememberedKey, valueName, output, outputSize);
}

bool writeRememberedDestination(const char* valueName, const char* value) {
  UniqueRegistryKey key;
  DWORD disposition = 0;
  // Opens the key, or creates it together with any missing keys above it.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRememberedKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, key.out(), &disposition) != ERROR_SUCCESS) {
    return false;
  }
  // The size counts the terminator, so "C:\Apps" is stored as 8 bytes.
  return RegSetValueExA(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(textLength(value) + 1)) == ERROR_SUCCESS;
}

// ---- folders ------------------------------------------------------------------------

bool programFilesFolder(char* output, size_t outputSize) {
  // The buffer given to queryString is capped at kPathSize bytes, even when output is larger.
  size_t size = outputSize < static_cast<size_t>(kPathSize) ? outputSize : kPathSize;
  return queryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                     "ProgramFilesDir", output, size);
}

bool systemTempFolder(char* output, size_t outputSize) {
  char path[kPathSize];
  // A result at or beyond the buffer's size is the size needed, and the path was not written.
  DWORD length = GetTempPathA(sizeof path, path);
  // There must be room for the path, a possible added backslash and the terminator: a 10-character
  // path needs an outputSize of 12.
  if (length == 0 || length >= sizeof path || length + 2 > outputSize) return false;
  copyText(output, path, outputSize);
  addTrailingBackslash(output, outputSize);
  return true;
}

int createPrivateFolder(const char* path) {
  // 0 when made, 1 when something already has the name, 2 on any other failure.
  if (CreateDirectoryA(path, nullptr)) return 0;
  return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 2;
}

bool deleteTree(const char* path) {
  releaseHeldFolders();  // the tree may hold folders we keep open
  // The shell wants a list of names ended by an empty one.
  size_t length = textLength(path);
  // The path, its terminator and the empty name after it must fit into names, which has kPathSize
  // + 1 bytes.
  if (length == 0 || length + 2 > static_cast<size_t>(kPathSize) + 1) return false;
  char names[kPathSize + 1];
  copyBytes(names, path, length + 1);
  // The second terminator ends the list.
  names[length + 1] = 0;
  SHFILEOPSTRUCTA operation;
  fillBytes(&operation, 0, sizeof operation);
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  // No progress window and no questions.
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  // Success needs both a zero result and no step aborted.
  return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

bool deleteAtRestart(const char* path) {
  // A null new name schedules the item for deletion at the next restart instead of moving it.
  return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// ---- environment ----------------------------------------------------------------------

bool getEnvironment(const char* name, char* output, size_t outputSize) {
  if (outputSize == 0) return false;
  output[0] = 0;
  // Gives the length without the terminator on success, or the size needed with the terminator
  // when the buffer is too short.
  DWORD needed = GetEnvironmentVariableA(name, output, static_cast<DWORD>(outputSize));
  // Zero means absent only when the error says so. Any other zero counts as found, with output
  // empty.
  if (needed == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // For example, a 5-character value in a 6-byte buffer gives 5 and fits.
  if (needed < outputSize) return true;
  // Too long for the buffer: read it whole and keep the beginning.
  output[0] = 0;
  char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, needed));
  // When memory runs out, the variable still counts as found, with output left empty.
  if (whole == nullptr) return true;
  DWORD length = GetEnvironmentVariableA(name, whole, needed);
  // A value that no longer fits the heap buffer on the second read is not copied.
  if (length != 0 && length < needed) copyText(output, whole, outputSize);
  HeapFree(GetProcessHeap(), 0, whole);
  return true;
}

bool setEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

void expandEnvironment(const char* source, char* output, size_t outputSize) {
  if (outputSize == 0) return;
  // Unlike GetEnvironmentVariableA, the count includes the terminator, so a count equal to
  // outputSize still fits.
  DWORD needed = ExpandEnvironmentStringsA(source, output, static_cast<DWORD>(outputSize));
  if (needed != 0 && needed <= outputSize) return;
  // Too long for the buffer: expand whole on the heap and keep the beginning.
  output[0] = 0;
  // Zero is a failure, and output stays empty.
  if (needed == 0) return;
  char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, needed));
  if (whole == nullptr) return;
  if (ExpandEnvironmentStringsA(source, whole, needed) != 0) copyText(output, whole, outputSize);
  HeapFree(GetProcessHeap(), 0, whole);
}

}  // namespace qbx
