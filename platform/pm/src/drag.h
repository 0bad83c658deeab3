// One drag over a dialog: its DRAGINFO, items and strings, alive from entering to leaving or
// dropping.
#pragma once

#include <Qt>

#include <vector>

#include "pm/drg.h"

class QMimeData;

namespace pm::detail {

class DragSession {
 public:
  // The local files among the dragged URLs become the items.
  DragSession(const QMimeData& mime, HWND source, Qt::KeyboardModifiers keys);
  ~DragSession();
  DragSession(const DragSession&) = delete;
  DragSession& operator=(const DragSession&) = delete;

  DRAGINFO* info() { return &info_; }
  const std::vector<DRAGITEM>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  void moveTo(SHORT x, SHORT y) {
    info_.xDrop = x;
    info_.yDrop = y;
  }
  // The operation the target named with its last "drop" answer to a drag-over; a drag without
  // modifier keys is dropped with it, as the target expects.
  void answered(USHORT operation) { answered_ = operation; }
  void settleOperation() {
    if (info_.usOperation == DO_DEFAULT && answered_ != 0) info_.usOperation = answered_;
  }

  // The live session a record belongs to, or null.
  static const DragSession* of(const DRAGINFO* p);
  static const DragSession* holding(const DRAGITEM* item);
  bool verify(const DRAGITEM* item, const char* mech, const char* fmt) const;

 private:
  DRAGINFO info_{};
  std::vector<DRAGITEM> items_;
  USHORT answered_ = 0;
};

}  // namespace pm::detail
