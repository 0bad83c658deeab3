// The sound and file workers on a page of template 500 with a small host procedure that keeps
// every status text shown: playback and recording through the null audio back end (what it
// plays lands in TELVA_NULL_OUT, what it records comes from TELVA_NULL_IN), saves through the
// file services, the format lists from the installed procedures.
#include "workers/workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "analyzer/analyzer_page.h"
#include "analyzer/log_page.h"
#include "iop_env.h"
#include "mci/mci.h"
#include "mmio/mmio.h"
#include "shared/support.h"
#include "tests/analyzer_fixture.h"
#include "tests/wave_files.h"
#include "testsupport/scratch_dir.h"
#include "workers/mci_helpers.h"
#include "workers/worker_support.h"

namespace fs = std::filesystem;
using wavefiles::Bytes;
using wavefiles::readWave;
using wavefiles::waveFile;

namespace {

// ---- sample files ----------------------------------------------------------------------------

// 16-bit samples that differ from their neighbours, so any shift or loss shows.
Bytes ramp(std::size_t bytes, unsigned seed = 1) {
  // Seven is odd, so a run of 256 bytes takes on 256 different values, and i / 256 moves the next
  // run on by one. With seed 1 the bytes begin 13, 20, 27, and byte 256 is 14 rather than 13, so
  // data displaced by a whole 256-byte block shows too. The pattern comes round after 65536 bytes.
  // Different seeds keep the inputs of different tests apart.
  Bytes b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed * 13 + i / 256) & 0xFF);
  return b;
}

// Half open: byte `from` is included and byte `to` is not, as with the edit area's start and end.
// There is no clamping, so `from` must not exceed `to` and `to` must not exceed the size; callers
// with data of uncertain length check its size first.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// Works on its own copy, so the caller's bytes stay as stored. The condition i + 1 < size leaves
// an odd last byte where it is.
Bytes swapped16(Bytes b) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

// ---- the host page ---------------------------------------------------------------------------

// Every text the status field showed, and those of the other entry fields by id.
std::vector<std::string> gStatuses;
// Looking up an id with [] creates an empty list for a field that showed nothing, so a test has to
// check for emptiness before it takes front().
std::map<USHORT, std::vector<std::string>> gFieldTexts;
// Called with each status text as it is shown, while the worker that shows it waits.
std::function<void(const std::string&)> gOnStatus;

// Stands in for the page's own procedure: it records a text on every EN_CHANGE and hands the
// message on to the default procedure. The order of gStatuses is therefore the order in which the
// texts were shown, and the tests compare it as a sequence.
MRESULT EXPENTRY hostProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE) {
    const USHORT id = SHORT1FROMMP(mp1);
    // Texts longer than 299 characters are recorded cut off. The initial empty string keeps the
    // buffer terminated should the query write nothing.
    char text[300] = "";
    WinQueryDlgItemText(hwnd, id, sizeof text, text);
    (id == IDC_AN_STATUS ? gStatuses : gFieldTexts[id]).emplace_back(text);
    // The text is already in gStatuses when the hook runs, so a hook may look at the list as well
    // as at its argument.
    if (id == IDC_AN_STATUS && gOnStatus) gOnStatus(text);
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The lines of v that start with `head`, in order.
std::vector<std::string> linesStarting(const std::vector<std::string>& v, const std::string& head) {
  std::vector<std::string> out;
  for (const auto& s : v)
    if (s.starts_with(head)) out.push_back(s);
  return out;
}

// The common ground of the worker tests. SetUp builds the page, the log page and a fresh state,
// run() starts one worker and pumps messages until its thread is gone, and the tests then compare
// the status texts, the logged device commands, the state and the files. TearDown waits for
// workers still running before it takes away what they use.
class WorkersTest : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it has to be asked for
    // here; going on would work with a page that was not set up.
    if (HasFatalFailure()) return;
    gStatuses.clear();
    ASSERT_NE(loadPage(hostProc), NULLHANDLE);
    // The device commands and their results are read back from this page's list through
    // hwndLogList, so the log page has to exist before a worker runs.
    logPage_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MMSETUPPAGEDLGPROC4, hmod, IDD_LOG, nullptr);
    // The workers reach the same state, so whatever an earlier test left in it is wiped first. The
    // window handles and tables below have to be filled in after the wipe, or it would clear them
    // again.
    st = analyzerState();
    *st = AnalyzerState{};
    st->hwndPage = page;
    st->hwndEditStart = WinWindowFromID(page, IDC_AN_EDIT_START);
    st->hwndCursor = WinWindowFromID(page, IDC_AN_CURSOR);
    st->hwndEditEnd = WinWindowFromID(page, IDC_AN_EDIT_END);
    WinQueryWindowPos(WinWindowFromID(page, IDC_AN_CHANNEL1), &st->swpChannel1);
    WinQueryWindowPos(WinWindowFromID(page, IDC_AN_CHANNEL2), &st->swpChannel2);
    // The peak tables as the page makes them, for the analysis and the redraws.
    st->centerY = static_cast<SHORT>(st->swpChannel1.cy / 2);
    // The loop runs over the addresses of the four pointers because it assigns them. Each table
    // has one SHORT per pixel column of the first channel's window and starts as a flat line at
    // the middle height.
    for (SHORT** table : {&st->peakMax1, &st->peakMin1, &st->peakMax2, &st->peakMin2}) {
      *table = static_cast<SHORT*>(MemAlloc(static_cast<ULONG>(st->swpChannel1.cx * sizeof(SHORT))));
      std::fill(*table, *table + st->swpChannel1.cx, st->centerY);
    }
    st->channel1On = st->channel2On = 1;
    // 16-bit mono at 8000 Hz is 16000 bytes a second and two bytes a frame. The byte positions and
    // lengths in the tests follow from this unless a test sets another format.
    setFormat("8000", "16", "1");
    WinSetDlgItemText(page, IDC_AN_VOLUME, "100");
    WinSetDlgItemText(page, IDC_AN_GAIN, "50");
    WinSetDlgItemText(page, IDC_AN_INPUT, "LINE IN");
  }

  void TearDown() override {
    // st is still null when SetUp gave up before it fetched the state; there are then no workers
    // to wait for and no tables to free.
    if (st != nullptr) {
      // A save or a recording may have started an analysis that is still running, and it uses the
      // peak tables. They may be freed only once the thread ids have gone back to 0, and the wait
      // pumps because the workers' texts are shown by this thread.
      pumpUntil([&] {
        return sharedLoad(st->tidPlay) == 0 && sharedLoad(st->tidRecord) == 0 && sharedLoad(st->tidSave) == 0 &&
               sharedLoad(st->tidAnalyze) == 0 && sharedLoad(st->tidFormats) == 0;
      });
      // Closes a device that a failed test may have left open, since the alias would be in the way
      // of the next test. Its result is ignored: after a test that went well there is usually
      // nothing to close.
      mciSendString("CLOSE AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
      for (SHORT* table : {st->peakMax1, st->peakMin1, st->peakMax2, st->peakMin2}) MemFree(table);
      st->peakMax1 = st->peakMin1 = st->peakMax2 = st->peakMin2 = nullptr;
    }
    // Puts back the default source of the free space, so a figure given by one recording test does
    // not reach the next test.
    setFreeSpaceSource(nullptr);
    if (logPage_ != NULLHANDLE) WinDestroyWindow(logPage_);
    // The list went with the log page, so the handle is cleared to keep later log output from
    // going to a destroyed window.
    hwndLogList = NULLHANDLE;
    AnalyzerFixture::TearDown();
  }

  // The page's Stop: the worker is killed and its field cleared. The test then waits until the
  // worker has really unwound, so nothing the fixture resets afterwards is still in its hands.
  static void killAndWait(TID& field) {
    // The id is copied before the field is cleared, because the wait at the end still needs it.
    TID tid = sharedLoad(field);
    DosKillThread(tid);
    sharedStore<TID>(field, 0);
    DosWaitThread(&tid, DCWW_WAIT);
  }

  void setFormat(PCSZ rate, PCSZ bits, PCSZ channels) {
    WinSetDlgItemText(page, IDC_AN_FREQUENCY, rate);
    WinSetDlgItemText(page, IDC_AN_BITS, bits);
    WinSetDlgItemText(page, IDC_AN_CHANNELS, channels);
  }
  void check(USHORT id, bool on) { WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), nullptr); }

  // Starts a worker the page's way and pumps until its thread has ended (its id is cleared a
  // little before its last status text).
  void run(TID AnalyzerState::*tid, PFNTHREAD worker, ULONG stack, ULONG timeoutMs = 20000) {
    clearStatus();
    startWorker(&(st->*tid), worker, stack);
    // The wait goes by this copy of the id, not by the field: the worker clears the field before
    // it shows its last text, and a wait on the field could miss that text.
    const TID id = st->*tid;
    // The wait has to pump, since the page's procedure runs on this thread and the worker waits
    // while its text is shown. A failed ASSERT here leaves run() only; the calling test goes on
    // with its own checks.
    ASSERT_TRUE(pumpUntil([&] { return ended(id); }, timeoutMs)) << "the worker did not end";
  }
  // A text the field already shows raises no change: each run starts from an empty field.
  void clearStatus() {
    // Emptying the field is itself a change that hostProc records, so the lists are cleared after
    // it and not before.
    WinSetDlgItemText(page, IDC_AN_STATUS, "");
    gStatuses.clear();
    gFieldTexts.clear();
    ClearLog();
  }
  static bool ended(TID tid) {
    // DosWaitThread takes the address of an id and may write to it, so it gets a copy. With
    // DCWW_NOWAIT it returns at once, and NO_ERROR means that the thread has ended.
    TID copy = tid;
    return DosWaitThread(&copy, DCWW_NOWAIT) == NO_ERROR;
  }
  void waitForAnalysis() {
    // When no analysis is running the id is already 0 and the wait is over at once, so tests of
    // failing workers can call this too.
    ASSERT_TRUE(pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0; })) << "the analysis did not end";
  }

  std::vector<std::string> logLines() const { return listItems(hwndLogList); }

  // The log's command lines, without their result lines.
  std::vector<std::string> commandLines() const {
    // The log mixes commands with result lines that start with "HRC=". Leaving those out gives the
    // plain command sequence, which the tests compare in full, so an added, missing or reordered
    // command fails them.
    std::vector<std::string> out;
    for (const auto& l : logLines())
      if (!l.starts_with("HRC=")) out.push_back(l);
    return out;
  }
  bool allSucceeded() const {
    const auto results = linesStarting(logLines(), "HRC=");
    // all_of is true for an empty list, so a log without any result line is ruled out first;
    // otherwise a worker that sent no command would count as having succeeded.
    return !results.empty() && std::all_of(results.begin(), results.end(), [](const std::string& r) {
      return r.starts_with("HRC=0 LRC=0");
    });
  }

  // The parameter is a reference to an array of exactly kPathChars characters, so a pointer or a
  // field of another size does not compile. A longer path is cut off and still terminated.
  void setPath(CHAR (&field)[kPathChars], const fs::path& p) {
    std::snprintf(field, kPathChars, "%s", p.c_str());
  }

  AnalyzerState* st = nullptr;
  HWND logPage_ = NULLHANDLE;
};

