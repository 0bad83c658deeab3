#include "handles.h"

#include "os2/handles.h"

namespace mmio::detail {
namespace {

// Far from 0 and from MMIO_HANDLE_DELETED, so small integers are never handles. Workers may
// still close their files while the process exits, so the table is never destroyed.
using Table = os2::HandleTable<HMMIO, Handle>;
Table& table() {
  static os2::Immortal<Table> t(HMMIO{0x10000});
  return *t;
}

}  // namespace

HMMIO addHandle(HandlePtr h) {
  return table().add(std::move(h), [](Handle& record, HMMIO id) { record.info.hmmio = id; });
}

HandlePtr findHandle(HMMIO id) { return table().find(id); }

void removeHandle(HMMIO id) { table().remove(id); }

}  // namespace mmio::detail
