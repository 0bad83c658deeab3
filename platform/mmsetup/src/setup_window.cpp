/*
 * Builds the settings notebook in a hidden dialog frame and runs it until it closes.
 * SetupWindow::open makes the frame, inserts the built-in device page, then passes one shared host
 * record to the entry of each registered library, which inserts its own pages. A separate show
 * restores the position and makes the frame visible, so a caller can also read the tabs without
 * showing anything. Closing posts WM_QUIT, which ends runMessageLoop; the frame itself lives until
 * the SetupWindow is destroyed.
 */
#include "setup_window.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "device.h"
#include "mmio/registry.h"
#include "os2/dos.h"
#include "pm/frame.h"
#include "pm/win.h"
#include "registrations.h"
#include "resources.h"

namespace mmsetup {

namespace {

constexpr USHORT kDevicePageStyle = BKA_STATUSTEXTON | BKA_MAJOR | BKA_AUTOPAGESIZE;

// What the device page is told when it is made; read only while it initialises.
struct DevicePageData {
  bool japanese;
  // Borrowed from a local of SetupWindow::open, so the page procedure must not keep it past
  // WM_INITDLG.
  const DeviceReport* device;
  std::string registry;
};

// Text beyond 255 bytes is cut. The values must match the format's types, hence the casts to
// unsigned at the calls.
std::string printed(const char* format, auto... values) {
  char buffer[256] = "";
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

MRESULT EXPENTRY devicePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // IDC_LIBRARIES is not filled here: its count is known only after the libraries have been tried,
  // so open sets it later.
  if (msg == WM_INITDLG && mp2) {
    const auto& d = *static_cast<const DevicePageData*>(mp2);
    WinSetDlgItemText(hwnd, IDC_DEVICE, kDeviceName.in(d.japanese));
    WinSetDlgItemText(hwnd, IDC_BACKEND, backendText(d.device->backend, d.japanese).c_str());
    WinSetDlgItemText(hwnd, IDC_RATE, rateText(*d.device, d.japanese).c_str());
    WinSetDlgItemText(hwnd, IDC_FORMAT, formatText(*d.device, d.japanese).c_str());
    WinSetDlgItemText(hwnd, IDC_REGISTRY, d.registry.c_str());
    // FALSE says that no focus was set here, which leaves the choice to the default.
    return MRFROMLONG(FALSE);
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

// The notebook keeps its margin to the frame's edges whatever size the frame is given.
void fitNotebook(HWND frame, LONG cx, LONG cy) {
  // kMargin is in dialog units, while window positions are in pixels.
  const LONG mx = pm::unitsToPixels(kMargin, pm::kPixelsPerUnitX);
  const LONG my = pm::unitsToPixels(kMargin, pm::kPixelsPerUnitY);
  // A frame smaller than its two margins gives a size of 0, not a negative one: with mx 8 and cx
  // 10, -6 becomes 0.
  WinSetWindowPos(WinWindowFromID(frame, IDC_NOTEBOOK), HWND_TOP, mx, my, std::max<LONG>(0, cx - 2 * mx),
                  std::max<LONG>(0, cy - 2 * my), SWP_MOVE | SWP_SIZE);
}

MRESULT EXPENTRY frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_ADJUSTWINDOWPOS:
      // The new size is taken from the SWP, as the frame does not have it yet. A plain move lacks
      // SWP_SIZE and leaves the notebook alone.
      if (const auto* swp = static_cast<const SWP*>(mp1); swp && (swp->fl & SWP_SIZE)) fitNotebook(hwnd, swp->cx, swp->cy);
      return nullptr;
    case WM_COMMAND:
      // Keys that would dismiss a dialog leave this window open: it ends when it is closed.
      return nullptr;
    case WM_CLOSE:
      // The position is stored while the frame still exists; it is destroyed only after the
      // message loop has returned.
      WinStoreWindowPos(kPositionApp, kPositionKey, hwnd);
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

ULONG pageCount(HWND notebook) {
  return LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGECOUNT, nullptr, MPFROM2SHORT(0, BKA_END)));
}

// Why a module could not be loaded, in a user's words.
std::string loadFailure(APIRET rc, const std::string& module) {
  switch (rc) {
    case ERROR_INVALID_NAME:
      return "\"" + module + "\" is not a module name (a path is never loaded)";
    case ERROR_MOD_NOT_FOUND:
      return "module " + module + " is not on the module path";
    default:
      return printed("module %s cannot be loaded (error %u)", module.c_str(), static_cast<unsigned>(rc));
  }
}

}  // namespace

std::unique_ptr<SetupWindow> SetupWindow::open(const Options& options, const Warn& warn) {
  // Owned from the start, so an early return of nullptr also destroys a frame already loaded.
  auto w = std::make_unique<SetupWindow>(Key{});
  w->japanese_ = options.japanese;
  w->frame_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, frameProc, NULLHANDLE, IDD_FRAME, nullptr);
  if (w->frame_ == NULLHANDLE) return nullptr;
  WinSetWindowText(w->frame_, kFrameTitle.in(options.japanese));
  w->host_.hwndNotebook = WinWindowFromID(w->frame_, IDC_NOTEBOOK);
  if (w->host_.hwndNotebook == NULLHANDLE) return nullptr;

