// Describing and picturing windows without a display.
#include "pm/inspect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <thread>

#include "core.h"
#include "os2/json.h"

namespace pm {

namespace detail {

// ---- JSON -----------------------------------------------------------------------------------
std::string JsonFields::quote(const std::string& s) {
  std::string out;
  os2::appendJsonString(out, s);
  return out;
}
// Values are kept as finished JSON text in the order added; object() only joins them, and a key
// added twice appears twice.
void JsonFields::add(const char* key, long long v) { fields_.emplace_back(key, std::to_string(v)); }
// A string literal passed as the value would choose this overload, since a pointer converts to
// bool before it converts to std::string. Pass text as a std::string, and cast integers to long
// long, because a plain int is ambiguous between the overloads.
void JsonFields::add(const char* key, bool v) { fields_.emplace_back(key, v ? "true" : "false"); }
void JsonFields::add(const char* key, const std::string& v) { fields_.emplace_back(key, quote(v)); }
void JsonFields::addStrings(const char* key, const std::vector<std::string>& v) {
  std::string a = "[";
  for (size_t i = 0; i < v.size(); ++i) a += (i ? "," : "") + quote(v[i]);
  fields_.emplace_back(key, a + "]");
}
// The text goes in unquoted and unchecked, so it must already be valid JSON.
void JsonFields::addRaw(const char* key, std::string json) { fields_.emplace_back(key, std::move(json)); }
std::string JsonFields::object() const {
  std::string o = "{";
  for (size_t i = 0; i < fields_.size(); ++i)
    o += (i ? "," : "") + quote(fields_[i].first) + ":" + fields_[i].second;
  return o + "}";
}

}  // namespace detail

using namespace detail;

namespace {

std::string describe(const Window& w) {
  JsonFields f;
  f.add("class", w.className);
  f.add("id", static_cast<long long>(w.id));
  f.add("hwnd", static_cast<long long>(w.hwnd));
  f.add("text", w.text);
  f.add("enabled", !(w.style & WS_DISABLED));
  f.add("visible", static_cast<bool>(w.style & WS_VISIBLE));
  f.add("style", static_cast<long long>(w.style));
  f.add("x", static_cast<long long>(w.rect.x));
  f.add("y", static_cast<long long>(w.rect.y));
  f.add("cx", static_cast<long long>(w.rect.cx));
  f.add("cy", static_cast<long long>(w.rect.cy));
  // Fields of the window's own class come after the common ones and before the children.
  w.describe(f);
  std::string kids = "[";
  bool first = true;
  for (HWND c : w.children) {
    WindowPtr cw = findWindow(c);
    // Children that are gone are skipped, so the comma depends on what has been written and not on
    // the position in the list.
    if (!cw || !cw->alive) continue;
    kids += (first ? "" : ",") + describe(*cw);
    first = false;
  }
  f.addRaw("children", kids + "]");
  return f.object();
}

}  // namespace

QWidget* widgetOf(HWND hwnd) {
  WindowPtr w = findWindow(hwnd);
  return w && w->alive ? w->widget() : nullptr;
}

std::string describeWindowTree(HWND hwnd) {
  WindowPtr w = findWindow(hwnd);
  // A missing window or a call from another thread gives the JSON value null, so the result still
  // parses.
  if (!w || !w->alive || !onWindowThread()) return "null";
  return describe(*w);
}

bool savePicture(HWND hwnd, const std::string& pngPath) {
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive || !w->widget() || !onWindowThread()) return false;
  QWidget* qw = w->widget();
  // A widget that has never been shown may not have its style applied yet; this does it before the
  // picture is taken.
  qw->ensurePolished();
  const QPixmap pic = qw->grab();
  return !pic.isNull() && pic.save(QString::fromStdString(pngPath), "PNG");
}

bool pumpMessages(HAB, ULONG milliseconds) {
  if (!onWindowThread()) return false;
  QElapsedTimer clock;
  clock.start();
  QMSG quit{};
  // Runs at least one pass, even for 0 milliseconds. With 100 it pumps for at least 100 ms, and
  // while messages are still waiting it goes on up to 4 * 100 + 1000 = 1400 ms, so a queue that
  // keeps refilling cannot hold it for ever.
  do {
    if (!processOnce(false, &quit)) {
      // The quit message has been taken off the queue, so it is posted again for the program's own
      // loop to see.
      WinPostMsg(NULLHANDLE, WM_QUIT, quit.mp1, quit.mp2);
      return false;
    }
    // A short sleep when nothing is waiting keeps the loop from using a whole processor.
    if (windowQueueEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (clock.elapsed() < static_cast<qint64>(milliseconds) ||
           (!windowQueueEmpty() && clock.elapsed() < 4 * static_cast<qint64>(milliseconds) + 1000));
  return true;
}

}  // namespace pm
