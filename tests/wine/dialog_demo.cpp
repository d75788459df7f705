// Test program for the Windows front end: shows the start dialog (driven by
// a scripted run sequence) or one prompt dialog, chosen on the command line,
// and writes what the user answered to demo_result.txt in the current
// directory. Every dialog and message box that is shown or becomes active
// while visible appends its title and the screen centres and texts of its
// controls to controls.txt, so that the harness can click them with real X
// input.
//
//   dialog_demo start [--errors] [--fatal] [--slow] [--silent=N] [--temp] [--html]
//                     (--html: an author's HTML text instead of the default
//                     one; the result records how the HTML view showed it)
//   dialog_demo replace <existing file> <new size> <new MS-DOS stamp, hex>
//   dialog_demo password <name>
//   dialog_demo license <title> <text>
//   dialog_demo nextvol <path>
//   dialog_demo retry <name>  (the write-retry question)
//   dialog_demo strings     (string table against the built-in messages)
//   dialog_demo libraries   (start-up only: load the libraries, then exit)
//
// demo_result.txt also tells whether OLE was initialised on the thread while
// the dialogs could run (ole=1) and whether that was undone at the end
// (ole_after_stop=0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ole2.h>

#include "base/error_state.h"
#include "base/messages.h"
#include "base/ui.h"
#include "driver/message_table.h"
#include "driver/sfx_runner.h"
#include "platform/limits.h"
#include "policy/break_check.h"
#include "policy/error_reports.h"
#include "policy/prompts.h"
#include "ui/win32/dll_loading.h"
#include "ui/win32/front_end.h"
#include "ui/win32/start_dialog.h"

namespace {

using namespace qbx;
using namespace qbx::win32;

std::FILE* openResult() { return std::fopen("demo_result.txt", "ab"); }

// ---- control positions for the harness -------------------------------------

// What a label's or a button's text needs against what the control has,
// in the control's own font: "fit <id> <needed w> <needed h> <has w> <has h>".
// A label wraps at its width (a word longer than the width widens the
// measure); a button holds one line inside its edges (3 pixels a side).
void writeFit(HWND child, std::FILE* file) {
  char className[32] = "";
  GetClassNameA(child, className, sizeof className);
  const bool button = lstrcmpiA(className, "Button") == 0;
  if (!button && lstrcmpiA(className, "Static") != 0) return;
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (button && (style & BS_TYPEMASK) == BS_GROUPBOX) return;
  if (!button && (style & SS_TYPEMASK) > SS_RIGHT) return;  // pictures, frames, lines
  char text[1024] = "";
  if (GetWindowTextA(child, text, sizeof text) <= 0) return;
  RECT client;
  GetClientRect(child, &client);
  HDC dc = GetDC(child);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(child, WM_GETFONT, 0, 0)));
  const int margin = button ? 6 : 0;
  RECT needed = {0, 0, client.right - margin, 0};
  DrawTextA(dc, text, -1, &needed, DT_CALCRECT | (button ? DT_SINGLELINE : DT_WORDBREAK));
  SelectObject(dc, old);
  ReleaseDC(child, dc);
  std::fprintf(file, "fit %d %ld %ld %ld %ld\n", GetDlgCtrlID(child), needed.right + margin, needed.bottom,
               client.right, client.bottom);
}

BOOL CALLBACK writeChild(HWND child, LPARAM file) {
  RECT r;
  GetWindowRect(child, &r);
  char text[128] = "";
  GetWindowTextA(child, text, sizeof text);
  for (char* p = text; *p; p++)
    if (*p == '\n' || *p == '\r') *p = ' ';
  std::fprintf(reinterpret_cast<std::FILE*>(file), "control %d %ld %ld %s\n",
               GetDlgCtrlID(child), (r.left + r.right) / 2, (r.top + r.bottom) / 2, text);
  std::fprintf(reinterpret_cast<std::FILE*>(file), "rect %d %ld %ld %ld %ld\n",
               GetDlgCtrlID(child), r.left, r.top, r.right, r.bottom);
  writeFit(child, reinterpret_cast<std::FILE*>(file));
  return TRUE;
}

// The system icon a message box shows, told apart by its shared handle.
const char* systemIconName(HICON icon) {
  static const struct {
    LPCSTR id;
    const char* name;
  } kIcons[] = {{IDI_WARNING, "warning"}, {IDI_ERROR, "error"}, {IDI_QUESTION, "question"},
                {IDI_INFORMATION, "information"}};
  for (const auto& known : kIcons)
    if (icon != nullptr && icon == LoadIconA(nullptr, known.id)) return known.name;
  return icon != nullptr ? "other" : "none";
}

