// Window records: the handle table, the window base, and the Win* calls on one window.
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <cctype>
#include <cstring>

#include "core.h"
#include "os2/dos.h"
#include "os2/handles.h"
#include "os2/utf8.h"
#include "pm/help.h"

namespace pm::detail {

// ---- the handle table -----------------------------------------------------------------------
namespace {

// Any thread looks windows up. Handles are never reused, so the table's order is the order of
// creation. Never destroyed: at exit Qt's globals are gone before our statics, and a window
// record torn down then would take its widgets with it.
using Table = os2::HandleTable<HWND, Window>;
// Built at the first call; C++ runs the initialiser once even when several threads arrive
// together.
Table& table() {
  static os2::Immortal<Table> t(HWND{0x10001});
  return *t;
}

}  // namespace

WindowPtr findWindow(HWND hwnd) { return table().find(hwnd); }

// The callback writes the new handle into the record as it enters the table. adoptWidget copies
// that hwnd onto the widget, so a record has to be added before it adopts one.
HWND addWindow(const WindowPtr& w) {
  return table().add(w, [](Window& record, HWND h) { record.hwnd = h; });
}

void removeWindow(HWND hwnd) { table().remove(hwnd); }

// The result follows the table's order and holds a reference to each record, so a record stays
// readable even if its window is destroyed during the caller's loop. Moving out of the entries
// relies on entries() handing back a snapshot, not the live table.
std::vector<WindowPtr> allWindows() {
  std::vector<WindowPtr> v;
  for (auto& [h, w] : table().entries()) v.push_back(std::move(w));
  return v;
}

// ---- the window base ------------------------------------------------------------------------
Window::~Window() = default;

MRESULT Window::classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Window::describe(JsonFields&) const {}

// Window rectangles count y upwards from the parent's bottom edge, Qt counts downwards from the
// top. With a parent 600 high, y 10 and cy 50 give a Qt top of 600 - 10 - 50 = 540.
QRect Window::widgetGeometry(const PixelRect& r, int parentH) const {
  return QRect(r.x, parentH - r.y - r.cy, r.cx, r.cy);
}

// The height that y is flipped against: the primary screen for the desktop or no parent, with 600
// when Qt reports no screen, otherwise the parent's child host. A parent without a host gives 0,
// which puts the widget above Qt's origin.
int Window::parentHeight() const {
  if (parent == HWND_DESKTOP || parent == NULLHANDLE) {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 600;
  }
  if (auto p = findWindow(parent); p && p->childHost()) return p->childHost()->height();
  return 0;
}

// The Qt position depends on the parent's height at this moment. When the parent changes height
// this has to run again, or the child keeps its distance from the top instead of the bottom.
void Window::applyGeometry() {
  QWidget* w = widget();
  if (!w) return;
  w->setGeometry(widgetGeometry(rect, parentHeight()));
}

// The style bits are the lasting state and the widget only mirrors them. Callers change style
// first; without a widget the bits simply stay in the record.
void Window::applyVisibility() {
  QWidget* w = widget();
  if (!w) return;
  w->setEnabled(!(style & WS_DISABLED));
  w->setVisible(style & WS_VISIBLE);
}

// The inverse of widgetGeometry, for a widget moved from Qt's side: in a parent 600 high, a top of
// 540 and a height of 50 give y = 10 again.
void Window::syncRectFromWidget() {
  QWidget* w = widget();
  if (!w) return;
  const QRect g = w->geometry();  // a top-level window: its client area, as it was placed
  rect.x = g.x();
  rect.cx = g.width();
  rect.cy = g.height();
  rect.y = parentHeight() - g.y() - g.height();
}

// Packs the window's id and the notification code into mp1. It goes to the owner, which need not
// be the parent; with no owner, or the desktop as owner, the notification is dropped.
void Window::notifyOwner(USHORT code, MPARAM mp2) {
  if (owner == NULLHANDLE || owner == HWND_DESKTOP) return;
  deliver(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2);
}

// Decides who deletes the widget: the Qt parent when there is one, otherwise topLevel in this
// record. The property is the way back from widget to handle for hwndOfWidget.
void Window::adoptWidget(QWidget* w, QWidget* parentWidget) {
  widget_ = w;
  w->setProperty("pmHwnd", QVariant::fromValue<qulonglong>(hwnd));
  if (!parentWidget) topLevel.reset(w);
}

// Made on first use and owned by the record. Qt cuts connections whose context object is
// destroyed, so a slot tied to it does not run after the record has gone.
QObject* Window::context() {
  if (!context_) context_ = std::make_unique<QObject>();
  return context_.get();
}

// Climbs from the object to the nearest ancestor carrying a handle, so an event on an inner part
// of a control still finds the control's window. Null, or a chain without the property, gives
// NULLHANDLE.
HWND hwndOfWidget(const QObject* w) {
  for (const QObject* o = w; o; o = o->parent()) {
    const QVariant v = o->property("pmHwnd");
    if (v.isValid()) return static_cast<HWND>(v.toULongLong());
  }
  return NULLHANDLE;
}

// ---- widgets that cannot go yet -------------------------------------------------------------
namespace {
int qtCallbackDepth = 0;  // window thread only
// Widgets waiting for the outermost Qt callback to return; the list owns them.
std::vector<std::unique_ptr<QWidget>>& retired() {
  static std::vector<std::unique_ptr<QWidget>> v;
  return v;
}
}  // namespace

QtCallbackScope::QtCallbackScope() { ++qtCallbackDepth; }
// Scopes nest when a handler triggers another callback. Only the outermost one, which brings the
// depth back to 0, may delete the parked widgets.
QtCallbackScope::~QtCallbackScope() {
  if (--qtCallbackDepth == 0) flushRetiredWidgets();
}
// Takes ownership and hides the widget at once. Inside a callback it is parked, because Qt may
// still return into its code; at depth 0 the unique_ptr deletes it as this function ends.
void retireWidget(std::unique_ptr<QWidget> w) {
  if (!w) return;
  w->hide();
  if (qtCallbackDepth > 0) retired().push_back(std::move(w));
}
void flushRetiredWidgets() {
  if (qtCallbackDepth > 0) return;
  // The list is emptied before anything is deleted, so a widget destructor that comes back into
  // this code does not touch the vector being cleared.
  auto v = std::move(retired());
  retired().clear();
  v.clear();
}

}  // namespace pm::detail

