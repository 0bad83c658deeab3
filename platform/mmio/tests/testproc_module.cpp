// An I/O procedure in a module of its own, registered in MMPMMMIO.INI by the tests: it claims
// files named *.tst and serves their bytes through a "DOS " child, as an installed procedure does.
#include <string_view>

#include "mmio/mmio.h"

namespace {

// Opens the child by naming its procedure. A search by file name could lead back here, since this
// procedure claims the same name. The child's own error is replaced by MMIOERR_OPEN_FAILED.
LONG open(PMMIOINFO info, PCSZ name) {
  MMIOINFO child{};
  child.fccIOProc = FOURCC_DOS;
  const HMMIO h = mmioOpen(name, &child, MMIO_READ | MMIO_NOIDENTIFY);
  if (h == NULLHANDLE) {
    info->ulErrorRet = MMIOERR_OPEN_FAILED;
    return MMIO_ERROR;
  }
  // The handle itself is stored in the pointer field, so there is no memory to free; MMIOM_CLOSE
  // closes the child.
  info->pExtraInfoStruct = reinterpret_cast<PVOID>(h);
  return MMIO_SUCCESS;
}

HMMIO childOf(PMMIOINFO info) { return reinterpret_cast<HMMIO>(info->pExtraInfoStruct); }

}  // namespace

// The first switch answers questions about the procedure and does not touch info, which may be
// null there. The messages after the null check need the record that open filled.
MODULE_EXPORT LONG TESTENTRY(PVOID pinfo, USHORT msg,
                                                                 LONG_PTR p1, LONG_PTR p2) {
  auto* info = static_cast<PMMIOINFO>(pinfo);
  switch (msg) {
    case MMIOM_IDENTIFYFILE:
      // The comparison is case-sensitive: "a.tst" is claimed, "A.TST" is not.
      return p1 != 0 && std::string_view(reinterpret_cast<PCSZ>(p1)).ends_with(".tst") ? 0 : -1;
    case MMIOM_GETFORMATINFO: {
      auto* fi = reinterpret_cast<PMMFORMATINFO>(p1);
      *fi = MMFORMATINFO{};
      fi->ulStructLen = sizeof *fi;
      fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
      fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
      fi->ulFlags = MMIO_CANREADTRANSLATED;  // reads only
      // The 11 characters of "Test format" and the terminating zero.
      fi->lNameLength = 12;
      return 0;
    }
    case MMIOM_GETFORMATNAME: {
      constexpr std::string_view name = "Test format";
      // p2 is the size of the buffer: 12 is enough, 11 is refused because the zero would not fit.
      if (p1 == 0 || p2 <= static_cast<LONG_PTR>(name.size())) return -1;
      auto* out = reinterpret_cast<char*>(p1);
      name.copy(out, name.size());
      out[name.size()] = '\0';
      return static_cast<LONG>(name.size());
    }
    default:
      break;
  }
  if (info == nullptr) return MMIO_ERROR;
  switch (msg) {
    case MMIOM_OPEN:
      return open(info, reinterpret_cast<PCSZ>(p1));
    case MMIOM_CLOSE:
      return mmioClose(childOf(info), 0) == 0 ? 0 : -1;
    case MMIOM_READ:
      return mmioRead(childOf(info), reinterpret_cast<PCHAR>(p1), static_cast<LONG>(p2));
    case MMIOM_SEEK:
      return mmioSeek(childOf(info), static_cast<LONG>(p1), static_cast<LONG>(p2));
    default:
      // Writing ends up here too, in keeping with the read-only flag above.
      info->ulErrorRet = static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE);
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}