  const DeviceReport device = queryDevice();
  const DevicePageData data{options.japanese, &device,
                            (options.mmbase / mmio::registry::kMultimediaFile).string()};
  const HWND book = w->host_.hwndNotebook;
  // Both language templates use the same control ids, so one page procedure serves either.
  w->devicePage_ = WinLoadSecondaryWindow(book, book, devicePageProc, NULLHANDLE,
                                          options.japanese ? IDD_DEVICE_JA : IDD_DEVICE,
                                          const_cast<DevicePageData*>(&data));
  if (w->devicePage_ == NULLHANDLE) return nullptr;
  const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr, MPFROM2SHORT(kDevicePageStyle, BKA_FIRST)));
  WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(w->devicePage_));
  WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(kDeviceStatus.in(options.japanese)));
  WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(kDeviceTab.in(options.japanese)));

  w->loadPageLibraries(options, warn);
  // With two registrations and one of them skipped, this reads "1 of 2 loaded".
  const std::string loaded = w->registered_ == 0
                                 ? std::string(kNoneRegistered.in(options.japanese))
                                 : printed(kLibrariesLoaded.in(options.japanese), static_cast<unsigned>(w->loaded_),
                                           static_cast<unsigned>(w->registered_));
  WinSetDlgItemText(w->devicePage_, IDC_LIBRARIES, loaded.c_str());
  // Puts the device page on top whatever the libraries inserted.
  WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(id), nullptr);
  return w;
}

void SetupWindow::loadPageLibraries(const Options& options, const Warn& warn) {
  const std::vector<Registration> registrations = readRegistrations(options.mmbase / mmio::registry::kMultimediaFile);
  // Counts every registration, including those skipped below.
  registered_ = static_cast<ULONG>(registrations.size());
  for (const Registration& r : registrations) {
    const auto skip = [&](const std::string& why) { warn("setup page " + r.key + " skipped: " + why); };
    const std::optional<PageEntry> e = parsePageEntry(r.value);
    if (!e) {
      skip("\"" + r.value + "\" does not name MODULE,ENTRY");
      continue;
    }
    char failed[260] = "";
    HMODULE hmod = NULLHANDLE;
    if (const APIRET rc = DosLoadModule(failed, sizeof failed, e->module.c_str(), &hmod); rc != NO_ERROR) {
      skip(loadFailure(rc, e->module));
      continue;
    }
    void* fn = nullptr;
    if (DosQueryProcAddr(hmod, 0, e->entry.c_str(), &fn) != NO_ERROR || fn == nullptr) {
      // None of the module's pages exist yet, so it can be released here.
      DosFreeModule(hmod);
      skip("module " + e->module + " has no entry " + e->entry);
      continue;
    }
    // From here the module stays loaded: its pages live in the notebook until it goes.
    const ULONG before = pageCount(host_.hwndNotebook);
    // The entry gets the address of a member, so this object must stay in place while the pages
    // live.
    reinterpret_cast<PFNINSERTSETUPPAGE>(fn)(&host_);
    // Success is judged by the page count alone. A library that takes it from 1 to 3 adds one to
    // loaded_, as libraries are counted, not pages.
    if (pageCount(host_.hwndNotebook) == before) {
      skip(e->module + " " + e->entry + " inserted no page");
      continue;
    }
    ++loaded_;
  }
}

SetupWindow::~SetupWindow() {
  // Runs before the members go, so host_ is still valid while the pages are destroyed.
  if (frame_ != NULLHANDLE) WinDestroyWindow(frame_);
}

void SetupWindow::show() {
  // Restored before showing, so the frame does not appear at the template's place and then jump.
  WinRestoreWindowPos(kPositionApp, kPositionKey, frame_);
  WinShowWindow(frame_, TRUE);
  SWCNTRL entry{};
  entry.hwnd = frame_;
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  // Counts bytes, not characters: in UTF-8 the 14 characters take 42. A longer title would be cut
  // by snprintf, perhaps inside a character.
  static_assert(std::char_traits<char>::length(kSwitchTitle.japanese) <= MAXNAMEL);
  std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", kSwitchTitle.in(japanese_));
  WinCreateSwitchEntry(WinQueryAnchorBlock(frame_), &entry);
  if (const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDI_PROGRAM))
    WinSendMsg(frame_, WM_SETICON, MPFROMLONG(icon), nullptr);
}

std::vector<std::string> tabTexts(HWND notebook) {
  std::vector<std::string> tabs;
  const ULONG n = pageCount(notebook);
  ULONG id = LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_FIRST, 0)));
  // Ends at the page count or at the first id of 0, whichever comes first.
  for (ULONG i = 0; i < n && id != 0; ++i) {
    char buffer[400] = "";
    BOOKTEXT text{buffer, sizeof buffer};
    WinSendMsg(notebook, BKM_QUERYTABTEXT, MPFROMLONG(id), MPFROMP(&text));
    tabs.emplace_back(buffer);
    id = LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0)));
  }
  return tabs;
}

void runMessageLoop(HAB hab, const std::function<void()>& afterEach) {
  QMSG qmsg{};
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
    WinDispatchMsg(hab, &qmsg);
    // Not reached for WM_QUIT, so a caller's last step belongs after the loop. Calling an empty
    // std::function would throw.
    if (afterEach) afterEach();
  }
}

ULONG topPage(HWND notebook) {
  return LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0)));
}

}  // namespace mmsetup
