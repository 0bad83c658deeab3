// Files dragged onto dialogs: the drag records handed to the page, and the Qt side.
#include "drag.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <cstring>
#include <map>
#include <mutex>

#include "os2/handles.h"
#include "os2/utf8.h"
#include "pm/drg.h"

namespace pm::detail {

namespace {

// Presents files dragged in Qt as DRAGINFO and DRAGITEM records that a dialog procedure examines
// through the Drg* calls. A DragSession enters the address of its record in a shared map when
// built and withdraws it when destroyed, and calls given a record look it up there, so an unknown
// pointer gives zero, null or FALSE. The texts live in a separate handle table and are removed
// with their session.
constexpr const char* kFileRendering = "<DRM_OS2FILE,DRF_UNKNOWN>";

// The strings of the drag records, read by the page from its own thread.
using Strings = os2::HandleTable<HSTR, const std::string>;
Strings& strings() {
  static os2::Immortal<Strings> s(HSTR{0x50001});
  return *s;
}

HSTR addString(std::string s) { return strings().add(std::make_shared<const std::string>(std::move(s))); }

// Sessions by the address of their DRAGINFO, the only thing most Drg* calls are given.
struct Sessions {
  std::mutex m;
  std::map<const DRAGINFO*, const DragSession*> live;
};
Sessions& sessions() {
  static Sessions s;
  return s;
}

}  // namespace

DragSession::DragSession(const QMimeData& mime, HWND source, Qt::KeyboardModifiers keys) {
  for (const QUrl& url : mime.urls()) {
    if (!url.isLocalFile()) continue;
    const QFileInfo file(url.toLocalFile());
    std::string dir = file.absolutePath().toStdString();
    // The folder must end in one slash: /tmp/a.txt gives "/tmp/" and "a.txt", while the root
    // already ends in one.
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string name = file.fileName().toStdString();
    DRAGITEM item{};
    item.hstrType = addString("UniformResourceLocator");
    item.hstrRMF = addString(kFileRendering);
    item.hstrContainerName = addString(dir);
    item.hstrSourceName = addString(name);
    item.hstrTargetName = addString(name);
    item.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
    items_.push_back(item);
  }
  info_.cbDraginfo = sizeof(DRAGINFO);
  info_.cbDragitem = sizeof(DRAGITEM);
  // Ctrl wins when Shift is held too; without either, settleOperation may later put in the
  // target's answer.
  info_.usOperation = (keys & Qt::ControlModifier) ? DO_COPY : (keys & Qt::ShiftModifier) ? DO_MOVE : DO_DEFAULT;
  info_.hwndSource = source;
  info_.cditem = static_cast<USHORT>(items_.size());
  auto& t = sessions();
  std::lock_guard lock(t.m);
  // Entered last and under the lock, so that other threads find only a complete session.
  t.live.emplace(&info_, this);
}

DragSession::~DragSession() {
  {
    auto& t = sessions();
    std::lock_guard lock(t.m);
    // Withdrawn before its strings go, so no new lookup can reach a session that is half torn
    // down.
    t.live.erase(&info_);
  }
  for (const DRAGITEM& i : items_)
    for (HSTR h : {i.hstrType, i.hstrRMF, i.hstrContainerName, i.hstrSourceName, i.hstrTargetName}) strings().remove(h);
}

const DragSession* DragSession::of(const DRAGINFO* p) {
  auto& t = sessions();
  std::lock_guard lock(t.m);
  // The pointer is only compared, not followed, so a stale one does no harm here.
  auto it = t.live.find(p);
  return it == t.live.end() ? nullptr : it->second;
}

// Items are recognised by address, so a caller's copy of a DRAGITEM belongs to no session.
const DragSession* DragSession::holding(const DRAGITEM* item) {
  auto& t = sessions();
  std::lock_guard lock(t.m);
  for (const auto& [info, s] : t.live)
    for (const DRAGITEM& i : s->items_)
      if (&i == item) return s;
  return nullptr;
}

bool DragSession::verify(const DRAGITEM* item, const char* mech, const char* fmt) const {
  // A missing part takes its default: "DRM_OS2FILE" with a null format becomes
  // "<DRM_OS2FILE,DRF_UNKNOWN>". With both null, any rendering text passes.
  const std::string want = std::string("<") + (mech ? mech : "DRM_OS2FILE") + "," + (fmt ? fmt : "DRF_UNKNOWN") + ">";
  const auto rmf = strings().find(item->hstrRMF);
  return rmf && (*rmf == want || (!mech && !fmt));
}

}  // namespace pm::detail

using namespace pm::detail;

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) { return DragSession::of(pdinfo) ? TRUE : FALSE; }
// Nothing is freed here: the session belongs to the widget under the drag.
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) { return DragSession::of(pdinfo) ? TRUE : FALSE; }

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) {
  const DragSession* s = DragSession::of(pdinfo);
  return s ? static_cast<ULONG>(s->items().size()) : 0;
}

PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i) {
  const DragSession* s = DragSession::of(pdinfo);
  if (!s || i >= s->items().size()) return nullptr;
  return const_cast<PDRAGITEM>(&s->items()[i]);
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer) {
  if (!pBuffer || cbBuffer == 0) return 0;
  const auto text = strings().find(hstr);
  if (!text) {
    pBuffer[0] = '\0';
    return 0;
  }
  // One byte is kept for the terminator, so a buffer of 6 leaves 5 for text. The returned length
  // leaves the terminator out.
  const size_t n = os2::utf8Fit(*text, cbBuffer - 1);
  std::memcpy(pBuffer, text->data(), n);
  pBuffer[n] = '\0';
  return static_cast<ULONG>(n);
}

BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt) {
  const DragSession* s = DragSession::holding(pditem);
  return s && s->verify(pditem, pszMech, pszFmt) ? TRUE : FALSE;
}
