// The calls of the file services. Each public call is a kill point at its entry (a worker that
// has been killed unwinds there) and nowhere else; the work itself runs in the *Impl functions,
// which the built-in procedures also use for their storage (internal.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handles.h"
#include "internal.h"
#include "os2/dos.h"
#include "os2/trace.h"
#include "prf/prf.h"
#include "procedures.h"

namespace mmio::detail {
namespace {

// Carries the file calls from their argument checks down to the procedure that serves the handle.
// A public call passes through guarded, which takes the kill point and stops standard exceptions;
// the work function then finds the record, and call sends the message under the record's lock.
// Opening first settles which procedure serves the file, then registers the record and sends it
// the open message. Reasons for failure are kept in the record's ulErrorRet, which a later success
// leaves in place. The counter here belongs to one thread and holds the number of shields now
// alive on it.
thread_local int shieldDepth = 0;

// With a shield held the call simply goes on; the kill is left to a later kill point reached
// without one.
void enter() {
  if (shieldDepth == 0) os2::killPoint();
}

// Removes a handle whose open did not complete, whatever way the open is left.
class PendingHandle {
 public:
  explicit PendingHandle(HMMIO id) : id_(id) {}
  ~PendingHandle() {
    // NULLHANDLE marks a handle that was kept, so the destructor leaves the table alone.
    if (id_ != NULLHANDLE) removeHandle(id_);
  }
  PendingHandle(const PendingHandle&) = delete;
  PendingHandle& operator=(const PendingHandle&) = delete;
  // To be called only after the open message has succeeded; from then on closeHandle is what
  // removes the handle.
  void keep() { id_ = NULLHANDLE; }

 private:
  HMMIO id_;
};

// Runs one message on an open handle: keeps the last failure's code in ulErrorRet and puts
// `fallback` there when the procedure failed without saying why.
template <typename Check>
LONG call(Handle& h, USHORT msg, LONG_PTR p1, LONG_PTR p2, ULONG fallback, Check failed) {
  std::lock_guard guard(h.lock);
  const ULONG before = h.info.ulErrorRet;
  // Cleared so that a code found after the message is known to come from this message. If an
  // earlier read left MMIOERR_READ_FAILED, a successful seek puts that code back, while a failed
  // seek replaces it.
  h.info.ulErrorRet = 0;
  const LONG r = h.send(msg, p1, p2);
  if (failed(r)) {
    // A reason given by the procedure wins over the fallback, except for an unknown message, which
    // is recorded as MMIOERR_NOT_SUPPORTED whatever the procedure wrote.
    if (h.info.ulErrorRet == 0 || r == MMIOERR_UNSUPPORTED_MESSAGE)
      h.info.ulErrorRet = r == MMIOERR_UNSUPPORTED_MESSAGE ? MMIOERR_NOT_SUPPORTED : fallback;
  } else {
    h.info.ulErrorRet = before;
  }
  return r;
}

bool negative(LONG r) { return r < 0; }

FOURCC defaultStorage(PCSZ name) { return name == nullptr ? FOURCC_MEM : FOURCC_DOS; }

// A null proc means that nothing has been chosen yet; openImpl goes on looking as long as it is
// null.
struct Chosen {
  FOURCC fcc = 0;
  PMMIOPROC proc = nullptr;
};

PMMIOPROC builtinStorage(FOURCC fcc) {
  for (const BuiltinProc& b : builtinProcs())
    if (b.fcc == fcc) return b.proc;
  return nullptr;
}

// The start of a file that is being identified. It is read once, with one system call, when
// the file is opened to be asked about; every procedure asked reads it from memory, and the
// procedure that then serves the file is handed that same open file (its own storage open of
// the name, read-only, adopts it) and reads its header from memory too. Reads beyond the start,
// and everything else, go to the storage procedure, so each procedure gets the answers it would
// get from the file; the file served is the file identified. Only the built-in "DOS " storage
// is read so; memory files and installed storage procedures are asked as they are.
constexpr LONG kStartBytes = 4096;

struct FileStart {
  HMMIO handle = NULLHANDLE;
  const MMIOINFO* info = nullptr;  // the handle's record, as the procedure receives it
  std::string name;
  std::vector<char> bytes;
  bool claimed = false;  // a procedure claimed the file: its open may adopt the handle
  bool adopted = false;
};
// The identifications running on this thread (a procedure's open may identify another file).
thread_local std::vector<FileStart*> openStarts;

LONG startProc(PVOID pmmioinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  static const PMMIOPROC storage = builtinStorage(FOURCC_DOS);
  const auto it = std::find_if(openStarts.begin(), openStarts.end(),
                               [&](const FileStart* f) { return f->info == pmmioinfo; });
  if (msg != MMIOM_READ || it == openStarts.end() || p1 == 0 || p2 < 0)
    return storage(pmmioinfo, msg, p1, p2);
  const std::vector<char>& start = (*it)->bytes;
  Seek64 at{0, SEEK_CUR_ORIGIN, -1};
  if (storage(pmmioinfo, kMsgSeek64, reinterpret_cast<LONG_PTR>(&at), 0) != MMIO_SUCCESS ||
      at.result < 0 || at.result + p2 > static_cast<std::int64_t>(start.size()))
    return storage(pmmioinfo, msg, p1, p2);
  Seek64 past{p2, SEEK_CUR_ORIGIN, -1};
  if (storage(pmmioinfo, kMsgSeek64, reinterpret_cast<LONG_PTR>(&past), 0) != MMIO_SUCCESS)
    return storage(pmmioinfo, msg, p1, p2);
  std::memcpy(reinterpret_cast<char*>(p1), start.data() + at.result, static_cast<std::size_t>(p2));
  return static_cast<LONG>(p2);
}

// Ends what FileStart began, whatever way the open is left: the handle is the storage
// procedure's own again, or closed when no procedure took it.
class StartScope {
 public:
  explicit StartScope(FileStart& f) : f_(f) { openStarts.push_back(&f); }
  ~StartScope() {
    std::erase(openStarts, &f_);
    if (f_.handle == NULLHANDLE) return;
    if (f_.adopted) {
      if (const HandlePtr h = findHandle(f_.handle)) {
        std::lock_guard guard(h->lock);
        h->proc = builtinStorage(FOURCC_DOS);
      }
    } else {
      closeHandle(f_.handle);
    }
  }
  StartScope(const StartScope&) = delete;
  StartScope& operator=(const StartScope&) = delete;

