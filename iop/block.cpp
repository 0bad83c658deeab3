// The header block's life in an open file: whether the open takes the first 32 bytes for one,
// when a new file's block is written, when the close rewrites it and when a set-header rewrites
// or drops it. Four flags of the instance steer it: fWriteHeader (the settings want blocks
// written), fHeaderPresent (the first 32 bytes are a block, hidden from the caller),
// fBlockPending (a block the open decided on, not yet on the file) and fWritten (the caller has
// written data).
#include "instance.h"
#include "shared/headerblock.h"

namespace {

bool openedReadWrite(const MMIOINFO& info) { return (info.ulFlags & MMIO_READWRITE) != 0; }
bool openedForReading(const MMIOINFO& info) {
  return (info.ulFlags & (MMIO_READ | MMIO_READWRITE)) != 0;
}

// Takes the format, flags and loop region from a header block at the start of the file; returns
// whether the first bytes carry a lead word at all.
bool takeHeaderBlock(PcmInstance& inst) {
  MMAUDIOHEADER& h = inst.mmAudioHeader;
  const ULONG fallbackRate = h.ulSamplesPerSec;
  const USHORT fallbackBits = h.usBitsPerSample;
  const USHORT fallbackChannels = h.usChannels;

  HeaderBlockBytes first{};
  mmioSeek(inst.hmmioChild, 0, SEEK_SET_ORIGIN);
  const LONG got =
      mmioRead(inst.hmmioChild, reinterpret_cast<PCHAR>(first.data()), kHeaderBlockSize);
  const bool lead = got >= 4 && HeaderVariantOf(first) != HeaderVariant::None;
  if (got == static_cast<LONG>(kHeaderBlockSize) && lead) {
    const ParsedHeaderBlock block = ParseHeaderBlock(first);
    const HeaderBlockFields& f = block.fields;
    if (inst.fReadFormat) {
      h.ulSamplesPerSec = f.ulSamplesPerSec;
      h.usBitsPerSample = static_cast<USHORT>(f.ulBitsPerSample);
      h.usChannels = static_cast<USHORT>(f.ulChannels);
    }
    inst.ulHeaderFlags = f.ulFlags;
    inst.ulLoopCount = (f.ulFlags & kHeaderFlagLoop) ? f.ulLoopCount : 0;
    if (inst.ulLoopCount != 0) {
      inst.ulLoopStart = f.ulLoopStart;
      inst.ulLoopEnd = f.ulLoopEnd;
    }
    if (h.usBitsPerSample == HeaderVariantBits(block.variant)) {
      inst.fHeaderPresent = TRUE;
    } else {
      h.ulSamplesPerSec = fallbackRate;
      h.usBitsPerSample = fallbackBits;
      h.usChannels = fallbackChannels;
    }
  }
  // Outside the ranges the settings' value counts.
  if (!kAcceptedBits.holds(h.usBitsPerSample)) h.usBitsPerSample = fallbackBits;
  if (!kBlockChannels.holds(h.usChannels)) h.usChannels = fallbackChannels;
  if (!kAcceptedRate.holds(h.ulSamplesPerSec)) h.ulSamplesPerSec = fallbackRate;
  if (inst.ulHeaderFlags & kHeaderFlagOwnForm) {
    inst.fSwap = inst.fInvert = inst.fInvert2 = inst.fIgnore2nd = FALSE;
  }
  return lead;
}

bool startsWithLeadWord(HMMIO child) {
  BYTE lead[4] = {};
  mmioSeek(child, 0, SEEK_SET_ORIGIN);
  return mmioRead(child, reinterpret_cast<PCHAR>(lead), 4) == 4 &&
         HeaderVariantOf(lead) != HeaderVariant::None;
}

// Whether a file is empty; the child stays where it stood.
bool holdsNothing(HMMIO child) {
  const LONG at = mmioSeek(child, 0, SEEK_CUR_ORIGIN);
  const LONG end = mmioSeek(child, 0, SEEK_END_ORIGIN);
  mmioSeek(child, at, SEEK_SET_ORIGIN);
  return end == 0;
}

// Writes a block at file position 0 with the instance's working format; none is pending after it.
void writeHeaderBlock(PcmInstance& inst, ULONG flags, ULONG loopCount, ULONG loopStart,
                      ULONG loopEnd) {
  inst.fBlockPending = FALSE;
  const MMAUDIOHEADER& h = inst.mmAudioHeader;
  const HeaderBlockBytes block = BuildHeaderBlock(
      h.usBitsPerSample, h.ulSamplesPerSec, h.usChannels, flags, loopCount, loopStart, loopEnd);
  mmioSeek(inst.hmmioChild, 0, SEEK_SET_ORIGIN);
  mmioWrite(inst.hmmioChild, reinterpret_cast<const char*>(block.data()), kHeaderBlockSize);
}

}  // namespace

