// Dialogs: loading templates from a module's resources, the default procedures, and window
// creation by class.
#include <dlfcn.h>
#include <link.h>

#include <QApplication>
#include <algorithm>
#include <cstring>

#include "core.h"
#include "factory.h"
#include "os2/dos.h"

namespace pm::detail {

namespace {

// ---- resources ------------------------------------------------------------------------------

// The program's own table, when the program exports one. Looked up in the program file only,
// never in a library that happens to export the same name.
const PMRESOURCES* programResources() {
  // A null name opens the global scope, which covers the program and also the libraries loaded
  // with it. A hit from dlsym may therefore lie in a library, and the base addresses are compared
  // below to tell.
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return nullptr;
  auto fn = reinterpret_cast<PFNQUERYRESOURCES>(dlsym(self, PM_RESOURCE_ENTRY));
  // This gives back only the reference taken above. The program stays mapped, so its function can
  // still be called at the end.
  dlclose(self);
  if (!fn) return nullptr;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(fn), &info)) return nullptr;
  void* programBase = nullptr;
  dl_iterate_phdr([](dl_phdr_info* i, size_t, void* out) {
    *static_cast<void**>(out) = reinterpret_cast<void*>(i->dlpi_addr);
    // Any value but 0 stops the walk, so programBase is written once.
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
  // Ordinal 0 asks for the entry by its name. A module without that entry simply has no resources.
  if (DosQueryProcAddr(hmod, 0, PM_RESOURCE_ENTRY, &fn) != NO_ERROR || !fn) return nullptr;
  return reinterpret_cast<PFNQUERYRESOURCES>(fn)();
}

// ---- creation -------------------------------------------------------------------------------

WindowPtr makeWindow(const std::string& className, ULONG, const void* ctlData) {
  struct Class {
    const char* name;
    WindowPtr (*make)(const void*);
  };
  // The lambdas capture nothing and so convert to plain function pointers. Only the slider reads
  // the control data.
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
      {WC_SCROLLBAR, [](const void*) { return makeScrollBar(); }},
  };
  // The text is compared exactly, so an empty or differently spelled name falls through to null.
  for (const Class& c : classes)
    if (className == c.name) return c.make(ctlData);
  return nullptr;
}

HWND createWindow(const WindowPtr& w, HWND parent, HWND owner, ULONG id, ULONG style,
                  const PixelRect& rect, const char* text) {
  // Stays null for a window on the desktop or under HWND_OBJECT. A parent that is named but gone
  // fails here, before the table or any widget has been touched.
  WindowPtr p;
  if (parent != HWND_DESKTOP && parent != HWND_OBJECT) {
    p = findWindow(parent);
    if (!p || !p->alive) return NULLHANDLE;
  }
  addWindow(w);
  w->parent = parent;
  w->owner = owner;
  // Only the low 16 bits are kept: 65537 becomes 1.
  w->id = static_cast<USHORT>(id);
  w->style = style;
  w->rect = rect;
  w->text = toUtf8(text);
  // A dialog arrives with its procedure already set and keeps it.
  if (!w->proc) w->proc = &controlProc;
  QWidget* host = p ? p->childHost() : nullptr;
  // The record must be filled in by now: a frame, for one, reads frameFlags here to choose its
  // title bar. Text and geometry follow because they need the widget.
  w->createWidget(host);
  if (p) p->children.push_back(w->hwnd);
  w->applyText();
  w->applyGeometry();
  if (QWidget* qw = w->widget()) {
    qw->setEnabled(!(style & WS_DISABLED));
    // A visible child is shown here, since Qt leaves a child hidden when it joins a parent already
    // on screen. A visible top-level window is left to the caller, so WinLoadDlg can hold it back
    // until WM_INITDLG is done.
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
  // Negative sizes become 0, so a width of -5 gives an empty window.
  const HWND h = createWindow(w, hwndParent, hwndOwner, id, flStyle,
                              pm::PixelRect{x, y, std::max<LONG>(0, cx), std::max<LONG>(0, cy)}, pszName);
  // HWND_BOTTOM is the only place in the stacking order acted on; for other values the window
  // stays where Qt put it.
  if (h && w->widget() && hwndInsertBehind == HWND_BOTTOM) w->widget()->lower();
  if (h && hwndParent == HWND_DESKTOP && (flStyle & WS_VISIBLE) && w->widget()) w->widget()->show();
  return h;
}

const DLGTEMPLATE* WinQueryDlgTemplate(HMODULE hmod, ULONG idDlg) {
  const PMRESOURCES* r = resourcesOf(hmod);
  if (!r) return nullptr;
  // The first match wins. The result points at the module's own template, not at a copy, so the
  // caller must not free it.
  for (const DLGTEMPLATE* t : r->dialogs)
    if (t && t->id == idDlg) return t;
  return nullptr;
}

const void* WinQueryResourceData(HMODULE hmod, ULONG id, PULONG pcb) {
  const PMRESOURCES* r = resourcesOf(hmod);
  if (!r) return nullptr;
  for (const RCDATA& d : r->rcdata)
    if (d.id == id) {
      // The size is written only on success; a caller that passes one must check the returned
      // pointer first.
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
  WindowPtr dlg = makeFrame();
  dlg->isDialog = true;
  // Must be set before createWindow, which makes the widget from these flags.
  dlg->frameFlags = t->flCreateFlags;
  dlg->proc = pfnDlgProc ? pfnDlgProc : &WinDefDlgProc;
  const pm::PixelRect r = pm::dialogUnitsToPixels(t->x, t->y, t->cx, t->cy);
  // Hidden until its procedure has seen WM_INITDLG.
  const HWND hwnd = createWindow(dlg, hwndParent, hwndOwner, idDlg, t->flStyle & ~WS_VISIBLE, r, t->pszText);
  if (!hwnd) return NULLHANDLE;
  // Only the size matters for the dialog itself; centrePage measures growth against it.
  dlg->home = {0, 0, r.cx, r.cy};
  dlg->hasHome = true;
  HWND focus = NULLHANDLE;
  for (const DLGITEM& item : t->items) {
    // An item without a class, or with an unknown one, is skipped and the rest of the dialog still
    // loads.
    WindowPtr c = makeWindow(item.pszClass ? item.pszClass : "", item.flStyle, item.pCtlData);
    if (!c) continue;
    const pm::PixelRect at = pm::dialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    // The dialog is both parent and owner, so the control's WM_CONTROL messages come to it.
    const HWND h = createWindow(c, hwnd, hwnd, item.id, item.flStyle, at, item.pszText);
    if (h) {
      c->home = at;
      c->hasHome = true;
    }
    // The first enabled tab stop in template order. It is only named to the procedure in mp1;
    // nothing here moves the focus.
    if (!focus && h && (item.flStyle & WS_TABSTOP) && !(item.flStyle & WS_DISABLED)) focus = h;
  }
  deliver(hwnd, WM_INITDLG, MPFROMHWND(focus), pCreateParams);
  // The procedure may have destroyed the dialog during WM_INITDLG, so the handle is looked up
  // afresh here and for the return value.
  if (WindowPtr w = findWindow(hwnd); w && w->alive && (t->flStyle & WS_VISIBLE)) {
    w->style |= WS_VISIBLE;
    w->applyVisibility();
  }
  return findWindow(hwnd) ? hwnd : NULLHANDLE;
}

HWND WinLoadSecondaryWindow(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                            ULONG idDlg, PVOID pCreateParams) {
  // The default is filled in here because WinLoadDlg would put WinDefDlgProc in place of null, and
  // that one dismisses the dialog on every WM_COMMAND.
  return WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc ? pfnDlgProc : &WinDefSecondaryWindowProc,
                    hmod, idDlg, pCreateParams);
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  return onWindowThreadDo([&]() -> BOOL {
    WindowPtr w = findWindow(hwndDlg);
    if (!w || !w->alive) return FALSE;
    // Dismissing records the result and hides the window, but does not destroy it. The flag ends
    // the loop in WinProcessDlg, which then returns the result.
    w->dismissed = true;
    w->dismissResult = usResult;
    w->style &= ~WS_VISIBLE;
    w->applyVisibility();
    return TRUE;
  }, BOOL{FALSE});
}

ULONG WinProcessDlg(HWND hwndDlg) {
  if (!onWindowThread()) return DID_ERROR;
  // Holding the record keeps alive and dismissResult readable even if the window is destroyed
  // inside the loop.
  WindowPtr w = findWindow(hwndDlg);
  if (!w || !w->alive) return DID_ERROR;
  // Clears an earlier dismissal, so a dialog that was put away can be run again.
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
  const ULONG r = WinProcessDlg(h);
  // Reached after WM_QUIT too, so the dialog does not outlive the call however its loop ended.
  WinDestroyWindow(h);
  return r;
}

namespace {

// A page larger than its template keeps the template's layout in the middle of its area; a
// smaller one keeps it at the bottom left, where it has always been. Only pages (dialogs in a
// notebook) move: a dialog of its own places its controls as its procedure says.
void centrePage(HWND hwnd) {
  WindowPtr dlg = findWindow(hwnd);
  if (!dlg || !dlg->alive || !dlg->hasHome) return;
  WindowPtr parent = findWindow(dlg->parent);
  if (!parent || parent->className != WC_NOTEBOOK) return;
  // Half the growth goes on each side: a page 400 wide from a template of 300 shifts by 50, while
  // one of 250 gives -25, held at 0.
  const LONG dx = std::max<LONG>(0, (dlg->rect.cx - dlg->home.cx) / 2);
  const LONG dy = std::max<LONG>(0, (dlg->rect.cy - dlg->home.cy) / 2);
  for (HWND c : dlg->children) {
    WindowPtr cw = findWindow(c);
    if (!cw || !cw->alive || !cw->hasHome) continue;
    // Counted from home and not from the present place, so repeated resizing does not add up. As y
    // runs upwards from the bottom, adding dy lifts the control.
    cw->rect.x = cw->home.x + dx;
    cw->rect.y = cw->home.y + dy;
    cw->applyGeometry();
  }
}

}  // namespace

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);
    case WM_COMMAND:
      // The command's id becomes the dialog's result, so a button with id 5 makes WinProcessDlg
      // return 5.
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      // Closing is turned into a cancel command and posted, so the dialog's own procedure sees it
      // first and may refuse it. Left to this default, it comes back as the case above.
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return nullptr;
    case WM_PAINT:
    case WM_CONTROL:
      return nullptr;
    case WM_SIZE:
      // A procedure that handles WM_SIZE without passing it on places its controls itself.
      centrePage(hwnd);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT WinDefSecondaryWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      // Swallowed here, so pressing a button does not dismiss the window as it would in a plain
      // dialog.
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