// ---- playback --------------------------------------------------------------------------------

class Playing : public WorkersTest {
 protected:
  // Plays the file from `from` to the edit end; what the null back end heard.
  Bytes play(const fs::path& source, ULONG from, ULONG editEnd, bool seekable = true) {
    const fs::path out = file("played-" + std::to_string(++plays_) + ".wav");
    // The guard's scope covers the whole run, so the variable is set from before the device opens
    // until after the worker has ended.
    const testsupport::EnvGuard nullOut("TELVA_NULL_OUT", out.string());
    setPath(st->currentFile, source);
    // This flag alone decides whether the worker may seek: without it playback starts at the
    // beginning of the file, whatever st->position says.
    st->ioFlags = seekable ? MMIO_CANSEEKTRANSLATED : 0;
    st->position = from;
    st->editStart = from;
    st->editEnd = editEnd;
    run(&AnalyzerState::tidPlay, PlaybackWorker, kStackPlay);
    // An output file that is missing, is not RIFF or has no data chunk gives empty bytes, so the
    // comparison in the test fails instead of reading through an empty optional.
    const auto heard = readWave(out);
    return heard ? heard->data : Bytes{};
  }
  // Numbered through the whole program: the null back end appends a stream of the same format
  // to a file it is already writing, so a name used by an earlier test would hold both.
  static inline int plays_ = 0;
};

TEST_F(Playing, PlaysTheEditAreaOfAWaveFile) {
  const Bytes samples = ramp(16000);
  iopenv::writeFileBytes(file("tone.wav"), waveFile(8000, 1, samples));
  // Bytes 4000 to 12000 are 8000 bytes, half a second at this format. Both ends lie inside the
  // file, so a start or an end that was ignored would show in the length as well as in the
  // content.
  EXPECT_EQ(play(file("tone.wav"), 4000, 12000), slice(samples, 4000, 12000));
  // The worker fills in the mixer's name during the run, so it can be read only after play().
  const std::string mixer = st->mixerName;
  ASSERT_FALSE(mixer.empty());
  EXPECT_EQ(commandLines(), (std::vector<std::string>{
                                "OPEN \"" + file("tone.wav").string() + "\" ALIAS AliasPav WAIT",
                                "SET AliasPav BITSPERSAMPLE 16 WAIT",
                                "SET AliasPav CHANNELS 1 WAIT",
                                "SET AliasPav SAMPLESPERSEC 8000 WAIT",
                                "CONNECTION AliasPav QUERY TYPE WAVE STREAM WAIT",
                                "SET AliasPav TIME FORMAT BYTES WAIT",
                                "SET " + mixer + " AUDIO VOLUME 100 WAIT",
                                "SET " + mixer + " AUDIO ALL ON WAIT",
                                "SEEK AliasPav TO 4000 WAIT",
                                "PLAY AliasPav TO 12000",
                                "STOP AliasPav WAIT",
                                "CLOSE AliasPav WAIT",
                            }));
  EXPECT_TRUE(allSucceeded());
  EXPECT_EQ(gStatuses.front(), "OPEN");
  EXPECT_TRUE(contains(gStatuses, "PLAYING"));
  EXPECT_EQ(gStatuses.back(), "READY");
  // A finished playback leaves the position at 0 and not at the edit end.
  EXPECT_EQ(st->position, 0u);
  EXPECT_EQ(st->deviceActive, 0u);
  EXPECT_EQ(st->loopDone, 1u);
  EXPECT_TRUE(enabled(IDC_AN_PLAY) && enabled(IDC_AN_NEW) && enabled(IDC_AN_SAVE) && enabled(IDC_AN_RETRY));
  EXPECT_FALSE(enabled(IDC_AN_STOP));
  EXPECT_FALSE(enabled(IDC_AN_REC)) << "only the page gives Rec back";
}

