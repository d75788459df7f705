// The HTML view's container object as COM sees it.
#include "ui/win32/browser_site.h"

#include <gtest/gtest.h>
#include <mshtmhst.h>
#include <olectl.h>

#include <cstring>

namespace qbx::win32 {
namespace {

// A stand-in for the browser object: only IUnknown, counting its references.
class FakeObject final : public IUnknown {
 public:
  // Starts at 1 for the test's own reference; the object lives on the stack, so Release never
  // deletes it and the count stays readable afterwards.
  ULONG count = 1;
  // Only IUnknown is answered, so the site finds none of the richer interfaces on this object.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    // A successful query hands out a new reference, as COM requires.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
  STDMETHODIMP_(ULONG) Release() override { return --count; }
};

// Owns a hidden popup window for a site to report; destroy may be called early so a test can see a
// site holding a dead handle, and the destructor then skips it.
class Window {
 public:
  Window(int width, int height)
      : handle_(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                nullptr, nullptr)) {}
  ~Window() { destroy(); }
  HWND get() const { return handle_; }
  void destroy() {
    if (handle_ != nullptr) DestroyWindow(handle_);
    handle_ = nullptr;
  }

 private:
  HWND handle_;
};

// Asks the site for one interface and expects success; the pointer returned carries a reference
// the caller must release.
template <typename Interface>
Interface* face(BrowserSite* site, REFIID iid) {
  void* out = nullptr;
  EXPECT_EQ(S_OK, site->QueryInterface(iid, &out));
  return static_cast<Interface*>(out);
}

TEST(BrowserSite, QueryInterfaceGivesTheFourFacesAndNothingElse) {
  Window window(100, 50);
  // The new site holds one reference, the creator's.
  BrowserSite* site = BrowserSite::create(window.get());
  ASSERT_NE(nullptr, site);

  auto* unknown = face<IUnknown>(site, IID_IUnknown);
  auto* client = face<IOleClientSite>(site, IID_IOleClientSite);
  auto* inPlace = face<IOleInPlaceSite>(site, IID_IOleInPlaceSite);
  auto* frame = face<IOleInPlaceFrame>(site, IID_IOleInPlaceFrame);
  auto* dispatch = face<IDispatch>(site, IID_IDispatch);
  // The client-site face is the very pointer answered for IUnknown, the identity COM compares.
  EXPECT_EQ(static_cast<void*>(client), static_cast<void*>(unknown));
  // Each face answers as the same object.
  HWND seen = nullptr;
  EXPECT_EQ(S_OK, inPlace->GetWindow(&seen));
  EXPECT_EQ(window.get(), seen);
  seen = nullptr;
  EXPECT_EQ(S_OK, frame->GetWindow(&seen));
  EXPECT_EQ(window.get(), seen);
  // Not even user mode is offered as an ambient property.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            dispatch->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr,
                             nullptr, nullptr, nullptr));

  // IOleWindow and IOleInPlaceUIWindow are bases of faces the site has, yet it refuses them.
  const IID* others[] = {&IID_IOleWindow, &IID_IOleInPlaceUIWindow, &IID_IOleContainer,
                         &IID_IStream, &IID_IOleObject, &IID_IDocHostUIHandler};
  for (const IID* iid : others) {
    // out starts non-null so the check below sees the site clear it.
    void* out = site;
    EXPECT_EQ(E_NOINTERFACE, site->QueryInterface(*iid, &out));
    EXPECT_EQ(nullptr, out);
  }
  EXPECT_EQ(E_POINTER, site->QueryInterface(IID_IUnknown, nullptr));

  // Five faces taken, one count: releasing them leaves the creator's.
  for (IUnknown* taken : {unknown, static_cast<IUnknown*>(client), static_cast<IUnknown*>(inPlace),
                          static_cast<IUnknown*>(frame), static_cast<IUnknown*>(dispatch)})
    taken->Release();
  // Only one reference is left here: AddRef answers 2, and the second Release reaches 0 and frees
  // the site.
  EXPECT_EQ(2u, site->AddRef());
  EXPECT_EQ(1u, site->Release());
  EXPECT_EQ(0u, site->Release());
}

TEST(BrowserSite, LastReleaseReleasesTheHeldObject) {
  Window window(100, 50);
  FakeObject object;
  BrowserSite* site = BrowserSite::create(window.get());
  site->attach(&object);  // the object has neither IOleObject nor IPersistStreamInit
  // attach adds no reference: the count stays 1, and the site's last release takes it to 0.
  EXPECT_EQ(1u, object.count);
  EXPECT_EQ(&object, site->object());
  // Without IWebBrowser2 and IOleInPlaceObject these do nothing.
  EXPECT_EQ(nullptr, site->webBrowser());
  site->activate();
  site->setRect(10, 10);
  EXPECT_EQ(2u, site->AddRef());
  EXPECT_EQ(1u, site->Release());
  // A release that leaves the site alive does not touch the held object.
  EXPECT_EQ(1u, object.count);
  EXPECT_EQ(0u, site->Release());
  EXPECT_EQ(0u, object.count);

  // closeBrowser lets go of it at once.
  FakeObject second;
  // The first site was freed above; a new one reuses the window.
  site = BrowserSite::create(window.get());
  site->attach(&second);
  site->closeBrowser();
  EXPECT_EQ(0u, second.count);
  EXPECT_EQ(nullptr, site->object());
  // The site still holds its creation reference after closeBrowser, and this release frees it.
  EXPECT_EQ(0u, site->Release());
}

TEST(BrowserSite, GetWindowOnADestroyedWindowAnswersFalse) {
  Window window(100, 50);
  BrowserSite* site = BrowserSite::create(window.get());
  HWND handle = window.get();
  window.destroy();
  HWND seen = nullptr;
  // The stored handle is still handed back, but S_FALSE tells the caller the window no longer
  // exists.
  EXPECT_EQ(S_FALSE, site->GetWindow(&seen));
  EXPECT_EQ(handle, seen);
  site->Release();
}

