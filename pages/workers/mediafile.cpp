// The analyzer's file access layer: one record per open file, checked before every call.
//
// A handle is valid only while its record carries its own size as tag, so a stale or foreign
// pointer is refused instead of being handed to the file services. Read, write and seek pass the
// services' results through unchanged; everything else answers with the system's error numbers.
#include "workers/mediafile.h"

#include <cstring>

#include "shared/support.h"

namespace {

// The room of a scratch memory file opened without a name.
constexpr LONG kScratchBytes = 0xA0000;
constexpr ULONG kTranslateAll = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;

MediaFile* validRecord(HMEDIAFILE hmf) {
  MediaFile* record = nullptr;
  return mfCheck(hmf, &record) == MF_OK ? record : nullptr;
}

// Both opens. A buffer given by the caller (memory file over it) or made here (scratch memory
// file) belongs to the record from a successful open on; after a failure a buffer made here is
// released and the caller's stays the caller's. Nothing is left behind by a failed open, also
// when an allocation fails.
APIRET openRecord(HMEDIAFILE* phmf, PCSZ pszFileName, FOURCC fccIOProc, ULONG ulOpenFlags,
                  PVOID pExtraInfo, PCHAR callerBuffer, LONG cbCallerBuffer, bool memoryFile) {
  auto* record = static_cast<MediaFile*>(MemAlloc(sizeof(MediaFile)));
  if (record == nullptr) return MF_OPEN_FAILED;
  std::memset(record, 0, sizeof(MediaFile));
  record->ulTag = sizeof(MediaFile);
  record->formatInfo.fccIOProc = fccIOProc;
  record->cSlots = kMediaFileSlots;
  record->ulOpenFlags = ulOpenFlags;
  record->openInfo.fccIOProc = fccIOProc;
  // A file whose procedure the services identify is read and written in the standard layout.
  if (fccIOProc == 0) record->openInfo.ulTranslate = kTranslateAll;
  record->openInfo.pExtraInfoStruct = pExtraInfo;

  PCHAR ownBuffer = nullptr;
  HMMIO h = NULLHANDLE;
  if (!memoryFile) {
    // The name is kept for whoever looks at the record; the services get it whole.
    std::strncpy(record->szFileName, pszFileName, sizeof record->szFileName - 1);
    h = mmioOpen(pszFileName, &record->openInfo, ulOpenFlags);
  } else {
    PCHAR buffer = callerBuffer;
    LONG cbBuffer = cbCallerBuffer;
    if (callerBuffer == nullptr && cbCallerBuffer == 0) {
      ownBuffer = static_cast<PCHAR>(MemAlloc(kScratchBytes));
      if (ownBuffer == nullptr) {
        MemFree(record);
        return MF_OPEN_FAILED;
      }
      buffer = ownBuffer;
      cbBuffer = kScratchBytes;
    }
    record->openInfo.cchBuffer = cbBuffer;
    record->openInfo.pchBuffer = buffer;
    record->openInfo.fccChildIOProc = FOURCC_MEM;
    h = mmioOpen(nullptr, &record->openInfo, ulOpenFlags);
  }

  if (h == NULLHANDLE) {
    if (ownBuffer != nullptr) MemFree(ownBuffer);
    MemFree(record);
    return MF_OPEN_FAILED;
  }
  // Its result is not needed: a procedure that does not answer leaves the preset values.
  mmioSendMessage(h, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&record->formatInfo), 0);
  record->mmioHandle = h;
  if (phmf != nullptr) *phmf = record;
  return MF_OK;
}

using HeaderCall = ULONG (*)(HMMIO, PVOID, LONG, PLONG, ULONG, ULONG);

APIRET headerCall(HMEDIAFILE hmf, PVOID pHeader, LONG cbHeader, HeaderCall call) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  if (pHeader == nullptr) return MF_BAD_PARAMETER;
  LONG bytes = 0;
  return call(r->mmioHandle, pHeader, cbHeader, &bytes, 0, 0);
}

}  // namespace

APIRET mfCheck(HMEDIAFILE hmf, MediaFile** ppRecord) {
  if (hmf == nullptr) return MF_BAD_HANDLE;
  if (ppRecord != nullptr) *ppRecord = hmf;
  return hmf->ulTag == sizeof(MediaFile) ? MF_OK : MF_BAD_DATA;
}

