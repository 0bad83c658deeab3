// The format list worker: fills the file-type list (564) with the installed audio procedures
// that can write, and the format-tag list (566) with the tags the recording can ask for. Runs
// once, when the page is created.
#include <cstdio>
#include <cstring>

#include "mci/mci.h"
#include "res/DIALOG.h"
#include "workers/worker_support.h"
#include "workers/workers.h"

using namespace workers;

namespace {

constexpr LONG kFormatNameChars = 60;
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

void insertLine(const AnalyzerState* st, USHORT list, PCSZ text) {
  WinSendDlgItemMsg(st->hwndPage, list, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(text));
}

void selectLine(const AnalyzerState* st, USHORT list, LONG index) {
  WinSendDlgItemMsg(st->hwndPage, list, LM_SELECTITEM, MPFROMLONG(static_cast<ULONG>(index)), MPFROMLONG(TRUE));
}

// The writable audio procedures, each with its FOURCC and extension at the list position it
// takes; procedures that are left out take none, so list and tables stay aligned.
void fillFileTypes(AnalyzerState* st) {
  const auto found = allocBlock<MMFORMATINFO>(kMaxFormats * sizeof(MMFORMATINFO));
  MMFORMATINFO wanted{};
  wanted.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  LONG count = 0;
  const ULONG rc = mmioGetFormats(&wanted, kMaxFormats, found.get(), &count, 0, 0);
  WinSendDlgItemMsg(st->hwndPage, IDC_AN_FILE_TYPES, LM_DELETEALL, nullptr, nullptr);
  if (rc != MMIO_SUCCESS) return;

  LONG k = 0;
  for (LONG i = 0; i < count && i < static_cast<LONG>(kMaxFormats); ++i) {
    MMFORMATINFO& info = found.get()[i];
    if ((info.ulFlags & (MMIO_CANWRITETRANSLATED | MMIO_CANWRITEUNTRANSLATED)) == 0) continue;
    char name[kFormatNameChars] = "";
    LONG nameLength = kFormatNameChars;
    if (mmioGetFormatName(&info, name, &nameLength, 0, 0) != MMIO_SUCCESS) continue;

    st->formatFourcc[k] = info.fccIOProc;
    std::memcpy(st->formatExt[k], info.szDefaultFormatExt, sizeof st->formatExt[k] - 1);
    st->formatExt[k][sizeof st->formatExt[k] - 1] = '\0';
    char line[80];
    std::snprintf(line, sizeof line, "%s (.%s)", name, st->formatExt[k]);
    insertLine(st, IDC_AN_FILE_TYPES, line);
    if (info.fccIOProc == kWave) selectLine(st, IDC_AN_FILE_TYPES, k);
    ++k;
  }
}

}  // namespace

void FormatListWorker(ULONG_PTR arg) {
  auto* st = reinterpret_cast<AnalyzerState*>(arg);
  WorkerQueue queue;

  fillFileTypes(st);

  WinSendDlgItemMsg(st->hwndPage, IDC_AN_FORMAT_TAGS, LM_DELETEALL, nullptr, nullptr);
  // The names are literals, so each view ends in the terminating zero the list needs.
  for (const mci::FormatTagName& tag : mci::kFormatTags) insertLine(st, IDC_AN_FORMAT_TAGS, tag.name.data());
  selectLine(st, IDC_AN_FORMAT_TAGS, 0);
  sharedStore(st->tidFormats, 0u);
}