void blockAtOpen(PcmInstance& inst, const MMIOINFO& info) {
  bool lead = false;
  bool looked = false;
  if (openedForReading(info) && (inst.fReadFormat || inst.fLoopEnable)) {
    lead = takeHeaderBlock(inst);
    looked = true;
  }
  // A file opened for reading and writing keeps the block it has, accepted or not. Without a lead
  // word its first 32 bytes are samples and stay visible.
  if (openedReadWrite(info) && inst.fWriteHeader) {
    if (!looked) lead = startsWithLeadWord(inst.hmmioChild);
    if (lead) inst.fHeaderPresent = TRUE;
  }
  // The block is written with the first write or at the close, not here: a writer that
  // first sets a width no block can record (24 or 32 bits) must find the file empty. A block
  // written now could not be taken back, and fewer than 32 bytes of data would leave the rest of
  // it behind them as samples that were never written.
  if (openedWriteOnly(info) && inst.fWriteHeader && blockHolds(inst.mmAudioHeader)) {
    inst.fHeaderPresent = TRUE;
    inst.fBlockPending = TRUE;
  }
  mmioSeek(inst.hmmioChild, inst.fHeaderPresent ? kDataStart : 0, SEEK_SET_ORIGIN);
}

void blockBeforeWrite(PcmInstance& inst) {
  if (!inst.fBlockPending) return;
  const LONG at = mmioSeek(inst.hmmioChild, 0, SEEK_CUR_ORIGIN);
  writeHeaderBlock(inst, 0, 0, 0, 0);
  mmioSeek(inst.hmmioChild, at < kDataStart ? kDataStart : at, SEEK_SET_ORIGIN);
}

void blockAtSetHeader(PcmInstance& inst, const MMIOINFO& info) {
  if (!inst.fWriteHeader) return;
  // A new file that nothing has been written to yet gets the block the width now set can have,
  // whatever the open decided by the width in the settings: 8 or 16-bit samples written under
  // 24-bit settings without one would read back as 24-bit samples, and a block the open wrote
  // for a width now dropped would stay behind data shorter than itself. It is written with the
  // first write, or at the close.
  if (openedWriteOnly(info) && !inst.fWritten && holdsNothing(inst.hmmioChild)) {
    inst.fHeaderPresent = inst.fBlockPending = blockHolds(inst.mmAudioHeader) ? TRUE : FALSE;
    mmioSeek(inst.hmmioChild, inst.fHeaderPresent ? kDataStart : 0, SEEK_SET_ORIGIN);
  } else if (inst.fHeaderPresent && openedForWriting(info)) {
    if (!blockHolds(inst.mmAudioHeader) && !inst.fWritten) {
      // A width no block can record: the file is plain samples from its first byte, which the
      // data to come overwrites.
      inst.fHeaderPresent = FALSE;
      inst.fBlockPending = FALSE;
      mmioSeek(inst.hmmioChild, 0, SEEK_SET_ORIGIN);
    } else {
      writeHeaderBlock(inst, 0, 0, 0, 0);
      mmioSeek(inst.hmmioChild, 0, SEEK_END_ORIGIN);
    }
  }
}

void blockAtClose(PcmInstance& inst, const MMIOINFO& info) {
  blockBeforeWrite(inst);
  const bool rewrite = inst.fHeaderPresent && openedForWriting(info) &&
                       (!openedReadWrite(info) || inst.fWritten) && inst.fWriteHeader;
  if (!rewrite) return;
  inst.ulHeaderFlags = kHeaderFlagOwnForm;
  ULONG count = 0, start = 0, end = 0;
  if (inst.fLoopGiven) {
    // Exact frames from the writer: no correction of the end.
    if (givenLoopPositions(inst, &count, &start, &end)) inst.ulHeaderFlags |= kHeaderFlagLoop;
  } else {
    if (inst.ulWriteLoopTimes != 0) {
      const LONG size = mmioSeek(inst.hmmioChild, 0, SEEK_END_ORIGIN);
      if (size >= 8 && inst.ulWriteLoopEnd >= static_cast<ULONG>(size))
        inst.ulWriteLoopEnd = static_cast<ULONG>(size) - 8;
      inst.ulHeaderFlags |= kHeaderFlagLoop;
    }
    count = inst.ulWriteLoopTimes & 0xFF;
    start = inst.ulWriteLoopStart;
    end = inst.ulWriteLoopEnd;
  }
  writeHeaderBlock(inst, inst.ulHeaderFlags, count, start, end);
}

LONG seekChildEnd(const PcmInstance& inst) {
  const LONG end = mmioSeek(inst.hmmioChild, 0, SEEK_END_ORIGIN);
  return inst.fBlockPending && end >= 0 && end < kDataStart ? kDataStart : end;
}