using namespace pm::detail;

// ---- windows --------------------------------------------------------------------------------
namespace {

// Runs fn with the window on the window thread; failed when the handle is not a window.
template <class F, class R>
R withWindow(HWND hwnd, R failed, F&& fn) {
  // Another thread has to wait for the window thread, so it gives up here when nobody would serve
  // the request.
  if (!onWindowThread()) {
    os2::killPoint();
    if (!windowThreadServing()) return failed;
  }
  // The lookup happens on the window thread, not before the hop: a window destroyed while the
  // caller waited is seen as gone, and w holds the record for as long as fn runs.
  return onWindowThreadDo([&]() -> R {
    WindowPtr w = findWindow(hwnd);
    if (!w || !w->alive) return failed;
    return fn(*w);
  }, failed);
}

// Takes down the window and then its descendants. Handles leave the table only after the children
// are done, so a child's procedure can still look its parent up.
void destroyTree(Window& w) {
  if (!w.alive) return;
  // The procedure sees WM_DESTROY while its children still exist.
  deliver(w.hwnd, WM_DESTROY, nullptr, nullptr);
  // From here withWindow refuses this handle, even though the record is still in the table while
  // the children go.
  w.alive = false;
  // Walks a copy, since a child's WM_DESTROY handler may destroy a sibling and so erase from the
  // live list.
  for (HWND c : std::vector<HWND>(w.children))
    if (WindowPtr cw = findWindow(c)) destroyTree(*cw);
  w.detach();
  stopTimersOf(w.hwnd);
  removeWindow(w.hwnd);
}

}  // namespace

