// Handles, message queues, the window thread and the one send path.
#include "core.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "os2/dos.h"
#include "pm/help.h"

namespace pm::detail {

// ---- JSON -----------------------------------------------------------------------------------
std::string JsonFields::quote(const std::string& s) {
  // Bytes from 0x80 up pass through unchanged, so UTF-8 input stays UTF-8 in the result. The loop
  // variable is unsigned because a signed char would make those bytes negative and send them into
  // the c < 0x20 branch.
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
// Each add stores its value as finished JSON text, so object() only has to join the pieces. Keys
// are not checked for duplicates: adding one twice writes it twice, in the order added.
void JsonFields::add(const char* key, long long v) { fields_.emplace_back(key, std::to_string(v)); }
void JsonFields::add(const char* key, bool v) { fields_.emplace_back(key, v ? "true" : "false"); }
void JsonFields::add(const char* key, const std::string& v) { fields_.emplace_back(key, quote(v)); }
void JsonFields::addStrings(const char* key, const std::vector<std::string>& v) {
  std::string a = "[";
  for (size_t i = 0; i < v.size(); ++i) a += (i ? "," : "") + quote(v[i]);
  fields_.emplace_back(key, a + "]");
}
// The text goes into the object as it is, so the caller must pass a complete JSON value, such as
// the result of another object().
void JsonFields::addRaw(const char* key, std::string json) { fields_.emplace_back(key, std::move(json)); }
std::string JsonFields::object() const {
  std::string o = "{";
  for (size_t i = 0; i < fields_.size(); ++i)
    o += (i ? "," : "") + quote(fields_[i].first) + ":" + fields_[i].second;
  return o + "}";
}

// ---- texts ----------------------------------------------------------------------------------
namespace {

// Decodes each character, because matching bit patterns alone would also accept overlong forms and
// surrogates. Empty and plain ASCII texts count as valid.
bool validUtf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    unsigned long cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // Checked before the continuation bytes are read, so a sequence cut off at the end never reads
    // past n.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Refuses values written with more bytes than they need. C0 80, for example, decodes to 0 with
    // len 2 and fails cp < 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Converts with the first code page DosQueryCp reports, then with 850 if iconv does not know that
// one. If neither opens, the bytes come back unconverted.
std::string fromCodePage(const char* text, size_t n) {
  ULONG cps[4] = {};
  ULONG cb = 0;
  ULONG cp = 850;
  if (DosQueryCp(sizeof cps, cps, &cb) == NO_ERROR && cb >= sizeof(ULONG)) cp = cps[0];
  const std::string from = "CP" + std::to_string(cp);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP850");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text, n);
  // Ten input bytes get 44 bytes of room here. The surplus is cut off after the conversion.
  std::string out(n * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = n;
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv moves in and o past everything it converted before it stopped, so on an error in
    // stands at the offending byte. Skipping that one byte lets the loop resume with the rest of
    // the text.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) break;
      // A byte the code page does not know: show it as a replacement character.
      ++in;
      --inLeft;
      if (outLeft >= 3) {
        std::memcpy(o, "\xEF\xBF\xBD", 3);
        o += 3;
        outLeft -= 3;
      }
    }
  }
  iconv_close(cd);
  // outLeft is the part never written, so this leaves exactly the converted bytes.
  out.resize(out.size() - outLeft);
  return out;
}

// The length of a UTF-8 text that a byte-counting buffer cut inside its last character: the
// text without that character's first bytes, or n when the text does not end that way.
size_t withoutCutCharacter(const unsigned char* s, size_t n) {
  // Steps back over at most three continuation bytes to find the lead byte of the last character.
  // For 61 E3 81, lead ends at 1, E3 calls for three bytes and only two are there, so the result
  // is 1.
  size_t lead = n;
  while (lead > 0 && n - lead < 3 && (s[lead - 1] & 0xC0) == 0x80) --lead;
  if (lead == 0) return n;
  --lead;
  const unsigned char c = s[lead];
  // A byte that cannot start a character gets length 1, which is never longer than what is left,
  // so the text is kept whole. Bytes from F5 up would get 3 here, and the c < 0xF5 test below
  // excludes them.
  const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  return len > n - lead && c < 0xF5 ? lead : n;
}

}  // namespace

std::string toUtf8(const char* text) {
  if (!text) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  // UTF-8 is tried first, since nearly any byte string can be read as a code page. Code page text
  // that happens to be well-formed UTF-8 is therefore taken as UTF-8.
  if (validUtf8(bytes, n)) return std::string(text, n);
  // A UTF-8 text cut short by a buffer is still UTF-8: read as a code page it would turn into
  // nonsense as a whole.
  if (const size_t whole = withoutCutCharacter(bytes, n); whole < n && validUtf8(bytes, whole))
    return std::string(text, whole);
  return fromCodePage(text, n);
}

QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string fromQString(const QString& s) { return s.toUtf8().toStdString(); }

// Turns the PM mnemonic mark into Qt's: "~File" becomes "&File" and "R&D" becomes "R&&D", which Qt
// shows as a plain ampersand. A tilde at the very end has no letter to mark and stays a tilde.
QString mnemonicText(const std::string& utf8) {
  QString in = toQString(utf8);
  QString out;
  out.reserve(in.size() + 2);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == u'&') out += u"&&";
    else if (c == u'~' && i + 1 < in.size()) out += u'&';
    else out += c;
  }
  return out;
}

