// The handle table. A handle is a number that names a record of the file services; numbers are
// never reused, so a stale handle is an unknown one and fails, it never reaches another file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mmio/mmio.h"

namespace mmio::detail {

struct Handle {
  // One thread at a time per file; recursive because a procedure may call back on its own file.
  std::recursive_mutex lock;
  MMIOINFO info{};
  PMMIOPROC proc = nullptr;
  std::string name;
  // The file's first bytes as identification read them, when the file served is the one
  // identified (mmio::fileStart).
  std::vector<char> start;

  LONG send(USHORT msg, LONG_PTR p1, LONG_PTR p2) { return proc(&info, msg, p1, p2); }
};
using HandlePtr = std::shared_ptr<Handle>;

HMMIO addHandle(HandlePtr h);
HandlePtr findHandle(HMMIO id);
void removeHandle(HMMIO id);

}  // namespace mmio::detail