BOOL WinDestroyWindow(HWND hwnd) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    // destroyTree takes the record out of the table, yet its parent, handle and widget are still
    // read below.
    WindowPtr keep = w.shared_from_this();
    destroyTree(w);
    // Only the root of the tree needs unlinking; the parents of its descendants have gone with it.
    if (WindowPtr p = findWindow(w.parent)) std::erase(p->children, w.hwnd);
    // A top-level widget is owned by the record. A child's widget belongs to its Qt parent and
    // must be unparented first, otherwise a parked widget would have two owners and could be
    // deleted twice.
    std::unique_ptr<QWidget> gone = std::move(w.topLevel);
    if (!gone && w.widget()) {
      QWidget* qw = w.widget();
      qw->hide();
      qw->setParent(nullptr);
      gone.reset(qw);
    }
    retireWidget(std::move(gone));
    return TRUE;
  });
}

// Answers on the calling thread without waiting for the window thread, so another thread may find
// the answer outdated by the time it uses it.
BOOL WinIsWindow(HAB, HWND hwnd) {
  WindowPtr w = findWindow(hwnd);
  return w && w->alive;
}

// Searches direct children only, not deeper levels. When ids repeat, the first living child in
// list order wins.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  return withWindow(hwndParent, HWND{NULLHANDLE}, [&](Window& w) -> HWND {
    for (HWND c : w.children)
      if (WindowPtr cw = findWindow(c); cw && cw->alive && cw->id == id) return c;
    return NULLHANDLE;
  });
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  return withWindow(hwnd, HWND{NULLHANDLE}, [&](Window& w) -> HWND {
    if (cmd == QW_PARENT) return w.parent;
    if (cmd == QW_OWNER) return w.owner;
    return NULLHANDLE;
  });
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  // Converted before the hop, while the caller's string is at hand; the record keeps UTF-8.
  std::string t = toUtf8(pszText);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    w.text = std::move(t);
    w.applyText();
    return TRUE;
  });
}

// Returns the bytes copied without the NUL. With a buffer of 4 and the text "abé", 4 bytes in
// UTF-8, there is room for 3, which would split the é, so "ab" is stored and 2 returned. A bad
// handle leaves an empty string.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  std::string t;
  if (!withWindow(hwnd, false, [&](Window& w) { t = w.text; return true; })) {
    pchBuffer[0] = '\0';
    return 0;
  }
  // Never leave half a character at the cut.
  const size_t n = os2::utf8Fit(t, static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, t.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

// Counts UTF-8 bytes, not characters, and leaves out the NUL: a buffer for the whole text needs
// one more. 0 means either empty text or no such window.
LONG WinQueryWindowTextLength(HWND hwnd) {
  return withWindow(hwnd, LONG{0}, [](Window& w) { return static_cast<LONG>(w.text.size()); });
}

// A missing item comes back as NULLHANDLE, and the text call then fails as it does for other bad
// handles.
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer) {
  return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    if (fEnable) w.style &= ~WS_DISABLED;
    else w.style |= WS_DISABLED;
    w.applyVisibility();
    return TRUE;
  });
}

// Looks at this window's own bit only; a disabled parent does not show here.
BOOL WinIsWindowEnabled(HWND hwnd) {
  return withWindow(hwnd, BOOL{FALSE}, [](Window& w) -> BOOL { return !(w.style & WS_DISABLED); });
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    if (fShow) w.style |= WS_VISIBLE;
    else w.style &= ~WS_VISIBLE;
    w.applyVisibility();
    return TRUE;
  });
}

