// Inside the window layer: window records, the handle table, the window thread and the one
// path by which any thread reaches a window.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pm/dialog.h"
#include "pm/gpi.h"
#include "pm/win.h"

namespace pm::detail {

// ---- JSON fields of the window description ---------------------------------------------------
class JsonFields {
 public:
  void add(const char* key, long long v);
  void add(const char* key, bool v);
  void add(const char* key, const std::string& v);
  void add(const char* key, const char* v) { add(key, std::string(v)); }
  void addStrings(const char* key, const std::vector<std::string>& v);
  void addRaw(const char* key, std::string json);
  std::string object() const;
  static std::string quote(const std::string& s);

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// ---- texts ----------------------------------------------------------------------------------
// Window texts are UTF-8; a text that is not valid UTF-8 is read in the process code page.
std::string toUtf8(const char* text);
QString toQString(const std::string& utf8);
std::string fromQString(const QString& s);
// "~S" marks a mnemonic; a literal "&" must not become one.
QString mnemonicText(const std::string& utf8);

// ---- drawing surfaces -----------------------------------------------------------------------
// The pixels a static rectangle shows, one for each device pixel of the screen. Any thread draws
// into it under the lock; the window thread shows it.
struct Surface {
  std::mutex m;
  QImage image;  // RGB32, row 0 at the top; the control's size times ratio
  QRgb fill = 0xFF000000;
  HWND hwnd = NULLHANDLE;
  std::atomic<bool> updateQueued{false};
  FIXED ratio = kFixedOne;
  // Asks the window thread to show the surface again; never waits.
  void changed();
};

// Device pixels per pixel of the screen a widget is on (or would be shown on, while it is not).
FIXED pixelRatioOf(const QWidget* w);

// ---- windows --------------------------------------------------------------------------------
class Window : public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::string windowClass) : className(std::move(windowClass)) {}
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd = NULLHANDLE;
  HWND parent = NULLHANDLE;  // HWND_DESKTOP for a top-level window
  HWND owner = NULLHANDLE;
  USHORT id = 0;
  std::string className;
  ULONG style = 0;
  PFNWP proc = nullptr;
  std::string text;
  ULONG_PTR userWord = 0;
  PixelRect rect{};  // pixels from the bottom left corner of the parent
  std::vector<HWND> children;
  std::map<ULONG, std::vector<BYTE>> presParams;
  bool alive = true;
  std::shared_ptr<Surface> surface;  // static rectangles only; set before the handle is known

  bool paintPending = false;  // a WM_PAINT is in the queue
  std::set<ULONG> timersPending;  // timers whose WM_TIMER is in the queue

  // Dialog state.
  bool isDialog = false;
  // Where a dialog's template puts the window (a control: in the dialog; the dialog: its size);
  // a page that grows past its template places its controls from it.
  PixelRect home{};
  bool hasHome = false;
  QSize lastSize;  // of a dialog, as its procedure was last told with WM_SIZE
  bool dismissed = false;
  ULONG dismissResult = 0;
  ULONG frameFlags = 0;

  virtual void createWidget(QWidget* parentWidget) = 0;
  QWidget* widget() const { return widget_.data(); }
  // Where the widgets of child windows go.
  virtual QWidget* childHost() const { return widget(); }
  // Built-in processing of the class (the class procedure of a control).
  virtual MRESULT classMessage(ULONG msg, MPARAM mp1, MPARAM mp2);
  virtual void applyText() {}
  virtual void applyPresParam(ULONG /*id*/) {}
  virtual void describe(JsonFields& out) const;
  // The widget's rectangle inside the parent's widget for a window rectangle in pixels.
  virtual QRect widgetGeometry(const PixelRect& r, int parentHeight) const;
  // Height of the parent's area the window coordinates count from.
  int parentHeight() const;
  virtual void applyGeometry();
  void applyVisibility();
  // The window took a new size or place from outside (layout, user): update rect from it.
  void syncRectFromWidget();

