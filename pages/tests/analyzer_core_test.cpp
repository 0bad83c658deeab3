// What the analyzer stands on: the file access layer, the worker start and kill, the logged and
// unlogged device commands, the external editor, and the drawing of the channel windows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "analyzer/analyzer_page.h"
#include "analyzer/drawing.h"
#include "analyzer/log_page.h"
#include "mci/mci.h"
#include "pm/gpi.h"
#include "shared/support.h"
#include "tests/analyzer_fixture.h"
#include "workers/drives.h"
#include "workers/mci_helpers.h"
#include "workers/mediafile.h"
#include "workers/workers.h"

namespace {

constexpr FOURCC kTelv = mmioFOURCC('T', 'E', 'L', 'V');

MRESULT EXPENTRY HostProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

class AnalyzerCore : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    st = analyzerState();
    std::memset(st, 0, sizeof *st);
  }

  // A small headerless file: 16-bit stereo samples counting up.
  static std::filesystem::path pcmFile(const std::string& name, std::size_t bytes = 4096) {
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7);
    iopenv::writeFileBytes(file(name), data);
    return file(name);
  }

  AnalyzerState* st = nullptr;
};

// ---- the file access layer -------------------------------------------------------------------

TEST_F(AnalyzerCore, FileLayerRefusesBadHandlesBuffersAndSlots) {
  const std::string path = pcmFile("edges.pcm").string();
  HMEDIAFILE good = nullptr;
  ASSERT_EQ(mfOpen(&good, path.c_str(), 0, kOpenForReading, nullptr), MF_OK);
  MediaFile foreign{};  // a record that was never opened: its tag is wrong
  foreign.ulTag = sizeof(MediaFile) + 1;

  char buf[64];
  MMAUDIOHEADER header{};
  ULONG value = 0;
  PCHAR memory = nullptr;
  MMFORMATINFO info{};
  char name[64];
  LONG nameLength = sizeof name;
  struct Case {
    const char* what;
    std::function<LONG(HMEDIAFILE)> call;
    LONG onNull, onWrongTag, onGood;
  };
  const Case cases[] = {
      {"mfCheck", [](HMEDIAFILE h) { return static_cast<LONG>(mfCheck(h, nullptr)); }, 6, 13, 0},
      {"mfRead", [&](HMEDIAFILE h) { return mfRead(h, buf, sizeof buf); }, 6, 6, 64},
      {"mfRead null buffer", [](HMEDIAFILE h) { return mfRead(h, nullptr, 10); }, 6, 6, 87},
      {"mfWrite null buffer", [](HMEDIAFILE h) { return mfWrite(h, nullptr, 10); }, 6, 6, 87},
      {"mfSeek", [](HMEDIAFILE h) { return mfSeek(h, 8, SEEK_SET_ORIGIN); }, 6, 6, 8},
      {"mfGetHeader", [&](HMEDIAFILE h) { return static_cast<LONG>(mfGetHeader(h, &header, sizeof header)); }, 6, 6,
       0},
      {"mfGetHeader null", [](HMEDIAFILE h) { return static_cast<LONG>(mfGetHeader(h, nullptr, 40)); }, 6, 6, 87},
      {"mfSetHeader null", [](HMEDIAFILE h) { return static_cast<LONG>(mfSetHeader(h, nullptr, 40)); }, 6, 6, 87},
      {"mfQueryBuffer", [&](HMEDIAFILE h) { return static_cast<LONG>(mfQueryBuffer(h, &memory)); }, 6, 6, 0},
      {"mfRewind", [](HMEDIAFILE h) { return static_cast<LONG>(mfRewind(h)); }, 6, 6, 0},
      {"mfSetSlot 15", [](HMEDIAFILE h) { return static_cast<LONG>(mfSetSlot(h, 15, 99)); }, 6, 6, 0},
      {"mfSetSlot 16", [](HMEDIAFILE h) { return static_cast<LONG>(mfSetSlot(h, 16, 1)); }, 6, 6, 6},
      {"mfQuerySlot 15", [&](HMEDIAFILE h) { return static_cast<LONG>(mfQuerySlot(h, 15, &value)); }, 6, 6, 0},
      {"mfQuerySlot unset", [&](HMEDIAFILE h) { return static_cast<LONG>(mfQuerySlot(h, 3, &value)); }, 6, 6, 13},
      {"mfQuerySlot 16", [&](HMEDIAFILE h) { return static_cast<LONG>(mfQuerySlot(h, 16, &value)); }, 6, 6, 6},
      {"mfQuerySlot null", [](HMEDIAFILE h) { return static_cast<LONG>(mfQuerySlot(h, 0, nullptr)); }, 6, 6, 87},
      {"mfGetFormatName",
       [&](HMEDIAFILE h) {
         info = h != nullptr && h->ulTag == sizeof(MediaFile) ? h->formatInfo : MMFORMATINFO{};
         return static_cast<LONG>(mfGetFormatName(h, &info, name, &nameLength));
       },
       6, 6, 0},
      {"mfClose", [](HMEDIAFILE h) { return static_cast<LONG>(mfClose(h)); }, 6, 6, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(nullptr), c.onNull) << c.what << " on a null handle";
    EXPECT_EQ(c.call(&foreign), c.onWrongTag) << c.what << " on a wrong tag";
    EXPECT_EQ(c.call(good), c.onGood) << c.what << " on an open file";
  }
  EXPECT_EQ(value, 99u) << "the slot set before";
  EXPECT_EQ(memory, nullptr) << "a disk file has no memory buffer";
  EXPECT_GT(nameLength, 0);
}

