// The analyzer's handle of a file of the file services: one record per open file holding the
// open parameters, the handle and the format information of the file's procedure, checked
// before every call. Status results are the system's error numbers.
#pragma once

#include "mmio/mmio.h"
#include "os2/types.h"

inline constexpr APIRET MF_OK = 0;
inline constexpr APIRET MF_OPEN_FAILED = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr APIRET MF_BAD_HANDLE = 6;      // ERROR_INVALID_HANDLE; also a bad slot index
inline constexpr APIRET MF_BAD_DATA = 13;       // ERROR_INVALID_DATA
inline constexpr APIRET MF_BAD_PARAMETER = 87;  // ERROR_INVALID_PARAMETER

inline constexpr ULONG kMediaFileSlots = 16;
// Open flags the workers pass: a file to read (0x204), and a conversion target (0x40089).
inline constexpr ULONG kOpenForReading = MMIO_READ | MMIO_DENYNONE;
inline constexpr ULONG kOpenForCreating = MMIO_CREATE | MMIO_WRITE | MMIO_DENYWRITE | MMIO_NOIDENTIFY;

struct MediaFileSlot {
  ULONG fUsed;
  ULONG ulValue;
};

struct MediaFile {
  ULONG ulTag;  // sizeof(MediaFile) while the handle is valid
  MMIOINFO openInfo;
  MMFORMATINFO formatInfo;
  HMMIO mmioHandle;
  ULONG ulOpenFlags;
  CHAR szFileName[260];
  LONG lLastWrite;
  LONG cSlots;
  MediaFileSlot aSlots[kMediaFileSlots];
};
using HMEDIAFILE = MediaFile*;

APIRET mfCheck(HMEDIAFILE hmf, MediaFile** ppRecord);
APIRET mfOpen(HMEDIAFILE* phmf, PCSZ pszFileName, FOURCC fccIOProc, ULONG ulOpenFlags, PVOID pExtraInfo);
APIRET mfOpenMemory(HMEDIAFILE* phmf, PCHAR pchBuffer, FOURCC fccIOProc, ULONG ulOpenFlags, PVOID pExtraInfo,
                    LONG cbBuffer);
APIRET mfQueryBuffer(HMEDIAFILE hmf, PCHAR* ppchBuffer);
APIRET mfRewind(HMEDIAFILE hmf);
APIRET mfClose(HMEDIAFILE hmf);
APIRET mfGetHeader(HMEDIAFILE hmf, PVOID pHeader, LONG cbHeader);
APIRET mfSetHeader(HMEDIAFILE hmf, PVOID pHeader, LONG cbHeader);
LONG mfRead(HMEDIAFILE hmf, PCHAR pchBuffer, LONG cb);
LONG mfWrite(HMEDIAFILE hmf, const char* pchBuffer, LONG cb);
LONG mfSeek(HMEDIAFILE hmf, LONG lOffset, LONG lOrigin);
APIRET mfSetSlot(HMEDIAFILE hmf, ULONG index, ULONG value);
APIRET mfQuerySlot(HMEDIAFILE hmf, ULONG index, PULONG pValue);
APIRET mfGetFormatName(HMEDIAFILE hmf, PMMFORMATINFO pInfo, PSZ pszName, PLONG plNameLength);
