// Presentation spaces over the surfaces of static rectangles, and timers.
#include "pm/gpi.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core.h"
#include "os2/dos.h"
#include "os2/handles.h"

namespace pm::detail {

namespace {

struct ColourEntry {
  LONG index;
  // Packed as 0xRRGGBB with no alpha byte, so every entry is non-negative and -1 stays free to
  // mean not found.
  LONG rgb;
};
// The default colour table.
constexpr std::array<ColourEntry, 18> kColours = {{
    {CLR_WHITE, 0xFFFFFF},    {CLR_BLACK, 0x000000},     {CLR_BACKGROUND, 0xFFFFFF},
    {CLR_BLUE, 0x0000FF},     {CLR_RED, 0xFF0000},       {CLR_PINK, 0xFF00FF},
    {CLR_GREEN, 0x00FF00},    {CLR_CYAN, 0x00FFFF},      {CLR_YELLOW, 0xFFFF00},
    {CLR_NEUTRAL, 0x000000},  {CLR_DARKGRAY, 0x808080},  {CLR_DARKBLUE, 0x000080},
    {CLR_DARKRED, 0x800000},  {CLR_DARKPINK, 0x800080},  {CLR_DARKGREEN, 0x008000},
    {CLR_DARKCYAN, 0x008080}, {CLR_BROWN, 0x808000},     {CLR_PALEGRAY, 0xCCCCCC},
}};

// Shares ownership of the surface, so drawing through an open handle stays valid even after the
// window has gone. A new space starts at the bottom left corner in opaque black.
struct PresentationSpace {
  std::shared_ptr<Surface> surface;
  POINTL pos{0, 0};
  QRgb colour = 0xFF000000;
};

// Workers draw from their own threads; the table's lock guards each space's position and
// colour, so one space used from two threads draws one line at a time.
using Spaces = os2::HandleTable<HPS, PresentationSpace>;
Spaces& spaces() {
  static os2::Immortal<Spaces> s(HPS{0x20001});
  return *s;
}

// Runs fn with the presentation space under the table's lock; a handle not open gives 0.
template <class F>
auto withSpace(HPS hps, F&& fn) -> decltype(fn(std::declval<PresentationSpace&>())) {
  return spaces().visit(hps, std::forward<F>(fn), decltype(fn(std::declval<PresentationSpace&>())){});
}

// Caller holds the surface's lock. y counts upwards from the bottom row.
void plot(QImage& img, LONG x, LONG y, QRgb c) {
  // With a height of 10, y = 0 lands on row 9 and y = 10 gives row -1, which the next test drops.
  // Callers may therefore pass points outside the image.
  const LONG row = img.height() - 1 - y;
  if (x < 0 || row < 0 || x >= img.width() || row >= img.height()) return;
  // Writing whole QRgb values relies on the image having 32 bits per pixel.
  reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(row)))[x] = c;
}

// Steps along the line in integers, with err deciding whether x, y or both advance. From (0,0) to
// (3,1), dx = 3, dy = -1 and err starts at 2, which plots (0,0), (1,0), (2,1) and (3,1). Both ends
// are drawn, and a line of no length gives one pixel.
void line(QImage& img, POINTL a, POINTL b, QRgb c) {
  const LONG dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  const LONG dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  LONG err = dx + dy;
  while (true) {
    plot(img, a.x, a.y, c);
    if (a.x == b.x && a.y == b.y) return;
    const LONG e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      a.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      a.y += sy;
    }
  }
}

// ---- timers ---------------------------------------------------------------------------------
struct TimerKey {
  HWND hwnd;
  ULONG id;
  bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};
// Window thread only.
std::map<TimerKey, std::unique_ptr<QTimer>>& timers() {
  static std::map<TimerKey, std::unique_ptr<QTimer>> t;
  return t;
}

}  // namespace

}  // namespace pm::detail

using namespace pm::detail;

LONG GpiQueryRGBOfColor(LONG lColor) {
  for (const ColourEntry& e : kColours)
    if (e.index == lColor) return e.rgb;
  return -1;
}

FIXED pm::detail::pixelRatioOf(const QWidget* w) {
  const qreal r = w != nullptr ? w->devicePixelRatio() : qApp->devicePixelRatio();
  // The lower bound of 1 keeps a real ratio distinct from the 0 that WinQueryDevicePixelRatio
  // returns for failure.
  return std::max<FIXED>(1, static_cast<FIXED>(std::lround(r * kFixedOne)));
}

FIXED WinQueryDevicePixelRatio(HWND hwnd) {
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive) return 0;
  // The ratio its presentation spaces count in, from any thread without waiting.
  if (w->surface) {
    std::lock_guard lock(w->surface->m);
    return w->surface->ratio;
  }
  // Without a surface the ratio has to come from the widget, which is read on the window thread.
  return onWindowThreadDo([&]() -> FIXED { return pixelRatioOf(w->widget()); }, FIXED{0});
}

