// Frames on the desktop: stored positions, message boxes, switch entries and icons.
#include "pm/frame.h"

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <cstring>
#include <map>

#include "core.h"
#include "os2/dos.h"
#include "pm/dialog.h"
#include "prf/prf.h"

namespace pm::detail {

namespace {

// The stored form of a window position: a tag for its version, the frame's normal rectangle
// in pixels from the bottom left of the screen, and whether it was maximised.
struct StoredPosition {
  char tag[4];
  LONG x, y, cx, cy;
  ULONG maximized;
};
constexpr char kPositionTag[4] = {'P', 'M', 'W', '1'};
constexpr LONG kLargestSide = 16384;

struct Icons {
  std::map<HPOINTER, QIcon> icons;  // window thread only
  HPOINTER next = 0x30001;
};
Icons& icons() {
  static Icons i;
  return i;
}

std::map<HSWITCH, HWND>& switches() {  // window thread only
  static std::map<HSWITCH, HWND> s;
  return s;
}

}  // namespace

bool setFrameIcon(HWND hwnd, HPOINTER hptr) {
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->widget()) return false;
  auto it = icons().icons.find(hptr);
  w->widget()->window()->setWindowIcon(it == icons().icons.end() ? QIcon() : it->second);
  return true;
}

}  // namespace pm::detail

using namespace pm::detail;

BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  if (!pszAppName || !pszKeyName) return FALSE;
  StoredPosition p{};
  const bool ok = onWindowThreadDo([&] {
    WindowPtr w = findWindow(hwnd);
    if (!w || !w->alive || !w->widget()) return false;
    QWidget* qw = w->widget();
    std::memcpy(p.tag, kPositionTag, sizeof p.tag);
    p.x = w->rect.x;
    p.y = w->rect.y;
    p.cx = w->rect.cx;
    p.cy = w->rect.cy;
    p.maximized = qw->isWindow() && qw->isMaximized();
    if (p.maximized) {
      // The rectangle it goes back to, not the maximised one.
      const QRect n = qw->normalGeometry();
      p.x = n.x();
      p.cx = n.width();
      p.cy = n.height();
      p.y = w->parentHeight() - n.y() - n.height();
    }
    return true;
  }, false);
  if (!ok) return FALSE;
  return PrfWriteProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, sizeof p);
}

BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  if (!pszAppName || !pszKeyName) return FALSE;
  StoredPosition p{};
  ULONG size = 0;
  if (!PrfQueryProfileSize(HINI_USERPROFILE, pszAppName, pszKeyName, &size) || size != sizeof p) return FALSE;
  if (!PrfQueryProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, &size) || size != sizeof p) return FALSE;
  if (std::memcmp(p.tag, kPositionTag, sizeof p.tag) != 0) return FALSE;
  if (p.cx <= 0 || p.cy <= 0 || p.cx > kLargestSide || p.cy > kLargestSide) return FALSE;
  if (std::abs(p.x) > kLargestSide || std::abs(p.y) > kLargestSide) return FALSE;
  return WinSetWindowPos(hwnd, HWND_TOP, p.x, p.y, p.cx, p.cy,
                         SWP_MOVE | SWP_SIZE | (p.maximized ? SWP_MAXIMIZE : 0));
}

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG,
                    ULONG flStyle) {
  const std::string text = toUtf8(pszText);
  const std::string caption = toUtf8(pszCaption);
  return onWindowThreadDo([&]() -> ULONG {
    QWidget* parent = nullptr;
    for (HWND h : {hwndOwner, hwndParent})
      if (WindowPtr w = findWindow(h); !parent && w && w->widget()) parent = w->widget()->window();
    QMessageBox box(parent);
    box.setText(toQString(text));
    box.setWindowTitle(toQString(caption));
    switch (flStyle & MB_ICONMASK) {
      case MB_ERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_WARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_INFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Choice {
      QMessageBox::StandardButton button;
      ULONG id;
    };
    std::vector<Choice> choices;
    switch (flStyle & MB_BUTTONMASK) {
      case MB_OKCANCEL: choices = {{QMessageBox::Ok, MBID_OK}, {QMessageBox::Cancel, MBID_CANCEL}}; break;
      case MB_YESNO: choices = {{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}}; break;
      default: choices = {{QMessageBox::Ok, MBID_OK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    box.setWindowModality((flStyle & MB_SYSTEMMODAL) ? Qt::ApplicationModal : Qt::WindowModal);
    enterForeignModalLoop();
    const int r = box.exec();
    leaveForeignModalLoop();
    for (const Choice& c : choices)
      if (r == c.button) return c.id;
    // Closed without a button: the last one is the way out.
    return choices.back().id;
  }, MBID_ERROR);
}

HSWITCH WinCreateSwitchEntry(HAB, const SWCNTRL* pswctl) {
  if (!pswctl) return NULLHANDLE;
  return onWindowThreadDo([&]() -> HSWITCH {
    static HSWITCH next = 0x40001;
    WindowPtr w = findWindow(pswctl->hwnd);
    if (!w || !w->alive) return NULLHANDLE;
    const HSWITCH h = next++;
    switches()[h] = pswctl->hwnd;
    WinChangeSwitchEntry(h, pswctl);
    return h;
  }, HSWITCH{NULLHANDLE});
}

ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl) {
  if (!pswctl) return 1;
  const std::string title = toUtf8(std::string(pswctl->szSwtitle, strnlen(pswctl->szSwtitle, sizeof pswctl->szSwtitle)).c_str());
  return onWindowThreadDo([&]() -> ULONG {
    auto it = switches().find(hswitch);
    if (it == switches().end()) return 1;
    WindowPtr w = findWindow(it->second);
    if (!w || !w->widget()) return 1;
    // The desktop's task list shows a window by its title.
    if (!title.empty()) w->widget()->window()->setWindowTitle(toQString(title));
    return 0;
  }, ULONG{1});
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  const PMRESOURCES* r = resourcesOf(hmod);
  if (!r) return NULLHANDLE;
  const POINTERRES* found = nullptr;
  for (const POINTERRES& p : r->pointers)
    if (p.id == idres) found = &p;
  if (!found) return NULLHANDLE;
  return onWindowThreadDo([&]() -> HPOINTER {
    QPixmap pm;
    if (!pm.loadFromData(found->pPng, found->cb, "PNG")) return NULLHANDLE;
    const HPOINTER h = icons().next++;
    icons().icons.emplace(h, QIcon(pm));
    return h;
  }, HPOINTER{NULLHANDLE});
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  return onWindowThreadDo([&]() -> BOOL { return icons().icons.erase(hptr) ? TRUE : FALSE; }, BOOL{FALSE});
}