// ---- the handle table -----------------------------------------------------------------------
namespace {

// The mutex guards all three members. windows and order must hold the same handles, because
// allWindows looks up each entry of order with at(), which throws on a missing one.
struct Table {
  std::mutex m;
  std::unordered_map<HWND, WindowPtr> windows;
  std::vector<HWND> order;  // creation order, for allWindows
  HWND next = 0x10001;      // handles are never reused
};
Table& table() {
  static Table t;
  return t;
}

}  // namespace

// Returns a shared pointer, so the window object outlives the lock even if it is removed from the
// table right after. Such an object may already be dead, which is why callers also test alive.
WindowPtr findWindow(HWND hwnd) {
  auto& t = table();
  std::lock_guard lock(t.m);
  auto it = t.windows.find(hwnd);
  return it == t.windows.end() ? nullptr : it->second;
}

HWND addWindow(const WindowPtr& w) {
  auto& t = table();
  std::lock_guard lock(t.m);
  const HWND h = t.next++;
  // The handle is written into the window before the table can hand it out, so whoever finds the
  // window sees its hwnd set.
  w->hwnd = h;
  t.windows.emplace(h, w);
  t.order.push_back(h);
  return h;
}

// Drops only the table's reference. Code still holding a WindowPtr keeps the object but can no
// longer reach it by handle.
void removeWindow(HWND hwnd) {
  auto& t = table();
  std::lock_guard lock(t.m);
  t.windows.erase(hwnd);
  std::erase(t.order, hwnd);
}

// Returns a snapshot, so a caller may destroy windows while walking it. Later entries can have
// died by then and need an alive check, as in WinDestroyMsgQueue.
std::vector<WindowPtr> allWindows() {
  auto& t = table();
  std::lock_guard lock(t.m);
  std::vector<WindowPtr> v;
  for (HWND h : t.order) v.push_back(t.windows.at(h));
  return v;
}

// ---- the window base ------------------------------------------------------------------------
Window::~Window() = default;

MRESULT Window::classMessage(ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Window::describe(JsonFields&) const {}

// PM measures y upwards from the parent's bottom edge, Qt downwards from its top. With a parent
// 600 high, y = 100 and cy = 50, the widget's top is 600 - 100 - 50 = 450.
QRect Window::widgetGeometry(const PixelRect& r, int parentH) const {
  return QRect(r.x, parentH - r.y - r.cy, r.cx, r.cy);
}

int Window::parentHeight() const {
  if (parent == HWND_DESKTOP || parent == NULLHANDLE) {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen, 600 stands in for the height, so the conversion still has a number to work
    // with.
    return s ? s->geometry().height() : 600;
  }
  if (auto p = findWindow(parent); p && p->childHost()) return p->childHost()->height();
  return 0;
}

void Window::applyGeometry() {
  QWidget* w = widget();
  if (!w) return;
  w->setGeometry(widgetGeometry(rect, parentHeight()));
}

// The style bits are the source and the widget follows them, so code that changes WS_DISABLED or
// WS_VISIBLE calls this afterwards.
void Window::applyVisibility() {
  QWidget* w = widget();
  if (!w) return;
  w->setEnabled(!(style & WS_DISABLED));
  w->setVisible(style & WS_VISIBLE);
}

// The reverse of widgetGeometry, for when the widget has moved or resized: a top of 450 and a
// height of 50 in a parent of 600 give y = 100 again.
void Window::syncRectFromWidget() {
  QWidget* w = widget();
  if (!w) return;
  const QRect g = w->geometry();  // a top-level window: its client area, as it was placed
  rect.x = g.x();
  rect.cx = g.width();
  rect.cy = g.height();
  rect.y = parentHeight() - g.y() - g.height();
}

void Window::notifyOwner(USHORT code, MPARAM mp2) {
  if (owner == NULLHANDLE || owner == HWND_DESKTOP) return;
  // Calls the owner's procedure directly on the current thread without passing through the queue,
  // so the owner has handled the message when this returns.
  deliver(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2);
}

// The window must have its handle already, since the property stores a copy of hwnd for
// hwndOfWidget to find. A widget without a parent is owned by topLevel; one with a parent is left
// to Qt's parent ownership.
void Window::adoptWidget(QWidget* w, QWidget* parentWidget) {
  widget_ = w;
  w->setProperty("pmHwnd", QVariant::fromValue<qulonglong>(hwnd));
  if (!parentWidget) topLevel.reset(w);
}

// Made on first use and owned by the window. Qt connections that name it as their context end when
// it is destroyed.
QObject* Window::context() {
  if (!context_) context_ = std::make_unique<QObject>();
  return context_.get();
}

// Climbs the parents until one carries the property, so an inner part of a composite widget
// resolves to the nearest PM window around it.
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
std::vector<std::unique_ptr<QWidget>>& retired() {
  static std::vector<std::unique_ptr<QWidget>> v;
  return v;
}
}  // namespace

