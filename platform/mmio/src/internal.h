// What the file services offer the procedures built into the same library.
//
// The built-in format procedures run their storage handle from inside libsndfile's C frames, and
// a kill unwinds a thread by throwing; no exception may cross those frames. So the procedures
// reach their storage through these calls, which never check for a kill, and hold a KillShield
// while libsndfile runs, which turns the kill points of the public calls off on this thread (an
// installed storage procedure may itself call them).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mmio/mmio.h"

namespace mmio::detail {

class KillShield {
 public:
  KillShield();
  ~KillShield();
  KillShield(const KillShield&) = delete;
  KillShield& operator=(const KillShield&) = delete;
};
bool killShielded();

// The public calls without their kill point. openStorage opens a handle served by the storage
// procedure `storage` (the file services pick "DOS " or "MEM " when it is 0), taking the memory
// file fields and pExtraInfoStruct from `like`; on failure *error holds the reason.
HMMIO openStorage(PCSZ name, const MMIOINFO& like, FOURCC storage, ULONG flags, ULONG* error);
LONG readHandle(HMMIO h, PCHAR buffer, LONG bytes);
LONG writeHandle(HMMIO h, const char* buffer, LONG bytes);
LONG seekHandle(HMMIO h, LONG offset, LONG origin);
USHORT closeHandle(HMMIO h);

// Positions of files larger than the 32-bit positions of the calls. The built-in storage
// procedures keep a 64-bit position and answer kMsgSeek64 (lParam1: a Seek64); the format
// procedures reach their containers through seekHandle64, which falls back to a 32-bit seek for
// a storage procedure that does not answer it. -1 on failure, with the reason in ulErrorRet
// (MMIOERR_TOO_LARGE for a position the storage cannot reach).
constexpr USHORT kMsgSeek64 = 0x0F7E;
struct Seek64 {
  std::int64_t offset;
  LONG origin;
  std::int64_t result;
};
std::int64_t seekHandle64(HMMIO h, std::int64_t offset, LONG origin);
// ulErrorRet of an open handle (0 for an unknown one).
ULONG handleError(HMMIO h);

// Copies a zero-terminated text into a buffer of `size` bytes when it fits; the length copied,
// or -1.
LONG copyName(std::string_view name, PCHAR buffer, LONG size);

// A procedure that ships with the file services.
struct BuiltinProc {
  FOURCC fcc;
  PMMIOPROC proc;
  ULONG kind;   // MMIO_IOPROC_STORAGESYSTEM or MMIO_IOPROC_FILEFORMAT
  ULONG media;  // MMIO_MEDIATYPE_*
};

// procs/: the storage procedures first, then the format procedures in the order they are asked.
std::span<const BuiltinProc> builtinProcs();

}  // namespace mmio::detail
