// The analysis worker. It reads only 256 bytes at the start of each column's span, so a long
// file costs one seek and one short read per pixel column, the same as a short one: the overview
// is there at once. A refinement thread then reads the whole file once, front to back, and
// replaces each column's sampled peaks by its true lowest and highest sample as it finishes.
#include "analyzer/analysis.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/drawing.h"
#include "analyzer/layout_hint.h"
#include "analyzer/positions.h"
#include "analyzer/timeline.h"
#include "res/DIALOG.h"
#include "shared/capabilities.h"
#include "shared/support.h"
#include "workers/loop_region.h"
#include "workers/mci_helpers.h"
#include "workers/mediafile.h"
#include "workers/workers.h"

namespace {

constexpr ULONG kReadBufferBytes = 1024;
constexpr LONG kColumnRead = 256;
// The end mark follows the reading every this many columns.
constexpr LONG kEndMarkStep = 16;

constexpr PCSZ kCapabilityListText = "MMIO FLGAS";
// What the format boxes show while the run has not read a header.
constexpr PCSZ kUnknown = "?";

// Disabled while the analysis runs; the run enables what its result allows.
constexpr USHORT kBusyControls[] = {IDC_AN_EDIT_START, IDC_AN_CURSOR, IDC_AN_FLAG, IDC_AN_TAIL, IDC_AN_HEAD,
                                    IDC_AN_EDITOR,     IDC_AN_NEW,    IDC_AN_PLAY, IDC_AN_RETRY, IDC_AN_OPEN,
                                    IDC_AN_SAVE,       IDC_AN_REC,    IDC_AN_REW};

void setText(const AnalyzerState* st, USHORT id, PCSZ text) { WinSetDlgItemText(st->hwndPage, id, text); }

void setNumber(const AnalyzerState* st, USHORT id, long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", value);
  setText(st, id, text);
}

void setPositionLimits(const AnalyzerState* st, ULONG upper) {
  for (HWND h : {st->hwndEditStart, st->hwndCursor, st->hwndEditEnd}) SetSpinLimits(h, 0, upper);
}

LONG columns(const AnalyzerState* st) { return st->swpChannel1.cx; }

ULONG columnBytes(ULONG length, LONG width) {
  return width > 0 ? (length / static_cast<ULONG>(width)) & ~ULONG{7} : 0;
}

// The file opened for this run; closed on every way out, a kill included.
class OpenFile {
 public:
  explicit OpenFile(AnalyzerState* st) : st_(st) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool open() {
    HMEDIAFILE h = nullptr;
    if (mfOpen(&h, st_->currentFile, 0, kOpenForReading, nullptr) != MF_OK) return false;
    handle_ = h;
    st_->sourceFile = h;
    return true;
  }
  HMEDIAFILE handle() const { return handle_; }
  void close() {
    if (handle_ == nullptr) return;
    mfClose(handle_);
    // The record must not keep a handle that no longer names a file.
    if (st_->sourceFile == handle_) st_->sourceFile = nullptr;
    handle_ = nullptr;
  }