QtCallbackScope::QtCallbackScope() { ++qtCallbackDepth; }
QtCallbackScope::~QtCallbackScope() {
  // Only the outermost scope flushes. An inner one ends while Qt code further up the stack may
  // still be using the retired widgets.
  if (--qtCallbackDepth == 0) flushRetiredWidgets();
}
// Inside a callback the widget is hidden and kept for later. Outside one, the parameter still owns
// it and deletes it on return.
void retireWidget(std::unique_ptr<QWidget> w) {
  if (!w) return;
  w->hide();
  if (qtCallbackDepth > 0) retired().push_back(std::move(w));
}
void flushRetiredWidgets() {
  if (qtCallbackDepth > 0) return;
  // The list is emptied before the widgets die, so a destructor that leads back here finds an
  // empty list and not one being cleared.
  auto v = std::move(retired());
  retired().clear();
  v.clear();
}

// ---- threads and queues ---------------------------------------------------------------------
namespace {

// m guards posted only. Each queue belongs to the ThreadState of the thread that created it.
struct Queue {
  HMQ hmq = NULLHANDLE;
  HAB hab = NULLHANDLE;
  bool windowThread = false;
  std::mutex m;
  std::deque<QMSG> posted;
};

struct ThreadState {
  HAB hab = NULLHANDLE;
  std::unique_ptr<Queue> queue;
};

// Where both locks are needed, this m is taken before a queue's m, as in postToWindowQueue. Taking
// them the other way round could deadlock.
struct Threads {
  std::mutex m;
  std::unordered_map<HAB, std::thread::id> habs;
  ULONG_PTR nextHab = 0x100;
  ULONG_PTR nextHmq = 0x1000;
  // Atomic so that onWindowThread and the message loop can read it without the lock. Code that
  // must keep the queue from going away between test and use holds m.
  std::atomic<Queue*> windowQueue{nullptr};  // changed under m
  HAB windowHab = NULLHANDLE;
  std::thread::id windowThreadId;
  bool appCreated = false;
  int foreignModalDepth = 0;
};
Threads& threads() {
  static Threads t;
  return t;
}

ThreadState& threadState() {
  static thread_local ThreadState state;
  return state;
}

constexpr QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::User + 0x501);
constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x502);
constexpr QEvent::Type kLaterEvent = static_cast<QEvent::Type>(QEvent::User + 0x503);

class LaterEvent final : public QEvent {
 public:
  explicit LaterEvent(std::function<void()> fn) : QEvent(kLaterEvent), fn(std::move(fn)) {}
  std::function<void()> fn;
};

// One cross-thread call. The phase moves Pending -> Running -> Done on the window thread, or
// Pending -> Dropped when its caller is killed or the window thread stops serving.
struct CallState {
  // The order matters: the waiting caller tests for phase >= Done, so both Done and Dropped end
  // its wait.
  enum Phase { Pending, Running, Done, Dropped };
  std::atomic<int> phase{Pending};
  const std::function<void()>* fn = nullptr;  // lives in the caller's frame
};

class CallEvent final : public QEvent {
 public:
  explicit CallEvent(std::shared_ptr<CallState> s) : QEvent(kCallEvent), state_(std::move(s)) {}
  ~CallEvent() override {
    // Thrown away without being run (queue destroyed): the caller must not wait any longer.
    if (state_) {
      // After run() the phase is no longer Pending, so the exchange fails and a finished call
      // keeps its Done.
      int expected = CallState::Pending;
      state_->phase.compare_exchange_strong(expected, CallState::Dropped);
    }
  }
  CallEvent(const CallEvent&) = delete;
  CallEvent& operator=(const CallEvent&) = delete;
  void run() {
    int expected = CallState::Pending;
    // Only one side can move the phase out of Pending. If the caller has already set Dropped, fn
    // points into a frame that may be gone and must not be touched.
    if (!state_->phase.compare_exchange_strong(expected, CallState::Running)) return;
    (*state_->fn)();
    state_->phase.store(CallState::Done);
  }

 private:
  std::shared_ptr<CallState> state_;
};

void dispatchPosted();

