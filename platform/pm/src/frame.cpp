// Frames: the window that holds controls, and frames on the desktop: stored positions, message
// boxes, switch entries and icons.
#include "pm/frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

#include "core.h"
#include "drag.h"
#include "factory.h"
#include "os2/dos.h"
#include "os2/handles.h"
#include "pm/dialog.h"
#include "prf/prf.h"

namespace pm::detail {

namespace {

// The stored form of a window position: a tag for its version, the frame's normal rectangle
// in pixels from the bottom left of the screen, and whether it was maximised.
struct StoredPosition {
  // These four bytes have no terminating zero, so they are copied and compared by length and
  // cannot be treated as a C string.
  char tag[4];
  LONG x, y, cx, cy;
  // Stored as 0 or 1; when it is read back, any nonzero value counts as maximised.
  ULONG maximized;
};
constexpr char kPositionTag[4] = {'P', 'M', 'W', '1'};
// Bound on what a stored position may hold, in pixels: a side of 0 or 16385 is refused, while a
// corner at -200 is accepted, since a frame may hang partly off the screen.
constexpr LONG kLargestSide = 16384;

// Pointers and switch entries are made and used on the window thread only, so their tables
// take no lock. Never destroyed: at exit Qt's globals are gone before our statics.
using Icons = os2::HandleTable<HPOINTER, const QIcon, os2::NoLock>;
Icons& icons() {
  static os2::Immortal<Icons> i(HPOINTER{0x30001});
  return *i;
}

using Switches = os2::HandleTable<HSWITCH, const HWND, os2::NoLock>;
// An entry holds only the window's handle, so each use looks the window up again and an entry
// whose window is gone simply finds nothing.
Switches& switches() {
  static os2::Immortal<Switches> s(HSWITCH{0x40001});
  return *s;
}

// ---- the frame window -----------------------------------------------------------------------

class FrameWindow;

// The surface of a frame or dialog: it places its child windows from the bottom left and turns
// mouse clicks, exposure and closing into messages.
class FrameWidget final : public QWidget {
 public:
  FrameWidget(QWidget* parent, FrameWindow* window) : QWidget(parent), frame(window) {
    setAutoFillBackground(true);
    // Qt sends drag and drop events only to widgets that accept drops; without this the four drag
    // handlers would not be called.
    setAcceptDrops(true);
  }
  FrameWindow* frame;  // null once the window is gone

 protected:
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  MPARAM pointOf(QMouseEvent* e) const {
    const QPoint p = e->position().toPoint();
    return MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(p.x())),
                        static_cast<USHORT>(static_cast<SHORT>(height() - 1 - p.y())));
  }
  // Asks the procedure about the drag at a point; accepts it as a copy when it would drop.
  void dragOver(QDropEvent* e);
  std::unique_ptr<DragSession> drag_;
  bool pressed_[2] = {false, false};
  bool afterDouble_[2] = {false, false};
  // Where the left button went down, and whether the pointer has left the click's reach since.
  QPoint pressedAt_;
  bool dragged_ = false;
};

class FrameWindow final : public Window {
 public:
  FrameWindow() : Window(WC_FRAME) {}

  void createWidget(QWidget* parentWidget) override {
    auto* w = qtChild<FrameWidget>(parentWidget, this);
    w_ = w;
    // Window flags matter only for a frame on the desktop; one inside another widget is a plain
    // child and skips them.
    if (!parentWidget) {
      Qt::WindowFlags f = Qt::Window;
      if (!(frameFlags & FCF_TITLEBAR)) f |= Qt::FramelessWindowHint;
      w->setWindowFlags(f);
    }
    adoptWidget(w, parentWidget);
  }
  void applyText() override {
    if (w_ && w_->isWindow()) w_->setWindowTitle(toQString(text));
  }
  void detach() override {
    // The back pointer is cleared before the base class detaches, so an event that still reaches
    // the widget stops at its null check instead of using a dead window.
    if (w_) w_->frame = nullptr;
    Window::detach();
  }
  // Children are placed from the bottom edge, so a change of height moves them in Qt's terms
  // although their own rectangles stay the same: with y 10 and height 20, the top goes from 170 to
  // 270 when the parent grows from 200 to 300.
  void relayoutChildren() {
    for (HWND c : children)
      if (WindowPtr cw = findWindow(c); cw && cw->alive) cw->applyGeometry();
  }
  void describe(JsonFields& out) const override { out.add("dialog", isDialog); }

 private:
  QPointer<FrameWidget> w_;
};