TEST_F(AnalyzerCore, FileLayerOpens) {
  const std::string path = pcmFile("open.pcm").string();
  // A name the file services cannot open: 2, the caller's handle as it was.
  HMEDIAFILE h = reinterpret_cast<HMEDIAFILE>(0x1234);
  EXPECT_EQ(mfOpen(&h, file("missing/none.pcm").c_str(), 0, kOpenForReading, nullptr), MF_OPEN_FAILED);
  EXPECT_EQ(h, reinterpret_cast<HMEDIAFILE>(0x1234));

  struct Case {
    FOURCC fcc;
    ULONG translate;
  };
  for (const Case& c : {Case{0, MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER}, Case{kTelv, 0}}) {
    HMEDIAFILE f = nullptr;
    ASSERT_EQ(mfOpen(&f, path.c_str(), c.fcc, kOpenForReading, nullptr), MF_OK);
    EXPECT_EQ(f->openInfo.ulTranslate, c.translate) << c.fcc;
    EXPECT_EQ(f->ulOpenFlags, kOpenForReading);
    EXPECT_EQ(f->cSlots, 16);
    EXPECT_STREQ(f->szFileName, path.c_str());
    // The procedure that serves the file described itself.
    EXPECT_EQ(f->formatInfo.fccIOProc, kTelv);
    EXPECT_EQ(f->formatInfo.ulMediaType, MMIO_MEDIATYPE_AUDIO);
    EXPECT_NE(f->formatInfo.ulFlags & MMIO_CANSEEKTRANSLATED, 0u);
    // A write to a file opened for reading fails, and the record keeps the result.
    EXPECT_EQ(mfWrite(f, "xx", 2), -1);
    EXPECT_EQ(f->lLastWrite, -1);
    EXPECT_EQ(mfClose(f), MF_OK);
  }
  EXPECT_EQ(mfOpen(nullptr, path.c_str(), 0, kOpenForReading, nullptr), MF_OK) << "no output handle wanted";
}