class Dispatcher final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kCallEvent) {
      static_cast<CallEvent*>(e)->run();
      return true;
    }
    if (e->type() == kLaterEvent) {
      // Widgets retired by the function stay alive until it has returned and no enclosing scope is
      // left.
      QtCallbackScope scope;
      static_cast<LaterEvent*>(e)->fn();
      return true;
    }
    if (e->type() == kWakeEvent) {
      // Normally the event has done its work by ending the wait in processEvents, and the PM loop
      // then takes the message itself. In a foreign modal loop nothing reads the PM queue, so it
      // is emptied from here.
      if (threads().foreignModalDepth > 0) dispatchPosted();
      return true;
    }
    return QObject::event(e);
  }
};

Dispatcher* dispatcher = nullptr;  // lives on the window thread

void wakeWindowThread() {
  // Qt takes ownership of a posted event and deletes it, hence the release().
  if (dispatcher) QCoreApplication::postEvent(dispatcher, std::make_unique<QEvent>(kWakeEvent).release());
}

// Takes the first match, so messages keep their posting order. A range of 0 to 0 means no limit.
// WM_QUIT passes any message range, but a window filter still applies to it.
bool takePosted(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
  std::lock_guard lock(q.m);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (hwndFilter && it->hwnd != hwndFilter) continue;
    if ((first || last) && (it->msg < first || it->msg > last) && it->msg != WM_QUIT) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  return false;
}

void dispatchPosted() {
  Queue* q = threads().windowQueue;
  if (!q) return;
  QMSG m{};
  // WM_QUIT stays for the loop that owns the thread.
  while (true) {
    {
      // The lock covers only the copy and the pop. deliver runs without it, because a procedure
      // may post to this same queue and the mutex is not recursive.
      std::lock_guard lock(q->m);
      if (q->posted.empty() || q->posted.front().msg == WM_QUIT) return;
      m = q->posted.front();
      q->posted.pop_front();
    }
    deliver(m.hwnd, m.msg, m.mp1, m.mp2);
  }
}

bool posterForLowerLayers(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinPostMsg(hwnd, msg, mp1, mp2);
}

ULONG nowMs() {
  using namespace std::chrono;
  // Counts from the steady clock's own start, not from a calendar date, so only differences
  // between two values mean anything.
  return static_cast<ULONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void makeApplication() {
  auto& t = threads();
  if (QCoreApplication::instance()) return;
  // The application object stays for the life of the process: Qt's own globals go before our
  // statics at exit, and a second application object in one process is not worth the risk.
  static int argc = 1;
  // QApplication keeps using argc and argv after its constructor returns, so they must live as
  // long as it does. That is why all three are static.
  static char name[] = "telva";
  static char* argv[] = {name, nullptr};
  std::make_unique<QApplication>(argc, argv).release();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QFont f(QStringLiteral("Noto Sans CJK JP"));
  f.setPixelSize(11);
  f.setStyleHint(QFont::SansSerif);
  QApplication::setFont(f);
  // The PM loop ends on WM_QUIT, so closing the last Qt window must not end the application by
  // itself.
  QApplication::setQuitOnLastWindowClosed(false);
  t.appCreated = true;
}

}  // namespace

bool onWindowThread() {
  auto& t = threads();
  // Once the queue is destroyed this is false even on the thread that owned it.
  return t.windowQueue && std::this_thread::get_id() == t.windowThreadId;
}

// The answer can be out of date as soon as the lock is released. It serves as an early way out;
// runOnWindowThread checks again under the lock when it posts.
bool windowThreadServing() {
  auto& t = threads();
  std::lock_guard lock(t.m);
  return t.windowQueue != nullptr;
}