// A frame that the user moves, sizes, maximises or restores tells its procedure afterwards,
// as one that the program moves does before.
void tellFrame(FrameWindow& f, ULONG msg, ULONG fl) {
  // Dialogs or frames without frame flags, and frames embedded in another widget, are not told.
  if (!f.frameFlags || !f.widget() || !f.widget()->isWindow()) return;
  // The record lives on this stack frame, so the procedure may use the pointer only until deliver
  // returns.
  SWP swp{fl, f.rect.cy, f.rect.cx, f.rect.y, f.rect.x, HWND_TOP, f.hwnd, 0, 0};
  deliver(f.hwnd, msg, MPFROMP(&swp), nullptr);
}

void FrameWidget::resizeEvent(QResizeEvent*) {
  if (!frame) return;
  QtCallbackScope scope;
  frame->syncRectFromWidget();
  frame->relayoutChildren();
  // A dialog hears of each new size once (old size in mp1, new in mp2) and may place its
  // controls for it; the default centres a page's template in its area.
  if (frame->isDialog && size() != frame->lastSize) {
    const QSize old = frame->lastSize.isValid() ? frame->lastSize : QSize(0, 0);
    frame->lastSize = size();
    const HWND hwnd = frame->hwnd;
    deliver(hwnd, WM_SIZE,
            MPFROM2SHORT(static_cast<USHORT>(old.width()), static_cast<USHORT>(old.height())),
            MPFROM2SHORT(static_cast<USHORT>(width()), static_cast<USHORT>(height())));
    if (!frame) return;
  }
  tellFrame(*frame, WM_ADJUSTWINDOWPOS, SWP_SIZE);
}

void FrameWidget::moveEvent(QMoveEvent*) {
  if (!frame || !isWindow()) return;
  QtCallbackScope scope;
  frame->syncRectFromWidget();
  tellFrame(*frame, WM_ADJUSTWINDOWPOS, SWP_MOVE);
}

void FrameWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (!frame || e->type() != QEvent::WindowStateChange) return;
  QtCallbackScope scope;
  // Minimised is tested first because Qt can hold both states at once: a maximised window that is
  // then minimised must report SWP_MINIMIZE.
  const ULONG fl = isMinimized() ? SWP_MINIMIZE : isMaximized() ? SWP_MAXIMIZE : SWP_RESTORE;
  tellFrame(*frame, WM_MINMAXFRAME, fl);
}

void FrameWidget::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  // At most one WM_PAINT is outstanding: while the flag is set, further exposures post nothing.
  if (!frame || frame->paintPending) return;
  // A child that repaints itself uncovers nothing of the dialog; only what the dialog itself
  // shows asks its procedure to paint.
  QRegion own = e->region();
  // Takes the rectangle of each visible child out of the exposed region; if the exposed part lies
  // wholly under a button, nothing is left and no message goes out.
  for (QObject* o : children())
    if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible()) own -= c->geometry();
  if (own.isEmpty()) return;
  frame->paintPending = true;
  // Posted rather than delivered, so the procedure does not run inside Qt's paint event.
  WinPostMsg(frame->hwnd, WM_PAINT, nullptr, nullptr);
}

USHORT keyFlags(Qt::KeyboardModifiers m) {
  USHORT fs = 0;
  if (m & Qt::ShiftModifier) fs |= KC_SHIFT;
  if (m & Qt::ControlModifier) fs |= KC_CTRL;
  if (m & Qt::AltModifier) fs |= KC_ALT;
  return fs;
}

void FrameWidget::mousePressEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b >= 0) pressed_[b] = true;
  if (b != 0 || !frame) return;
  pressedAt_ = e->position().toPoint();
  dragged_ = false;
  QtCallbackScope scope;
  deliver(frame->hwnd, WM_BUTTON1DOWN, pointOf(e), nullptr);
}

void FrameWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!frame || !pressed_[0]) return;
  if ((e->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
    dragged_ = true;
  QtCallbackScope scope;
  deliver(frame->hwnd, WM_MOUSEMOVE, pointOf(e), nullptr);
}

void FrameWidget::mouseReleaseEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b < 0 || !frame) return;
  const bool wasPressed = pressed_[b];
  const bool click = wasPressed && !afterDouble_[b] && !(b == 0 && dragged_) &&
                     rect().contains(e->position().toPoint());
  pressed_[b] = false;
  afterDouble_[b] = false;
  QtCallbackScope scope;
  if (b == 0 && wasPressed) {
    dragged_ = false;
    deliver(frame->hwnd, WM_BUTTON1UP, pointOf(e), nullptr);
    if (!frame) return;
  }
  if (!click) return;
  deliver(frame->hwnd, b == 0 ? WM_BUTTON1CLICK : WM_BUTTON2CLICK, pointOf(e), nullptr);
}