 private:
  AnalyzerState* st_;
  HMEDIAFILE handle_ = nullptr;
};

class ReadBuffer {
 public:
  ReadBuffer() : p_(static_cast<BYTE*>(MemAlloc(kReadBufferBytes))) {
    // A short read still hands all 256 bytes to the peak computation: never uninitialised ones.
    if (p_) std::memset(p_, 0, kReadBufferBytes);
  }
  ~ReadBuffer() {
    if (p_) MemFree(p_);
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  BYTE* get() const { return p_; }

 private:
  BYTE* p_;
};

void resetForRun(AnalyzerState* st) {
  for (USHORT id : kBusyControls) enableControl(st, id, FALSE);
  enableControl(st, IDC_AN_EDIT_END, TRUE);

  setStatus(st, "OPEN");
  for (USHORT id : {IDC_AN_FREQUENCY, IDC_AN_BITS, IDC_AN_CHANNELS}) setText(st, id, kUnknown);

  SetSpinValue(st->hwndEditStart, 0);
  SetSpinValue(st->hwndEditEnd, 0);
  setText(st, IDC_AN_BYTES_PER_COLUMN, "?");
  SetSpinValue(st->hwndCursor, 0);

  ResetPeaks(st);
  sharedStore<ULONG>(st->editStart, 0);
  sharedStore<ULONG>(st->editEnd, 0);
  sharedStore<LONG>(st->editStartColumn, 0);
  sharedStore<LONG>(st->editEndColumn, 0);
  setPositionLimits(st, 0);

  sharedStore<ULONG>(st->flagCount, 0);
  sharedStore<LONG>(st->cursorColumn, 0);
  sharedStore<BOOL>(st->seekReady, 0);
  // The end entry still carries the previous file's length: the new one is not known yet.
  st->flagPosition[0] = sharedLoad(st->dataLength);
  st->flagColumn[0] = columns(st);
  sharedStore<ULONG>(st->position, 0);
  RedrawChannels(st, st->hwndPage);
}

// A playback of the previous file must not go on over the new one; it is stopped only once the
// new file has opened, so a file that does not open leaves the playback running.
void stopPlayback(AnalyzerState* st) {
  const TID play = sharedLoad(st->tidPlay);
  if (play == 0) return;
  enableControl(st, IDC_AN_STOP, FALSE);
  DosKillThread(play);
  sharedStore<TID>(st->tidPlay, 0);
  mciStopClose();
}

void listCapabilities(const AnalyzerState* st) {
  const HWND list = WinWindowFromID(st->hwndPage, IDC_AN_CAPACITY);
  WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
  for (const capability::CapabilityName& c : capability::kCapabilityNames)
    if (st->ioFlags & c.bit)
      WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(c.name.data()));
  WinSetWindowText(list, kCapabilityListText);
}

// Bits per sample to the pixel scale: full scale spans the window's height.
double sampleScale(const AnalyzerState* st, USHORT bits) {
  return static_cast<double>(st->swpChannel1.cy) / std::ldexp(1.0, bits);
}

void drawWaveform(AnalyzerState* st, HMEDIAFILE file, USHORT bits) {
  const double scale = sampleScale(st, bits);
  const LONG width = columns(st);
  const ULONG step = sharedLoad(st->bytesPerColumn);
  ChannelSpaces ps(st->hwndPage);
  sharedStore<LONG>(st->editStartColumn, 0);
  sharedStore<LONG>(st->editEndColumn, width);
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editStartColumn), CLR_BLUE);
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editEndColumn), CLR_RED);
  {
    ReadBuffer buffer;
    PCHAR data = reinterpret_cast<PCHAR>(buffer.get());
    ULONG offset = 0;
    for (LONG i = 0; i < width && data; ++i) {
      DrawMarker(st, ps.first(), ps.second(), i, CLR_YELLOW);
      if (i % kEndMarkStep == 0) SetSpinValue(st->hwndEditEnd, offset);
      mfSeek(file, static_cast<LONG>(offset), SEEK_SET_ORIGIN);
      const LONG got = mfRead(file, data, kColumnRead);
      if (bits == 8 || bits == 16) ComputeColumnPeaks(st, i, buffer.get(), bits, scale);
      PaintColumn(st, ps.first(), ps.second(), i, CLR_GREEN);
      DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->cursorColumn), CLR_CYAN);
      offset += step;
      if (got != kColumnRead) break;
    }
    SetSpinValue(st->hwndEditEnd, sharedLoad(st->dataLength));
  }
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editStartColumn), CLR_BLUE);
  DrawMarker(st, ps.first(), ps.second(), sharedLoad(st->editEndColumn), CLR_RED);
}

// ---- true peaks ----------------------------------------------------------------------------

// What a refinement needs of the run that drew the overview; the record may change under it
// (a New, another file), which the generation tells.
struct RefineJob {
  AnalyzerState* st;
  // Looked up before the thread starts: a look-up waits for the page's thread, which may be
  // waiting for this thread to stop.
  HWND channel1;
  HWND channel2;
  CHAR path[kPathChars];
  ULONG length;
  ULONG perColumn;
  LONG width;
  ULONG sampleBytes;
  double scale;
  unsigned generation;
  // The view: its first byte, and whether its last column runs to the end of the data (zoom 1).
  ULONG start = 0;
  bool toTheEnd = true;
};

constexpr ULONG kRefineChunk = 1u << 20;