// Each call adds a separate space with its own position and colour, even for the same window, and
// it stays in the table until WinReleasePS.
HPS WinGetPS(HWND hwnd) {
  os2::killPoint();
  WindowPtr w = findWindow(hwnd);
  if (!w || !w->alive || !w->surface) return NULLHANDLE;
  return spaces().add(std::make_shared<PresentationSpace>(PresentationSpace{w->surface}));
}

BOOL WinReleasePS(HPS hps) { return spaces().remove(hps) ? TRUE : FALSE; }

BOOL GpiSetColor(HPS hps, LONG lColor) {
  os2::killPoint();
  const LONG rgb = GpiQueryRGBOfColor(lColor);
  if (rgb < 0) return FALSE;
  return withSpace(hps, [&](PresentationSpace& ps) -> BOOL {
    // Adds full opacity: CLR_RED, 0xFF0000 in the table, becomes 0xFFFF0000.
    ps.colour = 0xFF000000u | static_cast<QRgb>(rgb);
    return TRUE;
  });
}

BOOL GpiMove(HPS hps, const POINTL* pptl) {
  if (!pptl) return FALSE;
  return withSpace(hps, [&](PresentationSpace& ps) -> BOOL {
    ps.pos = *pptl;
    return TRUE;
  });
}

LONG GpiLine(HPS hps, const POINTL* pptl) {
  os2::killPoint();
  if (!pptl) return GPI_ERROR;
  std::shared_ptr<Surface> s;
  const LONG r = withSpace(hps, [&](PresentationSpace& ps) -> LONG {
    {
      // Locks are taken in the order table, then surface; GpiSetPel keeps the same order.
      std::lock_guard lock(ps.surface->m);
      line(ps.surface->image, ps.pos, *pptl, ps.colour);
    }
    // The end point becomes the next start, so successive calls draw a connected path.
    ps.pos = *pptl;
    s = ps.surface;
    return GPI_OK;
  });
  // Called once both locks are released, because it takes the window thread's lock to queue the
  // repaint. s stays empty when the handle was not open.
  if (s) s->changed();
  return r;
}

// Leaves the current position alone, unlike GpiLine.
LONG GpiSetPel(HPS hps, const POINTL* pptl) {
  os2::killPoint();
  if (!pptl) return GPI_ERROR;
  std::shared_ptr<Surface> s;
  const LONG r = withSpace(hps, [&](PresentationSpace& ps) -> LONG {
    std::lock_guard lock(ps.surface->m);
    plot(ps.surface->image, pptl->x, pptl->y, ps.colour);
    s = ps.surface;
    return GPI_OK;
  });
  if (s) s->changed();
  return r;
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  return onWindowThreadDo([&]() -> ULONG {
    WindowPtr w = findWindow(hwnd);
    if (!w || !w->alive || idTimer == 0) return 0;
    // A second start with the same window and id finds the existing timer and only restarts it
    // with the new interval.
    auto& slot = timers()[TimerKey{hwnd, idTimer}];
    if (!slot) {
      slot = std::make_unique<QTimer>();
      // Captures the handle rather than the window, so each tick looks it up afresh and does
      // nothing once the window is dead.
      QObject::connect(slot.get(), &QTimer::timeout, slot.get(), [hwnd, idTimer] {
        WindowPtr tw = findWindow(hwnd);
        if (!tw || !tw->alive) return;
        // While the id is still in the set, further ticks are skipped, so a slow reader does not
        // pile up WM_TIMER messages.
        if (!tw->timersPending.insert(idTimer).second) return;
        WinPostMsg(hwnd, WM_TIMER, MPFROMLONG(idTimer), nullptr);
      });
    }
    // A timeout of 0 is raised to 1 ms, since a Qt timer with interval 0 fires on every pass of
    // the event loop.
    slot->start(static_cast<int>(std::max<ULONG>(1, dtTimeout)));
    return idTimer;
  }, ULONG{0});
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  return onWindowThreadDo([&]() -> BOOL {
    auto it = timers().find(TimerKey{hwnd, idTimer});
    if (it == timers().end()) return FALSE;
    // Destroying the QTimer ends its ticks, but a WM_TIMER already posted stays in the queue.
    timers().erase(it);
    return TRUE;
  }, BOOL{FALSE});
}

// Works on the map directly, so it must be called on the window thread.
void pm::detail::stopTimersOf(HWND hwnd) {
  auto& t = timers();
  for (auto it = t.begin(); it != t.end();) it = it->first.hwnd == hwnd ? t.erase(it) : std::next(it);
}
