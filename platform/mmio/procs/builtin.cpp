// The procedures that ship with the file services, in the order they are asked.
#include <vector>

#include "formats.h"
#include "internal.h"
#include "storage.h"

namespace mmio::detail {
namespace {

std::vector<BuiltinProc> makeBuiltins() {
  std::vector<BuiltinProc> all{
      {FOURCC_DOS, &procs::dosProc, MMIO_IOPROC_STORAGESYSTEM, MMIO_MEDIATYPE_NONE},
      {FOURCC_MEM, &procs::memProc, MMIO_IOPROC_STORAGESYSTEM, MMIO_MEDIATYPE_NONE},
  };
  const auto entries = procs::formatProcEntries();
  // Every record is listed without asking libsndfile (which is loaded only when a file needs
  // it): the package depends on a libsndfile that reads all of them, and where it cannot be
  // loaded the open fails with MMIOERR_OPEN_FAILED and says why.
  for (std::size_t i = 0; i < procs::kFormatProcs.size(); ++i)
    all.push_back(
        {procs::kFormatProcs[i].fcc, entries[i], MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_AUDIO});
  return all;
}

}  // namespace

std::span<const BuiltinProc> builtinProcs() {
  static const std::vector<BuiltinProc> all = makeBuiltins();
  return all;
}

}  // namespace mmio::detail