void FrameWidget::wheelEvent(QWheelEvent* e) {
  if (!frame) return QWidget::wheelEvent(e);
  const int turn = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  if (turn == 0) return QWidget::wheelEvent(e);
  e->accept();
  const QPoint p = e->position().toPoint();
  QtCallbackScope scope;
  deliver(frame->hwnd, WM_MOUSEWHEEL,
          MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(p.x())),
                       static_cast<USHORT>(static_cast<SHORT>(height() - 1 - p.y()))),
          MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(std::clamp(turn, -32768, 32767))),
                       keyFlags(e->modifiers())));
}

void FrameWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b < 0 || !frame) return;
  // For a double click Qt sends press, release, double click, release. That gives one click
  // message, then one double click message, and nothing for the last release.
  afterDouble_[b] = true;
  QtCallbackScope scope;
  deliver(frame->hwnd, b == 0 ? WM_BUTTON1DBLCLK : WM_BUTTON2DBLCLK, pointOf(e), nullptr);
}

void FrameWidget::dragOver(QDropEvent* e) {
  const QPoint p = e->position().toPoint();
  drag_->moveTo(static_cast<SHORT>(p.x()), static_cast<SHORT>(height() - 1 - p.y()));
  QtCallbackScope scope;
  const ULONG answer = LONGFROMMR(deliver(frame->hwnd, DM_DRAGOVER, MPFROMP(drag_->info()),
                                          MPFROM2SHORT(static_cast<USHORT>(p.x()), static_cast<USHORT>(height() - 1 - p.y()))));
  // The page's move (or any operation) is carried out as a copy: the source keeps its file.
  if ((answer & 0xFFFF) == DOR_DROP && (e->possibleActions() & Qt::CopyAction)) {
    drag_->answered(static_cast<USHORT>(answer >> 16));
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    // Each move is answered afresh, so going from an accepting spot to a refusing one turns the
    // drag down again.
    drag_->answered(0);
    e->ignore();
  }
}

void FrameWidget::dragEnterEvent(QDragEnterEvent* e) {
  // Any earlier session ends here, so each refusal below leaves none behind and the moves that
  // follow are ignored.
  drag_.reset();
  if (!frame || !e->mimeData()) return e->ignore();
  drag_ = std::make_unique<DragSession>(*e->mimeData(), hwndOfWidget(e->source()), e->modifiers());
  if (drag_->empty()) {
    drag_.reset();
    return e->ignore();
  }
  dragOver(e);
}

void FrameWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (!frame || !drag_) return e->ignore();
  dragOver(e);
}

void FrameWidget::dragLeaveEvent(QDragLeaveEvent*) { drag_.reset(); }

void FrameWidget::dropEvent(QDropEvent* e) {
  if (!frame || !drag_ || !(e->possibleActions() & Qt::CopyAction)) {
    drag_.reset();
    return e->ignore();
  }
  e->setDropAction(Qt::CopyAction);
  e->accept();
  QtCallbackScope scope;
  // Moving the session into a local keeps it alive for the whole delivery, even if the procedure
  // runs an event loop in which a new drag resets drag_. It ends on return, so the info pointer is
  // valid only during DM_DROP.
  std::unique_ptr<DragSession> d = std::move(drag_);
  d->settleOperation();
  deliver(frame->hwnd, DM_DROP, MPFROMP(d->info()), nullptr);
}

// F1 not taken by a control reaches the innermost dialog around it as a request for help.
void FrameWidget::keyPressEvent(QKeyEvent* e) {
  // Other keys go to the base class, which leaves them unaccepted so that Qt can offer them to the
  // parent widget.
  if (e->key() != Qt::Key_F1 || !frame) return QWidget::keyPressEvent(e);
  // Accepting stops the key from travelling on to an enclosing frame, which would post a second
  // request.
  e->accept();
  // The message carries the id of the control with the focus, or 0 when there is no focus or its
  // widget belongs to no known window.
  const HWND focus = focusWidget() ? hwndOfWidget(focusWidget()) : NULLHANDLE;
  WindowPtr f = findWindow(focus);
  WinPostMsg(frame->hwnd, WM_HELP, MPFROMSHORT(f ? f->id : 0), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

void FrameWidget::closeEvent(QCloseEvent* e) {
  // Closing is the procedure's decision.
  e->ignore();
  // Posted, so a procedure that destroys the window does not do so inside the widget's own event
  // handler.
  if (frame) WinPostMsg(frame->hwnd, WM_CLOSE, nullptr, nullptr);
}

}  // namespace

WindowPtr makeFrame() { return std::make_shared<FrameWindow>(); }

// A handle that is not in the table clears the icon and still counts as success; only a missing
// window or widget fails.
bool setFrameIcon(HWND hwnd, HPOINTER hptr) {
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->widget()) return false;
  const auto icon = icons().find(hptr);
  // QIcon shares its data by reference count, so the window keeps its picture after the pointer is
  // destroyed.
  w->widget()->window()->setWindowIcon(icon ? *icon : QIcon());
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
      // Turns Qt's top edge into a bottom one: with a parent height of 1080, a top of 100 and a
      // height of 400, y is 1080 - 100 - 400 = 580.
      p.y = w->parentHeight() - n.y() - n.height();
    }
    return true;
  }, false);
  if (!ok) return FALSE;
  // The profile is written after the work on the window thread is done, from the plain copy in p.
  return PrfWriteProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, sizeof p);
}

BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  if (!pszAppName || !pszKeyName) return FALSE;
  StoredPosition p{};
  ULONG size = 0;
  // The size must match exactly before anything is read, so the data fits p and a record of
  // another length is refused.
  if (!PrfQueryProfileSize(HINI_USERPROFILE, pszAppName, pszKeyName, &size) || size != sizeof p) return FALSE;
  // Checked again, since the entry may change between the two calls.
  if (!PrfQueryProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, &size) || size != sizeof p) return FALSE;
  if (std::memcmp(p.tag, kPositionTag, sizeof p.tag) != 0) return FALSE;
  if (p.cx <= 0 || p.cy <= 0 || p.cx > kLargestSide || p.cy > kLargestSide) return FALSE;
  if (std::abs(p.x) > kLargestSide || std::abs(p.y) > kLargestSide) return FALSE;
  // The stored rectangle is the normal one even for a maximised frame, so it is passed along with
  // SWP_MAXIMIZE and not replaced by it.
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
      const char* japanese;
    };
    std::vector<Choice> choices;
    switch (flStyle & MB_BUTTONMASK) {
      case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, MBID_OK, "OK"},
                   {QMessageBox::Cancel, MBID_CANCEL, "キャンセル"}};
        break;
      case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, MBID_YES, "はい"},
                   {QMessageBox::No, MBID_NO, "いいえ"},
                   {QMessageBox::Cancel, MBID_CANCEL, "キャンセル"}};
        break;
      case MB_YESNO:
        choices = {{QMessageBox::Yes, MBID_YES, "はい"}, {QMessageBox::No, MBID_NO, "いいえ"}};
        break;
      default:
        choices = {{QMessageBox::Ok, MBID_OK, "OK"}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    // The toolkit words its buttons in English unless a translation is installed; the system's
    // own boxes follow the user's language.
    if (os2::japaneseCodePageInUse())
      for (const Choice& c : choices)
        if (QAbstractButton* b = box.button(c.button)) b->setText(QString::fromUtf8(c.japanese));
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
    WindowPtr w = findWindow(pswctl->hwnd);
    if (!w || !w->alive) return NULLHANDLE;
    // The entry has to be in the table before the next call, which finds it by handle. The result
    // of that call is ignored, so the caller gets the handle even if no title could be set.
    const HSWITCH h = switches().add(std::make_shared<const HWND>(pswctl->hwnd));
    WinChangeSwitchEntry(h, pswctl);
    return h;
  }, HSWITCH{NULLHANDLE});
}

// Returns 0 on success and 1 on failure, the reverse of the calls that return BOOL.
ULONG WinChangeSwitchEntry(HSWITCH hswitch, const SWCNTRL* pswctl) {
  if (!pswctl) return 1;
  // The title may fill its array without a closing zero, so its length is bounded first and the
  // copy supplies the zero.
  const std::string title = toUtf8(std::string(pswctl->szSwtitle, strnlen(pswctl->szSwtitle, sizeof pswctl->szSwtitle)).c_str());
  return onWindowThreadDo([&]() -> ULONG {
    const auto entry = switches().find(hswitch);
    if (!entry) return 1;
    WindowPtr w = findWindow(*entry);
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
  // There is no early exit, so of several entries with the same id the last one is used.
  for (const POINTERRES& p : r->pointers)
    if (p.id == idres) found = &p;
  if (!found) return NULLHANDLE;
  // Qt allows pixmaps to be used only on its GUI thread, so the decoding is done there.
  return onWindowThreadDo([&]() -> HPOINTER {
    QPixmap pm;
    if (!pm.loadFromData(found->pPng, found->cb, "PNG")) return NULLHANDLE;
    // Each load adds a new entry, even for an id loaded before, and the entry stays until
    // WinDestroyPointer removes it.
    return icons().add(std::make_shared<const QIcon>(pm));
  }, HPOINTER{NULLHANDLE});
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  return onWindowThreadDo([&]() -> BOOL { return icons().remove(hptr) ? TRUE : FALSE; }, BOOL{FALSE});
}
