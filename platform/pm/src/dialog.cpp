// Frames and dialogs: the window that holds controls, loading templates from a module's
// resources, the default procedures, and window creation by class.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QResizeEvent>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "core.h"
#include "drag.h"
#include "factory.h"
#include "os2/dos.h"

namespace pm::detail {

namespace {

// Turns Qt events on frames and dialogs into window messages, creates windows by class name and
// builds dialogs from resource templates. WinLoadDlg finds the template, creates the frame hidden,
// adds the controls through makeWindow and createWindow, delivers WM_INITDLG and then applies the
// template's visibility. WinProcessDlg pumps the queue until WinDismissDlg sets the dismissed
// flag, the window dies or WM_QUIT arrives. A FrameWidget holds a plain pointer to its
// FrameWindow, which detach() clears, so handlers test it before they reach for the record.
// Windows are created on the window thread; other threads get NULLHANDLE.
class FrameWindow;

// The surface of a frame or dialog: it places its child windows from the bottom left and turns
// mouse clicks, exposure and closing into messages.
class FrameWidget final : public QWidget {
 public:
  FrameWidget(QWidget* parent, FrameWindow* frame) : QWidget(parent), frame(frame) {
    setAutoFillBackground(true);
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
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // Window coordinates count from the bottom left and Qt's from the top, so y is flipped: in a
  // widget 100 high, Qt's y 0 becomes 99 and 99 becomes 0. Going through SHORT keeps the bit
  // pattern of a negative coordinate.
  MPARAM pointOf(QMouseEvent* e) const {
    const QPoint p = e->position().toPoint();
    return MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(p.x())),
                        static_cast<USHORT>(static_cast<SHORT>(height() - 1 - p.y())));
  }
  // Asks the procedure about the drag at a point; accepts it as a copy when it would drop.
  void dragOver(QDropEvent* e);
  // Set while a drag with at least one local file is over the widget; null makes later move and
  // drop events refuse.
  std::unique_ptr<DragSession> drag_;
  // Index 0 is the left button and 1 the right; other buttons are not tracked.
  bool pressed_[2] = {false, false};
  // Marks that the next release ends a double click and must not count as a click of its own.
  bool afterDouble_[2] = {false, false};
};

class FrameWindow final : public Window {
 public:
  FrameWindow() : Window(WC_FRAME) {}

  void createWidget(QWidget* parentWidget) override {
    auto* w = qtChild<FrameWidget>(parentWidget, this);
    w_ = w;
    if (!parentWidget) {
      // The flags are chosen before the widget is shown, because changing them on a visible widget
      // hides it.
      Qt::WindowFlags f = Qt::Window;
      if (!(frameFlags & FCF_TITLEBAR)) f |= Qt::FramelessWindowHint;
      w->setWindowFlags(f);
    }
    adoptWidget(w, parentWidget);
  }
  void applyText() override {
    if (w_ && w_->isWindow()) w_->setWindowTitle(toQString(text));
  }
  // The widget can outlive the record, so its way back is cut first; events that still arrive then
  // find a null frame.
  void detach() override {
    if (w_) w_->frame = nullptr;
    Window::detach();
  }
  // Children are placed from the bottom edge, so a new height moves them in Qt's top-down terms
  // though their own rect is unchanged. A child at y 10 and 20 high has its top edge 70 below the
  // top of a parent 100 high, and 90 below that of one 120 high.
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
  // Frames embedded in another widget and frames without creation flags, such as the one
  // WinFileDlg makes, get no such messages.
  if (!f.frameFlags || !f.widget() || !f.widget()->isWindow()) return;
  // The record lies on this stack frame, so the procedure may use the pointer only during the
  // call. The values follow the structure's order: height before width, y before x.
  SWP swp{fl, f.rect.cy, f.rect.cx, f.rect.y, f.rect.x, HWND_TOP, f.hwnd, 0, 0};
  deliver(f.hwnd, msg, MPFROMP(&swp), nullptr);
}

void FrameWidget::resizeEvent(QResizeEvent*) {
  if (!frame) return;
  // The procedure may destroy this window while it handles the message; the scope puts off
  // deleting the widget until the handler has returned.
  QtCallbackScope scope;
  // The rectangle must be current before tellFrame copies it into the SWP, and the children
  // already stand in their new places when the procedure hears of the size.
  frame->syncRectFromWidget();
  frame->relayoutChildren();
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
  // A Qt window can be minimised and maximised at once, as it keeps the state to return to, so
  // minimised is tested first.
  const ULONG fl = isMinimized() ? SWP_MINIMIZE : isMaximized() ? SWP_MAXIMIZE : SWP_RESTORE;
  tellFrame(*frame, WM_MINMAXFRAME, fl);
}

void FrameWidget::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  // One WM_PAINT in the queue stands for any number of exposures, so nothing more is posted while
  // it is pending.
  if (!frame || frame->paintPending) return;
  // A child that repaints itself uncovers nothing of the dialog; only what the dialog itself
  // shows asks its procedure to paint.
  QRegion own = e->region();
  // Visible children are cut out by their whole rectangles; hidden ones cover nothing and stay
  // part of the dialog's own area.
  for (QObject* o : children())
    if (auto* c = qobject_cast<QWidget*>(o); c && c->isVisible()) own -= c->geometry();
  if (own.isEmpty()) return;
  // The message is posted, not delivered, so the procedure runs after Qt has finished this paint
  // event.
  frame->paintPending = true;
  WinPostMsg(frame->hwnd, WM_PAINT, nullptr, nullptr);
}

