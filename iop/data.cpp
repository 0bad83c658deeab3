// Read, write and seek: the caller's requests go to the storage system beneath us, with the
// header block hidden, the samples of every read translated in place and, on reading, the loop
// region of the header block repeated.
#include <cstdint>
#include <limits>
#include <span>

#include "shared/headerblock.h"
#include "instance.h"
#include "translate.h"

namespace {

void translate(const PcmInstance& inst, BYTE* p, LONG asked) {
  if (asked <= 0) return;
  RunTranslation(inst.translation, std::span<BYTE>(p, static_cast<std::size_t>(asked)));
}

// A failing stretch after good ones must not eat into the count of bytes already delivered.
LONG addDelivered(LONG total, LONG got) {
  if (got < 0) return total > 0 ? total : got;
  return total + got;
}

// Whether a read of n bytes from the child's position reaches the loop end and may jump back;
// counts the jump when it may, and gives the child's file position.
bool takeLoopJump(PcmInstance& inst, LONG n, ULONG& pos) {
  if (inst.ulLoopCount == 0 || !(inst.ulLoopStart < inst.ulLoopEnd)) return false;
  const LONG at = mmioSeek(inst.hmmioChild, 0, SEEK_CUR_ORIGIN);
  if (at < 0) return false;
  pos = static_cast<ULONG>(at);
  if (!(pos < inst.ulLoopEnd)) return false;
  if (static_cast<std::int64_t>(pos) + n < static_cast<std::int64_t>(inst.ulLoopEnd)) return false;
  if (inst.ulLoopCount < kLoopForever) {
    if (!(inst.ulLoopsDone < inst.ulLoopCount)) return false;
    ++inst.ulLoopsDone;
  }
  return true;
}

}  // namespace

void chooseTranslation(PcmInstance& inst) {
  inst.translation = ChooseTranslation(inst.mmAudioHeader.usBitsPerSample, inst.fInvert != 0,
                                       inst.fIgnore2nd != 0, inst.fSwap != 0, inst.fInvert2 != 0);
}

LONG ioRead(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr || inst->hmmioChild == NULLHANDLE) return MMIO_ERROR;
  auto* p = reinterpret_cast<BYTE*>(lParam1);
  auto n = static_cast<LONG>(lParam2);
  if (p == nullptr && n > 0) return MMIO_ERROR;
  const HMMIO child = inst->hmmioChild;

  LONG total = 0;
  while (inst->fLoopEnable) {
    ULONG pos = 0;
    if (!takeLoopJump(*inst, n, pos)) break;
    const auto k = static_cast<LONG>(inst->ulLoopEnd - pos);  // 0 < k <= n
    const LONG got = mmioRead(child, reinterpret_cast<PCHAR>(p), k);
    translate(*inst, p, k);
    if (got != k) {
      // The loop end lies beyond the end of the file (or the file failed): stop here, so that
      // what the caller gets is one run of bytes with no stale gap in it.
      if (inst->ulLoopCount < kLoopForever) --inst->ulLoopsDone;
      return addDelivered(total, got);
    }
    total += got;
    mmioSeek(child, static_cast<LONG>(inst->ulLoopStart), SEEK_SET_ORIGIN);
    n -= k;
    p += k;
  }
  const LONG got = mmioRead(child, reinterpret_cast<PCHAR>(p), n);
  translate(*inst, p, n);
  return addDelivered(total, got);
}

LONG ioWrite(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr || inst->hmmioChild == NULLHANDLE) return 0;
  blockBeforeWrite(*inst);
  // Positions are 32-bit: a write that would take the file past them is refused whole.
  const LONG at = mmioSeek(inst->hmmioChild, 0, SEEK_CUR_ORIGIN);
  MMIOINFO child{};
  const bool past = at < 0 ? mmioGetInfo(inst->hmmioChild, &child, 0) == MMIO_SUCCESS &&
                                 child.ulErrorRet == MMIOERR_TOO_LARGE
                           : static_cast<std::int64_t>(at) + static_cast<LONG>(lParam2) >
                                 std::numeric_limits<LONG>::max();
  if (past) {
    info->ulErrorRet = MMIOERR_TOO_LARGE;
    return MMIO_ERROR;
  }
  const LONG r = mmioWrite(inst->hmmioChild, reinterpret_cast<const char*>(lParam1),
                           static_cast<LONG>(lParam2));
  // Only a write that wrote something makes the close rewrite the header block: a failed one
  // must leave the file as it was.
  if (r > 0) inst->fWritten = TRUE;
  return r;
}

LONG ioSeek(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr || inst->hmmioChild == NULLHANDLE) return MMIO_ERROR;
  const HMMIO child = inst->hmmioChild;
  const auto offset = static_cast<LONG>(lParam1);
  const auto origin = static_cast<LONG>(lParam2);
  inst->ulLoopsDone = 0;
  if (!inst->fHeaderPresent) return mmioSeek(child, offset, origin);

  // With a header block every origin counts in data positions, and nothing lands inside the
  // block: such a request leaves the child at the first data byte.
  std::int64_t base = kDataStart;
  if (origin == SEEK_CUR_ORIGIN) base = mmioSeek(child, 0, SEEK_CUR_ORIGIN);
  if (origin == SEEK_END_ORIGIN) base = seekChildEnd(*inst);
  mmioSeek(child, kDataStart, SEEK_SET_ORIGIN);
  if (origin != SEEK_SET_ORIGIN && origin != SEEK_CUR_ORIGIN && origin != SEEK_END_ORIGIN) return MMIO_ERROR;
  if (base < 0) return MMIO_ERROR;
  const std::int64_t target = base + offset;
  if (target < 0 || target > std::numeric_limits<LONG>::max()) return MMIO_ERROR;
  if (target < kDataStart) return 0;
  const LONG r = mmioSeek(child, static_cast<LONG>(target), SEEK_SET_ORIGIN);
  if (r < 0) return MMIO_ERROR;
  return r - kDataStart;
}
