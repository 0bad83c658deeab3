// The loop region beside the samples (MMIOM_GETLOOP, MMIOM_SETLOOP, our own messages): the header
// block's loop in frames of the data. The block counts file byte positions, the block included;
// the caller counts frames from the first sample.
#include "instance.h"
#include "shared/headerblock.h"

namespace {

ULONG frameBytes(const MMAUDIOHEADER& h) {
  const ULONG bytes = (h.usBitsPerSample + 7u) / 8u * h.usChannels;
  return bytes == 0 ? 1 : bytes;
}

LONG failWith(PMMIOINFO info, ULONG error) {
  info->ulErrorRet = error;
  return MMIO_ERROR;
}

}  // namespace

LONG ioGetLoop(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr) return MMIO_ERROR;
  auto* out = reinterpret_cast<PMMLOOPREGION>(lParam1);
  if (out == nullptr || lParam2 < static_cast<LONG_PTR>(sizeof(MMLOOPREGION)))
    return failWith(info, MMIOERR_INVALID_PARAMETER);
  *out = MMLOOPREGION{};
  if (inst->fLoopGiven) {
    *out = inst->loopGiven;
    return out->ulEnd != 0 ? 1 : 0;
  }
  // What the open took from the block, as the reads replay it: nothing when the block was not
  // looked at. A start inside the block is the first frame; positions inside a frame fall to its
  // start.
  if (inst->ulLoopCount == 0 || inst->ulLoopStart >= inst->ulLoopEnd) return 0;
  const ULONG dataStart = inst->fHeaderPresent ? kDataStart : 0;
  if (inst->ulLoopEnd <= dataStart) return 0;
  const ULONG frame = frameBytes(inst->mmAudioHeader);
  const ULONG start = (inst->ulLoopStart > dataStart ? inst->ulLoopStart - dataStart : 0) / frame;
  const ULONG end = (inst->ulLoopEnd - dataStart) / frame;
  if (start >= end) return 0;
  *out = MMLOOPREGION{start, end, inst->ulLoopCount == kLoopForever ? 0 : inst->ulLoopCount};
  return 1;
}

LONG ioSetLoop(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr) return MMIO_ERROR;
  // Only a file whose close writes a block can record a loop.
  if (!openedForWriting(*info) || !inst->fWriteHeader || !inst->fHeaderPresent)
    return failWith(info, MMIOERR_NOT_SUPPORTED);
  const auto* in = reinterpret_cast<const MMLOOPREGION*>(lParam1);
  if (in != nullptr && (lParam2 < static_cast<LONG_PTR>(sizeof(MMLOOPREGION)) ||
                        in->ulStart >= in->ulEnd || in->ulCount >= kLoopForever))
    return failWith(info, MMIOERR_INVALID_PARAMETER);
  inst->fLoopGiven = TRUE;
  inst->loopGiven = in != nullptr ? *in : MMLOOPREGION{};
  return MMIO_SUCCESS;
}

bool givenLoopPositions(const PcmInstance& inst, ULONG* count, ULONG* start, ULONG* end) {
  const MMLOOPREGION& loop = inst.loopGiven;
  if (loop.ulEnd == 0) return false;
  const unsigned long long frame = frameBytes(inst.mmAudioHeader);
  const unsigned long long first = kDataStart + loop.ulStart * frame;
  const unsigned long long last = kDataStart + loop.ulEnd * frame;
  if (last > 0xFFFFFFFFull) return false;
  *count = loop.ulCount == 0 ? kLoopForever : loop.ulCount;
  *start = static_cast<ULONG>(first);
  *end = static_cast<ULONG>(last);
  return true;
}
