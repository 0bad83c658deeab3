// STUB: owned by the analyzer machinery (file access layer).
#include "mediafile.h"

APIRET mfCheck(HMEDIAFILE, MediaFile**) { return MF_BAD_HANDLE; }
APIRET mfOpen(HMEDIAFILE*, PCSZ, FOURCC, ULONG, PVOID) { return MF_OPEN_FAILED; }
APIRET mfOpenMemory(HMEDIAFILE*, PCHAR, FOURCC, ULONG, PVOID, LONG) { return MF_OPEN_FAILED; }
APIRET mfQueryBuffer(HMEDIAFILE, PCHAR*) { return MF_BAD_HANDLE; }
APIRET mfRewind(HMEDIAFILE) { return MF_BAD_HANDLE; }
APIRET mfClose(HMEDIAFILE) { return MF_BAD_HANDLE; }
APIRET mfGetHeader(HMEDIAFILE, PVOID, LONG) { return MF_BAD_HANDLE; }
APIRET mfSetHeader(HMEDIAFILE, PVOID, LONG) { return MF_BAD_HANDLE; }
LONG mfRead(HMEDIAFILE, PCHAR, LONG) { return -1; }
LONG mfWrite(HMEDIAFILE, const char*, LONG) { return -1; }
LONG mfSeek(HMEDIAFILE, LONG, LONG) { return -1; }
APIRET mfSetSlot(HMEDIAFILE, ULONG, ULONG) { return MF_BAD_HANDLE; }
APIRET mfQuerySlot(HMEDIAFILE, ULONG, PULONG) { return MF_BAD_HANDLE; }
APIRET mfGetFormatName(HMEDIAFILE, PMMFORMATINFO, PSZ, PLONG) { return MF_BAD_HANDLE; }
