/*
 * Decides what loop region a converted file gets and hands it to the target handle as a message.
 * The region comes from the caller or is asked of the source, is checked against the part
 * converted, then moved and rescaled to the target's frames before it is sent. A region that was
 * only carried and cannot be kept costs a note and the conversion goes on; one that was asked for
 * comes back as an error text.
 */
#include "convert/loopcarry.h"

#include <cmath>
#include <cstdio>

#include "cli/cli.h"
#include "files/mmiofile.h"
#include "shared/catalogue.h"
#include "shared/headerblock.h"

namespace telva {

namespace {

// The header block counts 1 to 254 repeats, 255 without end.

std::string seconds(std::uint64_t frames, ULONG rate) {
  char text[32];
  // A rate of 0 gives 0.000 instead of a division by zero.
  std::snprintf(text, sizeof text, "%.3f", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
  return text;
}

// Rounds to the nearest frame: frame 22050 at 44100 Hz becomes 24000 at 48000 Hz. Equal rates, or
// an unknown source rate of 0, leave the frame as it is.
std::uint64_t scaled(std::uint64_t frame, const LoopTransfer& t) {
  if (t.inRate == t.outRate || t.inRate == 0) return frame;
  return static_cast<std::uint64_t>(
      std::llround(static_cast<double>(frame) * t.outRate / t.inRate));
}

}  // namespace

std::optional<MMLOOPREGION> loopOf(HMMIO file) {
  MMLOOPREGION loop{};
  // Only a reply of 1 counts as a loop; any other answer is taken as none.
  if (mmioSendMessage(file, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop) != 1)
    return std::nullopt;
  return loop;
}

std::string loopText(const MMLOOPREGION& loop, ULONG rate) {
  return "frames " + std::to_string(loop.ulStart) + " to " + std::to_string(loop.ulEnd) + " (" +
         seconds(loop.ulStart, rate) + " to " + seconds(loop.ulEnd, rate) + " s), " +
         (loop.ulCount == 0
              ? std::string("repeated without end")
              : std::to_string(loop.ulCount) + (loop.ulCount == 1 ? " repeat" : " repeats"));
}

// Returns a text only when a loop given by the caller cannot be recorded; nullopt also covers a
// carried loop that was dropped with a note.
std::optional<std::string> giveTargetItsLoop(HMMIO source, HMMIO target, FOURCC writer,
                                             LoopChoice choice, const MMLOOPREGION& given,
                                             const LoopTransfer& transfer, const std::string& in,
                                             const std::string& out) {
  if (choice == LoopChoice::Drop) {
    mmioSendMessage(target, MMIOM_SETLOOP, 0,
                    sizeof(MMLOOPREGION));  // none, also against the settings'
    return std::nullopt;
  }
  const std::optional<MMLOOPREGION> found =
      choice == LoopChoice::Set ? std::optional(given) : loopOf(source);
  if (!found) return std::nullopt;
  const bool asked = choice == LoopChoice::Set;
  const std::string what = asked ? "the loop region" : "the loop region of " + in;
  auto lost = [&](const std::string& why) -> std::optional<std::string> {
    if (asked) return what + " cannot be recorded: " + why;
    reportNote(out,
               what + " (" + loopText(*found, transfer.inRate) + ") is not carried over: " + why);
    return std::nullopt;
  };
  // The PCM writer records the settings' loop region when they name one: that is theirs to give.
  if (!asked && writer == kPcmProc) {
    const IopSettings s = readIopSettings();
    if (s.fWriteHeader && s.lWriteLoopTimes != 0)
      return lost(
          "the settings' loop region (WRITE_LOOP_TIMES, WRITE_LOOP_STARTPOS, WRITE_LOOP_ENDPOS) "
          "is recorded instead");
  }
  const std::uint64_t last = transfer.firstFrame + transfer.frames;
  // The end is exclusive, so a loop may end exactly at the last frame converted. With firstFrame
  // 1000 and 5000 frames, a loop from 2000 to 6000 passes and becomes 1000 to 5000 before scaling.
  if (found->ulStart < transfer.firstFrame || found->ulEnd > last)
    return lost("it lies outside the part converted");
  MMLOOPREGION loop{static_cast<ULONG>(scaled(found->ulStart - transfer.firstFrame, transfer)),
                    static_cast<ULONG>(scaled(found->ulEnd - transfer.firstFrame, transfer)),
                    found->ulCount};
  if (const std::uint64_t end = scaled(transfer.frames, transfer); loop.ulEnd > end)
    loop.ulEnd = static_cast<ULONG>(end);
  // Rounding can close a short loop: frames 1 to 2 at 48000 Hz both become 0 at 8000 Hz.
  if (loop.ulStart >= loop.ulEnd) return lost("it is shorter than a frame at the new rate");
  // A count of 0, repeated without end, stays below the limit and passes unchanged.
  if (writer == kPcmProc && loop.ulCount > kLoopMostRepeats) {
    reportNote(out, "the header block counts up to " + std::to_string(kLoopMostRepeats) +
                        " repeats; " + std::to_string(loop.ulCount) + " are recorded as " +
                        std::to_string(kLoopMostRepeats));
    loop.ulCount = kLoopMostRepeats;
  }
  if (mmioSendMessage(target, MMIOM_SETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop) ==
      MMIO_SUCCESS)
    return std::nullopt;
  // The reply to the message only tells that it failed; the reason is read from the handle's error
  // field.
  MMIOINFO state{};
  mmioGetInfo(target, &state, 0);
  if (writer == kPcmProc)
    return lost("the file is written without a header block, which alone holds one");
  if (state.ulErrorRet == MMIOERR_NOT_SUPPORTED ||
      state.ulErrorRet == static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE))
    return lost("the file type " + fourccText(writer) + " holds none");
  return lost(mmio::errorText(state.ulErrorRet));
}

}  // namespace telva
