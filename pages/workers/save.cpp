// The save/convert worker: copies the edit area of the current file, read translated, into a new
// file of the chosen format, with the page's rate, bits and channels in its header, then makes
// it the current file and has it analysed.
//
// A save either completes or leaves everything as it was: the target is written under a private
// name beside its final one and renamed over it only when every write and the close succeeded,
// so an existing file of that name survives a failed save, and a failed save neither becomes
// the current file nor costs the temporary recording, which may be the only copy.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "analyzer/analysis.h"
#include "os2/staging.h"
#include "res/DIALOG.h"
#include "workers/loop_region.h"
#include "workers/mediafile.h"
#include "workers/worker_support.h"
#include "workers/workers.h"

using namespace workers;

namespace {

constexpr LONG kBlockBytes = 102400;
// A read may deliver up to this much more than asked; the buffer has room for it.
constexpr LONG kReadSlack = 1024;
constexpr ULONG kCopyBufferBytes = kBlockBytes + 2048;
constexpr ULONG kPauseMs = 20;

// The target's staged file: written under the final name's own base name (procedures look at
// its extension) in a private folder beside it, with the lock by which the next save or telva
// run in that folder removes it if this one dies. Only a regular file is replaced: a pipe, a
// device or a folder under the name (or behind a link) would become a plain file, and whatever
// reads it would never get the samples. A target that is a symbolic link is written through it,
// into the file it points to, unless the link is one the kernel would not follow for this user.
std::optional<os2::StagedFile> stageTarget(PCSZ target) {
  if (os2::targetProblem(target)) return std::nullopt;
  const std::string final = os2::resolveTarget(target);
  const std::string base = os2::baseOf(final);
  std::string error;
  return os2::StagedFile::create(os2::directoryOf(final), base, base, error);
}

// The files of a running save, also in the record while they are open. A worker killed during
// the copy (the window closing) unwinds through here: what is still open is closed and leaves the
// record.
struct OpenFiles {
  explicit OpenFiles(AnalyzerState* state) : st(state) {}
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  ~OpenFiles() {
    for (auto [file, field] :
         {std::pair{target, &st->targetFile}, std::pair{source, &st->sourceFile}}) {
      if (file == nullptr) continue;
      mfClose(file);
      if (*field == file) *field = nullptr;
    }
  }
  AnalyzerState* st;
  HMEDIAFILE source = nullptr;
  HMEDIAFILE target = nullptr;
};

// Closes the target and says whether all it held reached the file: the file services write the
// last of a file (its header's lengths, buffered data) at the close, so its result counts.
bool closeTarget(HMEDIAFILE target) {
  MediaFile* record = nullptr;
  if (mfCheck(target, &record) != MF_OK) return false;
  const USHORT rc = mmioClose(record->mmioHandle, 0);
  // The handle is closed: mfClose only has the record left to release.
  record->mmioHandle = NULLHANDLE;
  mfClose(target);
  return rc == 0;
}

enum class CopyEnd {
  Whole,         // the whole edit area was copied
  SourceEnd,     // the edit area reaches past the source's end, and all up to that end was copied
  SourceFailed,  // a read failed, or the source ended before the length it had at its open
                 // (another program cut it short): what is written is not what was asked for
  WriteFailed,
};

// Copies the edit area in blocks, with a pause before each read and each write, the progress in
// the status field and in `position`. `sourceBytes` is the source's length as its header gave it.
CopyEnd copyEditArea(AnalyzerState* st, HMEDIAFILE source, HMEDIAFILE target, ULONG frameBytes,
                     ULONG sourceBytes) {
  // The copy takes whole frames: positions come from columns of a multiple of 8 bytes and from
  // what is typed into the spin buttons, and a copy begun inside a frame would shift every
  // sample of the new file (a 24-bit or a six-channel frame is no divisor of 8).
  const auto wholeFrames = [frameBytes](ULONG bytes) { return bytes - bytes % frameBytes; };
  const ULONG editStart = wholeFrames(sharedLoad(st->editStart));
  // An edit end below the start wraps to a count beyond the file: the copy runs to its end.
  const ULONG count = wholeFrames(sharedLoad(st->editEnd)) - editStart;
  const auto buffer = allocBlock<char>(kCopyBufferBytes);

  setStatus(st, "SEEK TO EDIT AREA");
  // A source that cannot be positioned is copied from its beginning, for the same length.
  const bool positioned = (sharedLoad(st->ioFlags) & MMIO_CANSEEKTRANSLATED) != 0;
  if (positioned) mfSeek(source, static_cast<LONG>(editStart), SEEK_SET_ORIGIN);
  const ULONG from = positioned ? editStart : 0;
  // What the source holds from there; a source that does not tell its length (0) is taken at
  // its word wherever it ends.
  const ULONG there = sourceBytes > from ? sourceBytes - from : 0;

  setStatus(st, "START WRITING");
  sharedStore(st->deviceActive, TRUE);
  const ULONG percentUnit = count / 100;
  ULONG percent = 0;
  std::uint64_t copied = 0;
  CopyEnd end = CopyEnd::Whole;
  while (copied < count) {
    DosSleep(kPauseMs);
    const LONG block = copied + kBlockBytes >= count ? static_cast<LONG>(count - copied) : kBlockBytes;
    const LONG got = mfRead(source, buffer.get(), block);
    if (got < 0 || got > block + kReadSlack || (got == 0 && copied < there)) {
      end = CopyEnd::SourceFailed;
      break;
    }
    if (got == 0) {
      end = CopyEnd::SourceEnd;
      break;
    }
    copied += static_cast<ULONG>(got);
    sharedStore(st->position, editStart + static_cast<ULONG>(copied));
    if (percentUnit != 0) percent = static_cast<ULONG>(copied / percentUnit);
    char text[48];
    std::snprintf(text, sizeof text, "WRITING %lu [%03lu%%]", static_cast<unsigned long>(copied),
                  static_cast<unsigned long>(percent));
    setStatus(st, text);
    DosSleep(kPauseMs);
    if (mfWrite(target, buffer.get(), got) != got) {
      end = CopyEnd::WriteFailed;
      break;
    }
  }
  sharedStore(st->deviceActive, FALSE);
  return end;
}

// The bytes of one frame of the source as it is read, from its header.
ULONG sourceFrameBytes(const MMAUDIOHEADER& header) {
  if (header.usBlockAlign != 0) return header.usBlockAlign;
  const ULONG frame = static_cast<ULONG>(header.usChannels) * ((header.usBitsPerSample + 7u) / 8u);
  return frame != 0 ? frame : 1;
}

// A target that is the current file or the temporary recording would be emptied when it is
// created, before the source is read.
bool targetIsSource(const AnalyzerState* st) {
  return os2::sameFile(st->saveFile, st->currentFile) || os2::sameFile(st->saveFile, st->tempFile);
}

// Steps up to the completed save; false at a failure, with its status text shown.
bool saveEditArea(AnalyzerState* st) {
  if (targetIsSource(st)) {
    setStatus(st, "TARGET IS SOURCE");
    return false;
  }

  setStatus(st, "SOURCE FILE OPEN");
  // Declared before the files, so that on every way out, an unwinding kill among them, the
  // target is closed before its staged file is removed.
  std::optional<os2::StagedFile> staged;
  OpenFiles files(st);
  if (mfOpen(&files.source, st->currentFile, 0, kOpenForReading, nullptr) != MF_OK) {
    files.source = nullptr;
    setStatus(st, "OPEN ERROR");
    return false;
  }
  st->sourceFile = files.source;
  MMAUDIOHEADER header{};
  if (mfGetHeader(files.source, &header, sizeof header) != MF_OK) {
    char text[kPathChars + 20];
    std::snprintf(text, sizeof text, "HEADER ERROR - %s", st->currentFile);
    setStatus(st, text);
    return false;
  }
  const ULONG frameBytes = sourceFrameBytes(header);
  const ULONG sourceBytes = header.ulAudioLengthInBytes;
  // The page's format replaces the source's; everything else (the format tag among it) stays.
  readFormatBoxes(st);
  header.ulSamplesPerSec = static_cast<ULONG>(sharedLoad(st->frequency));
  header.usBitsPerSample = static_cast<USHORT>(sharedLoad(st->bitsPerSample));
  header.usChannels = static_cast<USHORT>(sharedLoad(st->channels));

  setStatus(st, "TARGET FILE OPEN");
  if (auto made = stageTarget(st->saveFile)) staged.emplace(std::move(*made));
  if (!staged || mfOpen(&files.target, staged->path().c_str(), sharedLoad(st->saveFourcc),
                        kOpenForCreating, nullptr) != MF_OK) {
    files.target = nullptr;
    setStatus(st, "WRITE FILE OPEN ERROR");
    return false;
  }
  st->targetFile = files.target;

  const bool headerSet = mfSetHeader(files.target, &header, sizeof header) == MF_OK;
  // The bytes copyEditArea writes: both ends taken to whole frames.
  const ULONG editStart = sharedLoad(st->editStart), editEnd = sharedLoad(st->editEnd);
  if (headerSet && editEnd > editStart)
    editAreaAsLoop(files.target, sharedLoad(st->saveFourcc), header,
                   (editEnd - editEnd % frameBytes) - (editStart - editStart % frameBytes));
  const CopyEnd end = headerSet
                          ? copyEditArea(st, files.source, files.target, frameBytes, sourceBytes)
                          : CopyEnd::WriteFailed;
  setStatus(st, "CLOSE");
  const bool closed = closeTarget(std::exchange(files.target, nullptr));
  mfClose(std::exchange(files.source, nullptr));
  // The record keeps no handle of a closed file.
  st->targetFile = nullptr;
  st->sourceFile = nullptr;
  if (end == CopyEnd::SourceFailed) {
    setStatus(st, "READ ERROR");
    return false;
  }
  std::string error;
  if (!closed || end == CopyEnd::WriteFailed || !staged->commit(error)) {
    setStatus(st, "WRITE ERROR");
    return false;
  }

  std::memcpy(st->currentFile, st->saveFile, sizeof st->currentFile);
  // The temporary recording goes only when all of it has reached the new file.
  if (end == CopyEnd::Whole) {
    setStatus(st, "TEMP FILE DELETING");
    if (st->tempFile[0] != '\0') {
      DosDelete(st->tempFile);
      st->tempFile[0] = '\0';
    }
  }
  setStatus(st, "COMPLETE");
  WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME, st->currentFile);
  StartAnalysis(st);
  sharedStore(st->tidSave, 0u);
  return true;
}

}  // namespace

void SaveWorker(ULONG_PTR arg) {
  auto* st = reinterpret_cast<AnalyzerState*>(arg);
  WorkerQueue queue;

  enableControls(st, {IDC_AN_SAVE, IDC_AN_NEW, IDC_AN_PLAY, IDC_AN_RETRY, IDC_AN_OPEN, IDC_AN_REC, IDC_AN_REW},
                 FALSE);
  if (saveEditArea(st)) return;

  enableControls(st, {IDC_AN_SAVE, IDC_AN_PLAY, IDC_AN_REW}, TRUE);
  enableControls(st, {IDC_AN_STOP, IDC_AN_OPEN, IDC_AN_NEW, IDC_AN_RETRY}, FALSE);
  sharedStore(st->tidSave, 0u);
}