BOOL CALLBACK writeIcon(HWND child, LPARAM file) {
  if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    std::fprintf(reinterpret_cast<std::FILE*>(file), "icon %d %s\n", GetDlgCtrlID(child),
                 systemIconName(icon));
  }
  return TRUE;
}

void writeWindow(HWND window) {
  if (std::FILE* file = std::fopen("controls.txt", "ab")) {
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    RECT r;
    GetWindowRect(window, &r);
    std::fprintf(file, "window %ld %ld %ld %ld %s\n", r.left, r.top, r.right, r.bottom, title);
    EnumChildWindows(window, writeChild, reinterpret_cast<LPARAM>(file));
    EnumChildWindows(window, writeIcon, reinterpret_cast<LPARAM>(file));
    std::fprintf(file, "end\n");
    std::fclose(file);
  }
}

// A window that becomes active while visible (a hidden one, such as the
// start dialog of a silent run, is not listed)...
LRESULT CALLBACK activationHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (IsWindowVisible(window)) writeWindow(window);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ...and a top-level window that is being shown.
LRESULT CALLBACK showHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(lParam);
    if (call->message == WM_SHOWWINDOW && call->wParam &&
        (GetWindowLongA(call->hwnd, GWL_STYLE) & WS_CHILD) == 0)
      writeWindow(call->hwnd);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- a scripted run sequence -----------------------------------------------

// A descriptive text as installer authors write it.
const char kAuthorHtml[] =
    "<h2>Demo Suite 2.0</h2><p>This installs <b>Demo Suite</b> on your computer:</p>"
    "<ul><li>the <b>editor</b></li><li>the viewer</li><li>the manuals</li></ul>"
    "<p>News: <a href=\"https://example.com/demo\">the project page</a>.</p>";

class DemoEvents final : public StartDialogEvents {
 public:
  bool errors = false;
  bool fatal = false;
  bool slow = false;
  bool temp = false;
  bool html = false;
  int32_t silent = 0;

  bool initialise(HWND) override {
    uiState.infoStarted = false;
    char help[2048];
    SfxRunner::defaultHelpText(help, sizeof help);
    if (silent == 0) {
      const DWORD start = GetTickCount();
      showDescriptiveText(html ? kAuthorHtml : help);
      // runState tells whether Cancel was handled while the page loaded.
      if (std::FILE* f = openResult()) {
        std::fprintf(f, "view loaded=%d waited=%lu runState=%d\n",
                     frontEnd.startView.loaded() ? 1 : 0, GetTickCount() - start,
                     static_cast<int>(uiState.runState));
        std::fclose(f);
      }
    }
    return true;
  }
  bool hasScript() override { return false; }
  int32_t silentMode() override { return silent; }
  bool tempMode() override { return temp; }
  bool enterDestination(char* destination) override {
    return CreateDirectoryA(destination, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS
               ? SetCurrentDirectoryA(destination) != FALSE
               : false;
  }
  void install(HWND, const char* destination) override {
    if (std::FILE* f = openResult()) {
      std::fprintf(f, "destination=%s\n", destination);
      std::fclose(f);
    }
    static const char* const kNames[] = {"setup.exe", "readme.txt", "docs\\manual.html",
                                         "docs\\licence.txt", "data\\sample.dat"};
    const int steps = slow ? 100 : 5;
    for (int i = 0; i < steps; i++) {
      if (!reportFileStep(kNames[i % 5], false)) return;
      setProgress(steps, i + 1);
      if (errors && i == 3) {
        logError(loadMessage(MsgCrcFailed), kNames[i]);
        errorState.recordCode(DataError);
      }
      if (fatal && i == 2) {
        logError(loadMessage(MsgUnexpectedEnd));
        errorState.fatal(FatalError);
      }
      for (int k = 0; k < 5; k++) {
        Sleep(10);
        pumpWithBreakCheck();
      }
    }
  }
};

int runStart(int argc, char** argv) {
  DemoEvents events;
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--errors") == 0) events.errors = true;
    if (std::strcmp(argv[i], "--temp") == 0) events.temp = true;
    if (std::strcmp(argv[i], "--fatal") == 0) events.fatal = true;
    if (std::strcmp(argv[i], "--slow") == 0) events.slow = true;
    if (std::strcmp(argv[i], "--html") == 0) events.html = true;
    if (std::strncmp(argv[i], "--silent=", 9) == 0) events.silent = std::atoi(argv[i] + 9);
  }
  INT_PTR result = showStartDialog(events);
  if (errorState.exitCode == Success && uiState.runState != RunState::Running)
    errorState.recordCode(UserBreak);
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "dialog=%d runState=%d errorCount=%d finished=%d exit=%d\n",
                 static_cast<int>(result), static_cast<int>(uiState.runState), uiState.errorCount,
                 uiState.finished ? 1 : 0, errorState.exitCode);
    std::fclose(f);
  }
  return errorState.exitCode;
}

