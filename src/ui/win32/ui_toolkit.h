// The libraries and control classes the dialogs need: the rich edit
// libraries (kept loaded for the whole run), the common controls, and OLE on
// the dialog thread (the folder browser's new style and the HTML view need
// it).
#pragma once
#include "platform/win32/com.h"
#include "ui/win32/handles.h"

namespace qbx::win32 {

class UiToolkit {
 public:
  // Loads "riched32.dll" and "riched20.dll" from the system folder,
  // registers the common control classes and initialises OLE.
  void start();
  // Frees both libraries and balances the OLE initialisation.
  void stop();

 private:
  UniqueLibrary richEdit1_;
  UniqueLibrary richEdit2_;
  OleSession ole_;
};

}  // namespace qbx::win32