APIRET mfOpen(HMEDIAFILE* phmf, PCSZ pszFileName, FOURCC fccIOProc, ULONG ulOpenFlags, PVOID pExtraInfo) {
  return openRecord(phmf, pszFileName, fccIOProc, ulOpenFlags, pExtraInfo, nullptr, 0, pszFileName == nullptr);
}

APIRET mfOpenMemory(HMEDIAFILE* phmf, PCHAR pchBuffer, FOURCC fccIOProc, ULONG ulOpenFlags, PVOID pExtraInfo,
                    LONG cbBuffer) {
  // A null buffer of size 0 would read as "make a scratch buffer": refuse it as the services
  // would refuse a memory file without room.
  if (pchBuffer == nullptr) return MF_OPEN_FAILED;
  return openRecord(phmf, nullptr, fccIOProc, ulOpenFlags, pExtraInfo, pchBuffer, cbBuffer, true);
}

APIRET mfQueryBuffer(HMEDIAFILE hmf, PCHAR* ppchBuffer) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  if (ppchBuffer != nullptr) *ppchBuffer = r->openInfo.pchBuffer;
  return MF_OK;
}

APIRET mfRewind(HMEDIAFILE hmf) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  MMIOINFO info{};
  mmioGetInfo(r->mmioHandle, &info, 0);
  const USHORT rc = mmioSetInfo(r->mmioHandle, &info, 0);
  mmioSeek(r->mmioHandle, 0, SEEK_SET_ORIGIN);
  return rc;
}

APIRET mfClose(HMEDIAFILE hmf) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  mmioClose(r->mmioHandle, 0);
  if (r->openInfo.pchBuffer != nullptr) MemFree(r->openInfo.pchBuffer);
  MemFree(r);
  return MF_OK;
}

APIRET mfGetHeader(HMEDIAFILE hmf, PVOID pHeader, LONG cbHeader) {
  return headerCall(hmf, pHeader, cbHeader, mmioGetHeader);
}

APIRET mfSetHeader(HMEDIAFILE hmf, PVOID pHeader, LONG cbHeader) {
  return headerCall(hmf, pHeader, cbHeader, mmioSetHeader);
}

LONG mfRead(HMEDIAFILE hmf, PCHAR pchBuffer, LONG cb) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  if (pchBuffer == nullptr) return MF_BAD_PARAMETER;
  return mmioRead(r->mmioHandle, pchBuffer, cb);
}

LONG mfWrite(HMEDIAFILE hmf, const char* pchBuffer, LONG cb) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  if (pchBuffer == nullptr) return MF_BAD_PARAMETER;
  r->lLastWrite = mmioWrite(r->mmioHandle, pchBuffer, cb);
  return r->lLastWrite;
}

LONG mfSeek(HMEDIAFILE hmf, LONG lOffset, LONG lOrigin) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr) return MF_BAD_HANDLE;
  return mmioSeek(r->mmioHandle, lOffset, lOrigin);
}

APIRET mfSetSlot(HMEDIAFILE hmf, ULONG index, ULONG value) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr || index >= kMediaFileSlots) return MF_BAD_HANDLE;
  r->aSlots[index] = {TRUE, value};
  return MF_OK;
}

APIRET mfQuerySlot(HMEDIAFILE hmf, ULONG index, PULONG pValue) {
  MediaFile* r = validRecord(hmf);
  if (r == nullptr || index >= kMediaFileSlots) return MF_BAD_HANDLE;
  if (pValue == nullptr) return MF_BAD_PARAMETER;
  if (!r->aSlots[index].fUsed) return MF_BAD_DATA;
  *pValue = r->aSlots[index].ulValue;
  return MF_OK;
}

APIRET mfGetFormatName(HMEDIAFILE hmf, PMMFORMATINFO pInfo, PSZ pszName, PLONG plNameLength) {
  if (validRecord(hmf) == nullptr) return MF_BAD_HANDLE;
  return mmioGetFormatName(pInfo, pszName, plNameLength, 0, 0);
}
