// Multimedia file services: handles, I/O procedures, identification, translation.
#pragma once

#include "os2/types.h"

// An I/O procedure. pmmioinfo points to the MMIOINFO of the handle (may be null for the
// identification and format messages); the parameters are pointer-sized.
using PMMIOPROC = LONG (*)(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);

struct MMIOINFO {
  ULONG ulFlags;           // open flags
  FOURCC fccIOProc;        // procedure that serves the file (0: identify)
  PMMIOPROC pIOProc;       // or the procedure itself
  ULONG ulErrorRet;        // error code of the last failing call
  LONG cchBuffer;          // memory files: size of pchBuffer
  PCHAR pchBuffer;         // memory files: the data
  PCHAR pchNext;
  PCHAR pchEndRead;
  PCHAR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;        // storage procedures: current file position
  ULONG aulInfo[4];        // storage procedures: private words
  LONG lLogicalFilePos;
  ULONG ulTranslate;       // MMIO_TRANSLATEDATA, MMIO_TRANSLATEHEADER
  FOURCC fccChildIOProc;   // storage system beneath a file-format procedure
  PVOID pExtraInfoStruct;  // the procedure's own per-file record
  HMMIO hmmio;             // the handle this record belongs to
};
using PMMIOINFO = MMIOINFO*;

struct MMAUDIOHEADER {
  ULONG ulHeaderLength;
  ULONG ulMediaType;
  ULONG ulReserved;
  USHORT usFormatTag;
  USHORT usChannels;
  ULONG ulSamplesPerSec;
  ULONG ulAvgBytesPerSec;
  USHORT usBlockAlign;
  USHORT usBitsPerSample;
  ULONG ulAudioLengthInMS;
  ULONG ulAudioLengthInBytes;
  ULONG ulXWAVReserved;
};
static_assert(sizeof(MMAUDIOHEADER) == 40);
using PMMAUDIOHEADER = MMAUDIOHEADER*;

// Values of usFormatTag: how the samples are coded, as WAVE files number them.
constexpr USHORT WAVE_FORMAT_PCM = 1;
constexpr USHORT WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr USHORT WAVE_FORMAT_ALAW = 6;
constexpr USHORT WAVE_FORMAT_MULAW = 7;

struct MMFORMATINFO {
  ULONG ulStructLen;
  FOURCC fccIOProc;
  ULONG ulIOProcType;
  ULONG ulMediaType;
  ULONG ulFlags;
  CHAR szDefaultFormatExt[5];
  ULONG ulCodePage;
  ULONG ulLanguage;
  LONG lNameLength;
};
static_assert(sizeof(MMFORMATINFO) == 40);
using PMMFORMATINFO = MMFORMATINFO*;

// Open flags.
constexpr ULONG MMIO_CREATE = 0x00000001;
constexpr ULONG MMIO_READ = 0x00000004;
constexpr ULONG MMIO_WRITE = 0x00000008;
constexpr ULONG MMIO_READWRITE = 0x00000010;
constexpr ULONG MMIO_SHAREMODE_MASK = 0x000003E0;  // sharing bits: passed through, not enforced
constexpr ULONG MMIO_DENYWRITE = 0x00000080;       // others may read the file, not write it
constexpr ULONG MMIO_DENYNONE = 0x00000200;        // others may read and write the file
constexpr ULONG MMIO_DELETE = 0x00000800;
constexpr ULONG MMIO_NOIDENTIFY = 0x00040000;

// Translation.
constexpr ULONG MMIO_TRANSLATEDATA = 0x00000001;
constexpr ULONG MMIO_TRANSLATEHEADER = 0x00000002;
// Our own bit of ulTranslate, answered by the built-in format procedures (others ignore it).
// Reading: a source that stores float samples (32 or 64-bit IEEE) gives them as float,
// little-endian at the stored width, and its header says usFormatTag WAVE_FORMAT_IEEE_FLOAT with 32
// or 64 bits; every other source reads as without the bit. Writing: a header of
// WAVE_FORMAT_IEEE_FLOAT with 32 or 64 bits is taken where the container holds float (WAVE, AIFF-C,
// AU, Wave64, CAF; others fail with MMIOERR_INVALID_HEADER), and the writer hands little-endian
// float samples of that width. Without the bit float reads as the standard layout (signed 32-bit
// integers) and the float tag is refused for writing, as before.
constexpr ULONG MMIO_KEEPFLOAT = 0x00010000;