TEST_F(AnalyzerCore, MemoryFilesOwnTheirBuffers) {
  // The scratch form: the layer's own buffer, written and read back.
  HMEDIAFILE scratch = nullptr;
  ASSERT_EQ(mfOpen(&scratch, nullptr, FOURCC_MEM, MMIO_READWRITE | MMIO_CREATE, nullptr), MF_OK);
  PCHAR buffer = nullptr;
  ASSERT_EQ(mfQueryBuffer(scratch, &buffer), MF_OK);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(scratch->openInfo.cchBuffer, 0xA0000);
  EXPECT_STREQ(scratch->szFileName, "");
  EXPECT_EQ(mfWrite(scratch, "hello", 5), 5);
  EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
  EXPECT_EQ(mfRewind(scratch), MF_OK);
  char back[8] = "";
  EXPECT_EQ(mfRead(scratch, back, 5), 5);
  EXPECT_STREQ(back, "hello");
  EXPECT_EQ(mfClose(scratch), MF_OK);

  // Over a caller's block, which the record takes over and releases at close.
  auto* block = static_cast<PCHAR>(MemAlloc(16));
  std::memcpy(block, "0123456789ABCDEF", 16);
  HMEDIAFILE over = nullptr;
  ASSERT_EQ(mfOpenMemory(&over, block, FOURCC_MEM, MMIO_READ, nullptr, 16), MF_OK);
  EXPECT_EQ(mfSeek(over, 10, SEEK_SET_ORIGIN), 10);
  EXPECT_EQ(mfRead(over, back, 6), 6);
  EXPECT_EQ(std::string(back, 6), "ABCDEF");
  EXPECT_EQ(mfClose(over), MF_OK);
  EXPECT_NE(MemFree(block), NO_ERROR) << "the block went with the record";

  // A failed open leaves the caller's block with the caller.
  block = static_cast<PCHAR>(MemAlloc(16));
  HMEDIAFILE none = nullptr;
  EXPECT_EQ(mfOpenMemory(&none, block, FOURCC_MEM, MMIO_DELETE, nullptr, 16), MF_OPEN_FAILED);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(MemFree(block), NO_ERROR);
  EXPECT_EQ(mfOpenMemory(&none, nullptr, FOURCC_MEM, MMIO_READ, nullptr, 0), MF_OPEN_FAILED);
}

// The address space of this process in bytes, read without allocating.
long long addressSpace() {
  char text[128] = "";
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  return std::atoll(text) * sysconf(_SC_PAGESIZE);
}