// Runs fn and waits for it, directly when already on the window thread. It can return without
// having run fn, when nothing serves the windows or the call is dropped, so a caller needing a
// result must set a fallback first.
void runOnWindowThread(const std::function<void()>& fn) {
  if (onWindowThread()) {
    fn();
    return;
  }
  os2::killPoint();
  auto state = std::make_shared<CallState>();
  state->fn = &fn;
  {
    auto& t = threads();
    // The lock is held across the post. WinDestroyMsgQueue clears windowQueue under the same lock
    // and then removes the waiting calls, so a call is either refused here or later run or
    // dropped, and its caller is not left waiting.
    std::lock_guard lock(t.m);
    if (!t.windowQueue || !dispatcher) return;
    QCoreApplication::postEvent(dispatcher, std::make_unique<CallEvent>(state).release());
  }
  {
    // Unwinding past this frame (a kill) must not leave the window thread with a call into it.
    struct Settle {
      CallState& s;
      // Also runs on the normal way out, where the phase is already settled and it does nothing.
      // If fn is running, it has to be waited for, because fn and what it captures live in frames
      // about to disappear.
      ~Settle() {
        int expected = CallState::Pending;
        if (s.phase.compare_exchange_strong(expected, CallState::Dropped)) return;
        while (s.phase.load() == CallState::Running) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    } settle{*state};
    // The wait takes a plain function and a pointer, so the lambda captures nothing and gets the
    // state as its argument.
    auto ready = [](void* p) { return static_cast<CallState*>(p)->phase.load() >= CallState::Done; };
    // Most answers come within microseconds; only then fall back to the kill-aware wait.
    for (int i = 0; i < 200 && !ready(state.get()); ++i) std::this_thread::yield();
    // A killed caller that is already unwinding (a destructor's call) gets no wait at all: the
    // kill-aware wait would return at once and this loop would spin.
    while (!ready(state.get()) && !os2::isKilled()) os2::waitUntil(ready, state.get(), 1000);
  }
  // Killed while the call ran: the caller goes no further than the call.
  os2::killPoint();
}

// Always queues, even when called on the window thread, so fn never runs inside the caller.
// Without a window queue, or when the queue is destroyed first, fn is discarded unrun.
void runLaterOnWindowThread(std::function<void()> fn) {
  auto& t = threads();
  std::lock_guard lock(t.m);
  if (!t.windowQueue || !dispatcher) return;
  QCoreApplication::postEvent(dispatcher, std::make_unique<LaterEvent>(std::move(fn)).release());
}

void Surface::changed() {
  // Joins a burst of changes into one repaint: while an update is waiting, further calls return
  // here.
  if (updateQueued.exchange(true)) return;
  const HWND h = hwnd;
  runLaterOnWindowThread([this, h] {
    // The surface may have outlived its window; look the window up, never trust the pointer.
    WindowPtr w = findWindow(h);
    if (!w || w->surface.get() != this) return;
    // Cleared before update(), so a change made from now on queues a new update.
    updateQueued = false;
    if (QWidget* qw = w->widget()) qw->update();
  });
}

bool postToWindowQueue(const QMSG& m) {
  auto& t = threads();
  std::lock_guard lock(t.m);
  if (!t.windowQueue) return false;
  {
    Queue* q = t.windowQueue;
    std::lock_guard ql(q->m);
    q->posted.push_back(m);
  }
  // The wake-up follows the push, so a loop it rouses finds the message already there.
  wakeWindowThread();
  return true;
}

// Handles at most one posted message, or else one round of Qt events. True means carry on, even if
// nothing happened; false means WM_QUIT or no window queue. The quit message is taken out of the
// queue, and the caller gets it only through quit.
bool processOnce(bool wait, QMSG* quit) {
  Queue* q = threads().windowQueue;
  if (!q) return false;
  QMSG m{};
  if (takePosted(*q, &m, NULLHANDLE, 0, 0, true)) {
    if (m.msg == WM_QUIT) {
      if (quit) *quit = m;
      return false;
    }
    deliver(m.hwnd, m.msg, m.mp1, m.mp2);
    return true;
  }
  // With wait set this sleeps until Qt has an event. A posted PM message ends the sleep too,
  // because postToWindowQueue sends kWakeEvent.
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  flushRetiredWidgets();
  return true;
}

bool windowQueueEmpty() {
  Queue* q = threads().windowQueue;
  if (!q) return true;
  std::lock_guard lock(q->m);
  return q->posted.empty();
}

// Every enter needs its leave, or kWakeEvent would go on dispatching messages outside the modal
// loop. The counter is a plain int read by the Dispatcher on the window thread, so both calls
// belong there.
void enterForeignModalLoop() { ++threads().foreignModalDepth; }
void leaveForeignModalLoop() { --threads().foreignModalDepth; }

// Every message reaches its procedure through here, on the calling thread, which must be the
// window thread. The shared pointer keeps the window object in memory even if the procedure
// destroys it. Dead or unknown handles answer zero.
MRESULT deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive || !w->proc) return nullptr;
  // The pending marks go before the procedure runs, so a new paint or timer message raised during
  // the call is not taken for the one being handled.
  if (msg == WM_PAINT) w->paintPending = false;
  if (msg == WM_TIMER) w->timersPending.erase(LONGFROMMP(mp1));
  return w->proc(hwnd, msg, mp1, mp2);
}

// Leads from the plain procedure pointer back to the virtual classMessage, so a class that handles
// messages there needs no procedure of its own.
MRESULT EXPENTRY controlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  WindowPtr w = findWindow(hwnd);
  if (!w) return nullptr;
  return w->classMessage(msg, mp1, mp2);
}

}  // namespace pm::detail

using namespace pm::detail;

