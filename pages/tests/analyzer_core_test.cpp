// What the analyzer stands on: the file access layer, the worker start and kill, the logged and
// unlogged device commands, the external editor, and the drawing of the channel windows.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>

#include "analyzer_fixture.h"
#include "analyzer_page.h"
#include "drives.h"
#include "log_page.h"
#include "mci/mci.h"
#include "mci_helpers.h"
#include "mediafile.h"
#include "shared/support.h"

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
  DosSleep(50);  // the worker now waits in its send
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

std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  const auto n = static_cast<LONG>(LONGFROMMR(WinSendMsg(hwndLogList, LM_QUERYITEMCOUNT, nullptr, nullptr)));
  for (LONG i = 0; i < n; ++i) {
    char line[400] = "";
    WinSendMsg(hwndLogList, LM_QUERYITEMTEXT, MPFROM2SHORT(static_cast<USHORT>(i), sizeof line), line);
    lines.emplace_back(line);
  }
  return lines;
}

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
  TID tid = st->tidEditor;
  ASSERT_NE(tid, 0u);
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(st->tidEditor, 0u);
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

}  // namespace