void FrameWidget::mousePressEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b >= 0) pressed_[b] = true;
}

void FrameWidget::mouseReleaseEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b < 0 || !frame) return;
  // A click needs a press seen by this widget and a release inside it. Press, release, double
  // click, release thus gives one click message and one double-click message.
  const bool click = pressed_[b] && !afterDouble_[b] && rect().contains(e->position().toPoint());
  // Both marks are cleared even when the release does not count, so a press released outside
  // cannot turn a later release into a click.
  pressed_[b] = false;
  afterDouble_[b] = false;
  if (!click) return;
  QtCallbackScope scope;
  deliver(frame->hwnd, b == 0 ? WM_BUTTON1CLICK : WM_BUTTON2CLICK, pointOf(e), nullptr);
}

void FrameWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  const int b = e->button() == Qt::LeftButton ? 0 : e->button() == Qt::RightButton ? 1 : -1;
  if (b < 0 || !frame) return;
  afterDouble_[b] = true;
  QtCallbackScope scope;
  deliver(frame->hwnd, b == 0 ? WM_BUTTON1DBLCLK : WM_BUTTON2DBLCLK, pointOf(e), nullptr);
}

void FrameWidget::dragOver(QDropEvent* e) {
  const QPoint p = e->position().toPoint();
  // The drop point is stored first, since the procedure may read it from the DRAGINFO as well as
  // from the message.
  drag_->moveTo(static_cast<SHORT>(p.x()), static_cast<SHORT>(height() - 1 - p.y()));
  QtCallbackScope scope;
  // The answer packs two values: the verdict in the low 16 bits and the operation in the high 16.
  // An answer of 0x00100001 splits into verdict 1 and operation 0x10.
  const ULONG answer = LONGFROMMR(deliver(frame->hwnd, DM_DRAGOVER, MPFROMP(drag_->info()),
                                          MPFROM2SHORT(static_cast<USHORT>(p.x()), static_cast<USHORT>(height() - 1 - p.y()))));
  // The page's move (or any operation) is carried out as a copy: the source keeps its file.
  if ((answer & 0xFFFF) == DOR_DROP && (e->possibleActions() & Qt::CopyAction)) {
    drag_->answered(static_cast<USHORT>(answer >> 16));
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    // A refusal also wipes the operation of an earlier acceptance, so settleOperation cannot pick
    // up a stale one.
    drag_->answered(0);
    e->ignore();
  }
}

void FrameWidget::dragEnterEvent(QDragEnterEvent* e) {
  drag_.reset();
  if (!frame || !e->mimeData()) return e->ignore();
  drag_ = std::make_unique<DragSession>(*e->mimeData(), hwndOfWidget(e->source()), e->modifiers());
  // A drag without local files has nothing to offer, so the session is dropped and the procedure
  // is not asked.
  if (drag_->empty()) {
    drag_.reset();
    return e->ignore();
  }
  // The entry point already needs an answer, so the procedure is asked at once and not first at
  // the next move.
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
  // The session moves into a local, so drag_ is free while the procedure runs and the records and
  // strings stay valid until DM_DROP has returned.
  std::unique_ptr<DragSession> d = std::move(drag_);
  // This must come before the delivery, because the procedure reads the final operation from the
  // DRAGINFO.
  d->settleOperation();
  deliver(frame->hwnd, DM_DROP, MPFROMP(d->info()), nullptr);
}