class Refiner {
 public:
  // Stops the one running and waits for it: it takes no lock and sends no message, so the wait is
  // at most one chunk.
  // forget: the file is no longer the page's (New, another file, the page's end).
  void stop(bool forget) {
    const std::lock_guard lock(m_);
    generation_.fetch_add(1);
    waitForEnd();
    if (forget) haveLast_ = false;
  }
  void start(const RefineJob& job) {
    const std::lock_guard lock(m_);
    startLocked(job);
  }
  // The file of the last start again, over the columns as the record now maps them; nothing
  // after a stop (New, another file, the page's end).
  void again(const AnalyzerState* st) {
    const std::lock_guard lock(m_);
    if (!haveLast_) return;
    RefineJob job = last_;
    job.width = st->swpChannel1.cx;
    job.perColumn = sharedLoad(st->bytesPerColumn);
    job.start = sharedLoad(st->viewStart);
    job.toTheEnd = job.start == 0 && job.perColumn == WholeView(job.length, job.width).perColumn;
    job.scale = static_cast<double>(st->swpChannel1.cy) /
                std::ldexp(1.0, static_cast<int>(job.sampleBytes * 8));
    if (job.perColumn == 0) return;
    startLocked(job);
  }
  bool current(unsigned generation) const { return generation_.load() == generation; }
  bool running() const { return running_.load(); }
  void enable(bool on) { enabled_.store(on); }

 private:
  void startLocked(RefineJob job) {
    generation_.fetch_add(1);
    waitForEnd();
    last_ = job;
    haveLast_ = true;
    if (!enabled_.load()) return;
    job.generation = generation_.load();
    running_.store(true);
    // Detached: one that ends on its own is never joined (the process may end first); the end
    // of its work is what stop() waits for.
    std::thread([this, job] {
      run(job);
      {
        const std::lock_guard lock(endM_);
        running_.store(false);
      }
      ended_.notify_all();
    }).detach();
  }
  void waitForEnd() {
    std::unique_lock lock(endM_);
    ended_.wait(lock, [this] { return !running_.load(); });
  }
  void run(const RefineJob& job);

  std::mutex m_;
  std::mutex endM_;
  std::condition_variable ended_;
  RefineJob last_{};
  bool haveLast_ = false;
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> enabled_{true};
};

// Immortal: a refinement may still be stopped while the process ends.
Refiner& refiner() {
  static Refiner* r = new Refiner;
  return *r;
}

void Refiner::run(const RefineJob& job) {
  AnalyzerState* st = job.st;
  HMEDIAFILE file = nullptr;
  if (mfOpen(&file, job.path, 0, kOpenForReading, nullptr) != MF_OK) return;
  const ULONG S = job.sampleBytes;
  // A whole number of samples per read; the bytes of a sample cut by a short read wait for the
  // next.
  std::vector<BYTE> buffer(kRefineChunk - kRefineChunk % S + S);
  const std::uint64_t totalSamples = job.length / S;
  // Column c holds the samples that start in its span; the last one also the rest of the file.
  const auto firstSample = [&](LONG c) -> std::uint64_t {
    if (c >= job.width && job.toTheEnd) return totalSamples;
    const std::uint64_t at =
        job.start + std::uint64_t{job.perColumn} * static_cast<std::uint64_t>(c);
    return std::min<std::uint64_t>(totalSamples, (at + S - 1) / S);
  };
  ChannelSpaces ps(job.channel1, job.channel2);
  std::uint64_t sample = firstSample(0);
  LONG column = 0;
  std::uint64_t columnEnd = firstSample(1);
  SampleRange range;
  std::size_t kept = 0;
  bool ok =
      mfSeek(file, static_cast<LONG>(sample * S), SEEK_SET_ORIGIN) == static_cast<LONG>(sample * S);
  while (ok && column < job.width && current(job.generation)) {
    const LONG got = mfRead(file, reinterpret_cast<PCHAR>(buffer.data() + kept),
                            static_cast<LONG>(buffer.size() - kept));
    const std::size_t have = kept + static_cast<std::size_t>(got > 0 ? got : 0);
    std::size_t samples = std::min<std::uint64_t>(have / S, totalSamples - sample);
    const BYTE* at = buffer.data();
    while (samples > 0 && column < job.width && current(job.generation)) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(samples, columnEnd - sample));
      TakeSamples(range, at, take, S, sample % 2 == 0);
      at += take * S;
      sample += take;
      samples -= take;
      while (sample == columnEnd && column < job.width && current(job.generation)) {
        StoreColumnPeaks(st, column, range, job.scale);
        DrawColumn(st, ps.first(), ps.second(), column);
        range = SampleRange{};
        ++column;
        columnEnd = firstSample(column + 1);
      }
    }
    kept = have - static_cast<std::size_t>(at - buffer.data());
    if (kept > 0) std::memmove(buffer.data(), at, kept);
    if (got <= 0 || sample >= totalSamples) {
      // The data ended early: the columns it reached are true, the rest keep their overview.
      if (column < job.width && current(job.generation) && sample > firstSample(column)) {
        StoreColumnPeaks(st, column, range, job.scale);
        DrawColumn(st, ps.first(), ps.second(), column);
      }
      break;
    }
  }
  mfClose(file);
}

