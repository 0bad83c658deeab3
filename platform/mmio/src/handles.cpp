#include "handles.h"

#include <unordered_map>

namespace mmio::detail {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<HMMIO, HandlePtr> open;
  // Far from 0 and from MMIO_HANDLE_DELETED, so small integers are never handles.
  HMMIO next = 0x10000;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

HMMIO addHandle(HandlePtr h) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  const HMMIO id = t.next++;
  h->info.hmmio = id;
  t.open.emplace(id, std::move(h));
  return id;
}

HandlePtr findHandle(HMMIO id) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  const auto it = t.open.find(id);
  return it == t.open.end() ? nullptr : it->second;
}

void removeHandle(HMMIO id) {
  Table& t = table();
  HandlePtr last;  // released outside the lock
  std::lock_guard guard(t.lock);
  if (const auto it = t.open.find(id); it != t.open.end()) {
    last = std::move(it->second);
    t.open.erase(it);
  }
}

}  // namespace mmio::detail