TEST_F(Playing, TheChannelSwitchesFollowTheBoxes) {
  iopenv::writeFileBytes(file("short.wav"), waveFile(8000, 1, ramp(800)));
  // Four combinations of the two boxes: equal boxes give one ALL command, unequal ones a LEFT and
  // a RIGHT command. Channel 1 is the left side, so 1 and 0 give LEFT ON, RIGHT OFF.
  struct Case {
    LONG ch1, ch2;
    std::vector<std::string> switches;  // with the mixer's name for %s
  } const cases[] = {
      {1, 1, {"SET %s AUDIO ALL ON WAIT"}},
      {0, 0, {"SET %s AUDIO ALL OFF WAIT"}},
      {1, 0, {"SET %s AUDIO LEFT ON WAIT", "SET %s AUDIO RIGHT OFF WAIT"}},
      {0, 1, {"SET %s AUDIO LEFT OFF WAIT", "SET %s AUDIO RIGHT ON WAIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ch1 << c.ch2);
    st->channel1On = c.ch1;
    st->channel2On = c.ch2;
    play(file("short.wav"), 0, 800);
    std::vector<std::string> expected;
    for (const auto& line : c.switches) {
      char text[100];
      std::snprintf(text, sizeof text, line.c_str(), st->mixerName);
      expected.emplace_back(text);
    }
    const auto lines = commandLines();
    // Picks out just the LEFT, RIGHT and ALL switches. The volume command also contains " AUDIO "
    // and would otherwise spoil the comparison.
    std::vector<std::string> switches;
    for (const auto& l : lines)
      if (l.find(" AUDIO LEFT ") != std::string::npos || l.find(" AUDIO RIGHT ") != std::string::npos ||
          l.find(" AUDIO ALL ") != std::string::npos)
        switches.push_back(l);
    EXPECT_EQ(switches, expected);
  }
}

TEST_F(Playing, PlaysAHeaderlessFileAsItsSettingsTranslateIt) {
  // A headerless file says nothing about its format, so these settings supply it. 16-bit stereo
  // has frames of 4 bytes; 8000 and 20000 are both multiples of 4, so no rounding to frames can
  // enter into the result.
  world().set("FREQUENCY", 8000);
  world().set("BITS", 16);
  world().set("CHANNELS", 2);
  world().set("ECV_SWAP", 1);
  const Bytes stored = ramp(24000, 5);  // big-endian samples: the swap setting turns them round
  iopenv::writeFileBytes(file("bigendian.pcm"), stored);
  setFormat("8000", "16", "2");
  // The whole file is swapped before it is sliced, because positions count translated bytes. A
  // player that ignored the swap setting would give the stored order and fail.
  EXPECT_EQ(play(file("bigendian.pcm"), 8000, 20000), slice(swapped16(stored), 8000, 20000));
}

TEST_F(Playing, AnEditEndBelowThePositionPlaysToTheEnd) {
  const Bytes samples = ramp(8000);
  iopenv::writeFileBytes(file("tone.wav"), waveFile(8000, 1, samples));
  // The edit end of 2000 lies below the position of 6000 and so sets no limit: the last 2000
  // bytes, 6000 to 8000, are heard.
  EXPECT_EQ(play(file("tone.wav"), 6000, 2000), slice(samples, 6000, 8000));
}

TEST_F(Playing, AFileThatCannotBePositionedPlaysFromTheStartAndNeverRewinds) {
  const Bytes samples = ramp(8000);
  iopenv::writeFileBytes(file("tone.wav"), waveFile(8000, 1, samples));
  check(IDC_AN_AUTOREW, true);
  // Without seeking the start of 4000 is dropped but the end of 6000 still holds, so 6000 bytes
  // from the beginning are heard. Auto rewind is checked and yet no SEEKING text may appear.
  EXPECT_EQ(play(file("tone.wav"), 4000, 6000, false), slice(samples, 0, 6000));
  EXPECT_FALSE(contains(gStatuses, "SEEKING"));
}

TEST_F(Playing, AutoRewindRestartsAtTheEditStart) {
  const Bytes samples = ramp(8000);
  iopenv::writeFileBytes(file("tone.wav"), waveFile(8000, 1, samples));
  const fs::path out = file("rewound.wav");
  const testsupport::EnvGuard nullOut("TELVA_NULL_OUT", out.string());
  check(IDC_AN_AUTOREW, true);
  setPath(st->currentFile, file("tone.wav"));
  st->ioFlags = MMIO_CANSEEKTRANSLATED;
  st->position = 0;
  st->editStart = 2000;
  st->editEnd = 4000;
  // Started directly and not through run(): with auto rewind the worker keeps going round, so
  // run() would only reach its timeout.
  startWorker(&st->tidPlay, PlaybackWorker, kStackPlay);
  // The whole run to the edit end and two rounds of the edit area; then Stop, as the page does it.
  ASSERT_TRUE(pumpUntil([&] { return linesStarting(gStatuses, "SEEKING").size() >= 3; }));
  // First the worker, so that it cannot rewind once more, then the device. The output file is read
  // only after the device has been closed.
  killAndWait(st->tidPlay);
  mciStopClose();
  mciSendString("STOP AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
  mciSendString("CLOSE AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
  const auto heard = readWave(out);
  ASSERT_TRUE(heard);
  // The first SEEKING follows the run from 0 to 4000, the second and the third follow one round of
  // 2000 to 4000 each. At the third text 4000 + 2000 + 2000 = 8000 bytes are therefore due.
  Bytes expected = slice(samples, 0, 4000);
  for (int round = 0; round < 2; ++round) {
    const Bytes area = slice(samples, 2000, 4000);
    expected.insert(expected.end(), area.begin(), area.end());
  }
  // A further round may have begun before the kill, so more bytes than expected are fine and only
  // the beginning is compared. The check also keeps slice() inside the data.
  ASSERT_GE(heard->data.size(), expected.size());
  EXPECT_EQ(slice(heard->data, 0, expected.size()), expected);
}

// A device that refuses says why, in its own words, and the reason stays in the status line.
TEST_F(Playing, AFailedOpenEndsAtOnceAndSaysWhy) {
  setPath(st->currentFile, file("missing.wav"));
  run(&AnalyzerState::tidPlay, PlaybackWorker, kStackPlay);
  // The full list is compared, so a READY after the error, which would wipe out the reason, fails
  // the test.
  EXPECT_EQ(gStatuses, (std::vector<std::string>{"OPEN", "OPEN ERROR - The file was not found."}));
  EXPECT_TRUE(enabled(IDC_AN_PLAY));
  EXPECT_FALSE(enabled(IDC_AN_STOP));
}

// ---- the free space behind a recording --------------------------------------------------------

TEST(RecordLengthRule, FromTheFreeSpace) {
  // The length is the free space times 0.48, less 50, with the fraction dropped and the free space
  // capped at 4294967295. For 2200 bytes that is 1056 - 50 = 1006; at the cap it is 2061584301.6 -
  // 50, which gives 2061584251. Results that come out below the minimum give 0, which means no
  // work area.
  struct Case {
    double freeBytes;
    ULONG length;
  } const cases[] = {
      {1e15, 2061584251u},          // beyond the ceiling: as much as the ceiling gives
      {4294967295.0, 2061584251u},  // at the ceiling
      {4294967290.0, 2061584249u},
      {2200, 1006},
      {2187, 0},  // 999.76: no work area
      {2188, 1000},  // 1000.24 is above the minimum before it is truncated
      {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordLength(c.freeBytes), c.length) << c.freeBytes;
  }
}


// Recording tests choose the length of a take through a made-up free space and its sound through
// TELVA_NULL_IN. The format list worker runs in SetUp because the recording takes its format tag
// from the list on the page.
class Recorder : public WorkersTest {
 protected:
  void SetUp() override {
    WorkersTest::SetUp();
    if (HasFatalFailure()) return;
    // The format tags as the page has them once it is up.
    run(&AnalyzerState::tidFormats, FormatListWorker, kStackFormats);
    // Removes the texts of the format list run, so that a test that starts its worker directly
    // sees those of the recording alone.
    gStatuses.clear();
  }

  // Passed as a plain function, which can carry no data of its own; the figure is therefore kept
  // in a static member. The path asked about is ignored.
  static double givenFreeSpace(PCSZ) { return freeSpace_; }
  void giveFreeSpace(double bytes) {
    freeSpace_ = bytes;
    setFreeSpaceSource(givenFreeSpace);
  }
  void record(double freeBytes) {
    giveFreeSpace(freeBytes);
    run(&AnalyzerState::tidRecord, RecordingWorker, kStackRecord);
  }
  // The page's Stop during a recording, as far as the device goes.
  void stopFromOutside() {
    // The worker is killed before the device is stopped, so it cannot go on to its own save and
    // close. The device stays open on purpose: the caller either saves the take first or closes
    // the alias itself, and one of the two has to follow.
    killAndWait(st->tidRecord);
    st->deviceActive = 0;
    mciSendString("STOP AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
  }
  // TakeName wants the folder with its trailing slash. The name it gives is kept for the process,
  // so asking again gives the same path as the worker got.
  fs::path tempPath() const { return file("work") / TakeName(file("work").string() + "/"); }
  ULONG spinValue(HWND spin) const {
    // Starting from -1 makes an unanswered query show up as 4294967295, which no test expects.
    LONG v = -1;
    WinSendMsg(spin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return static_cast<ULONG>(v);
  }
  static std::string mountPointOf(const fs::path& dir) {
    const fs::path out = file("mountpoint.txt");
    // stat's %m prints the mount point of the file system that holds the folder. The output ends
    // with a newline, which is taken off below so that the text can be compared and put into a
    // title.
    iopenv::runProgram({"stat", "-c", "%m", dir.string()}, out.c_str());
    const Bytes b = iopenv::readFileBytes(out);
    std::string text(b.begin(), b.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  static inline double freeSpace_ = 0;
};

TEST_F(Recorder, RecordsTheInputIntoTheTemporaryFileAndAnalysesIt) {
  const Bytes input = ramp(16000, 3);
  iopenv::writeFileBytes(file("input.wav"), waveFile(8000, 1, input));
  const testsupport::EnvGuard nullIn("TELVA_NULL_IN", file("input.wav").string());
  // 16771 × 0.48 is 8050.08, less 50 is 8000.08, hence 8000 bytes. The input holds 16000, so the
  // take ends at the computed length and not because the input runs out.
  record(16771);  // × 0.48 − 50: 8000 bytes, half a second

  // The three fields name one file after a recording: the temporary file, the target of the take
  // and the file now shown. A later save replaces the current file and may delete the temporary
  // one.
  EXPECT_EQ(st->tempFile, tempPath().string());
  EXPECT_EQ(st->recordFile, tempPath().string());
  EXPECT_EQ(st->currentFile, tempPath().string());
  EXPECT_EQ(st->dataLength, 8000u);
  EXPECT_EQ(spinValue(st->hwndEditEnd), 8000u);
  const auto recorded = readWave(tempPath());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->rate, 8000u);
  EXPECT_EQ(recorded->channels, 1u);
  EXPECT_EQ(recorded->data, slice(input, 0, 8000));
  EXPECT_EQ(text(IDC_AN_FILENAME), "Drive " + mountPointOf(file("work")) + " [" + tempPath().string() +
                                       "] - HARDDISK RECORDING");
  // What comes after these runs beside the analysis the worker has started.
  const std::vector<std::string> steps{"TEMP FILE SETUP", "STRAGEDISK ANALYZING", "OPEN", "SETUP - AUDIO RECOARD",
                                       "AUDIO RECOARDING", "STOP", "RECORDED DATA SAVING", "STOP"};
  ASSERT_GE(gStatuses.size(), steps.size());
  EXPECT_EQ(std::vector<std::string>(gStatuses.begin(), gStatuses.begin() + steps.size()), steps);
  // The other buttons are the analysis's by now.
  EXPECT_FALSE(enabled(IDC_AN_STOP));
  EXPECT_EQ(st->deviceActive, 0u);
  waitForAnalysis();
}

TEST_F(Recorder, LineInAlsoSilencesTheMicrophone) {
  struct Case {
    const char* input;
    bool lineIn;
  } const cases[] = {{"LINE IN", true}, {"MICROPHONE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    WinSetDlgItemText(page, IDC_AN_INPUT, c.input);
    // 2200 free bytes give 1006, the number in the expected RECORD command: the shortest way
    // through the complete command sequence.
    record(2200);
    waitForAnalysis();
    const std::string m = st->mixerName;
    const std::string in = c.input;
    // The expected list is built in the order of sending. Line in adds three commands at two
    // places: the microphone's connector is disabled, and later its mixer line is muted and the
    // balance of line in is set.
    std::vector<std::string> expected{"OPEN WAVEAUDIO ALIAS AliasPav SHAREABLE WAIT", "LOAD AliasPav NEW WAIT",
                                      "CONNECTOR AliasPav ENABLE TYPE " + in + " WAIT"};
    if (c.lineIn) expected.push_back("CONNECTOR AliasPav DISABLE TYPE MICROPHONE WAIT");
    expected.insert(expected.end(), {"CONNECTION AliasPav QUERY TYPE WAVE STREAM WAIT",
                                     "SET " + m + " AUDIO MONITOR ON WAIT", "SET " + m + " AUDIO GAIN 50 WAIT"});
    if (c.lineIn)
      expected.insert(expected.end(), {"SET " + m + " CONNECTOR MICROPHONE MIXER MUTE WAIT",
                                       "SET " + m + " CONNECTOR LINE IN MIXER BALANCE 0 WAIT"});
    expected.insert(expected.end(), {
                                        "SET " + m + " CONNECTOR " + in + " MIXER GAIN 50 WAIT",
                                        "SET AliasPav TIME FORMAT BYTES WAIT",
                                        "SET AliasPav FORMAT TAG PCM WAIT",
                                        "SET AliasPav AUDIO ALL ON WAIT",
                                        "SET " + m + " AUDIO VOLUME 100 WAIT",
                                        "SET AliasPav BITSPERSAMPLE 16 WAIT",
                                        "SET AliasPav CHANNELS 1 WAIT",
                                        "SET AliasPav SAMPLESPERSEC 8000 WAIT",
                                        "RECORD AliasPav FROM 0 TO 1006 OVERWRITE",
                                        "STOP AliasPav WAIT",
                                        "SAVE AliasPav \"" + tempPath().string() + "\" WAIT",
                                        "CLOSE AliasPav WAIT",
                                    });
    EXPECT_EQ(commandLines(), expected);
    EXPECT_TRUE(allSucceeded());
    EXPECT_EQ(st->inputConnector, in);
  }
}

TEST_F(Recorder, TheWorkPathsFileSystemIsNamedByItsMountPoint) {
  const fs::path shm = "/dev/shm";
  // The test needs a folder on another file system than the usual work folder, and /dev/shm proves
  // that only when it is a mount point itself. Elsewhere the test is skipped, not failed.
  if (!fs::is_directory(shm) || mountPointOf(shm) != shm) GTEST_SKIP() << "no file system of its own at /dev/shm";
  const testsupport::ScratchDir dir(shm, "telva-work");
  ASSERT_FALSE(dir.path().empty());
  const testsupport::EnvGuard workPath("MMWORKPATH", dir.path().string());
  record(2200);
  EXPECT_EQ(text(IDC_AN_FILENAME), "Drive /dev/shm [" + dir.path().string() + "/" +
                                       TakeName(dir.path().string() + "/") +
                                       "] - HARDDISK RECORDING");
  waitForAnalysis();
}

TEST_F(Recorder, TheRecordLengthFollowsTheFreeSpace) {
  struct Case {
    double freeBytes;  // negative: the file system does not tell
    ULONG length;      // 0: no work area
  } const cases[] = {
      {1e12, 2061584251u},
      {-1, 2061584251u},
      {2200, 1006},
      {2187, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freeBytes);
    // Needed here because the worker is started directly, without the clearing that run() does;
    // texts of the case before would satisfy the waits below.
    clearStatus();
    const std::string shownBefore = st->currentFile;
    giveFreeSpace(c.freeBytes);
    startWorker(&st->tidRecord, RecordingWorker, kStackRecord);
    const TID id = st->tidRecord;
    // 2061584251 bytes at 16000 a second are nearly 36 hours of sound, so these two cases are
    // stopped as soon as recording has begun, and only the announced length is checked.
    if (c.length > 1000000) {
      // Long enough to stop it once it records.
      ASSERT_TRUE(pumpUntil([&] { return contains(gStatuses, "AUDIO RECOARDING"); }));
      EXPECT_EQ(st->dataLength, c.length);
      EXPECT_EQ(spinValue(st->hwndEditEnd), c.length);
      stopFromOutside();
      mciSendString("CLOSE AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
      continue;
    }
    ASSERT_TRUE(pumpUntil([&] { return ended(id); }));
    waitForAnalysis();
    if (c.length == 0) {
      EXPECT_TRUE(contains(gStatuses, "NO WORKAREA FOUND"));
      EXPECT_TRUE(logLines().empty()) << "no device is opened";
      EXPECT_EQ(gStatuses.back(), "NO WORKAREA FOUND") << "the reason stays in the status line";
      // Compared with the value from before this case, because an earlier case of the loop may
      // have left a file of its own there.
      EXPECT_EQ(st->currentFile, shownBefore) << "no analysis of a take that is not there";
    } else {
      EXPECT_EQ(st->dataLength, c.length);
      // 126 columns is the first width that leaves fewer than 8 bytes for each (1006 / 126 is
      // 7.98, 1006 / 125 is 8.05). On a narrower page the lower limit of 1 would not be put to the
      // test.
      ASSERT_GT(st->swpChannel1.cx, 125) << "1006 bytes over this width must round to 0";
      ASSERT_FALSE(gFieldTexts[IDC_AN_BYTES_PER_COLUMN].empty());
      EXPECT_EQ(gFieldTexts[IDC_AN_BYTES_PER_COLUMN].front(), "1") << "at least 1";
      const auto recorded = readWave(tempPath());
      ASSERT_TRUE(recorded);
      EXPECT_EQ(recorded->data.size(), 1006u);
    }
  }
}

TEST_F(Recorder, AnOldTemporaryFileIsDeletedFirst) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas below capture nothing and get the path as
    // their argument.
    void (*make)(const fs::path&);
    const char* status;  // null: none of its own
    bool records;
  } const cases[] = {
      {"an old recording", [](const fs::path& p) { iopenv::writeFileBytes(p, Bytes(100, 1)); }, "TEMP FILE DELETED",
       true},
      {"none", [](const fs::path& p) { fs::remove_all(p); }, nullptr, true},
      {"a directory in its place", [](const fs::path& p) { fs::create_directory(p); }, "TEMP FILE ACCESS DENIED",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts without a leftover, since the recording of the case before lies under the
    // same name.
    fs::remove_all(tempPath());
    c.make(tempPath());
    gStatuses.clear();
    record(2200);
    waitForAnalysis();
    if (c.status != nullptr) {
      EXPECT_TRUE(contains(gStatuses, c.status));
    }
    EXPECT_EQ(contains(gStatuses, "AUDIO RECOARDING"), c.records);
    EXPECT_EQ(contains(gStatuses, "STRAGEDISK ANALYZING"), c.records) << "a failed deletion goes to the end";
    if (c.records) {
      EXPECT_EQ(st->currentFile, tempPath().string());
    } else {
      EXPECT_EQ(gStatuses.back(), c.status);
      for (USHORT id : {IDC_AN_OPEN, IDC_AN_REC, IDC_AN_NEW}) EXPECT_TRUE(enabled(id)) << id;
    }
  }
  // The last case leaves a directory under the take's name, which would block a later recording to
  // that name.
  fs::remove_all(tempPath());
}

TEST_F(Recorder, AWorkPathWithoutRoomForTheNameRecordsNothing) {
  // Each step adds 21 characters, until fewer than ten are left below kPathChars. A take's name,
  // "TEMPTELV-", a process id and ".WAV", needs at least 14, so the folder itself fits the field
  // and the name in it does not.
  fs::path deep = file("work");
  while (deep.string().size() < kPathChars - 10) deep /= std::string(20, 'd');
  // The folder is really created, so that the refusal can come only from the length of the name
  // and not from a missing folder.
  fs::create_directories(deep);
  const testsupport::EnvGuard workPath("MMWORKPATH", deep.string());
  record(2200);
  waitForAnalysis();
  EXPECT_TRUE(contains(gStatuses, "TEMP PATH NOT FOUND"));
  EXPECT_FALSE(contains(gStatuses, "AUDIO RECOARDING"));
  EXPECT_TRUE(logLines().empty());
  EXPECT_STREQ(st->recordFile, "");
  EXPECT_TRUE(fs::is_empty(deep));
  fs::remove_all(file("work") / std::string(20, 'd'));
}

TEST_F(Recorder, ARefusedFormatTagRecordsNothingAndSaysSo) {
  // Index 1 of the list that SetUp had filled; the check below makes sure that this is the tag
  // meant, should the order of the list change.
  WinSendDlgItemMsg(page, IDC_AN_FORMAT_TAGS, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  ASSERT_EQ(text(IDC_AN_FORMAT_TAGS), "AVC ADPCM");
  // Without this, a take left by an earlier test under the same name would fail the check that
  // nothing was written.
  fs::remove_all(tempPath());
  record(2200);
  EXPECT_TRUE(contains(gStatuses, "FORMAT TAG AVC ADPCM IS NOT SUPPORTED"));
  EXPECT_FALSE(contains(gStatuses, "AUDIO RECOARDING"));
  EXPECT_FALSE(fs::exists(tempPath()));
  // A STATUS on an alias that is not open fails, so a nonzero error code shows that the worker
  // closed the device on its way out.
  EXPECT_NE(mci::errorCode(mciSendString("STATUS AliasPav MODE WAIT", nullptr, 0, NULLHANDLE, 0)), 0)
      << "the device is closed";
  EXPECT_STREQ(st->currentFile, "");
  waitForAnalysis();
  EXPECT_FALSE(contains(gStatuses, "OPEN ERROR")) << "no analysis of a take that is not there";
  EXPECT_EQ(gStatuses.back(), "FORMAT TAG AVC ADPCM IS NOT SUPPORTED");
  for (USHORT id : {IDC_AN_OPEN, IDC_AN_REC, IDC_AN_NEW}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_FALSE(enabled(IDC_AN_STOP));
}

// A RECORD the device refuses (its input is at another rate) records nothing and says why in
// the device's words, instead of ending "READY" with an empty take.
TEST_F(Recorder, ARecordTheDeviceRefusesSaysWhy) {
  // The input is at 22050 Hz while the page asks for 8000. The device opens and takes its
  // settings, and the failure comes only with RECORD, later than in the format tag test.
  iopenv::writeFileBytes(file("input.wav"), waveFile(22050, 1, ramp(16000, 3)));
  const testsupport::EnvGuard nullIn("TELVA_NULL_IN", file("input.wav").string());
  fs::remove_all(tempPath());
  const std::string shownBefore = st->currentFile;
  record(16771);
  waitForAnalysis();
  ASSERT_FALSE(gStatuses.empty());
  EXPECT_EQ(gStatuses.back(), "RECORD ERROR - The audio back end failed.");
  EXPECT_FALSE(contains(gStatuses, "AUDIO RECOARDING")) << "it never recorded";
  EXPECT_FALSE(fs::exists(tempPath())) << "no empty take";
  EXPECT_EQ(st->currentFile, shownBefore);
  EXPECT_EQ(st->deviceActive, 0u);
  for (USHORT id : {IDC_AN_OPEN, IDC_AN_REC, IDC_AN_NEW}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_NE(mci::errorCode(mciSendString("STATUS AliasPav MODE WAIT", nullptr, 0, NULLHANDLE, 0)),
            0)
      << "the device is closed";
}

// A work path the system refuses (shared with everybody, not the user's own, missing) records
// nothing and says so; nothing is written into the current folder, not even over a file of the
// take's old bare name.
TEST_F(Recorder, ARefusedWorkPathRecordsNothingAndWritesNothing) {
  const fs::path shared = file("shared");
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);  // world-writable, as /tmp
  const fs::path here = file("here");
  fs::create_directory(here);
  iopenv::writeFileBytes(here / "TEMPTELV.WAV", Bytes(10, 7));
  // The current folder belongs to the whole process, so it is remembered here and put back at the
  // end for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(here);
  for (const fs::path& work : {shared, fs::path("relative-work")}) {
    SCOPED_TRACE(work.string());
    const testsupport::EnvGuard workPath("MMWORKPATH", work.string());
    clearStatus();
    // 1e9 bytes would allow a long take, so NO WORKAREA FOUND can come only from the refused path.
    record(1e9);
    waitForAnalysis();
    EXPECT_EQ(gStatuses.back(), "NO WORKAREA FOUND");
    EXPECT_TRUE(logLines().empty()) << "no device is opened";
    EXPECT_STREQ(st->recordFile, "");
    EXPECT_EQ(iopenv::readFileBytes(here / "TEMPTELV.WAV"), Bytes(10, 7));
    // The one entry is the file planted above: neither a take nor a half-made file may appear
    // beside it, and its content is checked on the line before.
    EXPECT_EQ(std::distance(fs::directory_iterator(here), fs::directory_iterator()), 1);
  }
  fs::current_path(before);
}

// Two analyzers with one work path never share a take: each records into a name of its own,
// and a take another one left there stays.
TEST_F(Recorder, ATakeIsNeverAnotherAnalyzersTake) {
  const testsupport::ScratchDir dir(file("."), "shared-work");
  const std::string work = dir.path().string() + "/";
  const std::string pidName = "TEMPTELV-" + std::to_string(::getpid()) + ".WAV";
  // Has to exist before TakeName is first asked about this folder, since the answer is kept
  // afterwards. The plain name being taken, the next candidate carries "-2".
  iopenv::writeFileBytes(work + pidName, Bytes(10, 7));  // left by a dead analyzer of this id
  EXPECT_EQ(TakeName(work), "TEMPTELV-" + std::to_string(::getpid()) + "-2.WAV");
  EXPECT_EQ(TakeName(work), TakeName(work)) << "kept for the process";
  const testsupport::EnvGuard workPath("MMWORKPATH", dir.path().string());
  const Bytes input = ramp(16000, 3);
  iopenv::writeFileBytes(file("input.wav"), waveFile(8000, 1, input));
  const testsupport::EnvGuard nullIn("TELVA_NULL_IN", file("input.wav").string());
  record(16771);
  waitForAnalysis();
  EXPECT_EQ(st->tempFile, work + TakeName(work));
  // The planted bytes must be there unchanged after a complete recording, deletion of the old
  // temporary file included.
  EXPECT_EQ(iopenv::readFileBytes(work + pidName), Bytes(10, 7));
  ASSERT_TRUE(readWave(st->tempFile));
}

TEST_F(Recorder, StoppedFromOutsideWhatWasRecordedCanBeSaved) {
  // 160000 bytes are ten seconds of input, and the free space allows a far longer take, so it is
  // the stop below that ends the recording.
  const Bytes input = ramp(160000, 4);
  iopenv::writeFileBytes(file("input.wav"), waveFile(8000, 1, input));
  const testsupport::EnvGuard nullIn("TELVA_NULL_IN", file("input.wav").string());
  giveFreeSpace(1e12);
  startWorker(&st->tidRecord, RecordingWorker, kStackRecord);
  ASSERT_TRUE(pumpUntil([&] { return contains(gStatuses, "AUDIO RECOARDING"); }));
  pump(300);
  stopFromOutside();
  // What the page then sends (it waits for the notice instead).
  char save[400];
  // recordFile was set by the worker before it was killed and is still valid, so the take can be
  // saved under the name planned for it while the device is open.
  std::snprintf(save, sizeof save, "SAVE AliasPav \"%s\" WAIT", st->recordFile);
  EXPECT_EQ(mciSendString(save, nullptr, 0, NULLHANDLE, 0), 0u);
  mciSendString("CLOSE AliasPav WAIT", nullptr, 0, NULLHANDLE, 0);
  const auto recorded = readWave(tempPath());
  ASSERT_TRUE(recorded);
  ASSERT_GT(recorded->data.size(), 0u);
  // How much was recorded depends on timing, so the test asks for some data and then for an exact
  // match with that much of the input's beginning.
  EXPECT_EQ(recorded->data, slice(input, 0, recorded->data.size()));
}

// ---- saving ----------------------------------------------------------------------------------

// A test procedure's answer to MMIOM_GETFORMATINFO: an audio file format with these capabilities.
LONG describeAudioProc(LONG_PTR info, ULONG flags, const char (&ext)[4]) {
  // The message passes the address of the structure as an integer. It is cleared first, so fields
  // that are not set here read as zero or empty.
  auto* fi = reinterpret_cast<MMFORMATINFO*>(info);
  *fi = MMFORMATINFO{};
  fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
  fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
  fi->ulFlags = flags;
  // Copies four bytes, three letters and the terminator; the parameter type admits no extension of
  // another length.
  std::memcpy(fi->szDefaultFormatExt, ext, sizeof ext);
  return MMIO_SUCCESS;
}

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

// A target format whose writes fail as told: the header, the n-th write (short or refused), or
// the close. It writes what it is given into the file it is opened on.
enum class Fault { None, Header, ShortWrite, RefusedWrite, Close };
// failingWrite counts from 1 and matters only for the two write faults. writes is the running
// count, which opening a target sets back to 0, so one plan can serve several saves.
struct FlakyPlan {
  Fault fault = Fault::None;
  int failingWrite = 1;
  int writes = 0;
};
// A global, because an I/O procedure gets no data of the test's own. The fixture resets it before
// each test.
FlakyPlan gFlaky;
constexpr FOURCC kFlaky = mmioFOURCC('F', 'L', 'K', 'Y');

// Each case answers in the terms of its message: SETHEADER and WRITE return the bytes taken, with
// 0 as a refused header and MMIO_ERROR as a refused write, while OPEN and CLOSE return a status.
LONG flakyProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  auto* info = static_cast<MMIOINFO*>(pinfo);
  // The descriptor lives in the first aulInfo slot from OPEN to CLOSE. Before OPEN it means
  // nothing, and a format query may come without an info block, hence the -1.
  const int fd = info != nullptr ? static_cast<int>(info->aulInfo[0]) : -1;
  switch (msg) {
    case MMIOM_GETFORMATINFO:
      return describeAudioProc(p1, MMIO_CANWRITEUNTRANSLATED, "FLK");
    case MMIOM_OPEN: {
      const int f = ::open(reinterpret_cast<PCSZ>(p1), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (f < 0) return MMIO_ERROR;
      info->aulInfo[0] = static_cast<ULONG>(f);
      gFlaky.writes = 0;
      return MMIO_SUCCESS;
    }
    case MMIOM_SETHEADER:
      if (gFlaky.fault == Fault::Header) return 0;
      return ::write(fd, reinterpret_cast<const void*>(p1), static_cast<size_t>(p2)) == p2 ? static_cast<LONG>(p2)
                                                                                           : 0;
    case MMIOM_WRITE: {
      LONG n = static_cast<LONG>(p2);
      // Counts first and compares then, so failingWrite 1 hits the first write. A short write puts
      // half of the bytes into the file and returns that smaller count; the other writes go
      // through in full.
      if (++gFlaky.writes == gFlaky.failingWrite) {
        if (gFlaky.fault == Fault::RefusedWrite) return MMIO_ERROR;
        if (gFlaky.fault == Fault::ShortWrite) n /= 2;
      }
      return static_cast<LONG>(::write(fd, reinterpret_cast<const void*>(p1), static_cast<size_t>(n)));
    }
    case MMIOM_CLOSE:
      ::close(fd);
      // The descriptor is closed before the fault is reported, so a failing close leaks nothing in
      // the test process.
      return gFlaky.fault == Fault::Close ? MMIO_ERROR : MMIO_SUCCESS;
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

// Writes fail once a file grows past the limit, as on a full disk.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, not for one file, so the object should live just as
  // long as the save it is meant for.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error code, which is what the worker should meet. It is set before the
    // limit and restored after it.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, as an unprivileged process
    // could not raise it again in the destructor.
    const struct rlimit lim {bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the old limit and handler at its own end, while the original still relies
  // on the changed ones.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  sighandler_t oldHandler_;
};

// Sorted, because a directory is listed in no fixed order and the lists from before and after a
// save are compared as they are. Names with a leading dot are included, so staging folders show
// up.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Save tests work in a folder of their own with a source of 300000 bytes and a small stand-by
// recording. The same folder is listed before and after a failing save, so anything left behind is
// noticed. The flaky format is installed for each test but comes into use only when a test selects
// it in saveFourcc.
class Saver : public WorkersTest {
 protected:
  void SetUp() override {
    WorkersTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(dir());
    source_ = ramp(300000, 7);
    iopenv::writeFileBytes(sourcePath(), waveFile(8000, 1, source_));
    iopenv::writeFileBytes(recordingPath(), waveFile(8000, 1, Bytes(100, 9)));
    st->ioFlags = MMIO_CANSEEKTRANSLATED;
    st->saveFourcc = kWave;
    setPath(st->currentFile, sourcePath());
    setPath(st->tempFile, recordingPath());
    mmioInstallIOProc(kFlaky, flakyProc, MMIO_INSTALLPROC);
    gFlaky = FlakyPlan{};
  }
  void TearDown() override {
    // Hooks refer to local variables of the test body, which are gone by now, and the base
    // TearDown pumps messages that may still show a status. The hook therefore has to go first.
    gOnStatus = nullptr;
    mmioInstallIOProc(kFlaky, nullptr, MMIO_REMOVEPROC);
    WorkersTest::TearDown();
    fs::remove_all(dir());
  }

  static fs::path dir() { return file("saves"); }
  static fs::path sourcePath() { return dir() / "source.wav"; }
  static fs::path recordingPath() { return dir() / "recording.wav"; }

  // `to` is the end of the edit area, not a length: 10000 to 260000 copies 250000 bytes. run()
  // returns when the save has ended, but the analysis that a good save starts may still be
  // running.
  void save(const fs::path& target, ULONG from, ULONG to) {
    setPath(st->saveFile, target);
    st->editStart = from;
    st->editEnd = to;
    run(&AnalyzerState::tidSave, SaveWorker, kStackSave);
  }

  // What every failed save leaves: the page's buttons back, the current file and the temporary
  // recording as they were, no half file.
  void expectFailureEnd(const std::vector<std::string>& namesBefore) {
    // The two button checks go together: play, rewind and save come back, while stop, open, new
    // and retry stay off.
    EXPECT_TRUE(enabled(IDC_AN_SAVE) && enabled(IDC_AN_PLAY) && enabled(IDC_AN_REW));
    EXPECT_FALSE(enabled(IDC_AN_STOP) || enabled(IDC_AN_OPEN) || enabled(IDC_AN_NEW) || enabled(IDC_AN_RETRY));
    EXPECT_EQ(st->tidSave, 0u);
    EXPECT_EQ(st->deviceActive, 0u);
    EXPECT_EQ(st->currentFile, sourcePath().string());
    EXPECT_EQ(st->tempFile, recordingPath().string());
    EXPECT_TRUE(fs::exists(recordingPath()));
    EXPECT_FALSE(contains(gStatuses, "COMPLETE"));
    // The folder's listing covers the target, partial files and staging folders in one comparison,
    // so the list must be taken after the test has laid out its own files.
    EXPECT_EQ(namesIn(dir()), namesBefore) << "nothing left behind";
    EXPECT_EQ(readWave(sourcePath())->data, source_) << "the source is untouched";
  }

  Bytes source_;
};

TEST_F(Saver, CopiesTheEditAreaInBlocksShowingItsProgress) {
  struct Case {
    ULONG from, to;
    std::vector<std::string> progress;
  } const cases[] = {
      {10000, 260000, {"WRITING 102400 [040%]", "WRITING 204800 [081%]", "WRITING 250000 [100%]"}},
      {1000, 1050, {"WRITING 50 [000%]"}},  // below 100 bytes there is no percentage
      {1000, 1000, {}},                      // an empty edit area: only the header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to - c.from);
    gStatuses.clear();
    // A completed save makes its target the current file, so the source has to be named again for
    // each round.
    setPath(st->currentFile, sourcePath());
    const fs::path target = dir() / ("copy" + std::to_string(c.to - c.from) + ".wav");
    save(target, c.from, c.to);
    waitForAnalysis();
    const auto written = readWave(target);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data, slice(source_, c.from, c.to));
    EXPECT_EQ(linesStarting(gStatuses, "WRITING "), c.progress);
    std::vector<std::string> steps{"SOURCE FILE OPEN", "TARGET FILE OPEN", "SEEK TO EDIT AREA", "START WRITING"};
    steps.insert(steps.end(), c.progress.begin(), c.progress.end());
    // These closing texts are expected in every round, though the first one has already deleted
    // the recording and emptied tempFile.
    steps.insert(steps.end(), {"CLOSE", "TEMP FILE DELETING", "COMPLETE"});
    ASSERT_GE(gStatuses.size(), steps.size());
    EXPECT_EQ(std::vector<std::string>(gStatuses.begin(), gStatuses.begin() + steps.size()), steps);
    EXPECT_EQ(st->currentFile, target.string());
    EXPECT_EQ(text(IDC_AN_FILENAME), target.string());
    EXPECT_EQ(st->deviceActive, 0u);
    EXPECT_TRUE(linesStarting(namesIn(dir()), ".telva").empty()) << "no staging left";
  }
}

TEST_F(Saver, ThePagesFormatGoesIntoTheTargetsHeader) {
  // The source is at 8000 Hz. The expected data are the source's own bytes, so the page's rate
  // only goes into the header and nothing is resampled.
  setFormat("11025", "16", "1");
  save(dir() / "faster.wav", 0, 20000);
  const auto written = readWave(dir() / "faster.wav");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->rate, 11025u);
  EXPECT_EQ(written->bits, 16u);
  EXPECT_EQ(written->channels, 1u);
  EXPECT_EQ(written->tag, 1u);
  EXPECT_EQ(written->data, slice(source_, 0, 20000));
  waitForAnalysis();
  EXPECT_EQ(text(IDC_AN_FREQUENCY), "11025") << "the analysis of the saved file shows its header";
}

// With "Loop play mode" on, the edit area saved is the loop region of the new file, repeated as
// "WRITE_LOOP_TIMES" says (0: without end); off, the file records none.
TEST_F(Saver, LoopPlayModeRecordsTheSavedAreaAsTheLoop) {
  struct Case {
    long loopEnable, times;
    LONG result;
    ULONG count;
  } const cases[] = {{1, 3, 1, 3}, {1, 0, 1, 0}, {0, 3, 0, 0}};
  for (const Case& c : cases) {
    // Gives 13, 10 and 3 for the three cases: a trace label here and, below, a separate file name
    // for each.
    SCOPED_TRACE(c.loopEnable * 10 + c.times);
    world().set("LOOPENABLE", c.loopEnable);
    world().set("WRITE_LOOP_TIMES", c.times);
    setPath(st->currentFile, sourcePath());
    const fs::path target =
        dir() / ("looped" + std::to_string(c.loopEnable * 10 + c.times) + ".wav");
    // The start of 1001 is rounded down to the frame at 1000, so 4000 bytes or 2000 frames are
    // saved. The loop counts in frames of the new file and thus runs from 0 to 2000, not from 500
    // to 2500.
    save(target, 1001, 5000);  // 16-bit mono: frames 500 to 2500, 2000 of them
    waitForAnalysis();
    EXPECT_EQ(readWave(target)->data, slice(source_, 1000, 5000));
    const HMMIO h = mmioOpen(target.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, NULLHANDLE);
    MMLOOPREGION loop{};
    EXPECT_EQ(mmioSendMessage(h, MMIOM_GETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop),
              c.result);
    // With loop play off the query gives 0 and the structure has nothing to compare.
    if (c.result == 1) {
      EXPECT_EQ(loop.ulStart, 0u);
      EXPECT_EQ(loop.ulEnd, 2000u);
      EXPECT_EQ(loop.ulCount, c.count);
    }
    mmioClose(h, 0);
  }
}

TEST_F(Saver, ASourceThatCannotBePositionedIsCopiedFromItsStart) {
  st->ioFlags = 0;
  save(dir() / "start.wav", 4000, 6000);
  waitForAnalysis();
  // The length of the area, 6000 - 4000 = 2000 bytes, is kept and its start is not. Playback of
  // such a file differs: there the end position is kept.
  EXPECT_EQ(readWave(dir() / "start.wav")->data, slice(source_, 0, 2000));
}

TEST_F(Saver, TheTemporaryRecordingGoesOnlyAfterAWholeCopy) {
  struct Case {
    const char* what;
    ULONG to;
    bool deleted;
  } const cases[] = {
      {"the whole edit area", 300000, true},
      {"an edit area beyond the source's end", 400000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first round deletes the recording and clears tempFile, so both are set up again for each
    // round.
    iopenv::writeFileBytes(recordingPath(), waveFile(8000, 1, Bytes(100, 9)));
    setPath(st->tempFile, recordingPath());
    setPath(st->currentFile, sourcePath());
    const fs::path target = dir() / (std::to_string(c.to) + ".wav");
    save(target, 0, c.to);
    waitForAnalysis();
    EXPECT_EQ(st->currentFile, target.string()) << "either way the save completes";
    // The source ends at 300000, so both rounds write the same data. In the second the area asked
    // for was 400000, the copy is shorter than that, and the recording is kept although the save
    // completes.
    EXPECT_EQ(readWave(target)->data, source_);
    EXPECT_EQ(fs::exists(recordingPath()), !c.deleted);
    EXPECT_EQ(st->tempFile[0] == '\0', c.deleted);
  }
}

TEST_F(Saver, ATargetThatIsTheSourceIsRefusedBeforeAnythingIsOpened) {
  fs::create_symlink(sourcePath(), dir() / "link.wav");
  fs::create_hard_link(recordingPath(), dir() / "hard.wav");
  // Listed after the links have been made, so that they count as belonging there.
  const std::vector<std::string> before = namesIn(dir());
  const fs::path targets[] = {
      dir() / "link.wav",                          // the source through a symbolic link
      dir() / "." / "source.wav",                  // the source spelled another way
      dir() / "hard.wav",                          // the temporary recording under another name
      recordingPath(),
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    gStatuses.clear();
    save(target, 0, 1000);
    // A single text: neither the source nor the target is announced as opened, so the comparison
    // comes before either could be truncated. The hard link shows that paths alone do not settle
    // it, for it is another name of the same file.
    EXPECT_EQ(gStatuses, (std::vector<std::string>{"TARGET IS SOURCE"}));
    expectFailureEnd(before);
  }
}

TEST_F(Saver, AFailedWriteKeepsEverythingAsItWas) {
  struct Case {
    const char* what;
    FOURCC format;
    Fault fault;
    int failingWrite;
    rlim_t sizeLimit;  // 0: none
  } const cases[] = {
      {"the header is refused", kFlaky, Fault::Header, 1, 0},
      {"a short write", kFlaky, Fault::ShortWrite, 2, 0},
      {"a refused write", kFlaky, Fault::RefusedWrite, 1, 0},
      {"a failing close", kFlaky, Fault::Close, 1, 0},
      {"a full disk", kWave, Fault::None, 1, 150000},
  };
  iopenv::writeFileBytes(dir() / "old.wav", waveFile(8000, 1, Bytes(64, 3)));
  const Bytes old = iopenv::readFileBytes(dir() / "old.wav");
  const std::vector<std::string> before = namesIn(dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gStatuses.clear();
    gFlaky = FlakyPlan{c.fault, c.failingWrite, 0};
    st->saveFourcc = c.format;
    // Set only around the save: the limit would also hit files the test writes itself. It is
    // lifted before the results are checked.
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit != 0) limit.emplace(c.sizeLimit);
    save(dir() / "old.wav", 0, 250000);
    limit.reset();
    EXPECT_EQ(gStatuses.back(), "WRITE ERROR");
    EXPECT_EQ(iopenv::readFileBytes(dir() / "old.wav"), old) << "the old file survives";
    expectFailureEnd(before);
  }
}

TEST_F(Saver, ATargetThatCannotBeCreatedFailsBeforeWriting) {
  const std::vector<std::string> before = namesIn(dir());
  // Two ways for creation to fail: /proc takes no new files, and the second path lies in a folder
  // that does not exist and must not be created either.
  for (const fs::path& target : {fs::path("/proc/telva-save.wav"), dir() / "missing" / "x.wav"}) {
    SCOPED_TRACE(target);
    gStatuses.clear();
    save(target, 0, 1000);
    EXPECT_EQ(gStatuses.back(), "WRITE FILE OPEN ERROR");
    EXPECT_FALSE(fs::exists(target));
    expectFailureEnd(before);
  }
}

TEST_F(Saver, ASourceThatCannotBeOpenedEndsAtOnce) {
  setPath(st->currentFile, dir() / "none.wav");
  save(dir() / "x.wav", 0, 1000);
  // The exact list shows that no target was announced, and the target's absence is checked as
  // well.
  EXPECT_EQ(gStatuses, (std::vector<std::string>{"SOURCE FILE OPEN", "OPEN ERROR"}));
  EXPECT_FALSE(fs::exists(dir() / "x.wav"));
}

TEST_F(Saver, ATargetThatIsALinkIsWrittenThrough) {
  iopenv::writeFileBytes(dir() / "real.wav", waveFile(8000, 1, Bytes(64, 3)));
  fs::create_symlink(dir() / "real.wav", dir() / "alias.wav");
  save(dir() / "alias.wav", 0, 4000);
  waitForAnalysis();
  // The save replaces files by name, so the link has to be followed first; otherwise a plain file
  // would take its place and real.wav would keep its old content.
  EXPECT_TRUE(fs::is_symlink(dir() / "alias.wav"));
  const auto written = readWave(dir() / "real.wav");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->data, slice(source_, 0, 4000));
}

TEST_F(Saver, AnEditAreaBetweenFramesIsCopiedFromWholeFrames) {
  // Positions come from columns of 8 bytes and from what is typed into the spin buttons; a copy
  // begun inside a frame would shift every sample of the new file by the odd bytes.
  struct Case {
    unsigned channels, bits;
    ULONG from, to;
    ULONG wantFrom, wantTo;
  } const cases[] = {
      {1, 16, 1001, 3001, 1000, 3000},
      {2, 16, 1002, 5003, 1000, 5000},
      {2, 24, 920, 9200, 918, 9198},  // a column of 920 bytes is 153 frames and a third
      {6, 16, 920, 9200, 912, 9192},
      {2, 16, 4000, 8000, 4000, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits from " + std::to_string(c.from));
    // 12000 is a multiple of the frame sizes used here, 2, 4, 6 and 12, so the source itself ends
    // on a whole frame.
    const Bytes samples = ramp(12000, 3);
    const fs::path source = dir() / "frames.wav";
    iopenv::writeFileBytes(source, waveFile(48000, c.channels, samples, c.bits));
    setPath(st->currentFile, source);
    // The page's format has to agree with the source here, as the page's values go into the
    // target's header.
    setFormat("48000", std::to_string(c.bits).c_str(), std::to_string(c.channels).c_str());
    const fs::path target = dir() / "framed.wav";
    save(target, c.from, c.to);
    waitForAnalysis();
    const auto written = readWave(target);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data, slice(samples, c.wantFrom, c.wantTo));
  }
}

TEST_F(Saver, AnExistingTargetKeepsItsMode) {
  // The new file replaces the old one under its name: who may read it must not change with it.
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path target = dir() / "private.wav";
    iopenv::writeFileBytes(target, waveFile(8000, 1, Bytes(64, 3)));
    // Set explicitly, since the mode of a newly created file depends on the umask of whoever runs
    // the tests.
    fs::permissions(target, mode);
    setPath(st->currentFile, sourcePath());
    save(target, 0, 4000);
    waitForAnalysis();
    EXPECT_EQ(readWave(target)->data, slice(source_, 0, 4000));
    EXPECT_EQ(fs::status(target).permissions(), mode);
  }
}

TEST_F(Saver, OnlyARegularFileIsReplaced) {
  // A pipe or a device under the name would be replaced by a plain file, and whatever reads it
  // would never get the samples.
  ASSERT_EQ(::mkfifo((dir() / "pipe.wav").c_str(), 0600), 0);
  // A link to the pipe has to be refused like the pipe itself: what counts is the type of the file
  // it leads to.
  fs::create_symlink(dir() / "pipe.wav", dir() / "to-pipe.wav");
  fs::create_directory(dir() / "folder.wav");
  const std::vector<std::string> before = namesIn(dir());
  for (const char* name : {"pipe.wav", "to-pipe.wav", "folder.wav"}) {
    SCOPED_TRACE(name);
    gStatuses.clear();
    setPath(st->currentFile, sourcePath());
    save(dir() / name, 0, 1000);
    EXPECT_EQ(gStatuses.back(), "WRITE FILE OPEN ERROR");
    expectFailureEnd(before);
  }
  // The listing compares names only, so the types are checked separately; a plain file under the
  // old name would otherwise pass.
  EXPECT_EQ(fs::status(dir() / "pipe.wav").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(dir() / "folder.wav"));
}

// The staging folder of a save, while it runs.
std::vector<fs::path> stagingsIn(const fs::path& dir) {
  // Empty when no save is running and none was left over; a running save is expected to have
  // exactly one.
  std::vector<fs::path> found;
  for (const auto& name : namesIn(dir))
    if (name.starts_with(".telva-")) found.push_back(dir / name);
  return found;
}

TEST_F(Saver, ASaveKilledMidwayRemovesItsPartialAndItsLockOutlivesNothingElse) {
  // While the save runs, its staging folder holds the lock by which a later run would know it
  // for dead; the worker is then killed as closing the window kills it.
  iopenv::writeFileBytes(dir() / "old.wav", waveFile(8000, 1, Bytes(64, 3)));
  const Bytes old = iopenv::readFileBytes(dir() / "old.wav");
  const std::vector<std::string> before = namesIn(dir());
  bool locked = false, midway = false;
  // The worker waits while its text is shown, so the save stands still after its first block and
  // the hook can look at the staging folder without racing it.
  gOnStatus = [&](const std::string& status) {
    if (!status.starts_with("WRITING 102400")) return;
    const auto stagings = stagingsIn(dir());
    // Leaving without setting midway makes the wait below time out, so a missing or a second
    // staging folder fails the test.
    if (stagings.size() != 1) return;
    const int lock = ::open((stagings.front() / "lock").c_str(), O_RDWR | O_CLOEXEC);
    // flock locks belong to the open file and not to the process, so this second open of the same
    // file conflicts with the worker's lock although both are in one process. LOCK_NB turns the
    // conflict into an immediate failure instead of a wait that would hang this thread.
    locked = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0;
    if (lock >= 0) ::close(lock);
    midway = true;
  };
  setPath(st->saveFile, dir() / "old.wav");
  st->editStart = 0;
  st->editEnd = 300000;
  clearStatus();
  // run() would wait for the save to finish, whereas here it is to be killed on the way.
  startWorker(&st->tidSave, SaveWorker, kStackSave);
  const TID id = st->tidSave;
  ASSERT_TRUE(pumpUntil([&] { return midway; })) << "the save never got going";
  EXPECT_TRUE(locked) << "the staging folder's lock is held while the save runs";
  ASSERT_EQ(DosKillThread(id), NO_ERROR);
  ASSERT_TRUE(pumpUntil([&] { return ended(id); })) << "the killed worker did not end";
  st->tidSave = 0;  // as the page does for a worker it kills
  // The thread has ended by now, so its clean-up is done: the staging folder with its partial file
  // and lock is gone, and old.wav was never touched because it is replaced only by a finished
  // file.
  EXPECT_EQ(namesIn(dir()), before) << "no staging folder, no partial file";
  EXPECT_EQ(iopenv::readFileBytes(dir() / "old.wav"), old);
  // Both handles must be null again, or the next worker would find handles that belong to a dead
  // one.
  EXPECT_EQ(st->sourceFile, nullptr);
  EXPECT_EQ(st->targetFile, nullptr);
  EXPECT_EQ(st->currentFile, sourcePath().string());
}

TEST_F(Saver, ASourceCutShortDuringTheSaveFailsIt) {
  // Another program truncates the source while it is copied: what was copied is not the edit
  // area, so it neither becomes the current file nor replaces anything.
  const std::vector<std::string> before = namesIn(dir());
  gOnStatus = [&](const std::string& status) {
    // 44 header bytes and 150000 bytes of data stay. The first block of 102400 is already copied,
    // and the second runs into the new end. The header still announces 300000, so the loss shows
    // up only while reading.
    if (status.starts_with("WRITING 102400")) fs::resize_file(sourcePath(), 44 + 150000);
  };
  const Bytes whole = iopenv::readFileBytes(sourcePath());
  save(dir() / "cut.wav", 0, 300000);
  gOnStatus = nullptr;
  // Unlike an edit area that reaches beyond the source's end from the start, which completes, a
  // source that shrinks during the copy is a failure.
  EXPECT_EQ(gStatuses.back(), "READ ERROR");
  EXPECT_FALSE(contains(gStatuses, "TEMP FILE DELETING"));
  EXPECT_FALSE(fs::exists(dir() / "cut.wav"));
  iopenv::writeFileBytes(sourcePath(), whole);  // for the failure end's check of the source
  expectFailureEnd(before);
}

TEST_F(Saver, ASaveRemovesTheStagingFolderOfADeadRun) {
  // A save or a telva run killed outright (SIGTERM, SIGKILL) leaves its folder and its lock,
  // which nobody holds any more.
  fs::create_directory(dir() / ".telva-DEAD01");
  // The file exists but no lock is held on it, which is what tells a dead run's folder from that
  // of a save in progress.
  iopenv::writeFileBytes(dir() / ".telva-DEAD01" / "lock", {});
  iopenv::writeFileBytes(dir() / ".telva-DEAD01" / "out.wav", Bytes(1000, 1));
  save(dir() / "out.wav", 0, 1000);
  waitForAnalysis();
  EXPECT_TRUE(stagingsIn(dir()).empty());
  EXPECT_EQ(readWave(dir() / "out.wav")->data, slice(source_, 0, 1000));
}

// ---- the format lists ------------------------------------------------------------------------

template <ULONG Flags, const char* Name>
LONG listedProc(PVOID, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  switch (msg) {
    case MMIOM_GETFORMATINFO:
      return describeAudioProc(p1, Flags, "TST");
    case MMIOM_GETFORMATNAME: {
      const std::size_t n = std::strlen(Name);
      // p2 is the size of the buffer and has to hold the terminator as well: the 11 characters of
      // "Test Reader" need 12 bytes. The returned length leaves the terminator out.
      if (static_cast<std::size_t>(p2) <= n) return MMIO_ERROR;
      std::memcpy(reinterpret_cast<char*>(p1), Name, n + 1);
      return static_cast<LONG>(n);
    }
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}
constexpr char kReaderName[] = "Test Reader";
constexpr char kWriterName[] = "Test Writer";
// Flags and name are template arguments, so each procedure is a function of its own and needs no
// data to tell them apart. The reader has no write flag and must be missing from the list; the
// writer must appear in it.
constexpr auto readerProc = listedProc<MMIO_CANREADTRANSLATED | MMIO_CANSEEKTRANSLATED, kReaderName>;
constexpr auto writerProc = listedProc<MMIO_CANREADTRANSLATED | MMIO_CANWRITETRANSLATED, kWriterName>;

class FormatLists : public WorkersTest {
 protected:
  void TearDown() override {
    // Installed procedures outlast a test, so they are removed here, or they would turn up in the
    // lists of the tests that follow.
    for (FOURCC f : installed_) mmioInstallIOProc(f, nullptr, MMIO_REMOVEPROC);
    WorkersTest::TearDown();
  }
  void install(FOURCC f, PMMIOPROC proc) {
    ASSERT_NE(mmioInstallIOProc(f, proc, MMIO_INSTALLPROC), nullptr);
    installed_.push_back(f);
  }
  std::vector<std::string> items(USHORT id) const { return listItems(WinWindowFromID(page, id)); }
  LONG selection(USHORT id) const {
    // LIT_NONE is -1 as a 16-bit value; the cast to SHORT keeps its sign, where the raw result
    // would read as 65535.
    return static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(page, id, LM_QUERYSELECTION, nullptr, nullptr)));
  }
  void fill() { run(&AnalyzerState::tidFormats, FormatListWorker, kStackFormats); }

  std::vector<FOURCC> installed_;
};

TEST_F(FormatLists, WritableAudioProceduresWithTheWaveOneSelected) {
  install(mmioFOURCC('R', 'D', 'O', 'N'), readerProc);
  install(mmioFOURCC('W', 'R', 'T', 'E'), writerProc);
  fill();
  const auto lines = items(IDC_AN_FILE_TYPES);
  ASSERT_FALSE(lines.empty());
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find(kReaderName) != std::string::npos; }))
      << "a procedure that can only read is left out";
  EXPECT_EQ(lines.front(), "Test Writer (.TST)") << "installed procedures come first";
  EXPECT_EQ(st->formatFourcc[0], mmioFOURCC('W', 'R', 'T', 'E'));
  const LONG wave = selection(IDC_AN_FILE_TYPES);
  // Checked before the value is used as an index, because with nothing selected it is -1.
  ASSERT_GE(wave, 0);
  EXPECT_EQ(st->formatFourcc[wave], kWave);
  EXPECT_STREQ(st->formatExt[wave], "WAV");
  // Line k of the list and entry k of formatFourcc and formatExt describe the same format. The
  // page turns a selection into a format through this, so the three must stay in step.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_TRUE(lines[k].ends_with(std::string(" (.") + st->formatExt[k] + ")")) << lines[k];
  }
  const bool telv = std::any_of(st->formatFourcc, st->formatFourcc + lines.size(),
                                [](FOURCC f) { return f == mmioFOURCC('T', 'E', 'L', 'V'); });
  EXPECT_TRUE(telv) << "the system's own procedure writes";

  EXPECT_EQ(items(IDC_AN_FORMAT_TAGS),
            (std::vector<std::string>{"PCM", "AVC ADPCM", "MICROSOFT ADPCM", "CVSD", "ALAW", "MULAW", "IBM ALAW",
                                      "IBM MLAW", "IBM ADPCM", "OKI ADPCM", "DVI ADPCM", "CT ADPCM", "DIGISTD",
                                      "DIGIFIX"}));
  EXPECT_EQ(selection(IDC_AN_FORMAT_TAGS), 0);
  EXPECT_EQ(text(IDC_AN_FORMAT_TAGS), "PCM");
  EXPECT_EQ(st->tidFormats, 0u);
}

TEST_F(FormatLists, OnlyTheFirstEightyProceduresAreConsidered) {
  // The two middle letters count in base 26, from "AA" for 0 to "DG" for 84, so the 85 codes
  // differ. Installed procedures come first and fill the places, which pushes the wave procedure
  // out and leaves nothing to select.
  for (int i = 0; i < 85; ++i)
    install(mmioFOURCC('W', static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26), '0'), writerProc);
  fill();
  EXPECT_EQ(items(IDC_AN_FILE_TYPES).size(), kMaxFormats);
  EXPECT_EQ(selection(IDC_AN_FILE_TYPES), LIT_NONE) << "the wave procedure lies beyond them";
  EXPECT_EQ(items(IDC_AN_FORMAT_TAGS).size(), 14u);
}

}  // namespace