// Runs fn in a child process whose address space cannot grow by more than `headroom` bytes, so
// that the allocations of fn fail from that point on; fn's result is the child's exit code.
int withAddressSpaceCapped(long long headroom, int (*fn)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    const long long now = addressSpace();
    const rlimit cap{static_cast<rlim_t>(now + headroom), static_cast<rlim_t>(now + headroom)};
    if (now < 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A failed allocation in an open answers 2, leaves the caller's handle alone and leaves no
// block behind: the record when the scratch buffer cannot be had, nothing when the record
// cannot.
int openWithoutMemory() {
  HMEDIAFILE h = reinterpret_cast<HMEDIAFILE>(0x1234);
  const long long before = addressSpace();
  if (mfOpen(&h, nullptr, FOURCC_MEM, MMIO_READWRITE | MMIO_CREATE, nullptr) != MF_OPEN_FAILED) return 1;
  if (h != reinterpret_cast<HMEDIAFILE>(0x1234)) return 2;
  if (addressSpace() != before) return 3;
  return 0;
}

TEST_F(AnalyzerCore, FailedAllocationInAnOpenLeavesNothingBehind) {
  // Room for the record (a few pages) but not for the 640 KiB scratch buffer, then no room.
  EXPECT_EQ(withAddressSpaceCapped(64 * 1024, openWithoutMemory), 0);
  EXPECT_EQ(withAddressSpaceCapped(0, openWithoutMemory), 0);
}

// ---- workers: start and kill -----------------------------------------------------------------

std::atomic<bool> gBeforeSend{false};
std::atomic<bool> gAfterSend{false};

void SendingWorker(ULONG_PTR state) {
  auto* s = reinterpret_cast<AnalyzerState*>(state);
  const WorkerQueue queue;
  gBeforeSend = true;
  setStatus(s, "HALF WAY");  // waits for the page's thread, which is not listening yet
  gAfterSend = true;
  std::atomic_ref<TID>(s->tidPlay).store(0);
}

TEST_F(AnalyzerCore, KillDuringACrossThreadSendLeavesTheControlAsItWas) {
  ASSERT_NE(loadPage(HostProc), NULLHANDLE);
  st->hwndPage = page;
  WinSetDlgItemText(page, IDC_AN_STATUS, "BEFORE");
  gBeforeSend = false;
  gAfterSend = false;
  startWorker(&st->tidPlay, SendingWorker, kStackPlay);
  const TID tid = st->tidPlay;
  ASSERT_NE(tid, 0u) << "the id is there before the worker runs";
  while (!gBeforeSend) DosSleep(1);
  for (int i = 0; i < 20000 && !os2::isWaiting(tid); ++i) DosSleep(1);  // now in its send
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  st->tidPlay = 0;  // as the page does after a kill
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  pump(100);
  EXPECT_EQ(text(IDC_AN_STATUS), "BEFORE") << "the dropped send never reached the control";
  EXPECT_FALSE(gAfterSend) << "nothing after the kill point ran";
  EXPECT_EQ(st->tidPlay, 0u);
}

// ---- device commands and the log --------------------------------------------------------------

std::vector<std::string> logLines() { return listItems(hwndLogList); }

TEST_F(AnalyzerCore, LoggedCommandsShowTheirResults) {
  // Before the log page exists the command still reaches the device.
  ASSERT_EQ(hwndLogList, NULLHANDLE);
  EXPECT_EQ(mciCommand(st, "OPEN WAVEAUDIO ALIAS AliasPav WAIT", nullptr, 0, NULLHANDLE, 0), 0u);
  EXPECT_NE(mciCommand(st, "OPEN WAVEAUDIO ALIAS AliasPav WAIT", nullptr, 0, NULLHANDLE, 0) & 0xFFFF, 0u)
      << "the alias is taken";
  mciStopClose();

  ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC4, IDD_LOG), NULLHANDLE);
  ASSERT_EQ(hwndLogList, WinWindowFromID(page, IDC_LOG_LIST));
  EXPECT_EQ(WinSendMsg(page, WM_CLOSE, nullptr, nullptr), nullptr);
  EXPECT_TRUE(WinIsWindow(hab, page)) << "the log page cannot be closed on its own";

  // A failing command: its error number as LRC.
  const std::string missing = "OPEN \"" + file("none.wav").string() + "\" ALIAS AliasPav WAIT";
  const ULONG failed = mciCommand(st, missing.c_str(), nullptr, 0, NULLHANDLE, 0);
  ASSERT_NE(failed & 0xFFFF, 0u);
  // A replying command: the reply in RECV; the unlogged polls and stop add nothing.
  EXPECT_EQ(mciCommand(st, "OPEN WAVEAUDIO ALIAS AliasPav WAIT", nullptr, 0, NULLHANDLE, 0), 0u);
  char mixer[41] = "";
  EXPECT_EQ(mciCommand(st, "CONNECTION AliasPav QUERY TYPE WAVE STREAM WAIT", mixer, 40, NULLHANDLE, 0), 0u);
  ASSERT_NE(mixer[0], '\0');
  char mode[40] = "";
  EXPECT_EQ(mciCommand(nullptr, "STATUS AliasPav MODE WAIT", mode, sizeof mode, NULLHANDLE, 0), 0u);
  EXPECT_EQ(mciStopClose(), 0u);
  EXPECT_EQ(mciStopClose(), 0u) << "on an alias that is not open";

  const std::vector<std::string> expected = {
      missing,
      "HRC=" + std::to_string(failed >> 16) + " LRC=" + std::to_string(failed & 0xFFFF),
      "OPEN WAVEAUDIO ALIAS AliasPav WAIT",
      "HRC=0 LRC=0",
      "CONNECTION AliasPav QUERY TYPE WAVE STREAM WAIT",
      std::string("HRC=0 LRC=0 [RECV=") + mixer + "]",
  };
  EXPECT_EQ(logLines(), expected);
  ClearLog();
  EXPECT_TRUE(logLines().empty());
}

TEST_F(AnalyzerCore, LogKeepsItsNewestLines) {
  ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC4, IDD_LOG), NULLHANDLE);
  for (int i = 0; i < kMaxLogLines / 2 + 3; ++i) {
    const std::string command = "NOSUCHVERB " + std::to_string(i);
    mciCommand(st, command.c_str(), nullptr, 0, NULLHANDLE, 0);
  }
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMaxLogLines));
  EXPECT_EQ(lines.front(), "NOSUCHVERB 3") << "the three oldest commands went";
  EXPECT_EQ(lines[lines.size() - 2], "NOSUCHVERB " + std::to_string(kMaxLogLines / 2 + 2));
}

// ---- the external editor ---------------------------------------------------------------------