  // Sends WM_CONTROL to the owner, as controls do on a change.
  void notifyOwner(USHORT code, MPARAM mp2);
  void notifyOwner(USHORT code) { notifyOwner(code, MPFROMHWND(hwnd)); }

  std::unique_ptr<QWidget> topLevel;  // owned here when the window has no parent widget

  // Context of every signal connection into this record: gone with detach().
  QObject* context();
  // The window is gone while its widget may still linger: cut every way back into the record.
  virtual void detach() { context_.reset(); }

 protected:
  void adoptWidget(QWidget* w, QWidget* parentWidget);

 private:
  QPointer<QWidget> widget_;
  std::unique_ptr<QObject> context_;
};
using WindowPtr = std::shared_ptr<Window>;

// The handle table (any thread).
WindowPtr findWindow(HWND hwnd);
HWND addWindow(const WindowPtr& w);
void removeWindow(HWND hwnd);
std::vector<WindowPtr> allWindows();

// Creates a window of a class (on the window thread); null when the class is unknown.
WindowPtr makeWindow(const std::string& className, ULONG style, const void* ctlData);
// Registers a new window, makes its widget under its parent and places it.
HWND createWindow(const WindowPtr& w, HWND parent, HWND owner, ULONG id, ULONG style,
                  const PixelRect& rect, const char* text);
// Runs a window's procedure; the record stays alive for the call.
MRESULT deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The procedure every control gets: its class's built-in processing.
MRESULT EXPENTRY controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- the window thread ----------------------------------------------------------------------
bool onWindowThread();
// True while the window thread has its queue (cross-thread calls can be answered).
bool windowThreadServing();

// Runs fn on the window thread and waits for it there; on that thread itself it just calls.
// A caller that is killed while waiting unwinds at once; a call not yet started is dropped and
// one already running finishes before the caller's frame goes away (fn may refer to it).
void runOnWindowThread(const std::function<void()>& fn);
// Runs fn on the window thread at its next turn, without waiting.
void runLaterOnWindowThread(std::function<void()> fn);

template <class F>
auto onWindowThreadDo(F&& fn, decltype(fn()) failed) -> decltype(fn()) {
  if (onWindowThread()) return fn();
  if (!windowThreadServing()) return failed;
  auto result = failed;
  runOnWindowThread([&] { result = fn(); });
  return result;
}

// Widgets are deleted only when no Qt callback of theirs is on the stack.
class QtCallbackScope {
 public:
  QtCallbackScope();
  ~QtCallbackScope();
  QtCallbackScope(const QtCallbackScope&) = delete;
  QtCallbackScope& operator=(const QtCallbackScope&) = delete;
};
void retireWidget(std::unique_ptr<QWidget> w);
void flushRetiredWidgets();

// Posts a message into the window thread's queue (from any thread).
bool postToWindowQueue(const QMSG& m);
// Runs pending posted messages and Qt events once; waits for more when wait is set.
// Returns false when WM_QUIT was taken (it is then in *quit when given).
bool processOnce(bool wait, QMSG* quit);
bool windowQueueEmpty();

// Number of nested modal loops not driven by WinGetMsg; posted messages are dispatched from
// the wake-up while it is above 0.
void enterForeignModalLoop();
void leaveForeignModalLoop();

// Object names of a window's widget, for finding it from the widget side.
HWND hwndOfWidget(const QObject* w);

// The resource table of a module (0: the program), null when it has none.
const PMRESOURCES* resourcesOf(HMODULE hmod);
// Gives a top-level frame the icon of a pointer (WM_SETICON).
bool setFrameIcon(HWND hwnd, HPOINTER hptr);

// Stops the timers of a window that goes.
void stopTimersOf(HWND hwnd);

// Makes a widget owned by Qt's parent (ownership passes to the parent).
template <class T, class... A>
T* qtChild(A&&... args) {
  return std::make_unique<T>(std::forward<A>(args)...).release();
}

}  // namespace pm::detail
