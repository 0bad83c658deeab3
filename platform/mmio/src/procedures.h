// The procedures the file services know: those installed by this process, those registered in
// MMPMMMIO.INI (in their order) and the built-in ones, asked in that order. A FOURCC is served by
// the first that names it, except that "DOS " and "MEM " are always the built-in ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mmio/mmio.h"

namespace mmio::detail {

struct Procedure {
  FOURCC fcc = 0;
  PMMIOPROC proc = nullptr;
  ULONG kind = MMIO_IOPROC_FILEFORMAT;
  ULONG media = MMIO_MEDIATYPE_NONE;
  std::string ext;  // from the registration; the procedure's own answer comes first
};
using ProcedureList = std::vector<Procedure>;

// A snapshot: the registry is read again when MMPMMMIO.INI (or MMBASE) changes.
std::shared_ptr<const ProcedureList> procedures();
const Procedure* findIn(const ProcedureList& list, FOURCC fcc);

PMMIOPROC installProcedure(FOURCC fcc, PMMIOPROC proc, ULONG flags);

// registry_file.cpp: the registered procedures of a file, each module loaded. A procedure that
// cannot be used is left out with one line on stderr.
ProcedureList readRegistry(const std::string& path);

}  // namespace mmio::detail