TEST_F(AnalyzerCore, EditorGetsTheFileAsItsOneArgument) {
  const std::filesystem::path out = file("editor.out");
  std::filesystem::remove(out);
  const std::filesystem::path script = file("editor.sh");
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  world().set("EDITOR_PROGRAM", script.string());
  // A name no shell would leave alone.
  const std::string current = file("My \"odd\" take; $(touch PWNED) 'x'.pcm").string();
  std::snprintf(st->currentFile, sizeof st->currentFile, "%s", current.c_str());

  startWorker(&st->tidEditor, EditorWorker, kStackEditor);
  ASSERT_TRUE(pumpUntil([&] { return std::atomic_ref<TID>(st->tidEditor).load() == 0; }));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1\n" + current + "\n");
}

TEST_F(AnalyzerCore, EditorThatIsNotFoundEndsTheWorkerAtOnce) {
  world().set("EDITOR_PROGRAM", "no-such-editor-program");
  std::snprintf(st->currentFile, sizeof st->currentFile, "%s", "/tmp/x.pcm");
  startWorker(&st->tidEditor, EditorWorker, kStackEditor);
  TID tid = sharedLoad(st->tidEditor);
  ASSERT_NE(tid, 0u);
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(sharedLoad(st->tidEditor), 0u);
}

TEST_F(AnalyzerCore, DrivesAnswerAsWithoutAMedium) {
  char label[12] = "KEEP";
  ULONG serial = 77;
  EXPECT_EQ(driveLabel(3, label, &serial), 1u);
  EXPECT_STREQ(label, "KEEP");
  EXPECT_EQ(serial, 77u);
  EXPECT_EQ(driveUnitBytes(3), 0u);
  EXPECT_EQ(driveTotalUnits(3), 0u);
  EXPECT_EQ(driveFreeUnits(3), 0u);
}

// ---- drawing ---------------------------------------------------------------------------------

// The page's channel windows as the page sets them up: sizes, zero line, flat peak tables.
class Drawing : public AnalyzerCore {
 protected:
  void SetUp() override {
    AnalyzerCore::SetUp();
    ASSERT_NE(loadPage(HostProc), NULLHANDLE);
    prepare(page);
  }

  void prepare(HWND hwnd) {
    st->hwndPage = hwnd;
    WinQueryWindowPos(WinWindowFromID(hwnd, IDC_AN_CHANNEL1), &st->swpChannel1);
    WinQueryWindowPos(WinWindowFromID(hwnd, IDC_AN_CHANNEL2), &st->swpChannel2);
    ASSERT_GT(st->swpChannel1.cx, 40);
    st->centerY = static_cast<SHORT>(st->swpChannel1.cy / 2);
    for (auto* t : {&max1, &min1}) t->assign(static_cast<std::size_t>(st->swpChannel1.cx), st->centerY);
    for (auto* t : {&max2, &min2}) t->assign(static_cast<std::size_t>(st->swpChannel2.cx), st->centerY);
    st->peakMax1 = max1.data();
    st->peakMin1 = min1.data();
    st->peakMax2 = max2.data();
    st->peakMin2 = min2.data();
    st->hwndCursor = WinWindowFromID(hwnd, IDC_AN_CURSOR);
    WinSendMsg(st->hwndCursor, SPBM_SETLIMITS, MPFROMLONG(1000000), MPFROMLONG(0));
    st->ioFlags = MMIO_CANSEEKTRANSLATED;
    for (USHORT id : {IDC_AN_CHANNEL1, IDC_AN_CHANNEL2}) {
      RGB2 black = 0;
      WinSetPresParam(WinWindowFromID(hwnd, id), PP_FOREGROUNDCOLOR, sizeof black, &black);
    }
  }

  QImage picture(USHORT id) {
    pump();
    return pm::widgetOf(WinWindowFromID(page, id))->grab().toImage();
  }
  // The index colour's RGB at (x, y upwards) of a picture.
  static LONG pel(const QImage& pic, LONG x, LONG y) {
    return static_cast<LONG>(pic.pixel(static_cast<int>(x), static_cast<int>(pic.height() - 1 - y)) & 0xFFFFFF);
  }
  static LONG rgb(LONG colour) { return GpiQueryRGBOfColor(colour); }

  LONG spinValue() {
    LONG v = -1;
    WinSendMsg(st->hwndCursor, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, 0));
    return v;
  }

  std::vector<SHORT> max1, min1, max2, min2;
};