 private:
  FileStart& f_;
};

// Opens the file to be asked about and reads its start into `start`; the handle, or null.
HMMIO openToAsk(PCSZ name, const MMIOINFO& request, FOURCC storage, FileStart& start) {
  ULONG error = 0;
  const HMMIO probe = openStorage(name, request, storage, MMIO_READ | MMIO_NOIDENTIFY, &error);
  start.handle = probe;
  if (probe == NULLHANDLE || storage != FOURCC_DOS || name == nullptr) return probe;
  const HandlePtr h = findHandle(probe);
  if (!h) return probe;
  start.bytes.resize(kStartBytes);
  const LONG got = readHandle(probe, start.bytes.data(), kStartBytes);
  start.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (seekHandle(probe, 0, SEEK_SET_ORIGIN) != 0) {
    start.bytes.clear();
    return probe;
  }
  std::lock_guard guard(h->lock);
  start.info = &h->info;
  start.name = name;
  h->proc = &startProc;
  return probe;
}

// The serving procedure's read-only storage open of the file just identified takes the handle
// that was asked about, as a new open would have made it: at its start, with the caller's
// fields. The sharing bits, which are passed through and not enforced, do not matter.
HMMIO adoptAsked(PCSZ name, const MMIOINFO& request, ULONG flags) {
  if (openStarts.empty() || name == nullptr) return NULLHANDLE;
  FileStart& f = *openStarts.back();
  if (!f.claimed || f.adopted || f.info == nullptr || f.name != name ||
      (flags & ~MMIO_SHAREMODE_MASK) != (MMIO_READ | MMIO_NOIDENTIFY) ||
      request.fccIOProc != FOURCC_DOS || request.pIOProc != nullptr)
    return NULLHANDLE;
  const HandlePtr h = findHandle(f.handle);
  if (!h) return NULLHANDLE;
  std::lock_guard guard(h->lock);
  Seek64 start{0, SEEK_SET_ORIGIN, -1};
  if (h->send(kMsgSeek64, reinterpret_cast<LONG_PTR>(&start), 0) != MMIO_SUCCESS) return NULLHANDLE;
  const MMIOINFO opened = h->info;
  h->info = request;
  h->info.ulFlags = flags;
  h->info.ulErrorRet = 0;
  h->info.pIOProc = opened.pIOProc;
  h->info.lDiskOffset = opened.lDiskOffset;
  h->info.lLogicalFilePos = 0;
  std::memcpy(h->info.aulInfo, opened.aulInfo, sizeof h->info.aulInfo);
  f.adopted = true;
  return f.handle;
}

// Asks the file-format procedures in order: by name first, then, when none claims it, by
// content through a storage handle opened for the purpose (`start`).
Chosen identify(PCSZ name, const MMIOINFO& request, FOURCC storage, const ProcedureList& list,
                FileStart& start) {
  auto ask = [&](const Procedure& p, LONG_PTR byName, LONG_PTR byHandle) {
    MMIOINFO scratch = request;
    return p.proc(&scratch, MMIOM_IDENTIFYFILE, byName, byHandle) == MMIO_SUCCESS;
  };
  if (name != nullptr)
    for (const Procedure& p : list)
      if (p.kind == MMIO_IOPROC_FILEFORMAT && ask(p, reinterpret_cast<LONG_PTR>(name), 0))
        return {p.fcc, p.proc};
  if ((request.ulFlags & MMIO_CREATE) != 0) return {};  // nothing to look at yet
  const HMMIO probe = openToAsk(name, request, storage, start);
  if (probe == NULLHANDLE) return {};
  for (const Procedure& p : list) {
    if (p.kind != MMIO_IOPROC_FILEFORMAT) continue;
    seekHandle(probe, 0, SEEK_SET_ORIGIN);
    if (ask(p, 0, static_cast<LONG_PTR>(probe))) {
      start.claimed = start.info != nullptr;
      if (!start.claimed) closeHandle(std::exchange(start.handle, NULLHANDLE));
      return {p.fcc, p.proc};
    }
  }
  closeHandle(std::exchange(start.handle, NULLHANDLE));
  return {};
}

HMMIO openImpl(PCSZ name, PMMIOINFO pinfo, ULONG flags) {
  // The procedures asked and the one that opens the file read their settings from the profiles
  // several times; one look at each file does for the whole open.
  const prf::ReadScope oneLook;
  MMIOINFO request{};
  if (pinfo != nullptr) request = *pinfo;
  request.ulFlags = flags;
  request.ulErrorRet = 0;
  const auto fail = [&](ULONG error) {
    if (pinfo != nullptr) pinfo->ulErrorRet = error;
    return NULLHANDLE;
  };
  if (const HMMIO asked = adoptAsked(name, request, flags)) {
    if (pinfo != nullptr) *pinfo = findHandle(asked)->info;
    return asked;
  }
  const FOURCC storage = request.fccChildIOProc != 0 ? request.fccChildIOProc : defaultStorage(name);

  Chosen chosen{request.fccIOProc, request.pIOProc};
  // The storage procedures "DOS " and "MEM " are always the built-in ones: an open of one of
  // them needs no look at the registry.
  if (chosen.proc == nullptr && (chosen.fcc == FOURCC_DOS || chosen.fcc == FOURCC_MEM))
    chosen.proc = builtinStorage(chosen.fcc);
  std::shared_ptr<const ProcedureList> list;
  const auto listed = [&] {
    if (!list) list = procedures();
    return list;
  };
  if (chosen.proc == nullptr && chosen.fcc != 0) {
    const Procedure* p = findIn(*listed(), chosen.fcc);
    if (p == nullptr) return fail(MMIOERR_NO_SUCH_PROC);
    chosen.proc = p->proc;
  }
  FileStart start;
  std::optional<StartScope> asking;
  if (chosen.proc == nullptr && (flags & (MMIO_NOIDENTIFY | MMIO_DELETE)) == 0) {
    asking.emplace(start);
    chosen = identify(name, request, storage, *listed(), start);
  }
  if (chosen.proc == nullptr) {
    // What no format procedure claims is served as bytes by its storage procedure.
    const Procedure* p = findIn(*listed(), storage);
    if (p == nullptr) return fail(MMIOERR_NO_SUCH_PROC);
    chosen = {p->fcc, p->proc};
  }

  auto h = std::make_shared<Handle>();
  h->info = request;
  h->info.fccIOProc = chosen.fcc;
  h->info.pIOProc = chosen.proc;
  h->info.lDiskOffset = 0;
  h->info.lLogicalFilePos = 0;
  std::memset(h->info.aulInfo, 0, sizeof h->info.aulInfo);
  h->proc = chosen.proc;
  if (name != nullptr) h->name = name;
  const HMMIO id = addHandle(h);
  PendingHandle pending(id);
  std::lock_guard guard(h->lock);
  if (h->send(MMIOM_OPEN, reinterpret_cast<LONG_PTR>(name), 0) != MMIO_SUCCESS)
    return fail(h->info.ulErrorRet != 0 ? h->info.ulErrorRet : MMIOERR_OPEN_FAILED);
  if ((flags & MMIO_DELETE) != 0) return MMIO_HANDLE_DELETED;
  pending.keep();
  if (start.adopted) h->start = std::move(start.bytes);
  if (pinfo != nullptr) *pinfo = h->info;
  return id;
}

}  // namespace

// A count and not a flag, so shields can nest: when the inner of two ends, the depth falls from 2
// to 1 and the kill points stay off. A shield must end on the thread that created it, as the count
// is per thread.
KillShield::KillShield() { ++shieldDepth; }
KillShield::~KillShield() { --shieldDepth; }
bool killShielded() { return shieldDepth > 0; }

HMMIO openStorage(PCSZ name, const MMIOINFO& like, FOURCC storage, ULONG flags, ULONG* error) {
  MMIOINFO request = like;
  request.fccIOProc = storage != 0 ? storage : defaultStorage(name);
  // openImpl prefers pIOProc to the type code. Left over from a format procedure's own record, it
  // would make that procedure serve as its own storage.
  request.pIOProc = nullptr;
  request.fccChildIOProc = 0;
  request.ulErrorRet = 0;
  const HMMIO h = openImpl(name, &request, flags | MMIO_NOIDENTIFY);
  // *error is written only on failure; after a success it still holds what the caller put there.
  if (h == NULLHANDLE && error != nullptr) *error = request.ulErrorRet;
  return h;
}

LONG readHandle(HMMIO id, PCHAR buffer, LONG bytes) {
  const HandlePtr h = findHandle(id);
  // An unknown handle has no record to keep a reason in, so MMIO_ERROR is all the caller learns.
  if (!h) return MMIO_ERROR;
  if (buffer == nullptr || bytes < 0) {
    h->info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const LONG r = call(*h, MMIOM_READ, reinterpret_cast<LONG_PTR>(buffer), bytes,
                      MMIOERR_READ_FAILED, negative);
  // Zero is not a failure: it is passed on as it is, and the read loop over libsndfile's requests
  // takes it as the end of the data.
  return r < 0 ? MMIO_ERROR : r;
}

LONG writeHandle(HMMIO id, const char* buffer, LONG bytes) {
  const HandlePtr h = findHandle(id);
  if (!h) return MMIO_ERROR;
  if (buffer == nullptr || bytes < 0) {
    h->info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIO_ERROR;
  }
  const LONG r = call(*h, MMIOM_WRITE, reinterpret_cast<LONG_PTR>(buffer), bytes,
                      MMIOERR_WRITE_FAILED, negative);
  // A short count is passed on as a success. If the procedure takes 60 of 100 bytes, 60 comes back
  // and no error is recorded, so the caller has to compare the count and send the rest.
  return r < 0 ? MMIO_ERROR : r;
}

LONG seekHandle(HMMIO id, LONG offset, LONG origin) {
  const HandlePtr h = findHandle(id);
  if (!h) return MMIO_ERROR;
  const LONG r = call(*h, MMIOM_SEEK, offset, origin, MMIOERR_SEEK_FAILED, negative);
  if (r >= 0) return r;
  // Whatever else the procedure said, a failed seek is reported as one (the analyzer tests for
  // it); only a position beyond the 32-bit range keeps its own reason, so a caller can say so.
  if (h->info.ulErrorRet != MMIOERR_TOO_LARGE) h->info.ulErrorRet = MMIOERR_SEEK_FAILED;
  return MMIO_ERROR;
}

std::int64_t seekHandle64(HMMIO id, std::int64_t offset, LONG origin) {
  const HandlePtr h = findHandle(id);
  if (!h) return MMIO_ERROR;
  // When the procedure does not know the 64-bit message, call records MMIOERR_NOT_SUPPORTED. That
  // is no failure of the file, so the earlier code is kept here and put back before the 32-bit
  // attempt.
  const ULONG before = handleError(id);
  // The result starts at -1, so a procedure that reports success without filling it in still
  // yields a failed seek.
  Seek64 seek{offset, origin, -1};
  const LONG r = call(*h, kMsgSeek64, reinterpret_cast<LONG_PTR>(&seek), 0, MMIOERR_SEEK_FAILED,
                      negative);
  if (r == MMIO_SUCCESS) return seek.result;
  if (r != MMIOERR_UNSUPPORTED_MESSAGE) {
    if (h->info.ulErrorRet != MMIOERR_TOO_LARGE) h->info.ulErrorRet = MMIOERR_SEEK_FAILED;
    return MMIO_ERROR;
  }
  // A storage procedure of 32-bit positions: what it cannot reach is too large for it.
  h->info.ulErrorRet = before;
  // This tests the offset, not the position it leads to. An offset of 3000000000 is refused here,
  // while 10 from the current position is passed on, and the procedure has to judge the resulting
  // position itself.
  if (offset < std::numeric_limits<LONG>::min() || offset > std::numeric_limits<LONG>::max()) {
    h->info.ulErrorRet = MMIOERR_TOO_LARGE;
    return MMIO_ERROR;
  }
  return seekHandle(id, static_cast<LONG>(offset), origin);
}

USHORT closeHandle(HMMIO id) {
  const HandlePtr h = findHandle(id);
  if (!h) return static_cast<USHORT>(MMIOERR_INVALID_HANDLE);
  // The handle goes even when the procedure fails or throws, so a failed close cannot be tried
  // again on the same number. The record itself lives on through h, which lets the return below
  // still read its error code.
  struct Remover {
    HMMIO id;
    ~Remover() { removeHandle(id); }
  } remover{id};
  // Any answer but MMIO_SUCCESS is a failure here, positive ones included, unlike a read or a
  // seek, where a positive number is a count or a position.
  const LONG r = call(*h, MMIOM_CLOSE, 0, 0, MMIOERR_WRITE_FAILED,
                      [](LONG v) { return v != MMIO_SUCCESS; });
  return r == MMIO_SUCCESS ? 0 : static_cast<USHORT>(h->info.ulErrorRet);
}

ULONG handleError(HMMIO id) {
  const HandlePtr h = findHandle(id);
  if (!h) return 0;
  std::lock_guard guard(h->lock);
  return h->info.ulErrorRet;
}

LONG copyName(std::string_view name, PCHAR buffer, LONG size) {
  // One byte is reserved for the zero. A name that does not fit is refused with the buffer
  // untouched, never cut short.
  if (buffer == nullptr || size <= 0 || name.size() >= static_cast<std::size_t>(size)) return MMIO_ERROR;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return static_cast<LONG>(name.size());
}

}  // namespace mmio::detail

// ---- the public calls ------------------------------------------------------------------------

using namespace mmio::detail;

namespace {

// No C++ exception leaves a call of the file services, except the unwinding of a killed thread
// (which is not a std::exception and passes untouched).
template <typename R, typename Body>
R guarded(R onFailure, Body body) {
  // Stands before the body, so a killed thread unwinds before this call has taken a lock or sent a
  // message.
  enter();
  try {
    return body();
  } catch (const std::exception&) {
    return onFailure;
  }
}

constexpr LONG kMinFormatName = 4;  // the shortest buffer a procedure may be handed

}  // namespace

HMMIO mmioOpen(PCSZ pszFileName, PMMIOINFO pmmioinfo, ULONG ulOpenFlags) {
  const HMMIO rc = guarded<HMMIO>(NULLHANDLE, [&] {
    // This inner catch is there to record the reason, as guarded can only answer NULLHANDLE. Other
    // standard exceptions pass on to guarded and leave the caller's ulErrorRet as it was.
    try {
      return openImpl(pszFileName, pmmioinfo, ulOpenFlags);
    } catch (const std::bad_alloc&) {
      if (pmmioinfo != nullptr) pmmioinfo->ulErrorRet = MMIOERR_OUT_OF_MEMORY;
      return NULLHANDLE;
    }
  });
  OS2_TRACE(Mmio, "mmioOpen(\"%s\", %#x) -> %#lx (error %u)", os2::traceText(pszFileName),
            ulOpenFlags, rc, pmmioinfo != nullptr ? pmmioinfo->ulErrorRet : 0u);
  return rc;
}

USHORT mmioClose(HMMIO hmmio, USHORT /*usFlags*/) {
  // A standard exception from the procedure is answered with MMIOERR_OUT_OF_MEMORY whatever its
  // kind, and the handle is removed all the same.
  const USHORT rc = guarded<USHORT>(static_cast<USHORT>(MMIOERR_OUT_OF_MEMORY),
                                    [&] { return closeHandle(hmmio); });
  OS2_TRACE(Mmio, "mmioClose(%#lx) -> %u", hmmio, rc);
  return rc;
}

LONG mmioRead(HMMIO hmmio, PCHAR pchBuffer, LONG cBytes) {
  const LONG rc = guarded<LONG>(MMIO_ERROR, [&] { return readHandle(hmmio, pchBuffer, cBytes); });
  OS2_TRACE(Mmio, "mmioRead(%#lx, %d) -> %d", hmmio, cBytes, rc);
  return rc;
}

LONG mmioWrite(HMMIO hmmio, const char* pchBuffer, LONG cBytes) {
  const LONG rc = guarded<LONG>(MMIO_ERROR, [&] { return writeHandle(hmmio, pchBuffer, cBytes); });
  OS2_TRACE(Mmio, "mmioWrite(%#lx, %d) -> %d", hmmio, cBytes, rc);
  return rc;
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, LONG lOrigin) {
  const LONG rc = guarded<LONG>(MMIO_ERROR, [&] { return seekHandle(hmmio, lOffset, lOrigin); });
  OS2_TRACE(Mmio, "mmioSeek(%#lx, %d, %d) -> %d", hmmio, lOffset, lOrigin, rc);
  return rc;
}

ULONG mmioIdentifyStorageSystem(PCSZ pszFileName, PMMIOINFO pmmioinfo, FOURCC* pfccStorageSystem) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&]() -> ULONG {
    if (pfccStorageSystem == nullptr) return MMIOERR_INVALID_PARAMETER;
    if (pszFileName == nullptr) {
      if (pmmioinfo == nullptr || pmmioinfo->pchBuffer == nullptr) return MMIOERR_INVALID_PARAMETER;
      *pfccStorageSystem = FOURCC_MEM;
      return MMIO_SUCCESS;
    }
    struct stat st {};
    // Only existence is asked for, so a directory passes too, and whatever makes stat fail is
    // answered as a missing file.
    if (::stat(pszFileName, &st) != 0) return MMIOERR_FILE_NOT_FOUND;
    *pfccStorageSystem = FOURCC_DOS;
    return MMIO_SUCCESS;
  });
  OS2_TRACE(Mmio, "mmioIdentifyStorageSystem(\"%s\") -> %u", os2::traceText(pszFileName), rc);
  return rc;
}

