#include "ui/win32/replace_dialog.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "platform/text.h"
#include "platform/limits.h"
#include "platform/win32/com.h"
#include "ui/win32/artwork.h"
#include "ui/win32/dialog_box.h"
#include "ui/win32/dialog_ids.h"
#include "ui/win32/front_end.h"
#include "ui/win32/handles.h"
#include "ui/win32/number_format.h"

namespace qbx::win32 {
namespace {

constexpr char kTemplate[] = "REPLACEFILEDLG";
constexpr int kLineSize = 200;

struct ReplaceDialogData {
  const char* name;
  int64_t newSize;
  uint32_t newStamp;
  char shownName[kPathSize];  // the name with backslashes, for the icon
  UniqueIcon icon;            // shown by the icon controls
};

// IImageList's interface identifier, which the import libraries lack.
constexpr IID kImageListId = {0x46eb5926, 0x582e, 0x4017,
                               {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

// The shell's icon of a file at the size of the dialog's DPI. On a monitor
// with the system's DPI that is the shell's large icon; on another one it is
// scaled from the shell's next larger image list.
// A new icon, the caller's to destroy, or null.
HICON fileIcon(HWND dialog, const char* name) {
  SHFILEINFOA info{};
  const int size = MulDiv(32, static_cast<int>(windowDpi(dialog)), 96);
  if (size != GetSystemMetrics(SM_CXICON) &&
      SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_SYSICONINDEX) != 0) {
    ComPtr<IImageList> list;
    UniqueIcon larger;
    if (SUCCEEDED(SHGetImageList(size <= 48 ? SHIL_EXTRALARGE : SHIL_JUMBO, kImageListId,
                                 list.outVoid())))
      list->GetIcon(info.iIcon, ILD_TRANSPARENT, larger.out());
    if (larger) {
      // The copy takes the place of the original, which it destroys.
      HANDLE scaled = CopyImage(larger.get(), IMAGE_ICON, size, size, LR_COPYDELETEORG);
      if (scaled != nullptr) {
        larger.release();
        return static_cast<HICON>(scaled);
      }
    }
  }
  info.hIcon = nullptr;
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  return info.hIcon;
}

// Shows icon (taken over) in the first icon control, and in the second with
// both (the existing file's icon stands for both, the second only when the
// file was found); the icon they showed before is destroyed.
void setFileIcons(HWND dialog, ReplaceDialogData& data, HICON icon, bool both) {
  const auto shown = reinterpret_cast<WPARAM>(icon);
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, shown, 0);
  if (both) SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, shown, 0);
  data.icon.reset(icon);
}

void setSizeText(HWND dialog, int id, uint64_t size) {
  char number[32];
  formatNumber(size, number);
  char line[kLineSize];
  formatText(line, sizeof line, "%s %s", number, loadMessage(MsgBytes));
  SetDlgItemTextA(dialog, id, line);
}

void setDateText(HWND dialog, int id, const SYSTEMTIME& time) {
  char line[kLineSize];
  formatModified(time, line, sizeof line);
  SetDlgItemTextA(dialog, id, line);
}

void onInitDialog(HWND dialog, ReplaceDialogData& data) {
  char* name = data.shownName;
  formatText(name, kPathSize, "%s", data.name);
  for (char* p = name; *p; p++)
    if (*p == '/') *p = '\\';
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);

  setFileIcons(dialog, data, fileIcon(dialog, name), false);

  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA(name, &found));
  if (!search.valid()) return;

  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  setDateText(dialog, IDC_REPLACE_OLD_DATE, time);
  const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder)
    setSizeText(dialog, IDC_REPLACE_OLD_SIZE,
                (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);

  // The existing file's icon stands for both.
  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(data.icon.get()), 0);
  setDateText(dialog, IDC_REPLACE_NEW_DATE, dosStampToSystemTime(data.newStamp));
  if (!(isFolder && data.newSize == 0))
    setSizeText(dialog, IDC_REPLACE_NEW_SIZE, static_cast<uint64_t>(data.newSize));
}

// The icon is destroyed with the dialog's data, once the dialog is gone.
void endWithChoice(HWND dialog, ReplaceChoice choice) {
  // Offset by one: a result of 0 or -1 means the dialog was not shown.
  EndDialog(dialog, static_cast<INT_PTR>(choice) + 1);
}

INT_PTR replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM, void* context) {
  auto& data = *static_cast<ReplaceDialogData*>(context);
  if (message == WM_INITDIALOG) {
    onInitDialog(dialog, data);
    return TRUE;
  }
  if (message == WM_DPICHANGED) {
    // The dialog manager lays the dialog out for the new DPI after this.
    PostMessageA(dialog, kMsgRefitArtwork, 0, 0);
    return FALSE;
  }
  if (message == kMsgRefitArtwork) {
    const bool both = SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_GETICON, 0, 0) != 0;
    setFileIcons(dialog, data, fileIcon(dialog, data.shownName), both);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_REPLACE_YES:
      endWithChoice(dialog, ReplaceChoice::Yes);
      return TRUE;
    case IDC_REPLACE_NO:
      endWithChoice(dialog, ReplaceChoice::No);
      return TRUE;
    case IDC_REPLACE_YES_ALL:
      endWithChoice(dialog, ReplaceChoice::YesToAll);
      return TRUE;
    case IDC_REPLACE_RENAME:
      endWithChoice(dialog, ReplaceChoice::Rename);
      return TRUE;
    case IDC_REPLACE_NO_ALL:
      endWithChoice(dialog, ReplaceChoice::NoToAll);
      return TRUE;
    case IDC_REPLACE_CANCEL:
    case IDCANCEL:
      endWithChoice(dialog, ReplaceChoice::Cancel);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

ReplaceChoice askReplaceDialog(HWND owner, const char* name, int64_t newSize, uint32_t newStamp) {
  ReplaceDialogData data{name, newSize, newStamp, "", {}};
  INT_PTR result = showDialogBox(kTemplate, owner, replaceDialogProc, &data);
  if (result <= 0) return ReplaceChoice::NoDialog;
  return static_cast<ReplaceChoice>(result - 1);
}

}  // namespace qbx::win32
