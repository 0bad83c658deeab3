// Open and close: the file is opened a second time through its storage system (the child), the
// settings are copied into the instance, and the header block is read, written or rewritten.
#include <new>

#include "shared/headerblock.h"
#include "instance.h"
#include "shared/catalogue.h"
#include "shared/support.h"

namespace {

bool openedReadWrite(const MMIOINFO& info) { return (info.ulFlags & MMIO_READWRITE) != 0; }
bool openedForReading(const MMIOINFO& info) { return (info.ulFlags & (MMIO_READ | MMIO_READWRITE)) != 0; }

FOURCC storageSystemFor(PCSZ name, PMMIOINFO info) {
  FOURCC fcc = 0;
  if (info->ulFlags & MMIO_CREATE) {
    if (mmioDetermineSSIOProc(name, info, &fcc, nullptr) != MMIO_SUCCESS) fcc = FOURCC_DOS;
  } else if (mmioIdentifyStorageSystem(name, info, &fcc) != MMIO_SUCCESS) {
    return 0;
  }
  return fcc;
}

// The settings are read afresh at every open, so a saved change applies to the next file opened.
void copySettings(PcmInstance& inst) {
  const IopSettings s = readIopSettings();
  MMAUDIOHEADER& h = inst.mmAudioHeader;
  h.ulSamplesPerSec = s.ulFrequency;
  h.usBitsPerSample = s.usBits;
  h.usChannels = s.usChannels;
  inst.ulWriteLoopTimes = static_cast<ULONG>(s.lWriteLoopTimes);
  inst.ulWriteLoopStart = static_cast<ULONG>(s.lWriteLoopStart);
  inst.ulWriteLoopEnd = static_cast<ULONG>(s.lWriteLoopEnd);
  inst.fSwap = s.fEcvSwap;
  inst.fInvert = s.fEcvInvert;
  inst.fInvert2 = s.fEcvInvert2;
  inst.fIgnore2nd = s.fEcvIgnore2nd;
  inst.fReadFormat = s.fReadHeader ? s.fReadAnalizeP : FALSE;
  inst.fLoopEnable = s.fReadHeader ? s.fLoopEnable : FALSE;
  inst.fWriteHeader = s.fWriteHeader;
  inst.ulLoopsDone = 0;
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
  const LONG got = mmioRead(inst.hmmioChild, reinterpret_cast<PCHAR>(first.data()), kHeaderBlockSize);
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

bool tooLarge(HMMIO child) {
  if (mmioSeek(child, 0, SEEK_END_ORIGIN) >= 0) return false;
  MMIOINFO state{};
  return mmioGetInfo(child, &state, 0) == MMIO_SUCCESS && state.ulErrorRet == MMIOERR_TOO_LARGE;
}

bool startsWithLeadWord(HMMIO child) {
  BYTE lead[4] = {};
  mmioSeek(child, 0, SEEK_SET_ORIGIN);
  return mmioRead(child, reinterpret_cast<PCHAR>(lead), 4) == 4 && HeaderVariantOf(lead) != HeaderVariant::None;
}

}  // namespace

void writeHeaderBlock(PcmInstance& inst, ULONG flags, ULONG loopCount, ULONG loopStart,
                      ULONG loopEnd) {
  inst.fBlockPending = FALSE;
  const MMAUDIOHEADER& h = inst.mmAudioHeader;
  const HeaderBlockBytes block =
      BuildHeaderBlock(h.usBitsPerSample, h.ulSamplesPerSec, h.usChannels, flags, loopCount, loopStart, loopEnd);
  mmioSeek(inst.hmmioChild, 0, SEEK_SET_ORIGIN);
  mmioWrite(inst.hmmioChild, reinterpret_cast<const char*>(block.data()), kHeaderBlockSize);
}

void writePendingBlock(PcmInstance& inst) {
  if (!inst.fBlockPending) return;
  const LONG at = mmioSeek(inst.hmmioChild, 0, SEEK_CUR_ORIGIN);
  writeHeaderBlock(inst, 0, 0, 0, 0);
  mmioSeek(inst.hmmioChild, at < kDataStart ? kDataStart : at, SEEK_SET_ORIGIN);
}

LONG seekChildEnd(const PcmInstance& inst) {
  const LONG end = mmioSeek(inst.hmmioChild, 0, SEEK_END_ORIGIN);
  return inst.fBlockPending && end >= 0 && end < kDataStart ? kDataStart : end;
}

LONG ioOpen(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR) {
  if (info == nullptr) return MMIO_ERROR;
  const auto name = reinterpret_cast<PCSZ>(lParam1);

  if (info->fccChildIOProc == 0) {
    const FOURCC fcc = storageSystemFor(name, info);
    if (fcc == 0) return MMIO_ERROR;
    info->fccChildIOProc = fcc;
  }

  MMIOINFO childInfo = *info;
  childInfo.ulFlags |= MMIO_NOIDENTIFY;
  childInfo.fccIOProc = info->fccChildIOProc;
  childInfo.pIOProc = nullptr;
  const HMMIO child = mmioOpen(name, &childInfo, childInfo.ulFlags);

  if (info->ulFlags & MMIO_DELETE) {
    if (child == NULLHANDLE) {
      info->ulErrorRet = MMIOERR_OPEN_FAILED;
      return MMIO_ERROR;
    }
    return MMIO_SUCCESS;
  }
  if (child == NULLHANDLE) {
    info->ulErrorRet = MMIOERR_OPEN_FAILED;
    return MMIO_ERROR;
  }
  // Every position of this procedure is 32-bit (seeks, the header block's loop region, the
  // length in the audio header): a larger file is refused rather than served with wrapped ones.
  if (tooLarge(child)) {
    mmioClose(child, 0);
    info->ulErrorRet = MMIOERR_TOO_LARGE;
    return MMIO_ERROR;
  }
  void* block = MemAlloc(sizeof(PcmInstance));
  if (block == nullptr) {
    mmioClose(child, 0);  // nothing would ever close it
    return MMIO_ERROR;
  }
  auto* inst = new (block) PcmInstance{};  // zero-filled
  inst->hmmioChild = child;
  info->pExtraInfoStruct = inst;
  mmioSeek(child, 0, SEEK_SET_ORIGIN);

  copySettings(*inst);

  bool lead = false;
  bool looked = false;
  if (openedForReading(*info) && (inst->fReadFormat || inst->fLoopEnable)) {
    lead = takeHeaderBlock(*inst);
    looked = true;
  }
  // A file opened for reading and writing keeps the block it has, accepted or not. Without a lead
  // word its first 32 bytes are samples and stay visible.
  if (openedReadWrite(*info) && inst->fWriteHeader) {
    if (!looked) lead = startsWithLeadWord(child);
    if (lead) inst->fHeaderPresent = TRUE;
  }
  // The block is written with the first write or at the close, not here: a writer that
  // first sets a width no block can record (24 or 32 bits) must find the file empty. A block
  // written now could not be taken back, and fewer than 32 bytes of data would leave the rest of
  // it behind them as samples that were never written.
  if (openedWriteOnly(*info) && inst->fWriteHeader && blockHolds(inst->mmAudioHeader)) {
    inst->fHeaderPresent = TRUE;
    inst->fBlockPending = TRUE;
  }
  mmioSeek(child, inst->fHeaderPresent ? kDataStart : 0, SEEK_SET_ORIGIN);
  return MMIO_SUCCESS;
}

LONG ioClose(PMMIOINFO info, LONG_PTR, LONG_PTR) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr) return MMIO_ERROR;
  const HMMIO child = inst->hmmioChild;
  writePendingBlock(*inst);

  const bool rewrite = inst->fHeaderPresent && openedForWriting(*info) &&
                       (!openedReadWrite(*info) || inst->fWritten) && inst->fWriteHeader;
  if (rewrite) {
    inst->ulHeaderFlags = kHeaderFlagOwnForm;
    ULONG count = 0, start = 0, end = 0;
    if (inst->fLoopGiven) {
      // Exact frames from the writer: no correction of the end.
      if (givenLoopPositions(*inst, &count, &start, &end)) inst->ulHeaderFlags |= kHeaderFlagLoop;
    } else {
      if (inst->ulWriteLoopTimes != 0) {
        const LONG size = mmioSeek(child, 0, SEEK_END_ORIGIN);
        if (size >= 8 && inst->ulWriteLoopEnd >= static_cast<ULONG>(size)) inst->ulWriteLoopEnd = static_cast<ULONG>(size) - 8;
        inst->ulHeaderFlags |= kHeaderFlagLoop;
      }
      count = inst->ulWriteLoopTimes & 0xFF;
      start = inst->ulWriteLoopStart;
      end = inst->ulWriteLoopEnd;
    }
    writeHeaderBlock(*inst, inst->ulHeaderFlags, count, start, end);
  }
  mmioSeek(child, 0, SEEK_END_ORIGIN);
  info->pExtraInfoStruct = nullptr;
  inst->~PcmInstance();
  MemFree(inst);
  mmioClose(child, 0);
  return MMIO_SUCCESS;
}