ULONG mmioDetermineSSIOProc(PCSZ pszFileName, PMMIOINFO pmmioinfo, FOURCC* pfccStorageSystem,
                            PSZ pszParsedRemainder) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&]() -> ULONG {
    if (pfccStorageSystem == nullptr) return MMIOERR_INVALID_PARAMETER;
    // Unlike mmioIdentifyStorageSystem, this never looks at the disk, so the name of a file still
    // to be created is answered as well.
    if (pszFileName == nullptr) {
      if (pmmioinfo == nullptr || pmmioinfo->pchBuffer == nullptr) return MMIOERR_INVALID_PARAMETER;
      *pfccStorageSystem = FOURCC_MEM;
      if (pszParsedRemainder != nullptr) *pszParsedRemainder = '\0';
      return MMIO_SUCCESS;
    }
    // The caller's buffer is taken to hold 260 bytes, which allows names of up to 259 characters.
    // A longer name fails before *pfccStorageSystem is written.
    if (pszParsedRemainder != nullptr &&
        copyName(pszFileName, pszParsedRemainder, 260) < 0)
      return MMIOERR_INVALID_PARAMETER;
    *pfccStorageSystem = FOURCC_DOS;
    return MMIO_SUCCESS;
  });
  OS2_TRACE(Mmio, "mmioDetermineSSIOProc(\"%s\") -> %u", os2::traceText(pszFileName), rc);
  return rc;
}