// Ready: the file can be played and saved. Unusable: it was read, but its status says why it
// cannot be used, and stays. Abandoned skips the final repaint as well (a header that cannot be
// read leaves the picture as the reset drew it).
enum class RunEnd { Ready, Unusable, Abandoned };

// The largest file the 32-bit positions and lengths of the page can address.
constexpr long long kLargestFile = 0x7FFFFFFF;

// What is not a regular file (a pipe without a writer would block the open for good, a device
// never ends) or is too large to address is refused before it is opened; null when the open may
// go ahead (a name that is not there is the open's to report).
PCSZ refusal(PCSZ path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) return "NOT A REGULAR FILE";
  if (st.st_size > kLargestFile) return "FILE TOO LARGE";
  return nullptr;
}

// The format boxes are the device's format for Rec and Save as much as the file's: a run that
// ends without a header to show puts back what they held, rather than leave "?" for a format.
using FormatTexts = std::array<std::string, 3>;
constexpr std::array<USHORT, 3> kFormatBoxes{IDC_AN_FREQUENCY, IDC_AN_BITS, IDC_AN_CHANNELS};
FormatTexts formatTexts(const AnalyzerState* st) {
  FormatTexts texts;
  for (std::size_t i = 0; i < kFormatBoxes.size(); ++i) {
    char buf[64] = "";
    WinQueryDlgItemText(st->hwndPage, kFormatBoxes[i], sizeof buf, buf);
    texts[i] = buf;
  }
  return texts;
}
void restoreFormatTexts(const AnalyzerState* st, const FormatTexts& texts) {
  const FormatTexts now = formatTexts(st);
  for (std::size_t i = 0; i < kFormatBoxes.size(); ++i)
    if (now[i] == kUnknown) setText(st, kFormatBoxes[i], texts[i].c_str());
}

// Everything between a successful open and the close.
RunEnd analyse(AnalyzerState* st, OpenFile& file, RefineJob& refine) {
  stopPlayback(st);
  sharedStore<BOOL>(st->deviceActive, 0);
  setStatus(st, "ANALYZING NOW");

  sharedStore<ULONG>(st->mediaType, file.handle()->formatInfo.ulMediaType);
  sharedStore<ULONG>(st->ioFlags, file.handle()->formatInfo.ulFlags);
  listCapabilities(st);

  if (!(st->mediaType & MMIO_MEDIATYPE_AUDIO)) {
    setStatus(st, "NOT AUDIO DATA");
    return RunEnd::Unusable;
  }

  MMAUDIOHEADER header{};
  if (mfGetHeader(file.handle(), &header, sizeof header) != MF_OK) {
    char text[kPathChars + 32];
    std::snprintf(text, sizeof text, "HEADER ERROR - %s", st->currentFile);
    setStatus(st, text);
    return RunEnd::Abandoned;
  }
  setNumber(st, IDC_AN_FREQUENCY, static_cast<long>(header.ulSamplesPerSec));
  setNumber(st, IDC_AN_BITS, header.usBitsPerSample);
  setNumber(st, IDC_AN_CHANNELS, header.usChannels);
  for (USHORT id : {IDC_AN_PLAY, IDC_AN_REW, IDC_AN_TAIL}) enableControl(st, id, TRUE);

  if (!(st->ioFlags & MMIO_CANSEEKTRANSLATED)) {
    sharedStore<ULONG>(st->dataLength, header.ulAudioLengthInBytes);
    sharedStore<ULONG>(st->bytesPerColumn, columnBytes(st->dataLength, columns(st)));
    sharedStore<ULONG>(st->viewStart, 0);
    setStatus(st, "WARNING UNSEEK MEDIA");
    setPositionLimits(st, st->dataLength);
    SetSpinValue(st->hwndEditStart, 0);
    SetSpinValue(st->hwndEditEnd, st->dataLength);
    return RunEnd::Ready;
  }

  for (USHORT id : {IDC_AN_EDIT_START, IDC_AN_CURSOR, IDC_AN_FLAG, IDC_AN_HEAD}) enableControl(st, id, TRUE);
  // The file services answer a failed seek with -1 and never with a position that could be
  // taken for a length, so a file of any length, 6519 bytes included, is measured.
  const LONG end = mfSeek(file.handle(), 0, SEEK_END_ORIGIN);
  if (end < 0) {
    setStatus(st, "SEEK ERROR");
    return RunEnd::Unusable;
  }
  sharedStore<ULONG>(st->dataLength, static_cast<ULONG>(end));
  LogLayoutHint(st, file.handle(), header, static_cast<ULONG>(end));
  setPositionLimits(st, st->dataLength);
  SetSpinValue(st->hwndEditStart, 0);
  SetSpinValue(st->hwndEditEnd, st->dataLength);
  sharedStore<ULONG>(st->bytesPerColumn, columnBytes(st->dataLength, columns(st)));
  sharedStore<ULONG>(st->viewStart, 0);
  setNumber(st, IDC_AN_BYTES_PER_COLUMN, static_cast<long>(st->bytesPerColumn));
  sharedStore<LONG>(st->cursorColumn, 0);
  sharedStore<BOOL>(st->seekReady, 1);

  drawWaveform(st, file.handle(), header.usBitsPerSample);
  // A loop region of the file is the edit area it opens with (the drawing ran the edit end to
  // the end of the data).
  if (ULONG loopStart = 0, loopEnd = 0;
      loopAsEditArea(file.handle(), header, st->dataLength, &loopStart, &loopEnd)) {
    SetSpinValue(st->hwndEditStart, loopStart);
    SetSpinValue(st->hwndEditEnd, loopEnd);
  }
  setStatus(st, "SUCCESSFUL");
  if (header.usBitsPerSample % 8 == 0 && header.usBitsPerSample >= 8 &&
      header.usBitsPerSample <= 32 && st->bytesPerColumn > 0) {
    refine = RefineJob{st,
                       WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL1),
                       WinWindowFromID(st->hwndPage, IDC_AN_CHANNEL2),
                       {},
                       st->dataLength,
                       st->bytesPerColumn,
                       columns(st),
                       header.usBitsPerSample / 8u,
                       sampleScale(st, header.usBitsPerSample),
                       0};
    std::memcpy(refine.path, st->currentFile, sizeof refine.path);
  }
  return RunEnd::Ready;
}