TEST_F(Drawing, SampleValuesMapOntoTheWindowsHeight) {
  const SHORT c = st->centerY;
  const auto top = static_cast<SHORT>(st->swpChannel1.cy - 1);
  const double cy = st->swpChannel1.cy;
  // A 16-bit sample a little below -2.5 pixels: truncated towards zero, not rounded down.
  const auto minusTwoAndAHalf = static_cast<SHORT>(-2.5 * 65536 / cy);
  struct Case {
    const char* what;
    ULONG bits;
    std::function<BYTE(std::size_t)> byte;  // the column's 256 bytes
    SHORT max1, min1, max2, min2;
  };
  const auto words = [](SHORT first, SHORT second) {
    return [=](std::size_t i) {
      const auto w = static_cast<USHORT>(i % 4 < 2 ? first : second);
      return static_cast<BYTE>(i % 2 == 0 ? w & 0xFF : w >> 8);
    };
  };
  const Case cases[] = {
      {"8-bit 128 on the zero line", 8, [](std::size_t) { return BYTE{128}; }, c, c, c, c},
      {"8-bit 0 at the bottom edge", 8, [](std::size_t) { return BYTE{0}; }, 0, 0, 0, 0},
      {"8-bit 255 at the top", 8, [](std::size_t) { return BYTE{255}; }, top, top, top, top},
      {"8-bit even bytes left, odd right", 8, [](std::size_t i) { return BYTE(i % 2 == 0 ? 255 : 0); }, top, top, 0,
       0},
      {"16-bit -32768 at the bottom edge", 16, words(-32768, -32768), 0, 0, 0, 0},
      {"16-bit 32767 at the top", 16, words(32767, 32767), top, top, top, top},
      {"16-bit first word left, second right", 16, words(32767, 0), top, top, c, c},
      {"16-bit truncated towards zero", 16, words(minusTwoAndAHalf, 0), static_cast<SHORT>(c - 2),
       static_cast<SHORT>(c - 2), c, c},
      {"4 bits keep the column", 4, [](std::size_t) { return BYTE{0}; }, 7, 7, 7, 7},
      {"24 bits keep the column", 24, [](std::size_t) { return BYTE{0}; }, 7, 7, 7, 7},
  };
  for (const Case& k : cases) {
    std::array<BYTE, 256> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = k.byte(i);
    max1[3] = min1[3] = max2[3] = min2[3] = 7;
    ComputeColumnPeaks(st, 3, data.data(), k.bits, cy / static_cast<double>(1ULL << k.bits));
    EXPECT_EQ((std::array{max1[3], min1[3], max2[3], min2[3]}), (std::array{k.max1, k.min1, k.max2, k.min2}))
        << k.what;
  }
  // A mixed column spans from its lowest to its highest value; columns outside are left alone.
  std::array<BYTE, 256> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < 128 ? 128 : static_cast<BYTE>(i % 2 == 0 ? 0 : 255);
  ComputeColumnPeaks(st, 4, data.data(), 8, cy / 256);
  EXPECT_EQ((std::array{max1[4], min1[4], max2[4], min2[4]}), (std::array{c, SHORT{0}, top, c}));
  ComputeColumnPeaks(st, st->swpChannel1.cx, data.data(), 8, cy / 256);
  ComputeColumnPeaks(st, -1, data.data(), 8, cy / 256);

  ResetPeaks(st);
  for (const auto* t : {&max1, &min1, &max2, &min2})
    EXPECT_EQ(std::count(t->begin(), t->end(), c), static_cast<long>(t->size()));
}

