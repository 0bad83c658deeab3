// The procedures that ship with the file services, in the order they are asked.
#include <vector>

#include "formats.h"
#include "internal.h"
#include "storage.h"

namespace mmio::detail {
namespace {

// A container this libsndfile was built without is left out rather than offered and failing.
bool libsndfileKnows(int major) {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO fi{};
    fi.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 &&
        (fi.format & SF_FORMAT_TYPEMASK) == major)
      return true;
  }
  return false;
}

std::vector<BuiltinProc> makeBuiltins() {
  std::vector<BuiltinProc> all{
      {FOURCC_DOS, &procs::dosProc, MMIO_IOPROC_STORAGESYSTEM, MMIO_MEDIATYPE_NONE},
      {FOURCC_MEM, &procs::memProc, MMIO_IOPROC_STORAGESYSTEM, MMIO_MEDIATYPE_NONE},
  };
  const auto entries = procs::formatProcEntries();
  for (std::size_t i = 0; i < procs::kFormatProcs.size(); ++i) {
    const procs::FormatProc& p = procs::kFormatProcs[i];
    if (libsndfileKnows(p.major))
      all.push_back({p.fcc, entries[i], MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_AUDIO});
  }
  return all;
}

}  // namespace

std::span<const BuiltinProc> builtinProcs() {
  static const std::vector<BuiltinProc> all = makeBuiltins();
  return all;
}

}  // namespace mmio::detail