void run(AnalyzerState* st) {
  WorkerQueue queue;
  const FormatTexts before = formatTexts(st);
  resetForRun(st);
  RunEnd end = RunEnd::Abandoned;
  RefineJob refine{};
  if (PCSZ refused = refusal(st->currentFile)) {
    setStatus(st, refused);
  } else {
    OpenFile file(st);
    if (!file.open()) {
      setStatus(st, "OPEN ERROR");
    } else if (end = analyse(st, file, refine); end != RunEnd::Abandoned) {
      WinPostMsg(st->hwndPage, WM_PAINT, nullptr, nullptr);
      file.close();
      if (end == RunEnd::Ready) setStatus(st, "READY");
      if (end == RunEnd::Ready && refine.st != nullptr) refiner().start(refine);
    }
  }
  sharedStore<BOOL>(st->fileReadable, end == RunEnd::Ready ? 1 : 0);
  if (end != RunEnd::Ready) restoreFormatTexts(st, before);
  if (sharedLoad(st->deviceActive) == 0) {
    // Save only what could be read: a failed run has nothing to save.
    enableControl(st, IDC_AN_SAVE, end == RunEnd::Ready ? TRUE : FALSE);
    enableControl(st, IDC_AN_REC, FALSE);
    enableControl(st, IDC_AN_NEW, TRUE);
    enableControl(st, IDC_AN_RETRY, TRUE);
  }
  enableControl(st, IDC_AN_OPEN, TRUE);
  enableControl(st, IDC_AN_EDITOR, TRUE);
  sharedStore<TID>(st->tidAnalyze, 0);
}

}  // namespace

void AnalysisWorker(ULONG_PTR state) { run(reinterpret_cast<AnalyzerState*>(state)); }

void StartAnalysis(AnalyzerState* st) {
  StopRefinement();
  startWorker(&st->tidAnalyze, AnalysisWorker, kStackAnalyze);
}

void StopRefinement() { refiner().stop(true); }

void PauseRefinement() { refiner().stop(false); }

bool RefinementRunning() { return refiner().running(); }

void EnableRefinement(bool on) { refiner().enable(on); }

void RefineAgain(const AnalyzerState* st) { refiner().again(st); }