// Seek origins.
constexpr LONG SEEK_SET_ORIGIN = 0;
constexpr LONG SEEK_CUR_ORIGIN = 1;
constexpr LONG SEEK_END_ORIGIN = 2;

// Procedure kinds and media types.
constexpr ULONG MMIO_IOPROC_STORAGESYSTEM = 1;
constexpr ULONG MMIO_IOPROC_FILEFORMAT = 2;
constexpr ULONG MMIO_MEDIATYPE_AUDIO = 2;

// Capability flags of MMFORMATINFO.ulFlags.
constexpr ULONG MMIO_CANREADTRANSLATED = 0x0001;
constexpr ULONG MMIO_CANWRITETRANSLATED = 0x0002;
constexpr ULONG MMIO_CANREADWRITETRANSLATED = 0x0004;
constexpr ULONG MMIO_CANREADUNTRANSLATED = 0x0008;
constexpr ULONG MMIO_CANWRITEUNTRANSLATED = 0x0010;
constexpr ULONG MMIO_CANREADWRITEUNTRANSLATED = 0x0020;
constexpr ULONG MMIO_CANSEEKTRANSLATED = 0x0040;
constexpr ULONG MMIO_CANSEEKUNTRANSLATED = 0x0080;
constexpr ULONG MMIO_CANINSERTUNTRANSLATED = 0x0100;
constexpr ULONG MMIO_CANSAVEUNTRANSLATED = 0x0200;
constexpr ULONG MMIO_CANINSERTTRANSLATED = 0x0400;
constexpr ULONG MMIO_CANSAVETRANSLATED = 0x0800;

// Messages to I/O procedures.
constexpr USHORT MMIOM_CLOSE = 0x0E03;
constexpr USHORT MMIOM_OPEN = 0x0E04;
constexpr USHORT MMIOM_READ = 0x0E05;
constexpr USHORT MMIOM_SEEK = 0x0E06;
constexpr USHORT MMIOM_WRITE = 0x0E07;
constexpr USHORT MMIOM_IDENTIFYFILE = 0x0E08;
constexpr USHORT MMIOM_GETHEADER = 0x0E09;
constexpr USHORT MMIOM_SETHEADER = 0x0E0A;
constexpr USHORT MMIOM_QUERYHEADERLENGTH = 0x0E0B;
constexpr USHORT MMIOM_GETFORMATNAME = 0x0E0C;
constexpr USHORT MMIOM_GETFORMATINFO = 0x0E0D;
// Our own message, answered by the built-in format procedures (others answer -2): fills the
// MMAUDIOHEADER at lParam1 (lParam2: its length, at least 40) with how the open file stores its
// samples, where MMIOM_GETHEADER describes the stream the caller reads or writes. usFormatTag is
// WAVE_FORMAT_PCM for integer PCM (and the lossless and lossy codecs, with the depth they keep),
// WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_ALAW or WAVE_FORMAT_MULAW; usBitsPerSample is the depth kept.
// For a file being written it says what the header set will store: a depth the container cannot
// hold is reduced (24 or 32 bits into VOC or Ogg Vorbis keep 16, 32 bits into FLAC keep 24) while
// the writer still hands the samples at the depth it set. ulXWAVReserved holds the length in sample
// frames (at most 0xFFFFFFFF), exact also where the lengths in bytes saturate (a file of 4 GiB or
// more). Result 40, or 0 with the reason in ulErrorRet.
constexpr USHORT MMIOM_GETSTOREDHEADER = 0x0F01;

