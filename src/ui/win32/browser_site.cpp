/*
 * Hosts an OLE control, such as a web browser, inside an existing window. BrowserSite acts as the
 * control's client site, in-place site, in-place frame and an IDispatch that knows no names. The
 * control reaches these roles by querying the site it receives through SetClientSite. A host calls
 * create and then createBrowser; setRect before activate gives DoVerb the control's rectangle.
 * closeBrowser takes the control down, and the site deletes itself when its reference count
 * reaches zero.
 */
#include "ui/win32/browser_site.h"

#include <new>

namespace qbx::win32 {

// Returns null when memory is short; nothing is thrown.
BrowserSite* BrowserSite::create(HWND window) { return new (std::nothrow) BrowserSite(window); }

bool BrowserSite::createBrowser(const wchar_t* programId) {
  CLSID classId;
  // Accepts a braced class ID or a registered ProgID. An unknown one fails here, before anything
  // is created.
  if (FAILED(CLSIDFromString(programId, &classId))) return false;
  ComPtr<IUnknown> object;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, object.outVoid())) ||
      !object)
    return false;
  attach(object.release());
  return true;
}

void BrowserSite::attach(IUnknown* object) {
  object_.reset(object);
  // The site is set first so the control can query it for its window and frame. InitNew then gives
  // the control fresh, empty state.
  if (auto ole = queryInterface<IOleObject>(object, IID_IOleObject))
    ole->SetClientSite(static_cast<IOleClientSite*>(this));
  if (auto persist = queryInterface<IPersistStreamInit>(object, IID_IPersistStreamInit))
    persist->InitNew();
}

void BrowserSite::doVerb(LONG verb) {
  // Every verb receives window_ and rect_, so an earlier setRect decides where the control sits.
  if (auto ole = queryInterface<IOleObject>(object_.get(), IID_IOleObject))
    ole->DoVerb(verb, nullptr, static_cast<IOleClientSite*>(this), 0, window_, &rect_);
}

void BrowserSite::activate() {
  doVerb(OLEIVERB_INPLACEACTIVATE);
  doVerb(OLEIVERB_SHOW);
}

void BrowserSite::uiActivate() { doVerb(OLEIVERB_UIACTIVATE); }

IWebBrowser2* BrowserSite::webBrowser() {
  // The caller gets its own reference and must release it. The result is null when there is no
  // control or it has no IWebBrowser2.
  return queryInterface<IWebBrowser2>(object_.get(), IID_IWebBrowser2).release();
}

void BrowserSite::setRect(int width, int height) {
  rect_ = RECT{0, 0, width, height};
  // One rectangle serves as both position and clip.
  if (auto inPlace = queryInterface<IOleInPlaceObject>(object_.get(), IID_IOleInPlaceObject))
    inPlace->SetObjectRects(&rect_, &rect_);
}

void BrowserSite::closeBrowser() {
  if (!object_) return;
  if (auto ole = queryInterface<IOleObject>(object_.get(), IID_IOleObject)) {
    ole->Close(OLECLOSE_NOSAVE);
    // Clearing the site drops the control's reference to this object, which would otherwise keep
    // both alive.
    ole->SetClientSite(nullptr);
  }
  if (auto inPlace = queryInterface<IOleInPlaceObject>(object_.get(), IID_IOleInPlaceObject)) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
  }
  // The site's own reference is given up last, after the control is closed and deactivated.
  object_.reset();
}

// ---- IUnknown ---------------------------------------------------------------

STDMETHODIMP BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown is answered with the IOleClientSite pointer, so every IUnknown query returns the same
  // identity.
  if (iid == IID_IUnknown || iid == IID_IOleClientSite)
    *out = static_cast<IOleClientSite*>(this);
  else if (iid == IID_IOleInPlaceSite)
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (iid == IID_IOleInPlaceFrame)
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (iid == IID_IDispatch)
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserSite::AddRef() { return ++count_; }

STDMETHODIMP_(ULONG) BrowserSite::Release() {
  // After delete the object must not be read, so 0 is returned rather than count_.
  if (--count_ != 0) return count_;
  delete this;
  return 0;
}

// ---- IOleClientSite ---------------------------------------------------------

STDMETHODIMP BrowserSite::SaveObject() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
STDMETHODIMP BrowserSite::ShowObject() { return S_OK; }
STDMETHODIMP BrowserSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow, IOleInPlaceSite --------------------------------------------

STDMETHODIMP BrowserSite::GetWindow(HWND* window) {
  *window = window_;
  // window_ is stored even when the window is gone; S_FALSE then signals that it is not valid.
  return IsWindow(window_) ? S_OK : S_FALSE;
}

STDMETHODIMP BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP BrowserSite::OnUIActivate() { return S_OK; }

STDMETHODIMP BrowserSite::GetWindowContext(IOleInPlaceFrame** frame,
                                           IOleInPlaceUIWindow** document, LPRECT position,
                                           LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame is this object, handed out with a reference the control releases.
  AddRef();
  *document = nullptr;
  RECT client{};
  GetClientRect(window_, &client);
  *position = RECT{0, 0, client.right, client.bottom};
  *clip = *position;
  // The size of the structure on this platform (20 bytes on 32-bit systems).
  frameInfo->cb = sizeof *frameInfo;
  frameInfo->fMDIApp = FALSE;
  frameInfo->hwndFrame = window_;
  frameInfo->haccel = nullptr;
  frameInfo->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

// ---- IOleInPlaceUIWindow, IOleInPlaceFrame ----------------------------------

STDMETHODIMP BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
  return E_NOTIMPL;
}
STDMETHODIMP BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

// ---- IDispatch --------------------------------------------------------------

STDMETHODIMP BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT names, LCID, DISPID* ids) {
  // Every name is unknown; only the first ID is filled.
  if (names > 0 && ids != nullptr) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  // The site exposes no members, so every call from the control fails.
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace qbx::win32
