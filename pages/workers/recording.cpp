// The recording worker: records the chosen input into a take of this analyzer's own in the
// multimedia work path ("TEMPTELV-<process>.WAV"), as long as the work path's file system can
// hold, saves it there and hands it to the analysis. The page's Stop ends it from outside by
// killing the thread and saving the recording itself with a notice; everything that needs (the
// file name, the open device) is in place before the recording starts.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "analyzer/analysis.h"
#include "analyzer/drawing.h"
#include "res/DIALOG.h"
#include "workers/worker_support.h"
#include "workers/workers.h"

using namespace workers;

namespace {

constexpr char kTempStem[] = "TEMPTELV";
constexpr char kTempExt[] = ".WAV";
constexpr PCSZ kNoWorkArea = "NO WORKAREA FOUND";
constexpr double kNoCeiling = 4294967295.0;  // also the capacity when the free space is unknown

// What an old temporary file's deletion leads to.
struct OldTempOutcome {
  APIRET rc;
  PCSZ status;  // null: nothing to say
  bool goOn;
};
constexpr std::array kOldTempOutcomes{
    OldTempOutcome{NO_ERROR, "TEMP FILE DELETED", true},
    OldTempOutcome{ERROR_FILE_NOT_FOUND, nullptr, true},
    OldTempOutcome{ERROR_PATH_NOT_FOUND, "TEMP PATH NOT FOUND", false},
    OldTempOutcome{ERROR_ACCESS_DENIED, "TEMP FILE ACCESS DENIED", false},
};
constexpr OldTempOutcome kOtherOldTempOutcome{0, "TEMP FILE ACCESS ERROR", false};

double fileSystemFreeBytes(PCSZ path) {
  struct {
    FSALLOCATE figures;
    unsigned char rest[160 - sizeof(FSALLOCATE)];
  } info{};
  if (DosQueryPathFSInfo(path, FSIL_ALLOC, &info, sizeof info) != NO_ERROR) return -1;
  return static_cast<double>(info.figures.cSectorUnit) * info.figures.cbSector * info.figures.cUnitAvail;
}

std::atomic<FreeSpaceSource> freeSpaceSource{fileSystemFreeBytes};

// The directory the file system holding `dir` is mounted on: where the device changes on the
// way up. The directory itself when it cannot be told.
std::string mountPointOf(const std::string& dir) {
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return dir;
  std::string path = resolved;
  std::free(resolved);
  struct stat here {};
  if (::stat(path.c_str(), &here) != 0) return dir;
  while (path != "/") {
    const std::size_t slash = path.rfind('/');
    const std::string up = slash == 0 ? "/" : path.substr(0, slash);
    struct stat above {};
    if (::stat(up.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    path = up;
  }
  return path;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string TakeName(const std::string& dir) {
  static std::mutex lock;
  static std::string chosenDir, chosen;
  std::lock_guard<std::mutex> hold(lock);
  if (chosen.empty() || chosenDir != dir) {
    const std::string base = std::string(kTempStem) + "-" + std::to_string(::getpid());
    chosen = base + kTempExt;
    for (int n = 2; exists(dir + chosen); ++n) chosen = base + "-" + std::to_string(n) + kTempExt;
    chosenDir = dir;
  }
  return chosen;
}

namespace {

// The temporary file's name in tempFile and recordFile, shown in the file name field. False
// when the work path leaves no room for the name: a cut name would be another file.
bool nameTempFile(AnalyzerState* st, char (&workPath)[CCHMAXPATH]) {
  std::string name = workPath;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name += TakeName(name);
  if (name.size() >= kPathChars) return false;
  std::memcpy(st->tempFile, name.c_str(), name.size() + 1);
  std::memcpy(st->recordFile, name.c_str(), name.size() + 1);
  WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME, st->recordFile);
  return true;
}

bool deleteOldTempFile(const AnalyzerState* st) {
  const APIRET rc = DosDelete(st->tempFile);
  const OldTempOutcome* outcome = &kOtherOldTempOutcome;
  for (const auto& o : kOldTempOutcomes)
    if (o.rc == rc) outcome = &o;
  if (outcome->status != nullptr) setStatus(st, outcome->status);
  return outcome->goOn;
}

// dataLength becomes the record length and the page's positions are set up for it; false when
// there is no room to record.
bool sizeRecording(AnalyzerState* st, const char* workPath) {
  setStatus(st, "STRAGEDISK ANALYZING");
  double capacity = kNoCeiling;
  if (*workPath != '\0') {
    char shown[2 * kPathChars + 40];
    std::snprintf(shown, sizeof shown, "Drive %s [%s] - HARDDISK RECORDING", mountPointOf(workPath).c_str(),
                  st->recordFile);
    WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME, shown);
    const double freeBytes = freeSpaceSource.load()(workPath);
    if (freeBytes >= 0) capacity = freeBytes;
  }
  const ULONG length = RecordLength(capacity);
  if (length == 0) {
    setStatus(st, kNoWorkArea);
    return false;
  }
  sharedStore(st->dataLength, length);

  for (HWND spin : {st->hwndEditStart, st->hwndCursor, st->hwndEditEnd})
    WinSendMsg(spin, SPBM_SETLIMITS, MPFROMLONG(length), MPFROMLONG(0));
  WinSendMsg(st->hwndEditEnd, SPBM_SETCURRENTVALUE, MPFROMLONG(length), nullptr);
  const ULONG columns = st->swpChannel1.cx > 0 ? static_cast<ULONG>(st->swpChannel1.cx) : 1;
  const ULONG perColumn = (length / columns) & ~7u;
  sharedStore(st->bytesPerColumn, perColumn != 0 ? perColumn : 1);
  sharedStore<ULONG>(st->viewStart, 0);
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(sharedLoad(st->bytesPerColumn)));
  WinSetDlgItemText(st->hwndPage, IDC_AN_BYTES_PER_COLUMN, text);
  return true;
}

// The input, its level and the mixer; LINE IN also turns the microphone off.
void connectInput(AnalyzerState* st) {
  const bool lineIn = StringsEqual(st->inputConnector, "LINE IN") != 0;
  sendCommand(st, "LOAD %s NEW WAIT", kAlias);
  sendCommand(st, "CONNECTOR %s ENABLE TYPE %s WAIT", kAlias, st->inputConnector);
  if (lineIn) sendCommand(st, "CONNECTOR %s DISABLE TYPE MICROPHONE WAIT", kAlias);

  setStatus(st, "SETUP - AUDIO RECOARD");
  commandWithReply(st, st->mixerName, sizeof st->mixerName,
                   "CONNECTION %s QUERY TYPE WAVE STREAM WAIT", kAlias);
  const long gain = sharedLoad(st->recordGain);
  sendCommand(st, "SET %s AUDIO MONITOR ON WAIT", st->mixerName);
  sendCommand(st, "SET %s AUDIO GAIN %ld WAIT", st->mixerName, gain);
  if (lineIn) {
    sendCommand(st, "SET %s CONNECTOR MICROPHONE MIXER MUTE WAIT", st->mixerName);
    sendCommand(st, "SET %s CONNECTOR %s MIXER BALANCE 0 WAIT", st->mixerName, st->inputConnector);
  }
  sendCommand(st, "SET %s CONNECTOR %s MIXER GAIN %ld WAIT", st->mixerName, st->inputConnector,
              gain);
  sendCommand(st, "SET %s TIME FORMAT BYTES WAIT", kAlias);
}

// Records until the device reaches the record length, then saves into the temporary file.
// False when the device refused to record or to save: there is no take.
bool recordToTheEnd(AnalyzerState* st) {
  sendChannelSwitches(st, kAlias);
  sendCommand(st, "SET %s AUDIO VOLUME %ld WAIT", st->mixerName,
              static_cast<long>(sharedLoad(st->playVolume)));
  sendCommand(st, "SET %s BITSPERSAMPLE %ld WAIT", kAlias,
              static_cast<long>(sharedLoad(st->bitsPerSample)));
  sendCommand(st, "SET %s CHANNELS %ld WAIT", kAlias, static_cast<long>(sharedLoad(st->channels)));
  sendCommand(st, "SET %s SAMPLESPERSEC %ld WAIT", kAlias,
              static_cast<long>(sharedLoad(st->frequency)));

  // The device answers RECORD once its input runs, which through a sound server takes the
  // connection to the server first (a tenth of a second and more): only then does the page say
  // it records, or what the user plays or says on seeing "AUDIO RECOARDING" would begin lost.
  const ULONG recorded = sendCommand(st, "RECORD %s FROM 0 TO %lu OVERWRITE", kAlias,
                                     static_cast<unsigned long>(sharedLoad(st->dataLength)));
  if (failed(recorded)) {
    showRefusal(st, "RECORD", recorded);
    return false;
  }
  sharedStore(st->deviceActive, TRUE);
  setStatus(st, "AUDIO RECOARDING");
  pollUntilStopped(st, [] { return false; });

  enableControl(st, IDC_AN_EDITOR, TRUE);
  setStatus(st, "STOP");
  sharedStore(st->cursorColumn, 0);
  sharedStore(st->loopDone, TRUE);
  sharedStore(st->deviceActive, FALSE);
  sendCommand(st, "STOP %s WAIT", kAlias);
  setStatus(st, "RECORDED DATA SAVING");
  // The name is quoted so that no file name can add keywords to the command.
  const ULONG saved = sendCommand(st, "SAVE %s \"%s\" WAIT", kAlias, st->recordFile);
  if (failed(saved)) {
    showRefusal(st, "SAVE", saved);
    return false;
  }
  return true;
}

// True when a take was recorded and saved into the temporary file.
bool recordIntoTempFile(AnalyzerState* st) {
  sharedStore(st->loopDone, FALSE);
  sharedStore(st->seekReady, FALSE);
  enableControl(st, IDC_AN_STOP, TRUE);
  setStatus(st, "TEMP FILE SETUP");

  // A work path the system refuses (missing, shared with others, not the user's own) has no
  // name to offer; the bare name would put the take into whatever folder the program runs in,
  // over a file of the user's that happens to be called so.
  char workPath[CCHMAXPATH] = "";
  if (!mciQuerySysValue(MSV_WORKPATH, workPath) || workPath[0] == '\0') {
    st->recordFile[0] = '\0';
    setStatus(st, kNoWorkArea);
    return false;
  }
  if (!nameTempFile(st, workPath)) {
    st->recordFile[0] = '\0';
    setStatus(st, "TEMP PATH NOT FOUND");
    return false;
  }
  if (!deleteOldTempFile(st) || !sizeRecording(st, workPath)) return false;

  setStatus(st, "OPEN");
  if (const ULONG opened = sendCommand(st, "OPEN WAVEAUDIO ALIAS %s SHAREABLE WAIT", kAlias);
      failed(opened)) {
    showRefusal(st, "OPEN", opened);
    return false;
  }
  connectInput(st);

  char tag[34];
  controlText(st, IDC_AN_FORMAT_TAGS, tag);
  bool recorded = false;
  if (failed(sendCommand(st, "SET %s FORMAT TAG %s WAIT", kAlias, tag))) {
    char text[80];
    std::snprintf(text, sizeof text, "FORMAT TAG %s IS NOT SUPPORTED", tag);
    setStatus(st, text);
    DosBeep(800, 50);
    DosSleep(1000);
  } else {
    recorded = recordToTheEnd(st);
  }

  sharedStore(st->cursorColumn, 0);
  sharedStore(st->loopDone, TRUE);
  sharedStore(st->deviceActive, FALSE);
  sendCommand(st, "CLOSE %s WAIT", kAlias);
  // A refusal stays in the status line; "STOP" follows only a take.
  if (recorded) setStatus(st, "STOP");
  return recorded;
}

// Nothing was recorded: the page goes back to what it showed before Rec, the reason stays in
// the status line and no analysis of a take that is not there replaces it.
void restoreWithoutTake(AnalyzerState* st) {
  const bool haveFile = st->currentFile[0] != '\0';
  enableControls(st, {IDC_AN_OPEN, IDC_AN_REC, IDC_AN_NEW}, TRUE);
  enableControls(st, {IDC_AN_RETRY, IDC_AN_EDITOR}, haveFile ? TRUE : FALSE);
  enableControl(st, IDC_AN_STOP, FALSE);
  WinSetDlgItemText(st->hwndPage, IDC_AN_FILENAME,
                    haveFile ? st->currentFile : (st->japanese ? "新規" : "NEW FILE"));
  sharedStore(st->tidRecord, 0u);
  RedrawChannels(st, st->hwndPage);
}

}  // namespace

ULONG RecordLength(double freeBytes) {
  const double capacity = freeBytes >= kNoCeiling ? kNoCeiling : static_cast<double>(static_cast<ULONG>(freeBytes));
  const double length = capacity * 0.48 - 50;
  return length > 1000 ? static_cast<ULONG>(length) : 0;
}

void setFreeSpaceSource(FreeSpaceSource source) {
  freeSpaceSource.store(source != nullptr ? source : fileSystemFreeBytes);
}

void RecordingWorker(ULONG_PTR arg) {
  auto* st = reinterpret_cast<AnalyzerState*>(arg);
  WorkerQueue queue;

  enableControls(st, {IDC_AN_NEW, IDC_AN_EDITOR, IDC_AN_OPEN, IDC_AN_RETRY, IDC_AN_REW, IDC_AN_PLAY}, FALSE);
  sharedStore(st->playVolume, controlNumber(st, IDC_AN_VOLUME));
  controlText(st, IDC_AN_INPUT, st->inputConnector);
  sharedStore(st->recordGain, controlNumber(st, IDC_AN_GAIN));
  readFormatBoxes(st);

  if (!recordIntoTempFile(st)) {
    restoreWithoutTake(st);
    return;
  }

  enableControls(st, {IDC_AN_OPEN, IDC_AN_REW, IDC_AN_PLAY, IDC_AN_REC}, TRUE);
  enableControl(st, IDC_AN_STOP, FALSE);
  std::memcpy(st->currentFile, st->recordFile, sizeof st->currentFile);
  StartAnalysis(st);
  sharedStore(st->tidRecord, 0u);
  RedrawChannels(st, st->hwndPage);
  setStatus(st, "READY");
}
