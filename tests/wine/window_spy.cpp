// Test helper for the GUI harness: watches the windows of the other Wine
// processes from outside, so that the real module can be driven without any
// test code inside it.
//
//   window_spy SNAPSHOT-FILE
//
// About ten times a second writes every visible top-level window of another
// process to SNAPSHOT-FILE (replaced as a whole, never half-written):
//   snapshot <number>
//   window <left> <top> <right> <bottom> <title>
//   control <id> <centre x> <centre y> <enabled 0/1> <visible 0/1> <class> <text>
//   end
// Screen coordinates are what the harness clicks with real X input. Texts
// come through WM_GETTEXT (edit and rich edit controls keep theirs out of
// the window caption); line breaks become " | ". Runs until killed.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

DWORD ownProcess = 0;

std::string flat(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      out += " | ";
      continue;
    }
    out += c;
  }
  return out;
}

std::string textOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 300, &length))
    return "?";
  if (length > 1000000) length = 1000000;
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]),
                           SMTO_ABORTIFHUNG, 300, &copied))
    return "?";
  text.resize(copied <= length ? copied : length);
  return flat(text);
}

BOOL CALLBACK addControl(HWND child, LPARAM out) {
  auto& text = *reinterpret_cast<std::string*>(out);
  RECT r;
  GetWindowRect(child, &r);
  char className[64] = "";
  GetClassNameA(child, className, sizeof className);
  char line[256];
  std::snprintf(line, sizeof line, "control %d %ld %ld %d %d %s ", GetDlgCtrlID(child),
                (r.left + r.right) / 2, (r.top + r.bottom) / 2, IsWindowEnabled(child) ? 1 : 0,
                IsWindowVisible(child) ? 1 : 0, className);
  text += line;
  text += textOf(child);
  text += '\n';
  return TRUE;
}

BOOL CALLBACK addWindow(HWND window, LPARAM out) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == ownProcess || !IsWindowVisible(window)) return TRUE;
  RECT r;
  GetWindowRect(window, &r);
  // Wine's own invisible helpers have no size.
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  auto& text = *reinterpret_cast<std::string*>(out);
  char line[128];
  std::snprintf(line, sizeof line, "window %ld %ld %ld %ld ", r.left, r.top, r.right, r.bottom);
  char title[512] = "";
  GetWindowTextA(window, title, sizeof title);
  text += line;
  text += flat(title);
  text += '\n';
  EnumChildWindows(window, addControl, out);
  text += "end\n";
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ownProcess = GetCurrentProcessId();
  std::string path = argv[1];
  std::string temporary = path + ".tmp";
  for (unsigned number = 1;; number++) {
    std::string text = "snapshot " + std::to_string(number) + "\n";
    EnumWindows(addWindow, reinterpret_cast<LPARAM>(&text));
    if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    Sleep(100);
  }
}