// ---- anchor blocks and queues ---------------------------------------------------------------
HAB WinInitialize(ULONG) {
  auto& st = threadState();
  // A second call on the same thread returns the handle it already has.
  if (st.hab) return st.hab;
  auto& t = threads();
  {
    std::lock_guard lock(t.m);
    st.hab = t.nextHab++;
    t.habs.emplace(st.hab, std::this_thread::get_id());
  }
  os2::setWindowPoster(&posterForLowerLayers);
  return st.hab;
}

BOOL WinTerminate(HAB hab) {
  auto& st = threadState();
  if (!hab || st.hab != hab) return FALSE;
  // The queue goes first, while the thread still has its anchor block, because the windows
  // destroyed with it still receive WM_DESTROY.
  if (st.queue) WinDestroyMsgQueue(st.queue->hmq);
  auto& t = threads();
  std::lock_guard lock(t.m);
  t.habs.erase(hab);
  st.hab = NULLHANDLE;
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  auto& st = threadState();
  if (!hab || st.hab != hab) return NULLHANDLE;
  if (st.queue) return st.queue->hmq;
  auto q = std::make_unique<Queue>();
  q->hab = hab;
  auto& t = threads();
  {
    std::lock_guard lock(t.m);
    q->hmq = t.nextHmq++;
  }
  // The first thread with a queue gets the application object and with it every window.
  if (!QCoreApplication::instance()) makeApplication();
  // The window thread is the one the application object lives on, whoever created that object.
  // Queues of other threads get only what those threads post to NULLHANDLE.
  if (QCoreApplication::instance()->thread() == QThread::currentThread()) {
    q->windowThread = true;
    if (!dispatcher) dispatcher = std::make_unique<Dispatcher>().release();
    std::lock_guard lock(t.m);
    t.windowThreadId = std::this_thread::get_id();
    t.windowHab = hab;
    // Only the address is published. Moving the unique_ptr into st.queue below does not move the
    // Queue, so the pointer stays good until WinDestroyMsgQueue clears it.
    t.windowQueue = q.get();
  }
  st.queue = std::move(q);
  return st.queue->hmq;
}

// The order matters: windows are destroyed while messages still work, then windowQueue is cleared
// so nothing new is accepted, then the leftovers in Qt's queue go, and the Queue itself is freed
// last. Only the owning thread can do this.
BOOL WinDestroyMsgQueue(HMQ hmq) {
  auto& st = threadState();
  if (!st.queue || st.queue->hmq != hmq) return FALSE;
  if (st.queue->windowThread) {
    // The thread's windows go with its queue, top-level ones first (children go with them).
    for (const WindowPtr& w : allWindows())
      if (w->alive && (w->parent == HWND_DESKTOP || w->parent == HWND_OBJECT || !findWindow(w->parent)))
        WinDestroyWindow(w->hwnd);
    auto& t = threads();
    {
      std::lock_guard lock(t.m);
      t.windowQueue = nullptr;
      t.windowHab = NULLHANDLE;
    }
    // Calls still waiting in Qt's queue are dropped, so their callers stop waiting.
    QCoreApplication::removePostedEvents(dispatcher, kCallEvent);
    QCoreApplication::removePostedEvents(dispatcher, kWakeEvent);
    QCoreApplication::removePostedEvents(dispatcher, kLaterEvent);
    // Objects given to deleteLater() are deleted now, since this thread's message loop may not run
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flushRetiredWidgets();
  }
  st.queue.reset();
  return TRUE;
}

// All windows live on one thread, so every window has the same anchor block. The result is also
// NULLHANDLE once the window queue is gone.
HAB WinQueryAnchorBlock(HWND hwnd) {
  if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT || findWindow(hwnd)) {
    auto& t = threads();
    std::lock_guard lock(t.m);
    return t.windowHab;
  }
  return NULLHANDLE;
}

// Blocks until a message matches. WM_QUIT is copied out but returns FALSE, which ends a loop of
// the form while (WinGetMsg(...)). Bad arguments return FALSE as well, at once.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  auto& st = threadState();
  if (!pqmsg || !st.queue || st.hab != hab) return FALSE;
  Queue& q = *st.queue;
  while (true) {
    if (takePosted(q, pqmsg, hwndFilter, first, last, true)) return pqmsg->msg != WM_QUIT;
    if (q.windowThread) {
      // Qt events may post PM messages, so after each round the loop looks in the queue again.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      flushRetiredWidgets();
    } else {
      // A worker's queue: only posts from other threads fill it.
      os2::waitUntil([](void* p) {
        auto* qq = static_cast<Queue*>(p);
        std::lock_guard lock(qq->m);
        return !qq->posted.empty();
      }, &q, 1000);
    }
  }
}

