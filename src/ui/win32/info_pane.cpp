/*
 * Replaces a dialog's placeholder control with a read-only rich edit pane and appends log lines to
 * it, error lines in bold with a fixed colour. createTextPane runs first; appendPaneLine and
 * clearPane then work on whatever window it returned, the rich edit or the kept placeholder. Each
 * append moves the caret to the end, sets the format of that empty selection and replaces it with
 * the text, then with a line break.
 */
#include "ui/win32/info_pane.h"

#include <richedit.h>

namespace qbx::win32 {
namespace {

// Larger than the 4 MiB text limit set below, so EM_SETSEL with this position puts the caret after
// the last character.
constexpr LPARAM kPastTheEnd = 100000000;
constexpr COLORREF kErrorColour = RGB(160, 0, 0);

void moveCaretToEnd(HWND pane) { SendMessageA(pane, EM_SETSEL, kPastTheEnd, kPastTheEnd); }

}  // namespace

HWND createTextPane(HWND dialog, int id) {
  HWND placeholder = GetDlgItem(dialog, id);
  if (placeholder == nullptr) return nullptr;
  RECT rect;
  GetWindowRect(placeholder, &rect);
  // The rectangle is in screen coordinates and is mapped as its two corner points into the
  // dialog's client coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  // Mapping into a mirrored dialog swaps the horizontal ends.
  if (rect.left > rect.right) {
    LONG swap = rect.left;
    rect.left = rect.right;
    rect.right = swap;
  }
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                      ES_AUTOVSCROLL | ES_MULTILINE;
  HWND pane = CreateWindowExA(0, "RichEdit", nullptr, style, rect.left, rect.top,
                              rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE)),
                              nullptr);
  // Without the rich edit class the window is not created, and the placeholder stays as the pane.
  if (pane == nullptr) return placeholder;
  // Inserts the pane after the placeholder in z-order, which keeps the placeholder's place in the
  // tab order once it is destroyed.
  SetWindowPos(pane, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(placeholder);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (font != nullptr) SendMessageA(pane, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageA(pane, EM_EXLIMITTEXT, 0, 4 * 1024 * 1024);
  return pane;
}

void appendPaneLine(HWND pane, const char* text, bool error) {
  // A collapsed selection at the end means the format set below applies only to the text inserted
  // next.
  moveCaretToEnd(pane);
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  // Starts from the default format; dwMask limits the change to bold, plus colour for errors, so a
  // normal line takes the default's bold state.
  SendMessageA(pane, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.bPitchAndFamily = 0;
  format.dwMask = CFM_BOLD;
  if (error) {
    // CFE_AUTOCOLOR must be cleared for crTextColor to be used.
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.dwEffects |= CFE_BOLD;
    format.crTextColor = kErrorColour;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  moveCaretToEnd(pane);
  // Back to automatic colour and no bold, so the line break and the next line come out in the
  // normal format.
  if (error) {
    format.dwEffects |= CFE_AUTOCOLOR;
    format.dwEffects &= ~CFE_BOLD;
    SendMessageA(pane, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void clearPane(HWND pane) {
  // A start of 0 and an end of -1 select the whole text.
  SendMessageA(pane, EM_SETSEL, 0, -1);
  SendMessageA(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

}  // namespace qbx::win32
