// The container of the web-browser object inside an HTML window: the client
// site, the in-place site and frame, and the ambient-property dispatch, as
// one reference-counted object. It offers no menus, borders, undo or ambient
// properties; it only gives the object its window and rectangle.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>

#include "platform/win32/com.h"

namespace qbx::win32 {

class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
 public:
  // A new site for window with a count of 1, or null without memory.
  static BrowserSite* create(HWND window);

  // Creates the object of the program identifier (e.g. "Shell.Explorer") and
  // attaches it. False when there is no such object.
  bool createBrowser(const wchar_t* programId);
  // Takes over one reference to object (replacing none): gives it this site
  // as its client site and initialises it as new.
  void attach(IUnknown* object);
  // In-place activation and showing, then UI activation, in the window with
  // the site's rectangle. Nothing without an object.
  void activate();
  void uiActivate();
  // The object's IWebBrowser2 (a new reference), or null.
  IWebBrowser2* webBrowser();
  // The object rectangle 0, 0, width, height, passed on to the object.
  void setRect(int width, int height);
  // Closes the object without saving, detaches and deactivates it, and
  // releases it.
  void closeBrowser();
  IUnknown* object() const { return object_.get(); }

  // IUnknown (shared by the four faces)
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override;
  STDMETHODIMP GetContainer(IOleContainer**) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;
  // IOleWindow (shared by the in-place site and the frame)
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO frameInfo) override;
  STDMETHODIMP Scroll(SIZE) override;
  STDMETHODIMP OnUIDeactivate(BOOL) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT) override;
  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
  STDMETHODIMP RemoveMenus(HMENU) override;
  STDMETHODIMP SetStatusText(LPCOLESTR) override;
  STDMETHODIMP EnableModeless(BOOL) override;
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;
  // IDispatch: every ambient property is unknown.
  STDMETHODIMP GetTypeInfoCount(UINT*) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT names, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override;

 private:
  explicit BrowserSite(HWND window) : window_(window) {}
  ~BrowserSite() = default;
  void doVerb(LONG verb);

  ULONG count_ = 1;
  HWND window_;
  ComPtr<IUnknown> object_;
  RECT rect_{};  // zero until the window's first WM_SIZE
};

}  // namespace qbx::win32