// Never waits. On the window thread it still runs pending Qt events first, so procedures can be
// called even when only peeking. Unlike WinGetMsg it returns TRUE for WM_QUIT, so the caller must
// look at msg.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  auto& st = threadState();
  if (!pqmsg || !st.queue || st.hab != hab) return FALSE;
  if (st.queue->windowThread) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    flushRetiredWidgets();
  }
  return takePosted(*st.queue, pqmsg, hwndFilter, first, last, fl & PM_REMOVE) ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  // A message posted to NULLHANDLE has no procedure to go to. The loop has to handle it before
  // dispatching.
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  return onWindowThreadDo([&] { return deliver(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2); },
                          MRESULT{});
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{hwnd, msg, mp1, mp2, nowMs(), {0, 0}, 0};
  if (hwnd == NULLHANDLE) {
    // To the calling thread's own queue.
    auto& st = threadState();
    if (!st.queue) return FALSE;
    if (st.queue->windowThread) return postToWindowQueue(m);
    std::lock_guard lock(st.queue->m);
    st.queue->posted.push_back(m);
    return TRUE;
  }
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive) return FALSE;
  // Whichever thread posts, a window's message goes to the window thread's queue. The window may
  // die before its turn; deliver then finds no live window and ignores it.
  return postToWindowQueue(m);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!onWindowThread()) {
    os2::killPoint();
    // Spares a trip to the other thread for a bad handle. deliver looks the window up again, since
    // it can vanish in between.
    if (!findWindow(hwnd)) return nullptr;
  }
  return onWindowThreadDo([&] { return deliver(hwnd, msg, mp1, mp2); }, MRESULT{});
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // An unknown id gives NULLHANDLE, which is never a table entry, so the send answers zero.
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

// ---- windows --------------------------------------------------------------------------------
namespace {

// Runs fn with the window on the window thread; failed when the handle is not a window.
template <class F, class R>
R withWindow(HWND hwnd, R failed, F&& fn) {
  if (!onWindowThread()) {
    os2::killPoint();
    if (!windowThreadServing()) return failed;
  }
  // The lookup happens on the window thread, where windows are destroyed, so the one found cannot
  // be torn down by another thread during fn. w holds the object for the whole call.
  return onWindowThreadDo([&]() -> R {
    WindowPtr w = findWindow(hwnd);
    if (!w || !w->alive) return failed;
    return fn(*w);
  }, failed);
}

// Works from the top down: each window gets WM_DESTROY, then its children follow, and its own
// handle is removed last. The widgets are left to WinDestroyWindow.
void destroyTree(Window& w) {
  if (!w.alive) return;
  // The procedure sees WM_DESTROY while its children still exist.
  deliver(w.hwnd, WM_DESTROY, nullptr, nullptr);
  w.alive = false;
  // Walks a copy, because a child's procedure may destroy a sibling, and WinDestroyWindow then
  // erases from w.children.
  for (HWND c : std::vector<HWND>(w.children))
    if (WindowPtr cw = findWindow(c)) destroyTree(*cw);
  w.detach();
  stopTimersOf(w.hwnd);
  removeWindow(w.hwnd);
}

}  // namespace