// Our own messages: a loop region carried beside the samples, in frames of the stream (the
// headerless PCM procedure converts its header block's file byte positions, which count the block).
// ulEnd is the frame after the last one looped; ulCount is how many times the region repeats as
// the container counts it, 0 for a loop without end (the PCM header block records 1 to 254 and
// endless, a WAVE file's smpl chunk its play count; containers without a count of their own say 0).
struct MMLOOPREGION {
  ULONG ulStart;
  ULONG ulEnd;
  ULONG ulCount;
};
static_assert(sizeof(MMLOOPREGION) == 12);
using PMMLOOPREGION = MMLOOPREGION*;
// Fills the MMLOOPREGION at lParam1 (lParam2: its length, at least 12) with the file's loop region.
// Result 1 when the file records one (ulStart below ulEnd), 0 when it records none, -1 with the
// reason in ulErrorRet. A procedure that does not know the message answers -2: no loop is known.
constexpr USHORT MMIOM_GETLOOP = 0x0F02;
// Records the loop region at lParam1 (lParam2: its length) in a file being written; a null
// lParam1 records none. Only before the first write (the container's header is laid down then),
// and only where the container holds a loop (MMIOERR_NOT_SUPPORTED otherwise); a region whose
// start is not below its end, or a count the container cannot hold, is MMIOERR_INVALID_PARAMETER.
// Result 0, or -1 with the reason in ulErrorRet. The region is written as given when the file is
// closed: the writer keeps it within the frames it writes.
constexpr USHORT MMIOM_SETLOOP = 0x0F03;

// Results and error codes.
//
// Calls that return a count or a position (mmioRead, mmioWrite, mmioSeek) answer MMIO_ERROR (-1)
// on failure and leave the reason in the handle's ulErrorRet (mmioGetInfo). A failed seek always
// leaves MMIOERR_SEEK_FAILED there; the value 6519 itself is never returned as a seek result,
// because it is also a valid position. Calls that return a status answer 0 or an error code.
constexpr LONG MMIO_SUCCESS = 0;
constexpr LONG MMIO_ERROR = -1;
constexpr LONG MMIOERR_UNSUPPORTED_MESSAGE = -2;
constexpr ULONG MMIOERR_SEEK_FAILED = 6519;
constexpr ULONG MMIOERR_OPEN_FAILED = 6533;
// Our own numbers for the other failures (mmio::errorText words them).
constexpr ULONG MMIOERR_INVALID_HANDLE = 6601;
constexpr ULONG MMIOERR_INVALID_PARAMETER = 6602;
constexpr ULONG MMIOERR_NO_SUCH_PROC = 6603;    // the named I/O procedure is not installed
constexpr ULONG MMIOERR_READ_FAILED = 6604;
constexpr ULONG MMIOERR_WRITE_FAILED = 6605;
constexpr ULONG MMIOERR_INVALID_HEADER = 6606;  // a header the procedure cannot take or give
constexpr ULONG MMIOERR_OUT_OF_MEMORY = 6607;
constexpr ULONG MMIOERR_FILE_NOT_FOUND = 6608;
constexpr ULONG MMIOERR_ACCESS_DENIED = 6609;
constexpr ULONG MMIOERR_NOT_SUPPORTED = 6610;   // the procedure does not offer this in this mode
constexpr ULONG MMIOERR_BAD_FORMAT = 6611;      // the procedure claims the file but cannot parse it
// The file, or the position a call needs, does not fit the 32-bit positions of the calls: a seek
// to or from beyond 2 GiB less one byte, the end seek of a larger file, a procedure that needs
// 32-bit positions for the whole file (the headerless PCM procedure), a write that would take a
// container past what its size fields hold. Sequential reading and writing of a larger file
// through a built-in format procedure works.
constexpr ULONG MMIOERR_TOO_LARGE = 6612;
// How a caller tells the failures of an open apart (the open's ulErrorRet): a missing file
// MMIOERR_FILE_NOT_FOUND, an unreadable one (permission) MMIOERR_ACCESS_DENIED, a damaged one
// that a procedure claims by content MMIOERR_BAD_FORMAT, one too large MMIOERR_TOO_LARGE.

// Media type of procedures that serve bytes rather than media (the storage procedures).
constexpr ULONG MMIO_MEDIATYPE_NONE = 0;

// What mmioOpen returns for a successful MMIO_DELETE request: not null, and never an open handle
// (there is nothing to close).
constexpr HMMIO MMIO_HANDLE_DELETED = 1;

