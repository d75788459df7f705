// The Windows front end: its process-wide state, its start and end, and the
// operations the run sequence and the script passes use on the start
// dialog. Everything runs on the one GUI thread.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ui/win32/handles.h"
#include "ui/win32/html_view.h"
#include "ui/win32/start_dialog_events.h"
#include "ui/win32/ui_toolkit.h"

namespace qbx::win32 {

struct FrontEnd {
  HINSTANCE instance = nullptr;
  // The start dialog while it exists: owner of every prompt and message box,
  // target of the progress bar and the information pane.
  HWND mainWindow = nullptr;
  // Resource 101, may be missing: the side panel at twice its 96-DPI size,
  // resampled for each dialog (ui/win32/artwork.h). Icon 100 is loaded there
  // at the sizes a dialog's DPI asks for.
  UniqueBitmap bitmap;
  StartDialogEvents* events = nullptr;
  HtmlView startView;    // over the start dialog's text pane
  HtmlView licenseView;  // over the licence text
  UiToolkit toolkit;     // libraries, control classes and OLE for the dialogs
};

extern FrontEnd frontEnd;

// Start-up: the bitmap, the rich edit and common controls, the
// string table as the source of loadMessage, the text direction, and this
// front end as the Ui. With a modulePath the translated-message block is
// loaded from it first (the module's run sequence has loaded it already and
// passes null).
void startFrontEnd(HINSTANCE instance, const char* modulePath);
// After the start dialog has ended: frees what startFrontEnd loaded and ends
// the HTML views' share of OLE.
void stopFrontEnd();

// ---- for the run sequence and the script passes (start dialog) ----------

// Title: the start dialog's caption.
void setStartDialogTitle(const char* title);
// Path: the destination combo box's text; addDestinationChoice adds an entry
// to its list.
void setDestination(const char* path);
void addDestinationChoice(const char* path);
// The destination text (at most size - 1 characters).
void getDestination(char* out, size_t size);
// The descriptive text (HTML or plain) as a page over the text pane, or as
// its plain-text rendering in the pane when there is no browser. Does
// nothing once the pane shows the message log, so reported errors stay
// visible.
void showDescriptiveText(const char* text);
// The licence dialog owned by the start dialog; a non-empty title replaces
// the translated "License". True when accepted, and at once (nothing shown)
// when text is null or empty.
bool showLicense(const char* title, const char* text);
// A Yes / No question owned by the start dialog (no owner before it
// exists). True for Yes.
bool askYesNo(const char* text, const char* caption);
enum class MessageKind { Information, Warning, Error };
// A message box with an OK button, owned by the start dialog.
void showMessage(const char* text, const char* caption, MessageKind kind);
// Ends the start dialog with result (e.g. after a declined question).
void endStartDialog(INT_PTR result);

}  // namespace qbx::win32
