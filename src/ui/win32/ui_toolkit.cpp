#include "ui/win32/ui_toolkit.h"

#include <commctrl.h>

#include "ui/win32/dll_loading.h"

namespace qbx::win32 {
namespace {

using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

void registerCommonControls() {
  InitCommonControls();
  // The library is already mapped (it is imported, in the version the
  // manifest selects); take that one rather than another copy.
  HMODULE library = GetModuleHandleA("comctl32.dll");
  UniqueLibrary loaded;
  if (library == nullptr) {
    loaded.reset(loadSystemLibrary("comctl32.dll"));
    library = loaded.get();
  }
  if (library == nullptr) return;
  auto initEx = reinterpret_cast<InitCommonControlsExFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  if (initEx == nullptr) return;
  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC = 0x7FF;
  initEx(&classes);
}

}  // namespace

void UiToolkit::start() {
  richEdit1_.reset(loadSystemLibrary("riched32.dll"));
  richEdit2_.reset(loadSystemLibrary("riched20.dll"));
  registerCommonControls();
  ole_.start();
}

void UiToolkit::stop() {
  ole_.stop();
  richEdit1_.reset();
  richEdit2_.reset();
}

}  // namespace qbx::win32
