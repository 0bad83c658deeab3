/*
 * Converts between a loop counted in frames and an edit area counted in bytes: one function reads
 * a file's loop as byte limits, the other stores a written length as a loop from frame 0.
 */
#include "workers/loop_region.h"

#include <algorithm>

#include "shared/catalogue.h"

namespace {

constexpr FOURCC kPcmProc = mmioFOURCC('T', 'E', 'L', 'V');
constexpr ULONG kEndlessBlockCount = 255;

ULONG frameBytesOf(const MMAUDIOHEADER& h) {
  // Sample bits round up to whole bytes: 12-bit stereo gives 2 * 2 = 4.
  const ULONG frame = static_cast<ULONG>(h.usChannels) * ((h.usBitsPerSample + 7u) / 8u);
  return frame != 0 ? frame : 1;
}

}  // namespace

bool loopAsEditArea(HMEDIAFILE file, const MMAUDIOHEADER& header, ULONG dataLength, ULONG* start,
                    ULONG* end) {
  MediaFile* record = nullptr;
  if (mfCheck(file, &record) != MF_OK) return false;
  MMLOOPREGION loop{};
  if (mmioSendMessage(record->mmioHandle, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&loop),
                      sizeof loop) != 1)
    return false;
  // Held in 64 bits so that frames times bytes cannot wrap before the clamp below.
  const unsigned long long frame =
      header.usBlockAlign != 0 ? header.usBlockAlign : frameBytesOf(header);
  // With 1003 bytes and 4-byte frames the limit is 1000, so a loop end of frame 300 (1200) becomes
  // 1000.
  const unsigned long long last = dataLength - dataLength % frame;
  *start = static_cast<ULONG>(std::min<unsigned long long>(loop.ulStart * frame, last));
  *end = static_cast<ULONG>(std::min<unsigned long long>(loop.ulEnd * frame, last));
  // A loop wholly past the data clamps to an empty area and yields false, with both outputs
  // already written.
  return *start < *end;
}

void editAreaAsLoop(HMEDIAFILE target, FOURCC fcc, const MMAUDIOHEADER& header, ULONG bytes) {
  MediaFile* record = nullptr;
  if (fcc == kPcmProc || mfCheck(target, &record) != MF_OK) return;
  const IopSettings settings = readIopSettings();
  const ULONG frames = bytes / frameBytesOf(header);
  if (!settings.fLoopEnable || frames == 0) return;
  // Only the low byte counts, so -1 becomes 255 and is then passed as 0.
  const ULONG times = static_cast<ULONG>(settings.lWriteLoopTimes) & 0xFF;
  const MMLOOPREGION loop{0, frames, times == kEndlessBlockCount ? 0 : times};
  mmioSendMessage(record->mmioHandle, MMIOM_SETLOOP, reinterpret_cast<LONG_PTR>(&loop),
                  sizeof loop);
}
