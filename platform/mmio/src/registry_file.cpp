// Reading MMPMMMIO.INI. Whatever is wrong with an entry leaves that entry out with one line on
// stderr and never touches the others; a file the profile functions cannot read at all leaves
// the built-in procedures alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "os2/dos.h"
#include "mmio/registry.h"
#include "prf/text.h"
#include "procedures.h"

namespace mmio::detail {
namespace {

using namespace registry;

// A key without a value reads as empty text, so callers need only one test for both.
std::string query(HINI ini, const std::string& app, std::string_view key) {
  return prf::queryText(ini, app.c_str(), std::string(key).c_str()).value_or("");
}

void leaveOut(std::string_view fourcc, const std::string& why) {
  std::fprintf(stderr, "mmio: I/O procedure \"%.*s\" left out: %s\n", static_cast<int>(fourcc.size()),
               fourcc.data(), why.c_str());
}

// Keeps the sort keys beside the procedure until the order is settled; only proc goes into the
// result.
struct Registered {
  Procedure proc;
  long order = 0;
  std::string name;
};

}  // namespace

// Checks each section that has the prefix from cheap to costly: the code, the keys, then loading
// the module and finding its entry. What passes is sorted and reduced to its Procedure. When the
// file is missing, procedures() uses an empty list and does not call this.
ProcedureList readRegistry(const std::string& path) {
  const prf::OpenedProfile profile(path.c_str());
  const HINI ini = profile.get();
  if (!profile.ok()) {
    std::fprintf(stderr, "mmio: %s cannot be read; only the built-in I/O procedures are available\n",
                 path.c_str());
    return {};
  }
  std::vector<Registered> found;
  for (const std::string& app : prf::queryNames(ini, nullptr)) {
    if (!std::string_view(app).starts_with(kProcAppPrefix)) continue;
    const std::string text = app.substr(kProcAppPrefix.size());
    const auto fcc = parseFourcc(text);
    if (!fcc) {
      leaveOut(text, "not a four-character code");
      continue;
    }
    // Refused before its module is loaded; procedures() would let the built-in one win anyway.
    if (*fcc == FOURCC_DOS || *fcc == FOURCC_MEM) {
      leaveOut(text, "the built-in storage procedure cannot be replaced");
      continue;
    }
    const std::string module = query(ini, app, kKeyModule);
    const std::string entry = query(ini, app, kKeyEntry);
    const auto kind = wordValue(kKinds, query(ini, app, kKeyKind));
    const std::string mediaText = query(ini, app, kKeyMedia);
    // An absent media type means none, but one that is given must be a known word.
    const auto media = mediaText.empty() ? std::optional<ULONG>(MMIO_MEDIATYPE_NONE)
                                         : wordValue(kMedia, mediaText);
    if (module.empty() || entry.empty()) {
      leaveOut(text, "no module or entry registered");
      continue;
    }
    if (!kind || !media) {
      leaveOut(text, "unknown kind or media type");
      continue;
    }
    HMODULE hmod = NULLHANDLE;
    char failed[260] = {};
    if (DosLoadModule(failed, sizeof failed, module.c_str(), &hmod) != NO_ERROR) {
      leaveOut(text, "module " + module + " not found");
      continue;
    }
    void* fn = nullptr;
    if (DosQueryProcAddr(hmod, 0, entry.c_str(), &fn) != NO_ERROR || fn == nullptr) {
      leaveOut(text, "module " + module + " has no entry " + entry);
      continue;
    }
    Registered r;
    r.proc.fcc = *fcc;
    // The module stays loaded, because this pointer into it lives on in the returned list.
    r.proc.proc = reinterpret_cast<PMMIOPROC>(fn);
    r.proc.kind = *kind;
    r.proc.media = *media;
    r.proc.ext = query(ini, app, kKeyExt).substr(0, 4);
    // Missing or non-numeric text gives 0, so such an entry sorts ahead of those with positive
    // numbers.
    r.order = std::strtol(query(ini, app, kKeyOrder).c_str(), nullptr, 10);
    r.name = text;
    found.push_back(std::move(r));
  }
  // Equal orders fall back to the code's text: 2 "B", 1 "C", 2 "A" come out as C, A, B. Where two
  // sections spell the same code, procedures() keeps the earlier one.
  std::stable_sort(found.begin(), found.end(), [](const Registered& a, const Registered& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  ProcedureList out;
  for (Registered& r : found) out.push_back(std::move(r.proc));
  return out;
}

}  // namespace mmio::detail