USHORT mmioGetInfo(HMMIO hmmio, PMMIOINFO pmmioinfo, USHORT /*usFlags*/) {
  const USHORT rc = guarded<USHORT>(static_cast<USHORT>(MMIOERR_OUT_OF_MEMORY), [&]() -> USHORT {
    const HandlePtr h = findHandle(hmmio);
    if (!h) return static_cast<USHORT>(MMIOERR_INVALID_HANDLE);
    if (pmmioinfo == nullptr) return static_cast<USHORT>(MMIOERR_INVALID_PARAMETER);
    // Under the lock the copy is taken between two messages, not in the middle of one running on
    // another thread. Pointers in it still point to the file's own buffers.
    std::lock_guard guard(h->lock);
    *pmmioinfo = h->info;
    return 0;
  });
  OS2_TRACE(Mmio, "mmioGetInfo(%#lx) -> %u", hmmio, rc);
  return rc;
}

// Because call puts the previous code back after a success, storing 0 through this call is how a
// caller clears an old error.
USHORT mmioSetInfo(HMMIO hmmio, PMMIOINFO pmmioinfo, USHORT /*usFlags*/) {
  const USHORT rc = guarded<USHORT>(static_cast<USHORT>(MMIOERR_OUT_OF_MEMORY), [&]() -> USHORT {
    const HandlePtr h = findHandle(hmmio);
    if (!h) return static_cast<USHORT>(MMIOERR_INVALID_HANDLE);
    if (pmmioinfo == nullptr) return static_cast<USHORT>(MMIOERR_INVALID_PARAMETER);
    std::lock_guard guard(h->lock);
    // Only what a caller may change: the error code and the buffer window. The procedure,
    // its state, the position and the open mode stay the file's.
    h->info.ulErrorRet = pmmioinfo->ulErrorRet;
    h->info.pchNext = pmmioinfo->pchNext;
    h->info.pchEndRead = pmmioinfo->pchEndRead;
    h->info.pchEndWrite = pmmioinfo->pchEndWrite;
    h->info.lBufOffset = pmmioinfo->lBufOffset;
    return 0;
  });
  OS2_TRACE(Mmio, "mmioSetInfo(%#lx) -> %u", hmmio, rc);
  return rc;
}

