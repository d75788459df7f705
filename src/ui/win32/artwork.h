// The module's artwork at the pixel size a dialog needs on its monitor.
//
// Bitmap 101 is drawn at twice the side panel's size at 96 DPI; each panel
// gets its own copy resampled with a tent filter to the holder control's
// size, so the panel is filled at every scale (also after a translation
// scales the dialog). Icon 100 holds a set of sizes up to 256 pixels; the
// dialog's caption and task-bar icons are loaded at the sizes its DPI asks
// for. A dialog applies its artwork when it initialises and again after it
// has moved to a monitor with another DPI.
#pragma once
#include <windows.h>

#include "ui/win32/handles.h"

namespace qbx::win32 {

// Sent (posted) by a dialog to itself after WM_DPICHANGED, once the dialog
// manager has laid the dialog out for the new DPI.
constexpr UINT kMsgRefitArtwork = WM_APP + 1;

// The DPI a window is shown at: its monitor's when the system tells it,
// else the screen's.
UINT windowDpi(HWND window);

// A copy of source resampled to width x height pixels (a 24-bit DIB
// section, the caller's to delete), or null when either size is not
// positive or memory is short.
HBITMAP resampleBitmap(HBITMAP source, int width, int height);

// The artwork one dialog shows; owns the copies it gave the dialog, so it
// must outlive the dialog's window.
class DialogArtwork {
 public:
  // Fills the bitmap holder control holderId (when the module has bitmap
  // 101) with the panel at the holder's current size; with withIcons also
  // sets the dialog's large and small icons for its DPI.
  void apply(HWND dialog, int holderId, bool withIcons);

 private:
  UniqueBitmap panel_;
  UniqueIcon large_;
  UniqueIcon small_;
};

}  // namespace qbx::win32