int runReplace(int argc, char** argv) {
  if (argc < 5) return 2;
  char name[kPathSize];
  std::snprintf(name, sizeof name, "%s", argv[2]);
  int64_t size = std::strtoll(argv[3], nullptr, 10);
  uint32_t stamp = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
  char answer = askReplace(name, size, stamp);
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "answer=%c name=%s overwriteAll=%d skipAll=%d runState=%d\n", answer, name,
                 uiState.overwriteAll ? 1 : 0, uiState.skipAll ? 1 : 0,
                 static_cast<int>(uiState.runState));
    std::fclose(f);
  }
  return 0;
}

int runPassword(int argc, char** argv) {
  char password[kPasswordSize] = "";
  bool ok = askPassword(PasswordMode::EncryptedFile, argc > 2 ? argv[2] : "", password);
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "ok=%d password=%s runState=%d\n", ok ? 1 : 0, password,
                 static_cast<int>(uiState.runState));
    std::fclose(f);
  }
  return 0;
}

int runLicense(int argc, char** argv) {
  bool accepted = showLicense(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "accepted=%d\n", accepted ? 1 : 0);
    std::fclose(f);
  }
  return 0;
}

int runNextVolume(int argc, char** argv) {
  char path[kPathSize];
  std::snprintf(path, sizeof path, "%s", argc > 2 ? argv[2] : "");
  bool ok = askNextVolume(path);
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "ok=%d path=%s runState=%d\n", ok ? 1 : 0, path,
                 static_cast<int>(uiState.runState));
    std::fclose(f);
  }
  return 0;
}

int runWriteRetry(int argc, char** argv) {
  bool retry = askWriteRetry(argc > 2 ? argv[2] : "");
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "retry=%d\n", retry ? 1 : 0);
    std::fclose(f);
  }
  return 0;
}

// Whether OLE is initialised on this thread: a probe that undoes itself.
bool oleIsInitialised() {
  HRESULT probe = OleInitialize(nullptr);
  if (SUCCEEDED(probe)) OleUninitialize();
  return probe == S_FALSE;
}

// Every identifier the string table could hold gives the built-in text.
int runStrings() {
  int checked = 0;
  int mismatches = 0;
  std::FILE* f = openResult();
  for (int id = 0; id < 2000; id++) {
    char loaded[256] = "";
    if (LoadStringA(frontEnd.instance, static_cast<UINT>(id), loaded, sizeof loaded) <= 0)
      loaded[0] = 0;
    const char* expected = englishMessage(id);
    if (*expected != 0) checked++;
    if (std::strcmp(loaded, expected) != 0) {
      mismatches++;
      if (f) std::fprintf(f, "mismatch %d [%s] [%s]\n", id, loaded, expected);
    }
  }
  if (f) {
    std::fprintf(f, "strings checked=%d mismatches=%d\n", checked, mismatches);
    std::fclose(f);
  }
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  restrictDllSearchToSystem();
  char modulePath[kPathSize] = "";
  GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
  startFrontEnd(instance, modulePath);
  SetWindowsHookExA(WH_CBT, activationHook, nullptr, GetCurrentThreadId());
  SetWindowsHookExA(WH_CALLWNDPROC, showHook, nullptr, GetCurrentThreadId());

  int argc = __argc;
  char** argv = __argv;
  const char* mode = argc > 1 ? argv[1] : "start";
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "translated=%d rightToLeft=%d ole=%d\n", messageTable.hasBlock() ? 1 : 0,
                 messageTable.rightToLeft ? 1 : 0, oleIsInitialised() ? 1 : 0);
    std::fclose(f);
  }
  int code = 2;
  if (std::strcmp(mode, "start") == 0) code = runStart(argc, argv);
  if (std::strcmp(mode, "replace") == 0) code = runReplace(argc, argv);
  if (std::strcmp(mode, "password") == 0) code = runPassword(argc, argv);
  if (std::strcmp(mode, "license") == 0) code = runLicense(argc, argv);
  if (std::strcmp(mode, "nextvol") == 0) code = runNextVolume(argc, argv);
  if (std::strcmp(mode, "strings") == 0) code = runStrings();
  if (std::strcmp(mode, "retry") == 0) code = runWriteRetry(argc, argv);
  if (std::strcmp(mode, "libraries") == 0) code = 0;
  stopFrontEnd();
  if (std::FILE* f = openResult()) {
    std::fprintf(f, "ole_after_stop=%d\n", oleIsInitialised() ? 1 : 0);
    std::fclose(f);
  }
  return code;
}
