// The libraries and control classes the dialogs need: the rich edit
// libraries (kept loaded for the whole run) and the common controls.
#pragma once
#include "ui/win32/handles.h"

namespace qbx::win32 {

class UiToolkit {
 public:
  // Loads "riched32.dll" and "riched20.dll" from the system folder and
  // registers the common control classes.
  void start();
  // Frees both libraries.
  void stop();

 private:
  UniqueLibrary richEdit1_;
  UniqueLibrary richEdit2_;
};

}  // namespace qbx::win32