// Visible means that the window and its ancestors all have WS_VISIBLE. The climb ends at the first
// parent that is not in the table, such as the desktop.
BOOL WinIsWindowVisible(HWND hwnd) {
  return withWindow(hwnd, BOOL{FALSE}, [](Window& w) -> BOOL {
    for (Window* p = &w; p;) {
      if (!(p->style & WS_VISIBLE)) return FALSE;
      WindowPtr up = findWindow(p->parent);
      // p outlives up, so it relies on the table's own reference to the ancestor.
      p = up.get();
    }
    return TRUE;
  });
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    // Filled by position, and SWP puts cy before cx and y before x.
    SWP swp{fl, cy, cx, y, x, hwndInsertBehind, hwnd, 0, 0};
    // A frame may rewrite the record through the pointer in mp1. What follows therefore reads swp
    // and not the arguments.
    if (w.frameFlags && (fl & (SWP_MOVE | SWP_SIZE)))
      deliver(hwnd, WM_ADJUSTWINDOWPOS, MPFROMP(&swp), nullptr);
    if (swp.fl & SWP_MOVE) {
      w.rect.x = swp.x;
      w.rect.y = swp.y;
    }
    if (swp.fl & SWP_SIZE) {
      w.rect.cx = std::max<LONG>(0, swp.cx);
      w.rect.cy = std::max<LONG>(0, swp.cy);
    }
    if (swp.fl & (SWP_MOVE | SWP_SIZE)) w.applyGeometry();
    if (QWidget* qw = w.widget(); qw && (swp.fl & SWP_ZORDER)) {
      if (swp.hwndInsertBehind == HWND_BOTTOM) qw->lower();
      else qw->raise();
    }
    // Only a real top-level widget has a window state. If several flags are set, maximize beats
    // minimize, and minimize beats restore.
    if (QWidget* qw = w.widget(); qw && qw->isWindow() && (swp.fl & (SWP_MAXIMIZE | SWP_MINIMIZE | SWP_RESTORE))) {
      qw->setWindowState(swp.fl & SWP_MAXIMIZE   ? Qt::WindowMaximized
                         : swp.fl & SWP_MINIMIZE ? Qt::WindowMinimized
                                                 : Qt::WindowNoState);
    }
    // Hide runs after show and wins if both are set; activation comes last, once the window is
    // showing.
    if (swp.fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (swp.fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if (QWidget* qw = w.widget(); qw && (swp.fl & SWP_ACTIVATE)) qw->activateWindow();
    return TRUE;
  });
}

// Reports the record's rectangle, y upwards, not the widget's present place. A move made through
// Qt shows up only after syncRectFromWidget.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    *pswp = SWP{};
    pswp->x = w.rect.x;
    pswp->y = w.rect.y;
    pswp->cx = w.rect.cx;
    pswp->cy = w.rect.cy;
    pswp->hwnd = hwnd;
    pswp->fl = (w.style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    return TRUE;
  });
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  // A full mask replaces the whole style, and going through WinSetWindowBits also brings the
  // widget into line.
  if (index == QWL_STYLE) return WinSetWindowBits(hwnd, QWL_STYLE, ul, 0xFFFFFFFF);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    if (index != QWL_USER) return FALSE;
    w.userWord = ul;
    return TRUE;
  });
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  return withWindow(hwnd, ULONG{0}, [&](Window& w) -> ULONG {
    if (index == QWL_STYLE) return w.style;
    if (index == QWS_ID) return w.id;
    // The user word is as wide as a pointer and is cut to a ULONG here; a value stored with
    // WinSetWindowPtr belongs with WinQueryWindowPtr.
    if (index == QWL_USER) return static_cast<ULONG>(w.userWord);
    return 0;
  });
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    if (index != QWL_USER) return FALSE;
    w.userWord = reinterpret_cast<ULONG_PTR>(p);
    return TRUE;
  });
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  return withWindow(hwnd, PVOID{nullptr}, [&](Window& w) -> PVOID {
    return index == QWL_USER ? reinterpret_cast<PVOID>(w.userWord) : nullptr;
  });
}

BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    if (index == QWL_STYLE) {
      // Bits outside the mask keep their value: style 1100 with data 0011 and mask 0110 becomes
      // 1000 | 0010 = 1010.
      w.style = (w.style & ~flMask) | (flData & flMask);
      w.applyVisibility();
      return TRUE;
    }
    if (index == QWL_USER) {
      // The mask is widened before it is inverted; inverted as a narrower ULONG it would clear the
      // upper half of the user word.
      w.userWord = (w.userWord & ~static_cast<ULONG_PTR>(flMask)) | (flData & flMask);
      return TRUE;
    }
    return FALSE;
  });
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  if (!pbParam && cbParam) return FALSE;
  // Copied before the hop. A null pointer with length 0 is allowed and stores an empty value.
  std::vector<BYTE> v(static_cast<const BYTE*>(pbParam), static_cast<const BYTE*>(pbParam) + cbParam);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    w.presParams[id] = std::move(v);
    // A tooltip is the same for every class: a text up to its NUL.
    if (id == PP_TOOLTIP) {
      if (QWidget* qw = w.widget()) {
        const auto& p = w.presParams[id];
        const auto* c = reinterpret_cast<const char*>(p.data());
        // The stored bytes need not end in a NUL: strnlen stops at their size, and the std::string
        // supplies the terminator.
        qw->setToolTip(toQString(toUtf8(std::string(c, strnlen(c, p.size())).c_str())));
      }
      return TRUE;
    }
    w.applyPresParam(id);
    return TRUE;
  });
}

// Replaces the window's whole set of keys, so a count of 0 removes them all. It fails when the
// window has no widget to hang them on.
BOOL WinSetAccelKeys(HWND hwnd, const ACCEL* keys, ULONG count) {
  if (!keys && count) return FALSE;
  const std::vector<ACCEL> wanted(keys, keys + count);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    QWidget* qw = w.widget();
    if (!qw) return FALSE;
    // The keys are the widget's children, so they go with it.
    for (QShortcut* old :
         qw->findChildren<QShortcut*>(QStringLiteral("pmAccel"), Qt::FindDirectChildrenOnly))
      delete old;
    for (const ACCEL& a : wanted) {
      if (!(a.fs & AF_CHAR)) continue;
      // Qt's codes for letters are the upper-case ASCII ones, so 's' with AF_CONTROL becomes
      // Ctrl+S.
      int key = std::toupper(a.key);
      if (a.fs & AF_CONTROL) key |= Qt::CTRL;
      if (a.fs & AF_SHIFT) key |= Qt::SHIFT;
      if (a.fs & AF_ALT) key |= Qt::ALT;
      auto* s = new QShortcut(QKeySequence(key), qw);
      // The name is how the next call finds the shortcuts it has to delete.
      s->setObjectName(QStringLiteral("pmAccel"));
      s->setContext(Qt::WindowShortcut);
      // Copied out because the lambda runs long after wanted, which a refers into, has gone.
      const USHORT cmd = a.cmd;
      QObject::connect(s, &QShortcut::activated, qw, [hwnd, cmd, qw] {
        // A page behind another in a notebook hears nothing of the keys.
        if (!qw->isVisible()) return;
        // The command handler may destroy this very window; the scope keeps its widget alive until
        // the signal has returned.
        QtCallbackScope scope;
        deliver(hwnd, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
      });
    }
    return TRUE;
  });
}

// Copies at most cbBuf bytes and returns how many, so a value longer than the buffer is cut
// without notice. An unset parameter or a null buffer gives 0.
ULONG WinQueryPresParam(HWND hwnd, ULONG id, ULONG cbBuf, PVOID pbBuf) {
  return withWindow(hwnd, ULONG{0}, [&](Window& w) -> ULONG {
    auto it = w.presParams.find(id);
    if (it == w.presParams.end() || !pbBuf) return 0;
    const ULONG n = std::min<ULONG>(cbBuf, static_cast<ULONG>(it->second.size()));
    std::memcpy(pbBuf, it->second.data(), n);
    return n;
  });
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  switch (msg) {
    // By default closing a window ends the message loop. A window that should close alone has to
    // handle WM_CLOSE itself.
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_HELP:
      // The help of the window, when it has one, opens on its contents.
      if (const HWND help = WinQueryHelpInstance(hwnd)) WinSendMsg(help, HM_HELP_CONTENTS, nullptr, nullptr);
      return nullptr;
    case WM_SETICON:
      // The default procedure may be called from another thread, but widgets are touched on the
      // window thread only.
      onWindowThreadDo([&] { return setFrameIcon(hwnd, reinterpret_cast<HPOINTER>(mp1)); }, false);
      return MRFROMLONG(TRUE);
    default:
      return nullptr;
  }
}