namespace {

// The header calls: the buffer must hold what the procedure says its header takes, so that a
// procedure that trusts the length of its header never writes past the caller's buffer.
ULONG headerCall(HMMIO hmmio, USHORT msg, PVOID pHeader, LONG lHeaderLength, PLONG plBytes) {
  const HandlePtr h = findHandle(hmmio);
  if (!h) return MMIOERR_INVALID_HANDLE;
  // Held across both messages, so no other thread can change the file between the question about
  // the length and the transfer. call locks again, which the recursive mutex allows.
  std::lock_guard guard(h->lock);
  if (pHeader == nullptr || lHeaderLength <= 0) {
    h->info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIOERR_INVALID_PARAMETER;
  }
  const ULONG before = h->info.ulErrorRet;
  const LONG needed = h->send(MMIOM_QUERYHEADERLENGTH, 0, 0);
  h->info.ulErrorRet = before;  // a procedure that does not answer this has not failed
  // A procedure that needs 120 bytes refuses a buffer of 100 here, before it sees the pointer.
  // Zero or a negative answer gives no length to check, and the header message is sent anyway.
  if (needed > lHeaderLength) {
    h->info.ulErrorRet = MMIOERR_INVALID_PARAMETER;
    return MMIOERR_INVALID_PARAMETER;
  }
  // A header of zero bytes counts as a failure, which is why this check differs from the one for
  // reads.
  const LONG r = call(*h, msg, reinterpret_cast<LONG_PTR>(pHeader), lHeaderLength,
                      MMIOERR_INVALID_HEADER, [](LONG v) { return v <= 0; });
  // call has just stored the reason, MMIOERR_INVALID_HEADER if the procedure gave none. *plBytes
  // stays untouched.
  if (r <= 0) return h->info.ulErrorRet;
  if (plBytes != nullptr) *plBytes = r;
  return MMIO_SUCCESS;
}

}  // namespace