// mmioInstallIOProc flags.
constexpr ULONG MMIO_INSTALLPROC = 0x1;  // install (or replace) for this process
constexpr ULONG MMIO_REMOVEPROC = 0x2;   // remove what this process installed
constexpr ULONG MMIO_FINDPROC = 0x4;     // look up the procedure serving a FOURCC

constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// A null pszFileName opens a memory file over pmmioinfo->pchBuffer/cchBuffer. Without a named
// procedure (fccIOProc 0, pIOProc null) and without MMIO_NOIDENTIFY the file is identified: each
// file-format procedure in order by name, then by content; a file none claims is served by its
// storage procedure. Returns NULLHANDLE on failure with the reason in pmmioinfo->ulErrorRet.
HMMIO mmioOpen(PCSZ pszFileName, PMMIOINFO pmmioinfo, ULONG ulOpenFlags);
USHORT mmioClose(HMMIO hmmio, USHORT usFlags);
LONG mmioRead(HMMIO hmmio, PCHAR pchBuffer, LONG cBytes);
LONG mmioWrite(HMMIO hmmio, const char* pchBuffer, LONG cBytes);
LONG mmioSeek(HMMIO hmmio, LONG lOffset, LONG lOrigin);
ULONG mmioIdentifyStorageSystem(PCSZ pszFileName, PMMIOINFO pmmioinfo, FOURCC* pfccStorageSystem);
// pszParsedRemainder (may be null) must hold 260 bytes; a longer name is an error.
ULONG mmioDetermineSSIOProc(PCSZ pszFileName, PMMIOINFO pmmioinfo, FOURCC* pfccStorageSystem,
                            PSZ pszParsedRemainder);
USHORT mmioGetInfo(HMMIO hmmio, PMMIOINFO pmmioinfo, USHORT usFlags);
USHORT mmioSetInfo(HMMIO hmmio, PMMIOINFO pmmioinfo, USHORT usFlags);
ULONG mmioGetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesRead,
                    ULONG ulReserved, ULONG ulFlags);
ULONG mmioSetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesWritten,
                    ULONG ulReserved, ULONG ulFlags);
LONG mmioSendMessage(HMMIO hmmio, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);
ULONG mmioGetFormats(PMMFORMATINFO pmmformatinfo, LONG lNumFormats, PVOID pFormatInfoList,
                     PLONG plFormatsRead, ULONG ulReserved, ULONG ulFlags);
// The buffer size is *plBytesRead when it is above 0 on entry, else pmmformatinfo->lNameLength;
// on return *plBytesRead holds the length of the name copied (without its NUL).
ULONG mmioGetFormatName(PMMFORMATINFO pmmformatinfo, PSZ pszFormatName, PLONG plBytesRead,
                        ULONG ulReserved, ULONG ulFlags);

// Installs a procedure for this process only, ahead of the registered and built-in ones (tests,
// applications with a private format); "DOS " and "MEM " always stay the built-in ones. Its kind and media type come from its answer to
// MMIOM_GETFORMATINFO; a procedure that does not answer counts as a file-format procedure.
// Returns the procedure now serving the FOURCC (MMIO_FINDPROC), the one installed, or the one
// removed; null when there is none.
PMMIOPROC mmioInstallIOProc(FOURCC fccIOProc, PMMIOPROC pIOProc, ULONG ulFlags);

namespace mmio {
// The words for an MMIO error code, for logs and command-line tools.
const char* errorText(ULONG code);
// Copies up to `bytes` of the first bytes of the file an identified open serves (at most 4 KiB,
// fewer when the file is shorter), as identification read them, so that a caller can look at
// a header without opening the file again; the count copied, or MMIO_ERROR when the handle has
// none (a procedure named at the open, one identified by name, a memory file, a new file).
LONG fileStart(HMMIO hmmio, PCHAR buffer, LONG bytes);

// One look at the registry for the opens of this thread while it lasts: the first open checks
// MMPMMMIO.INI (its stat, and a read when it changed) and the later ones serve from what it
// found, so a change another process registers meanwhile is seen after the scope ends.
// Procedures this process installs or removes are seen at once. Scopes nest; the outermost
// one's end forgets what was looked at. For a caller that opens many files as one piece of work.
class RegistryScope {
 public:
  RegistryScope();
  ~RegistryScope();
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;
};
}  // namespace mmio