// F1 not taken by a control reaches the innermost dialog around it as a request for help.
void FrameWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_F1 || !frame) return QWidget::keyPressEvent(e);
  // Accepting the key stops Qt from handing it on to an outer dialog, which would post a second
  // help request.
  e->accept();
  // The id of the focused control travels in mp1; it is 0 when no control has the focus or its
  // window is not found.
  const HWND focus = focusWidget() ? hwndOfWidget(focusWidget()) : NULLHANDLE;
  WindowPtr f = findWindow(focus);
  WinPostMsg(frame->hwnd, WM_HELP, MPFROMSHORT(f ? f->id : 0), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}

void FrameWidget::closeEvent(QCloseEvent* e) {
  // Closing is the procedure's decision.
  e->ignore();
  // Posting lets Qt finish the refused close before the procedure decides, perhaps by destroying
  // the window.
  if (frame) WinPostMsg(frame->hwnd, WM_CLOSE, nullptr, nullptr);
}

// ---- resources ------------------------------------------------------------------------------

// The program's own table, when the program exports one. Looked up in the program file only,
// never in a library that happens to export the same name.
const PMRESOURCES* programResources() {
  // A null name opens the program itself, but a lookup through that handle also searches the
  // libraries loaded with it, hence the origin check below.
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return nullptr;
  auto fn = reinterpret_cast<PFNQUERYRESOURCES>(dlsym(self, PM_RESOURCE_ENTRY));
  // This gives back only the reference just taken; the program stays loaded, so fn can still be
  // called.
  dlclose(self);
  if (!fn) return nullptr;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(fn), &info)) return nullptr;
  void* programBase = nullptr;
  dl_iterate_phdr([](dl_phdr_info* i, size_t, void* out) {
    *static_cast<void**>(out) = reinterpret_cast<void*>(i->dlpi_addr);
    return 1;  // the first object is the program
  }, &programBase);
  // A position-independent program has its load address as base; a fixed one reports 0.
  if (programBase && info.dli_fbase != programBase) return nullptr;
  return fn();
}

}  // namespace

const PMRESOURCES* resourcesOf(HMODULE hmod) {
  if (hmod == NULLHANDLE) return programResources();
  void* fn = nullptr;
  if (DosQueryProcAddr(hmod, 0, PM_RESOURCE_ENTRY, &fn) != NO_ERROR || !fn) return nullptr;
  return reinterpret_cast<PFNQUERYRESOURCES>(fn)();
}

// ---- creation -------------------------------------------------------------------------------

WindowPtr makeFrame() { return std::make_shared<FrameWindow>(); }

// The control data goes to the slider alone; the other classes ignore it. Names must match
// exactly, including letter case, and an unknown one gives null for the callers to handle.
WindowPtr makeWindow(const std::string& className, ULONG, const void* ctlData) {
  struct Class {
    const char* name;
    WindowPtr (*make)(const void*);
  };
  static constexpr Class classes[] = {
      {WC_FRAME, [](const void*) { return makeFrame(); }},
      {WC_STATIC, [](const void*) { return makeStatic(); }},
      {WC_BUTTON, [](const void*) { return makeButton(); }},
      {WC_ENTRYFIELD, [](const void*) { return makeEntryField(); }},
      {WC_COMBOBOX, [](const void*) { return makeComboBox(); }},
      {WC_LISTBOX, [](const void*) { return makeListBox(); }},
      {WC_SPINBUTTON, [](const void*) { return makeSpinButton(); }},
      {WC_SLIDER, [](const void* d) { return makeSlider(d); }},
      {WC_NOTEBOOK, [](const void*) { return makeNotebook(); }},
  };
  for (const Class& c : classes)
    if (className == c.name) return c.make(ctlData);
  return nullptr;
}

