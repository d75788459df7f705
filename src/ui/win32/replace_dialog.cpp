#include "ui/win32/replace_dialog.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "platform/text.h"
#include "platform/limits.h"
#include "ui/win32/artwork.h"
#include "ui/win32/com_ptr.h"
#include "ui/win32/dialog_hook.h"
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
};

// IImageList's interface identifier, which the import libraries lack.
constexpr IID kImageListId = {0x46eb5926, 0x582e, 0x4017,
                               {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

// The shell's icon of a file at the size of the dialog's DPI. On a monitor
// with the system's DPI that is the shell's large icon; on another one it is
// scaled from the shell's next larger image list.
HICON fileIcon(HWND dialog, const char* name) {
  SHFILEINFOA info{};
  const int size = MulDiv(32, static_cast<int>(windowDpi(dialog)), 96);
  if (size != GetSystemMetrics(SM_CXICON) &&
      SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_SYSICONINDEX) != 0) {
    ComPtr<IImageList> list;
    HICON larger = nullptr;
    if (SUCCEEDED(SHGetImageList(size <= 48 ? SHIL_EXTRALARGE : SHIL_JUMBO, kImageListId,
                                 reinterpret_cast<void**>(list.out()))))
      list->GetIcon(info.iIcon, ILD_TRANSPARENT, &larger);
    if (larger != nullptr) {
      HANDLE scaled = CopyImage(larger, IMAGE_ICON, size, size, LR_COPYDELETEORG);
      if (scaled != nullptr) return static_cast<HICON>(scaled);
      DestroyIcon(larger);
    }
  }
  info.hIcon = nullptr;
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  return info.hIcon;
}

// Shows icon in both icon controls (the existing file's icon stands for
// both, the second only when the file was found) and destroys the one they
// showed before.
void setFileIcons(HWND dialog, HICON icon, bool both) {
  auto old = reinterpret_cast<HICON>(SendDlgItemMessageA(
      dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
  if (both)
    SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon),
                        0);
  if (old != nullptr && old != icon) DestroyIcon(old);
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
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&data));
  char* name = data.shownName;
  formatText(name, kPathSize, "%s", data.name);
  for (char* p = name; *p; p++)
    if (*p == '/') *p = '\\';
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);

  HICON icon = fileIcon(dialog, name);
  setFileIcons(dialog, icon, false);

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
  setFileIcons(dialog, icon, true);
  setDateText(dialog, IDC_REPLACE_NEW_DATE, dosStampToSystemTime(data.newStamp));
  if (!(isFolder && data.newSize == 0))
    setSizeText(dialog, IDC_REPLACE_NEW_SIZE, static_cast<uint64_t>(data.newSize));
}

void endWithChoice(HWND dialog, ReplaceChoice choice) {
  HICON icon = reinterpret_cast<HICON>(
      SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  // Offset by one: a result of 0 or -1 means the dialog was not shown.
  EndDialog(dialog, static_cast<INT_PTR>(choice) + 1);
}

INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, kTemplate);
  if (message == WM_INITDIALOG) {
    onInitDialog(dialog, *reinterpret_cast<ReplaceDialogData*>(lParam));
    return TRUE;
  }
  if (message == WM_DPICHANGED) {
    // The dialog manager lays the dialog out for the new DPI after this.
    PostMessageA(dialog, kMsgRefitArtwork, 0, 0);
    return FALSE;
  }
  if (message == kMsgRefitArtwork) {
    auto* data = reinterpret_cast<ReplaceDialogData*>(GetWindowLongPtrA(dialog, DWLP_USER));
    const bool both = SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_GETICON, 0, 0) != 0;
    if (data != nullptr) setFileIcons(dialog, fileIcon(dialog, data->shownName), both);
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
  ReplaceDialogData data{name, newSize, newStamp, ""};
  INT_PTR result = DialogBoxParamA(frontEnd.instance, kTemplate, owner, replaceDialogProc,
                                   reinterpret_cast<LPARAM>(&data));
  if (result <= 0) return ReplaceChoice::NoDialog;
  return static_cast<ReplaceChoice>(result - 1);
}

}  // namespace qbx::win32