ULONG mmioGetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesRead,
                    ULONG /*ulReserved*/, ULONG /*ulFlags*/) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&] {
    return headerCall(hmmio, MMIOM_GETHEADER, pHeader, lHeaderLength, plBytesRead);
  });
  OS2_TRACE(Mmio, "mmioGetHeader(%#lx, %d) -> %u", hmmio, lHeaderLength, rc);
  return rc;
}

ULONG mmioSetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesWritten,
                    ULONG /*ulReserved*/, ULONG /*ulFlags*/) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&] {
    return headerCall(hmmio, MMIOM_SETHEADER, pHeader, lHeaderLength, plBytesWritten);
  });
  OS2_TRACE(Mmio, "mmioSetHeader(%#lx, %d) -> %u", hmmio, lHeaderLength, rc);
  return rc;
}

LONG mmioSendMessage(HMMIO hmmio, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2) {
  const LONG rc = guarded<LONG>(MMIO_ERROR, [&]() -> LONG {
    const HandlePtr h = findHandle(hmmio);
    if (!h) return MMIO_ERROR;
    std::lock_guard guard(h->lock);
    // Sent without call, so the answer comes back unchanged and ulErrorRet is whatever the
    // procedure leaves there. A close message sent this way does not remove the handle;
    // closeHandle does that.
    return h->send(usMsg, lParam1, lParam2);
  });
  OS2_TRACE(Mmio, "mmioSendMessage(%#lx, %u, %ld, %ld) -> %d", hmmio, usMsg,
            static_cast<long>(lParam1), static_cast<long>(lParam2), rc);
  return rc;
}