HWND createWindow(const WindowPtr& w, HWND parent, HWND owner, ULONG id, ULONG style,
                  const PixelRect& rect, const char* text) {
  WindowPtr p;
  // The parent is checked before anything is registered, so a failure here leaves no handle
  // behind.
  if (parent != HWND_DESKTOP && parent != HWND_OBJECT) {
    p = findWindow(parent);
    if (!p || !p->alive) return NULLHANDLE;
  }
  // Registration comes first because the parent's child list and the returned value need the
  // handle.
  addWindow(w);
  w->parent = parent;
  w->owner = owner;
  w->id = static_cast<USHORT>(id);
  w->style = style;
  w->rect = rect;
  w->text = toUtf8(text);
  // A procedure set beforehand is kept, as WinLoadDlg does for dialogs; other windows get their
  // class's built-in processing.
  if (!w->proc) w->proc = &controlProc;
  QWidget* host = p ? p->childHost() : nullptr;
  w->createWidget(host);
  if (p) p->children.push_back(w->hwnd);
  // Text and geometry act on the widget, so they must follow createWidget.
  w->applyText();
  w->applyGeometry();
  if (QWidget* qw = w->widget()) {
    qw->setEnabled(!(style & WS_DISABLED));
    // Qt does not show a child added to an already visible parent, so it is shown here. A visible
    // window without a parent is left to the caller, which shows it once it is complete.
    if (!(style & WS_VISIBLE)) qw->hide();
    else if (p) qw->show();
  }
  return w->hwnd;
}

}  // namespace pm::detail

using namespace pm::detail;

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID) {
  if (!pszClass) return NULLHANDLE;
  if (!onWindowThread()) {
    // Windows belong to the window thread; a worker changes them, it does not make them.
    os2::killPoint();
    return NULLHANDLE;
  }
  WindowPtr w = makeWindow(pszClass, flStyle, pCtlData);
  if (!w) return NULLHANDLE;
  if (hwndParent == NULLHANDLE) hwndParent = HWND_DESKTOP;
  // Negative sizes are raised to 0, so a width of -5 creates an empty window.
  const HWND h = createWindow(w, hwndParent, hwndOwner, id, flStyle,
                              pm::PixelRect{x, y, std::max<LONG>(0, cx), std::max<LONG>(0, cy)}, pszName);
  // Qt stacks a new child above its siblings, so only HWND_BOTTOM needs a step; other values leave
  // it on top.
  if (h && w->widget() && hwndInsertBehind == HWND_BOTTOM) w->widget()->lower();
  if (h && hwndParent == HWND_DESKTOP && (flStyle & WS_VISIBLE) && w->widget()) w->widget()->show();
  return h;
}

const DLGTEMPLATE* WinQueryDlgTemplate(HMODULE hmod, ULONG idDlg) {
  const PMRESOURCES* r = resourcesOf(hmod);
  if (!r) return nullptr;
  // The result points into the module's own table and is not a copy, so it is good only while the
  // module stays loaded. The first of several equal ids wins.
  for (const DLGTEMPLATE* t : r->dialogs)
    if (t && t->id == idDlg) return t;
  return nullptr;
}