TEST_F(Drawing, RedrawChannelsMarksWinInOrderOfPrecedence) {
  const LONG cx = st->swpChannel1.cx;
  const LONG top = st->swpChannel1.cy - 1;
  const LONG zero = st->swpChannel1.cy / 2;
  st->editStartColumn = 4;
  st->editEndColumn = 12;
  st->cursorColumn = 12;  // over the edit end
  st->flagCount = 3;
  st->flagColumn[0] = 4;  // under the edit start
  st->flagColumn[1] = 8;
  st->flagColumn[2] = 30;
  st->flagColumn[3] = 9;  // the end entry: not a flag
  max1[6] = static_cast<SHORT>(zero + 5);
  min1[6] = static_cast<SHORT>(zero - 3);
  max2[20] = static_cast<SHORT>(zero + 2);
  min2[20] = static_cast<SHORT>(zero + 2);
  RedrawChannels(st, page);
  const QImage one = picture(IDC_AN_CHANNEL1);
  const QImage two = picture(IDC_AN_CHANNEL2);

  struct Pel {
    const char* what;
    const QImage& pic;
    LONG x, y, colour;
  };
  const Pel pels[] = {
      {"cursor over edit end, bottom", one, 12, 0, CLR_YELLOW},
      {"cursor over edit end, top", one, 12, top, CLR_YELLOW},
      {"cursor in window 505", two, 12, st->swpChannel2.cy - 1, CLR_YELLOW},
      {"edit start over flag", one, 4, 1, CLR_BLUE},
      {"flag", two, 8, top, kFlagColour},
      {"flag beyond the edit area", one, 30, 1, kFlagColour},
      {"end entry is no flag", one, 9, 1, CLR_DARKBLUE},
      {"edit area background", one, 6, 1, CLR_DARKBLUE},
      {"waveform top", one, 6, zero + 5, CLR_GREEN},
      {"waveform bottom", one, 6, zero - 3, CLR_GREEN},
      {"above the waveform", one, 6, zero + 6, CLR_DARKBLUE},
      {"outside the edit area", one, 20, 1, CLR_BLACK},
      {"flat column on the zero line", one, 20, zero, CLR_GREEN},
      {"zero-line dot beside the waveform", two, 20, st->swpChannel2.cy / 2, CLR_DARKGREEN},
      {"window 505's own peaks", two, 20, zero + 2, CLR_GREEN},
      {"last column", one, cx - 1, 1, CLR_BLACK},
  };
  for (const Pel& p : pels) EXPECT_EQ(pel(p.pic, p.x, p.y), rgb(p.colour)) << p.what;

  // Edit end over edit start; a mark at or beyond the width is not drawn.
  st->editStartColumn = 7;
  st->editEndColumn = 7;
  st->cursorColumn = cx;
  RedrawChannels(st, page);
  EXPECT_EQ(pel(picture(IDC_AN_CHANNEL1), 7, 1), rgb(CLR_RED));
  EXPECT_EQ(pel(picture(IDC_AN_CHANNEL1), cx - 1, 1), rgb(CLR_BLACK));

  // The cursor's colour says what runs; a file that cannot be positioned is drawn white.
  struct Cursor {
    TID record, play;
    LONG colour;
  };
  for (const Cursor& k : {Cursor{0, 0, CLR_YELLOW}, Cursor{0, 5, CLR_CYAN}, Cursor{5, 5, CLR_PINK}}) {
    st->tidRecord = k.record;
    st->tidPlay = k.play;
    st->cursorColumn = 2;
    RedrawChannels(st, page);
    EXPECT_EQ(pel(picture(IDC_AN_CHANNEL2), 2, 1), rgb(k.colour)) << k.record << "/" << k.play;
  }
  st->ioFlags = 0;
  RedrawChannels(st, page);
  EXPECT_EQ(pel(picture(IDC_AN_CHANNEL1), 6, zero + 5), rgb(CLR_WHITE));
}

