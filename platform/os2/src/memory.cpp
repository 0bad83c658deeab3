// Memory blocks on anonymous mappings.
//
// A block is reserved as an inaccessible mapping and its pages become usable when committed, so
// touching a reserved but uncommitted page faults, as the callers expect. Every block is kept
// in a table: releasing or changing an address that is not a block is an error status, never a
// fault in the mapping code.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "os2/dos.h"
#include "os2/handles.h"

namespace {

constexpr ULONG kAccessFlags = PAG_READ | PAG_WRITE | PAG_EXECUTE;
constexpr ULONG kAllocFlags = kAccessFlags | PAG_GUARD | PAG_COMMIT | OBJ_TILE;
constexpr ULONG kSetFlags = kAccessFlags | PAG_GUARD | PAG_COMMIT | PAG_DECOMMIT | PAG_DEFAULT;

struct Block {
  std::size_t bytes = 0;        // whole pages
  ULONG access = 0;             // access given when the block was reserved
  std::vector<bool> committed;  // per page
};

struct BlockTable {
  std::mutex lock;
  std::map<std::uintptr_t, Block> blocks;  // by base address
};

// Not a handle table: blocks are found by any address inside them, and their bases are the
// kernel's choice.
BlockTable& table() {
  static os2::Immortal<BlockTable> blocks;
  return *blocks;
}

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Blocks hold data, never code: an execute request maps read/write only, so no mapping is ever
// writable and executable at once (hardened kernels refuse those, and nothing here runs code
// from a block).
int protectionOf(ULONG access) {
  int prot = PROT_NONE;
  if (access & (PAG_READ | PAG_EXECUTE)) prot |= PROT_READ;
  if (access & PAG_WRITE) prot |= PROT_READ | PROT_WRITE;
  return prot;
}

// The block holding [address, address + bytes), or end() when the range is not inside one.
std::map<std::uintptr_t, Block>::iterator findBlock(BlockTable& t, std::uintptr_t address,
                                                   std::size_t bytes) {
  auto it = t.blocks.upper_bound(address);
  if (it == t.blocks.begin()) return t.blocks.end();
  --it;
  const std::uintptr_t base = it->first;
  if (address - base >= it->second.bytes || bytes > it->second.bytes - (address - base)) {
    return t.blocks.end();
  }
  return it;
}

}  // namespace

APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag) {
  os2::killPoint();
  if (ppb == nullptr || cb == 0 || (flag & ~kAllocFlags) != 0 || (flag & kAccessFlags) == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::size_t page = pageSize();
  const std::size_t bytes = (static_cast<std::size_t>(cb) + page - 1) / page * page;
  const bool commit = (flag & PAG_COMMIT) != 0;
  void* base = mmap(nullptr, bytes, commit ? protectionOf(flag) : PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;

  BlockTable& t = table();
  std::lock_guard guard(t.lock);
  Block& block = t.blocks[reinterpret_cast<std::uintptr_t>(base)];
  block.bytes = bytes;
  block.access = flag & kAccessFlags;
  block.committed.assign(bytes / page, commit);
  *ppb = base;
  return NO_ERROR;
}

APIRET DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
  os2::killPoint();
  const bool commit = (flag & PAG_COMMIT) != 0;
  const bool decommit = (flag & PAG_DECOMMIT) != 0;
  const bool useDefault = (flag & PAG_DEFAULT) != 0;
  const ULONG access = flag & kAccessFlags;
  if (cb == 0 || (flag & ~kSetFlags) != 0 || (commit && decommit) ||
      (useDefault && access != 0) || (!decommit && !useDefault && access == 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::size_t page = pageSize();
  const auto address = reinterpret_cast<std::uintptr_t>(pb);
  const std::uintptr_t first = address / page * page;
  const std::size_t bytes = (address + cb + page - 1) / page * page - first;

  BlockTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = findBlock(t, first, bytes);
  if (it == t.blocks.end()) return ERROR_INVALID_ADDRESS;
  Block& block = it->second;
  const std::size_t firstPage = (first - it->first) / page;
  const std::size_t pages = bytes / page;
  void* start = reinterpret_cast<void*>(first);

  if (decommit) {
    // Dropping the pages makes them read back as zeros when committed again.
    if (madvise(start, bytes, MADV_DONTNEED) != 0 || mprotect(start, bytes, PROT_NONE) != 0) {
      return ERROR_ACCESS_DENIED;
    }
    for (std::size_t i = 0; i < pages; ++i) block.committed[firstPage + i] = false;
    return NO_ERROR;
  }

  const int prot = protectionOf(useDefault ? block.access : access);
  if (commit) {
    if (mprotect(start, bytes, prot) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    for (std::size_t i = 0; i < pages; ++i) block.committed[firstPage + i] = true;
    return NO_ERROR;
  }
  // A change of access alone applies to committed pages; reserved pages stay inaccessible.
  for (std::size_t i = 0; i < pages; ++i) {
    if (!block.committed[firstPage + i]) return ERROR_ACCESS_DENIED;
  }
  return mprotect(start, bytes, prot) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET DosFreeMem(PVOID pb) {
  // Not a kill point: releases are made from destructors, also on a killed thread.
  BlockTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(pb));
  if (pb == nullptr || it == t.blocks.end()) return ERROR_INVALID_ADDRESS;
  munmap(pb, it->second.bytes);
  t.blocks.erase(it);
  return NO_ERROR;
}