// The size is written only when the resource is found; after a null result *pcb keeps its old
// value.
const void* WinQueryResourceData(HMODULE hmod, ULONG id, PULONG pcb) {
  const PMRESOURCES* r = resourcesOf(hmod);
  if (!r) return nullptr;
  for (const RCDATA& d : r->rcdata)
    if (d.id == id) {
      if (pcb) *pcb = d.cb;
      return d.pData;
    }
  return nullptr;
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  if (!onWindowThread()) {
    os2::killPoint();
    return NULLHANDLE;
  }
  const DLGTEMPLATE* t = WinQueryDlgTemplate(hmod, idDlg);
  if (!t) return NULLHANDLE;
  if (hwndParent == NULLHANDLE) hwndParent = HWND_DESKTOP;
  auto dlg = std::static_pointer_cast<FrameWindow>(makeFrame());
  dlg->isDialog = true;
  // The frame flags must be set before createWindow, because createWidget reads them to decide on
  // the title bar.
  dlg->frameFlags = t->flCreateFlags;
  dlg->proc = pfnDlgProc ? pfnDlgProc : &WinDefDlgProc;
  const pm::PixelRect r = pm::dialogUnitsToPixels(t->x, t->y, t->cx, t->cy);
  // Hidden until its procedure has seen WM_INITDLG.
  const HWND hwnd = createWindow(dlg, hwndParent, hwndOwner, idDlg, t->flStyle & ~WS_VISIBLE, r, t->pszText);
  if (!hwnd) return NULLHANDLE;
  HWND focus = NULLHANDLE;
  for (const DLGITEM& item : t->items) {
    WindowPtr c = makeWindow(item.pszClass ? item.pszClass : "", item.flStyle, item.pCtlData);
    // An item of an unknown class is left out and the rest of the dialog still loads.
    if (!c) continue;
    // The dialog is parent and owner of the item, so the WM_CONTROL messages of its controls come
    // to it.
    const HWND h = createWindow(c, hwnd, hwnd, item.id, item.flStyle,
                                pm::dialogUnitsToPixels(item.x, item.y, item.cx, item.cy), item.pszText);
    // The first created item that is a tab stop and not disabled is offered as the focus window in
    // WM_INITDLG.
    if (!focus && h && (item.flStyle & WS_TABSTOP) && !(item.flStyle & WS_DISABLED)) focus = h;
  }
  deliver(hwnd, WM_INITDLG, MPFROMHWND(focus), pCreateParams);
  // The procedure may have destroyed the dialog during WM_INITDLG, so the handle is looked up
  // afresh before showing and again for the result.
  if (WindowPtr w = findWindow(hwnd); w && w->alive && (t->flStyle & WS_VISIBLE)) {
    w->style |= WS_VISIBLE;
    w->applyVisibility();
  }
  return findWindow(hwnd) ? hwnd : NULLHANDLE;
}

HWND WinLoadSecondaryWindow(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                            ULONG idDlg, PVOID pCreateParams) {
  return WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc ? pfnDlgProc : &WinDefSecondaryWindowProc,
                    hmod, idDlg, pCreateParams);
}

// This records the result and hides the dialog but does not destroy it; a running WinProcessDlg
// sees the flag after its current turn. Other threads wait for the change, or get FALSE when the
// window thread is not serving.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  return onWindowThreadDo([&]() -> BOOL {
    WindowPtr w = findWindow(hwndDlg);
    if (!w || !w->alive) return FALSE;
    w->dismissed = true;
    w->dismissResult = usResult;
    w->style &= ~WS_VISIBLE;
    w->applyVisibility();
    return TRUE;
  }, BOOL{FALSE});
}

ULONG WinProcessDlg(HWND hwndDlg) {
  if (!onWindowThread()) return DID_ERROR;
  // The shared pointer keeps the record readable if the window is destroyed inside the loop, so
  // alive and dismissResult can still be checked.
  WindowPtr w = findWindow(hwndDlg);
  if (!w || !w->alive) return DID_ERROR;
  // Clearing the flag lets a dialog that was dismissed before be run again.
  w->dismissed = false;
  WinShowWindow(hwndDlg, TRUE);
  QMSG quit{};
  while (w->alive && !w->dismissed) {
    if (!processOnce(true, &quit)) {
      // WM_QUIT ends the modal loop and stays for the program's own loop.
      WinPostMsg(NULLHANDLE, WM_QUIT, quit.mp1, quit.mp2);
      return DID_ERROR;
    }
  }
  return w->dismissResult;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  const HWND h = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!h) return DID_ERROR;
  // The result is fetched before the window is destroyed, and the destruction also follows a loop
  // ended by WM_QUIT.
  const ULONG r = WinProcessDlg(h);
  WinDestroyWindow(h);
  return r;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);
    case WM_COMMAND:
      // The id of the command, such as that of the pressed button, becomes the dialog's result.
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      // Closing becomes a cancel command, so a procedure that handles DID_CANCEL covers both ways
      // out.
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    case WM_PAINT:
    case WM_CONTROL:
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Commands do not dismiss a secondary window. WM_CLOSE must therefore dismiss directly, since the
// cancel command posted by WinDefDlgProc would be swallowed here.
MRESULT WinDefSecondaryWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      return nullptr;
    case WM_CLOSE: {
      // A secondary window of its own is put away; a page stays in its notebook.
      if (WinQueryWindow(hwnd, QW_PARENT) == HWND_DESKTOP) WinDismissDlg(hwnd, DID_CANCEL);
      return nullptr;
    }
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