TEST_F(Drawing, TimerFollowsThePositionOfWhatRuns) {
  const LONG zero = st->swpChannel1.cy / 2;
  st->editStartColumn = 0;
  st->editEndColumn = 3;
  st->flagCount = 1;
  st->flagColumn[0] = 15;
  st->cursorColumn = 5;
  RedrawChannels(st, page);

  // Without columns yet the tick only shows the position.
  st->tidPlay = 99;
  st->deviceActive = 1;
  st->position = 1234;
  TrackCursor(st);
  EXPECT_EQ(spinValue(), 1234);
  EXPECT_EQ(st->cursorColumn, 5);

  // Playback: the old cursor column gets its waveform back, the new one the cursor.
  st->bytesPerColumn = 100;
  TrackCursor(st);
  EXPECT_EQ(st->cursorColumn, 12);
  QImage pic = picture(IDC_AN_CHANNEL1);
  EXPECT_EQ(pel(pic, 12, 1), rgb(CLR_CYAN));
  EXPECT_EQ(pel(pic, 5, 1), rgb(CLR_BLACK));
  EXPECT_EQ(pel(pic, 5, zero), rgb(CLR_GREEN));

  // Recording moves it in pink without redrawing the flags, so a flag under the old cursor
  // stays covered by the waveform until the next full redraw.
  st->tidPlay = 0;
  st->tidRecord = 98;
  st->position = 1500;
  TrackCursor(st);
  EXPECT_EQ(st->cursorColumn, 15);
  st->position = 1700;
  TrackCursor(st);
  pic = picture(IDC_AN_CHANNEL1);
  EXPECT_EQ(pel(pic, 17, 1), rgb(CLR_PINK));
  EXPECT_EQ(pel(pic, 15, 1), rgb(CLR_BLACK));

  // Saving redraws the flags.
  st->tidRecord = 0;
  st->tidSave = 97;
  st->position = 2000;
  TrackCursor(st);
  pic = picture(IDC_AN_CHANNEL1);
  EXPECT_EQ(pel(pic, 20, 1), rgb(CLR_YELLOW));
  EXPECT_EQ(pel(pic, 15, 1), rgb(kFlagColour));
  EXPECT_EQ(pel(pic, 3, 1), rgb(CLR_RED));

  // A page request during an analysis moves the cursor but leaves the spin button alone; the
  // request is used up.
  st->tidSave = 0;
  st->deviceActive = 0;
  st->tidAnalyze = 96;
  st->redrawRequest = 1;
  st->position = 700;
  TrackCursor(st);
  EXPECT_EQ(st->redrawRequest, 0u);
  EXPECT_EQ(st->cursorColumn, 7);
  EXPECT_EQ(spinValue(), 2000);
  EXPECT_EQ(pel(picture(IDC_AN_CHANNEL1), 7, 1), rgb(CLR_CYAN));
  // Nothing runs and nothing is asked: the tick does nothing.
  st->position = 9000;
  TrackCursor(st);
  EXPECT_EQ(st->cursorColumn, 7);
}

// A page that answers WM_PAINT as the analyzer does: by posting itself WM_USER, whose handler
// redraws the channel windows.
std::atomic<int> gPaints{0};
std::atomic<int> gRedraws{0};

MRESULT EXPENTRY RepaintingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    ++gPaints;
    WinPostMsg(hwnd, UM_REDRAW, nullptr, nullptr);
  } else if (msg == UM_REDRAW) {
    ++gRedraws;
    RedrawChannels(analyzerState(), hwnd);
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}

struct Scribbler {
  AnalyzerState* st;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
};

void ScribblingWorker(ULONG_PTR arg) {
  auto* job = reinterpret_cast<Scribbler*>(arg);
  const WorkerQueue queue;
  while (!job->stop) {
    RedrawChannels(job->st, job->st->hwndPage);
    ++job->rounds;
  }
}

TEST_F(Drawing, RedrawsDoNotRepaintThePageAndWorkersMayDrawMeanwhile) {
  WinDestroyWindow(page);
  gPaints = 0;
  gRedraws = 0;
  page = loadPage(RepaintingProc);
  ASSERT_NE(page, NULLHANDLE);
  prepare(page);
  WinShowWindow(page, TRUE);
  pump(300);
  WinPostMsg(page, WM_PAINT, nullptr, nullptr);
  pump(300);
  EXPECT_GE(gRedraws.load(), 1);
  EXPECT_LE(gPaints.load(), 4) << "each redraw raised another WM_PAINT";

  // A worker redraws while the page thread redraws the same windows.
  st->cursorColumn = 9;
  Scribbler job{st};
  TID tid = 0;
  DosCreateThread(&tid, ScribblingWorker, reinterpret_cast<ULONG_PTR>(&job), CREATE_READY, kStackAnalyze);
  for (int i = 0; i < 20; ++i) {
    RedrawChannels(st, page);
    pump(5);
  }
  job.stop = true;
  // The worker's window look-ups run on this thread: keep answering them until it has ended.
  for (TID t = tid; DosWaitThread(&t, DCWW_NOWAIT) != NO_ERROR; t = tid) pump(1);
  EXPECT_GT(job.rounds.load(), 0);
  const QImage pic = picture(IDC_AN_CHANNEL1);
  EXPECT_EQ(pel(pic, 9, 0), rgb(CLR_YELLOW));
  EXPECT_EQ(pel(pic, 10, st->swpChannel1.cy / 2), rgb(CLR_GREEN));
}

}  // namespace