TEST(BrowserSite, WindowContextIsTheWholeClientAreaWithThisFrame) {
  Window window(240, 130);
  RECT client;
  GetClientRect(window.get(), &client);
  // A zero-sized client area would let the rectangle checks below pass by accident.
  ASSERT_GT(client.right, 0);
  BrowserSite* site = BrowserSite::create(window.get());
  site->setRect(5, 7);  // the object rectangle does not matter here

  IOleInPlaceFrame* frame = nullptr;
  // document starts as a non-null pointer so the test sees the site overwrite it with nullptr.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(site);
  RECT position{-1, -1, -1, -1};
  RECT clip{-1, -1, -1, -1};
  OLEINPLACEFRAMEINFO info;
  // The 0xAB fill shows any field the site leaves unwritten.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(S_OK, site->GetWindowContext(&frame, &document, &position, &clip, &info));
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(site), frame);
  EXPECT_EQ(nullptr, document);
  // Both rectangles cover the whole client area from (0, 0), not the rectangle given to setRect.
  for (const RECT& r : {position, clip}) {
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(client.right, r.right);
    EXPECT_EQ(client.bottom, r.bottom);
  }
  EXPECT_EQ(sizeof(OLEINPLACEFRAMEINFO), info.cb);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(window.get(), info.hwndFrame);
  EXPECT_EQ(nullptr, info.haccel);
  EXPECT_EQ(0u, info.cAccelEntries);
  // The frame came with a reference.
  EXPECT_EQ(1u, frame->Release());
  EXPECT_EQ(0u, site->Release());
}

TEST(BrowserSite, AnswersOfAContainerWithoutMenusBordersUndoOrAmbientProperties) {
  Window window(100, 50);
  BrowserSite* site = BrowserSite::create(window.get());
  // Plain upcasts: no QueryInterface, so no reference is taken.
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IDispatch* dispatch = site;
  RECT rect{};
  BORDERWIDTHS border{};
  MSG message{};
  IMoniker* moniker = nullptr;
  IOleContainer* container = nullptr;
  UINT count = 0;
  ITypeInfo* typeInfo = nullptr;
  // All calls run in array order while the array is built, before any check; each case keeps its
  // name, the result got and the result wanted.
  struct Case {
    const char* name;
    HRESULT got;
    HRESULT want;
  } cases[] = {
      {"SaveObject", client->SaveObject(), E_NOTIMPL},
      {"GetMoniker", client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker),
       E_NOTIMPL},
      {"GetContainer", client->GetContainer(&container), E_NOINTERFACE},
      {"ShowObject", client->ShowObject(), S_OK},
      {"OnShowWindow", client->OnShowWindow(TRUE), S_OK},
      {"RequestNewObjectLayout", client->RequestNewObjectLayout(), E_NOTIMPL},
      {"ContextSensitiveHelp", inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL},
      {"CanInPlaceActivate", inPlace->CanInPlaceActivate(), S_OK},
      {"OnInPlaceActivate", inPlace->OnInPlaceActivate(), S_OK},
      {"OnUIActivate", inPlace->OnUIActivate(), S_OK},
      {"Scroll", inPlace->Scroll(SIZE{1, 1}), E_NOTIMPL},
      {"OnUIDeactivate", inPlace->OnUIDeactivate(FALSE), E_NOTIMPL},
      {"OnInPlaceDeactivate", inPlace->OnInPlaceDeactivate(), S_OK},
      {"DiscardUndoState", inPlace->DiscardUndoState(), E_NOTIMPL},
      {"DeactivateAndUndo", inPlace->DeactivateAndUndo(), E_NOTIMPL},
      {"OnPosRectChange", inPlace->OnPosRectChange(&rect), S_OK},
      {"GetBorder", frame->GetBorder(&rect), E_NOTIMPL},
      {"RequestBorderSpace", frame->RequestBorderSpace(&border), E_NOTIMPL},
      {"SetBorderSpace", frame->SetBorderSpace(&border), E_NOTIMPL},
      {"SetActiveObject", frame->SetActiveObject(nullptr, nullptr), E_NOTIMPL},
      {"InsertMenus", frame->InsertMenus(nullptr, nullptr), E_NOTIMPL},
      {"SetMenu", frame->SetMenu(nullptr, nullptr, nullptr), E_NOTIMPL},
      {"RemoveMenus", frame->RemoveMenus(nullptr), E_NOTIMPL},
      {"SetStatusText", frame->SetStatusText(L"status"), S_OK},
      {"EnableModeless", frame->EnableModeless(TRUE), E_NOTIMPL},
      {"TranslateAccelerator", frame->TranslateAccelerator(&message, 0), S_OK},
      {"GetTypeInfoCount", dispatch->GetTypeInfoCount(&count), E_NOTIMPL},
      {"GetTypeInfo", dispatch->GetTypeInfo(0, 0, &typeInfo), E_NOTIMPL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.name;

  OLECHAR name[] = L"UserMode";
  LPOLESTR names[] = {name};
  DISPID ids[1] = {42};
  // The name is refused, and ids[0], preset to 42, is overwritten with DISPID_UNKNOWN.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, ids));
  EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
  VARIANT result{};
  // The locale identifier is refused like user mode, leaving result untouched.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(DISPID_AMBIENT_LOCALEID, IID_NULL, 0,
                                                    DISPATCH_PROPERTYGET, nullptr, &result,
                                                    nullptr, nullptr));
  // None of these took a reference.
  EXPECT_EQ(0u, site->Release());
}

}  // namespace
}  // namespace qbx::win32