namespace {

// A procedure's format information: its own answer, completed from what is known of it.
MMFORMATINFO formatInfoOf(const Procedure& p) {
  MMFORMATINFO fi{};
  // No file is open here, so the procedure gets a null MMIOINFO and has to answer the format
  // messages without one.
  if (p.proc(nullptr, MMIOM_GETFORMATINFO, reinterpret_cast<LONG_PTR>(&fi), 0) != MMIO_SUCCESS) {
    // A procedure that refused may have filled in some fields already, so the structure starts
    // again from zero.
    fi = MMFORMATINFO{};
    fi.ulIOProcType = p.kind;
  }
  fi.ulStructLen = sizeof fi;
  // The code under which the procedure is installed replaces whatever it reported, so a later
  // search by this code finds the same entry.
  fi.fccIOProc = p.fcc;
  if (fi.ulMediaType == MMIO_MEDIATYPE_NONE) fi.ulMediaType = p.media;
  if (fi.szDefaultFormatExt[0] == '\0')
    std::memcpy(fi.szDefaultFormatExt, p.ext.data(), std::min<std::size_t>(p.ext.size(), 4));
  // Position 4 is set to zero in any case, which also ends an extension that the procedure filled
  // in itself.
  fi.szDefaultFormatExt[4] = '\0';
  return fi;
}

// A zero field in want matches anything, so a caller that passes no structure gets all procedures
// listed.
bool matches(const MMFORMATINFO& want, const MMFORMATINFO& have) {
  return (want.fccIOProc == 0 || want.fccIOProc == have.fccIOProc) &&
         (want.ulIOProcType == 0 || want.ulIOProcType == have.ulIOProcType) &&
         (want.ulMediaType == 0 || want.ulMediaType == have.ulMediaType);
}

}  // namespace