BOOL WinDestroyWindow(HWND hwnd) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    // destroyTree drops the table's reference to the window, whose members are still used below.
    WindowPtr keep = w.shared_from_this();
    destroyTree(w);
    if (WindowPtr p = findWindow(w.parent)) std::erase(p->children, w.hwnd);
    std::unique_ptr<QWidget> gone = std::move(w.topLevel);
    // A child widget belongs to its Qt parent. It is detached before gone takes it over, or the
    // parent would delete it a second time.
    if (!gone && w.widget()) {
      QWidget* qw = w.widget();
      qw->hide();
      qw->setParent(nullptr);
      gone.reset(qw);
    }
    // The call may come from a signal of this very widget, so deletion waits until no Qt callback
    // is on the stack.
    retireWidget(std::move(gone));
    return TRUE;
  });
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  WindowPtr w = findWindow(hwnd);
  return w && w->alive;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  return withWindow(hwndParent, HWND{NULLHANDLE}, [&](Window& w) -> HWND {
    // Looks at direct children only. If several share an id, the first in the list wins.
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
  std::string t = toUtf8(pszText);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    w.text = std::move(t);
    w.applyText();
    return TRUE;
  });
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  std::string t;
  if (!withWindow(hwnd, false, [&](Window& w) { t = w.text; return true; })) {
    pchBuffer[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator. With the text 61 E3 81 82 and a buffer of 4, n starts at
  // 3, steps back over 82 and 81 to 1, and only "a" is copied.
  size_t n = std::min(t.size(), static_cast<size_t>(cchBufferMax - 1));
  // Never leave half a character at the cut.
  while (n < t.size() && n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  std::memcpy(pchBuffer, t.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  // Counts UTF-8 bytes, not characters, and leaves out the terminator, so a buffer for the whole
  // text needs one more.
  return withWindow(hwnd, LONG{0}, [](Window& w) { return static_cast<LONG>(w.text.size()); });
}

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

BOOL WinIsWindowVisible(HWND hwnd) {
  return withWindow(hwnd, BOOL{FALSE}, [](Window& w) -> BOOL {
    // A window counts as visible only if it and every ancestor in the table have WS_VISIBLE. The
    // desktop has no entry there, which ends the walk.
    for (Window* p = &w; p;) {
      if (!(p->style & WS_VISIBLE)) return FALSE;
      WindowPtr up = findWindow(p->parent);
      p = up.get();
    }
    return TRUE;
  });
}

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    // The initialiser follows the struct's member order, with cy before cx and y before x.
    SWP swp{fl, cy, cx, y, x, hwndInsertBehind, hwnd, 0, 0};
    // The procedure gets the structure by pointer and may change it, so everything below reads swp
    // and not the original arguments.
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
    // A resize alone also moves the widget's top edge, because PM keeps the bottom fixed. With a
    // parent of 600 and y = 100, growing cy from 50 to 80 moves the top from 450 to 420.
    if (swp.fl & (SWP_MOVE | SWP_SIZE)) w.applyGeometry();
    if (QWidget* qw = w.widget(); qw && (swp.fl & SWP_ZORDER)) {
      if (swp.hwndInsertBehind == HWND_BOTTOM) qw->lower();
      else qw->raise();
    }
    if (QWidget* qw = w.widget(); qw && qw->isWindow() && (swp.fl & (SWP_MAXIMIZE | SWP_MINIMIZE | SWP_RESTORE))) {
      // If several of these flags are set, maximize wins over minimize, and minimize over restore.
      qw->setWindowState(swp.fl & SWP_MAXIMIZE   ? Qt::WindowMaximized
                         : swp.fl & SWP_MINIMIZE ? Qt::WindowMinimized
                                                 : Qt::WindowNoState);
    }
    // With both flags set the window ends up hidden, as the hide comes last.
    if (swp.fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (swp.fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if (QWidget* qw = w.widget(); qw && (swp.fl & SWP_ACTIVATE)) qw->activateWindow();
    return TRUE;
  });
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  // Answers from the stored rect, in PM coordinates, without asking the widget. fl reports only
  // whether the window is shown or hidden.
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
  // Style changes go through WinSetWindowBits with a full mask, so the widget is updated as well.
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
    // The cast can drop the high bits of a pointer stored with WinSetWindowPtr, which shares this
    // word. Pointers are read back with WinQueryWindowPtr.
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
      // Bits outside the mask stay as they are. A style of 0x0F with data 0x30 and mask 0x3C
      // becomes 0x03 | 0x30 = 0x33.
      w.style = (w.style & ~flMask) | (flData & flMask);
      w.applyVisibility();
      return TRUE;
    }
    if (index == QWL_USER) {
      // The mask is widened before it is inverted, so that any bits of userWord above a ULONG
      // survive.
      w.userWord = (w.userWord & ~static_cast<ULONG_PTR>(flMask)) | (flData & flMask);
      return TRUE;
    }
    return FALSE;
  });
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  if (!pbParam && cbParam) return FALSE;
  // The bytes are copied before the switch to the window thread, so the window keeps its own copy
  // and the caller may reuse the buffer.
  std::vector<BYTE> v(static_cast<const BYTE*>(pbParam), static_cast<const BYTE*>(pbParam) + cbParam);
  return withWindow(hwnd, BOOL{FALSE}, [&](Window& w) -> BOOL {
    // Stored first, because applyPresParam receives only the id and has to find the value in the
    // window.
    w.presParams[id] = std::move(v);
    w.applyPresParam(id);
    return TRUE;
  });
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id, ULONG cbBuf, PVOID pbBuf) {
  return withWindow(hwnd, ULONG{0}, [&](Window& w) -> ULONG {
    auto it = w.presParams.find(id);
    if (it == w.presParams.end() || !pbBuf) return 0;
    // A value larger than the buffer is cut to fit, and the result is the number of bytes copied.
    // Zero can mean an unset parameter or an empty one.
    const ULONG n = std::min<ULONG>(cbBuf, static_cast<ULONG>(it->second.size()));
    std::memcpy(pbBuf, it->second.data(), n);
    return n;
  });
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  switch (msg) {
    case WM_CLOSE:
      // Closing ends the message loop and does not destroy the window. A procedure that wants
      // something else must handle WM_CLOSE and not pass it on.
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_HELP:
      // The help of the window, when it has one, opens on its contents.
      if (const HWND help = WinQueryHelpInstance(hwnd)) WinSendMsg(help, HM_HELP_CONTENTS, nullptr, nullptr);
      return nullptr;
    case WM_SETICON:
      onWindowThreadDo([&] { return setFrameIcon(hwnd, reinterpret_cast<HPOINTER>(mp1)); }, false);
      return MRFROMLONG(TRUE);
    default:
      return nullptr;
  }
}
