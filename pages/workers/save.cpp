// The save/convert worker: copies the edit area of the current file, read translated, into a new
// file of the chosen format, with the page's rate, bits and channels in its header, then makes
// it the current file and has it analysed.
//
// A save either completes or leaves everything as it was: the target is written under a private
// name beside its final one and renamed over it only when every write and the close succeeded,
// so an existing file of that name survives a failed save, and a failed save neither becomes
// the current file nor costs the temporary recording, which may be the only copy.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "DIALOG.h"
#include "analysis.h"
#include "loop_region.h"
#include "mediafile.h"
#include "worker_support.h"
#include "workers.h"

using namespace workers;

namespace {

constexpr LONG kBlockBytes = 102400;
// A read may deliver up to this much more than asked; the buffer has room for it.
constexpr LONG kReadSlack = 1024;
constexpr ULONG kCopyBufferBytes = kBlockBytes + 2048;
constexpr ULONG kPauseMs = 20;

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a path names the same file as another (device and inode, links followed).
bool sameFile(PCSZ a, PCSZ b) {
  struct stat sa {}, sb {};
  if (*a == '\0' || *b == '\0' || ::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A new file that appears under its final name only when it is complete. It is written into a
// private directory made beside the final name (on the same file system, and nobody can plant
// anything under the name being written); a target that is a symbolic link is written through
// it, into the file it points to.
class StagedTarget {
 public:
  StagedTarget() = default;
  StagedTarget(const StagedTarget&) = delete;
  StagedTarget& operator=(const StagedTarget&) = delete;
  ~StagedTarget() { discard(); }

  bool create(PCSZ target) {
    final_ = target;
    if (char* resolved = ::realpath(target, nullptr)) {
      struct stat st {};
      if (::lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) final_ = resolved;
      std::free(resolved);
    }
    // Only a regular file is replaced: a pipe, a device or a folder under the name (or behind a
    // link) would become a plain file, and whatever reads it would never get the samples. The
    // file that is replaced hands its mode on, so who may read it does not change with it.
    struct stat old {};
    if (::stat(final_.c_str(), &old) == 0) {
      if (!S_ISREG(old.st_mode)) return false;
      mode_ = old.st_mode & 07777;
    }
    std::string pattern = directoryOf(final_) + "/.telva-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    directory_ = pattern;
    // The base name, extension included, stays the target's, for procedures that look at it.
    staging_ = directory_ + "/" + baseOf(final_);
    return true;
  }
  const std::string& path() const { return staging_; }

  bool commit() {
    if (directory_.empty()) return false;
    if (mode_ && ::chmod(staging_.c_str(), *mode_) != 0) return false;
    if (::rename(staging_.c_str(), final_.c_str()) != 0) return false;
    ::rmdir(directory_.c_str());
    directory_.clear();
    return true;
  }

  // Removes the staged file, anything the file services left beside it, and the directory.
  void discard() {
    if (directory_.empty()) return;
    if (DIR* d = ::opendir(directory_.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ::unlink((directory_ + "/" + name).c_str());
      }
      ::closedir(d);
    }
    ::rmdir(directory_.c_str());
    directory_.clear();
  }

 private:
  std::string final_;
  std::string directory_;
  std::string staging_;
  std::optional<mode_t> mode_;  // the replaced file's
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
  Whole,        // the whole edit area was copied
  ReadStopped,  // the source gave no more (or a read failed): what was read is written
  WriteFailed,
};

// Copies the edit area in blocks, with a pause before each read and each write, the progress in
// the status field and in `position`.
CopyEnd copyEditArea(AnalyzerState* st, HMEDIAFILE source, HMEDIAFILE target, ULONG frameBytes) {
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
  if ((sharedLoad(st->ioFlags) & MMIO_CANSEEKTRANSLATED) != 0)
    mfSeek(source, static_cast<LONG>(editStart), SEEK_SET_ORIGIN);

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
    if (got <= 0 || got > block + kReadSlack) {
      end = CopyEnd::ReadStopped;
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
  return sameFile(st->saveFile, st->currentFile) || sameFile(st->saveFile, st->tempFile);
}

// Steps up to the completed save; false at a failure, with its status text shown.
bool saveEditArea(AnalyzerState* st) {
  if (targetIsSource(st)) {
    setStatus(st, "TARGET IS SOURCE");
    return false;
  }

  setStatus(st, "SOURCE FILE OPEN");
  HMEDIAFILE source = nullptr;
  if (mfOpen(&source, st->currentFile, 0, kOpenForReading, nullptr) != MF_OK) {
    setStatus(st, "OPEN ERROR");
    return false;
  }
  st->sourceFile = source;
  MMAUDIOHEADER header{};
  if (mfGetHeader(source, &header, sizeof header) != MF_OK) {
    char text[kPathChars + 20];
    std::snprintf(text, sizeof text, "HEADER ERROR - %s", st->currentFile);
    setStatus(st, text);
    mfClose(source);
    st->sourceFile = nullptr;
    return false;
  }
  const ULONG frameBytes = sourceFrameBytes(header);
  // The page's format replaces the source's; everything else (the format tag among it) stays.
  readFormatBoxes(st);
  header.ulSamplesPerSec = static_cast<ULONG>(sharedLoad(st->frequency));
  header.usBitsPerSample = static_cast<USHORT>(sharedLoad(st->bitsPerSample));
  header.usChannels = static_cast<USHORT>(sharedLoad(st->channels));

  setStatus(st, "TARGET FILE OPEN");
  StagedTarget staged;
  HMEDIAFILE target = nullptr;
  if (!staged.create(st->saveFile) ||
      mfOpen(&target, staged.path().c_str(), sharedLoad(st->saveFourcc), kOpenForCreating, nullptr) != MF_OK) {
    setStatus(st, "WRITE FILE OPEN ERROR");
    mfClose(source);
    st->sourceFile = nullptr;
    return false;
  }
  st->targetFile = target;

  const bool headerSet = mfSetHeader(target, &header, sizeof header) == MF_OK;
  // The bytes copyEditArea writes: both ends taken to whole frames.
  const ULONG editStart = sharedLoad(st->editStart), editEnd = sharedLoad(st->editEnd);
  if (headerSet && editEnd > editStart)
    editAreaAsLoop(target, sharedLoad(st->saveFourcc), header,
                   (editEnd - editEnd % frameBytes) - (editStart - editStart % frameBytes));
  const CopyEnd end = headerSet ? copyEditArea(st, source, target, frameBytes) : CopyEnd::WriteFailed;
  setStatus(st, "CLOSE");
  const bool written = closeTarget(target) && end != CopyEnd::WriteFailed;
  mfClose(source);
  // The record keeps no handle of a closed file.
  st->targetFile = nullptr;
  st->sourceFile = nullptr;
  if (!written || !staged.commit()) {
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