ULONG mmioGetFormats(PMMFORMATINFO pmmformatinfo, LONG lNumFormats, PVOID pFormatInfoList,
                     PLONG plFormatsRead, ULONG /*ulReserved*/, ULONG /*ulFlags*/) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&]() -> ULONG {
    if (pFormatInfoList == nullptr || plFormatsRead == nullptr || lNumFormats < 0)
      return MMIOERR_INVALID_PARAMETER;
    const MMFORMATINFO want = pmmformatinfo != nullptr ? *pmmformatinfo : MMFORMATINFO{};
    auto* out = static_cast<PMMFORMATINFO>(pFormatInfoList);
    LONG n = 0;
    for (const Procedure& p : *procedures()) {
      // A full list ends the search without an error. With room for 2 and 5 matches the count is
      // 2, so a count equal to lNumFormats can mean that there are more.
      if (n >= lNumFormats) break;
      const MMFORMATINFO fi = formatInfoOf(p);
      if (matches(want, fi)) out[n++] = fi;
    }
    *plFormatsRead = n;
    return MMIO_SUCCESS;
  });
  OS2_TRACE(Mmio, "mmioGetFormats(%d) -> %u", lNumFormats, rc);
  return rc;
}

ULONG mmioGetFormatName(PMMFORMATINFO pmmformatinfo, PSZ pszFormatName, PLONG plBytesRead,
                        ULONG /*ulReserved*/, ULONG /*ulFlags*/) {
  const ULONG rc = guarded<ULONG>(MMIOERR_OUT_OF_MEMORY, [&]() -> ULONG {
    if (pmmformatinfo == nullptr || pszFormatName == nullptr) return MMIOERR_INVALID_PARAMETER;
    // *plBytesRead is the buffer size going in and the answered length coming out. For a storage
    // procedure named with four characters it ends as 4, without the zero, so it must be set again
    // before the next call. Without a positive value there, lNameLength counts, as mmioGetFormats
    // delivered it.
    const LONG size = plBytesRead != nullptr && *plBytesRead > 0 ? *plBytesRead : pmmformatinfo->lNameLength;
    if (size < kMinFormatName) return MMIOERR_INVALID_PARAMETER;
    const auto list = procedures();
    const Procedure* p = findIn(*list, pmmformatinfo->fccIOProc);
    if (p == nullptr) return MMIOERR_NO_SUCH_PROC;
    const LONG r = p->proc(nullptr, MMIOM_GETFORMATNAME, reinterpret_cast<LONG_PTR>(pszFormatName), size);
    // Whatever the procedure's reason, such as copyName finding the buffer too small, the caller
    // sees an invalid parameter, and *plBytesRead keeps its value.
    if (r < 0) return MMIOERR_INVALID_PARAMETER;
    if (plBytesRead != nullptr) *plBytesRead = r;
    return MMIO_SUCCESS;
  });
  OS2_TRACE(Mmio, "mmioGetFormatName(%#x) -> %u",
            pmmformatinfo != nullptr ? pmmformatinfo->fccIOProc : 0u, rc);
  return rc;
}

namespace mmio {
LONG fileStart(HMMIO hmmio, PCHAR buffer, LONG bytes) {
  return guarded<LONG>(MMIO_ERROR, [&]() -> LONG {
    const HandlePtr h = findHandle(hmmio);
    if (!h || buffer == nullptr || bytes < 0) return MMIO_ERROR;
    std::lock_guard guard(h->lock);
    if (h->start.empty()) return MMIO_ERROR;
    const LONG n = std::min<LONG>(bytes, static_cast<LONG>(h->start.size()));
    std::memcpy(buffer, h->start.data(), static_cast<std::size_t>(n));
    return n;
  });
}
}  // namespace mmio

PMMIOPROC mmioInstallIOProc(FOURCC fccIOProc, PMMIOPROC pIOProc, ULONG ulFlags) {
  // A standard exception while installing is also answered with a null pointer.
  const PMMIOPROC rc =
      guarded<PMMIOPROC>(nullptr, [&] { return installProcedure(fccIOProc, pIOProc, ulFlags); });
  OS2_TRACE(Mmio, "mmioInstallIOProc(%#x, %#x) -> %#lx", fccIOProc, ulFlags,
            static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(rc)));
  return rc;
}
