// Open and close: the file is opened a second time through its storage system (the child), the
// settings are copied into the instance, and the header block is dealt with (block.cpp).
#include <new>

#include "instance.h"
#include "shared/catalogue.h"
#include "shared/support.h"

namespace {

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
  const IopSettings s = readIopSettings(IopSettingsFor::Open);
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

bool tooLarge(HMMIO child) {
  if (mmioSeek(child, 0, SEEK_END_ORIGIN) >= 0) return false;
  MMIOINFO state{};
  return mmioGetInfo(child, &state, 0) == MMIO_SUCCESS && state.ulErrorRet == MMIOERR_TOO_LARGE;
}

}  // namespace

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

  blockAtOpen(*inst, *info);
  chooseTranslation(*inst);
  return MMIO_SUCCESS;
}

LONG ioClose(PMMIOINFO info, LONG_PTR, LONG_PTR) {
  PcmInstance* inst = instanceOf(info);
  if (inst == nullptr) return MMIO_ERROR;
  const HMMIO child = inst->hmmioChild;
  blockAtClose(*inst, *info);
  mmioSeek(child, 0, SEEK_END_ORIGIN);
  info->pExtraInfoStruct = nullptr;
  inst->~PcmInstance();
  MemFree(inst);
  mmioClose(child, 0);
  return MMIO_SUCCESS;
}
