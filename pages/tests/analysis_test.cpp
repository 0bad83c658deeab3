// The analysis worker, positions, the edit area and flags, and drops, driven through the
// analyzer page: files analysed through the file services, clicks and commands as messages, and
// drops as the window system's own drag events.
#include "analyzer/analysis.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "analyzer/analyzer_page.h"
#include "analyzer/dragdrop.h"
#include "analyzer/positions.h"
#include "mmio/mmio.h"
#include "tests/analyzer_fixture.h"
#include "tests/wave_files.h"
#include "workers/mediafile.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Texts = std::vector<std::string>;

// ---- what the page shows and sounds -----------------------------------------------------------

// Every text the status field was given, in order (the field tells its owner of each change).
Texts statuses;
std::vector<ULONG> beeps;  // frequencies, each 50 ms long
bool beepsAllLast50 = true;

bool recordBeep(ULONG frequency, ULONG duration) {
  beeps.push_back(frequency);
  beepsAllLast50 = beepsAllLast50 && duration == 50;
  return true;
}

// A drop from the page itself: the drag's source is the page.
bool dragFromPage = false;
// The analysis worker is killed when the status field shows this text; the file it had open.
std::string killAt;
HMMIO killedFile = NULLHANDLE;

MRESULT EXPENTRY RecordingPage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == IDC_AN_STATUS && SHORT2FROMMP(mp1) == EN_CHANGE) {
    char text[400] = "";
    WinQueryDlgItemText(hwnd, IDC_AN_STATUS, sizeof text, text);
    statuses.push_back(text);
    AnalyzerState* st = analyzerState();
    if (!killAt.empty() && killAt == text && st->sourceFile != nullptr) {
      killedFile = st->sourceFile->mmioHandle;
      DosKillThread(sharedLoad(st->tidAnalyze));
    }
  }
  if (msg == DM_DROP && dragFromPage) static_cast<PDRAGINFO>(mp1)->hwndSource = hwnd;
  return MMSETUPPAGEDLGPROC3(hwnd, msg, mp1, mp2);
}

// ---- a procedure that lacks what the analysis needs -------------------------------------------

// Serves names ending in ".odd" with the quirk the test chose: no positioning, no header, or a
// seek that fails. Installed for this process only.
constexpr FOURCC kOddProc = mmioFOURCC('O', 'D', 'D', ' ');
enum class Quirk { CannotSeek, NoHeader, SeekFails };
Quirk quirk = Quirk::CannotSeek;
constexpr ULONG kOddLength = 64000;

LONG oddProc(PVOID pinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  switch (msg) {
    case MMIOM_IDENTIFYFILE:
      return p1 != 0 && std::string_view(reinterpret_cast<PCSZ>(p1)).ends_with(".odd") ? 0 : -1;
    case MMIOM_GETFORMATINFO: {
      auto* fi = reinterpret_cast<PMMFORMATINFO>(p1);
      *fi = MMFORMATINFO{};
      fi->fccIOProc = kOddProc;
      fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
      fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
      fi->ulFlags = MMIO_CANREADTRANSLATED | (quirk == Quirk::CannotSeek ? 0 : MMIO_CANSEEKTRANSLATED);
      return 0;
    }
    case MMIOM_OPEN:
    case MMIOM_CLOSE:
      return pinfo != nullptr ? 0 : -1;
    case MMIOM_QUERYHEADERLENGTH:
      return sizeof(MMAUDIOHEADER);
    case MMIOM_GETHEADER: {
      if (quirk == Quirk::NoHeader || p2 < static_cast<LONG_PTR>(sizeof(MMAUDIOHEADER))) return -1;
      auto* h = reinterpret_cast<PMMAUDIOHEADER>(p1);
      *h = MMAUDIOHEADER{};
      h->ulMediaType = MMIO_MEDIATYPE_AUDIO;
      h->usChannels = 1;
      h->ulSamplesPerSec = 8000;
      h->usBitsPerSample = 16;
      h->ulAudioLengthInBytes = kOddLength;
      return sizeof(MMAUDIOHEADER);
    }
    case MMIOM_SEEK:
      return -1;
    case MMIOM_READ:
      return 0;
    default:
      return MMIOERR_UNSUPPORTED_MESSAGE;
  }
}

// ---- files --------------------------------------------------------------------------------------

void writeFile(const fs::path& p, const Bytes& b) { iopenv::writeFileBytes(p, b); }

// Little-endian 16-bit samples, interleaved as given.
Bytes pcm16(const std::vector<int>& samples) {
  Bytes b;
  for (int s : samples) {
    b.push_back(static_cast<unsigned char>(s & 0xFF));
    b.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
  }
  return b;
}

// Samples that change from column to column, so that a column read at the wrong offset shows.
Bytes varied16(std::size_t bytes) {
  std::vector<int> s(bytes / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int>((static_cast<long>(i) * 7919 % 65536) - 32768) / (1 + static_cast<int>(i % 3));
  Bytes b = pcm16(s);
  b.resize(bytes, 0x11);
  return b;
}

Bytes varied8(std::size_t bytes) {
  Bytes b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>((i * 37 + i / 300) & 0xFF);
  return b;
}

// The peaks of one column as the waveform is meant to show them: 256 bytes at the column's
// offset, channel 1 from the first sample of each pair (8-bit bytes, 16-bit words) and channel 2
// from the second, full scale spanning the window's height around the zero line.
struct ColumnPeaks {
  SHORT max1, min1, max2, min2;
};
ColumnPeaks expectedPeaks(const unsigned char* p, int bits, LONG height, SHORT centerY) {
  const double scale = static_cast<double>(height) / std::pow(2.0, bits);
  double hi[2] = {-static_cast<double>(centerY), -static_cast<double>(centerY)};
  double lo[2] = {static_cast<double>(centerY), static_cast<double>(centerY)};
  const int step = bits == 8 ? 1 : 2;
  for (int at = 0; at < 256; at += step) {
    const int ch = (at / step) % 2;
    const double v = bits == 8 ? (p[at] - 128) * scale
                               : static_cast<int16_t>(static_cast<uint16_t>(p[at] | (p[at + 1] << 8))) * scale;
    hi[ch] = std::max(hi[ch], v);
    lo[ch] = std::min(lo[ch], v);
  }
  auto y = [&](double v) { return static_cast<SHORT>(static_cast<SHORT>(std::trunc(v)) + centerY); };
  return {y(hi[0]), y(lo[0]), y(hi[1]), y(lo[1])};
}

// ---- the fixture --------------------------------------------------------------------------------

class AnalysisTest : public AnalyzerFixture {
 protected:
  void SetUp() override {
    AnalyzerFixture::SetUp();
    statuses.clear();
    beeps.clear();
    beepsAllLast50 = true;
    dragFromPage = false;
    killAt.clear();
    killedFile = NULLHANDLE;
    os2::setBeepPlayer(recordBeep);
    // These tests check the overview's own figures; the true peaks have tests of their own.
    EnableRefinement(false);
    ASSERT_NE(loadPage(RecordingPage), NULLHANDLE);
    pump();
    st = analyzerState();
    width = st->swpChannel1.cx;
    ASSERT_GT(width, 100);
  }
  void TearDown() override {
    waitForAnalysis();
    mmioInstallIOProc(kOddProc, nullptr, MMIO_REMOVEPROC);
    os2::setBeepPlayer(nullptr);
    AnalyzerFixture::TearDown();
    EnableRefinement(true);
  }

  bool waitForAnalysis() {
    return pumpUntil([&] { return sharedLoad(st->tidAnalyze) == 0; });
  }
  // Opens a file the way the standalone program hands one over, and waits for the analysis.
  void analyse(const fs::path& p) {
    statuses.clear();
    WinSendMsg(page, UM_OPENFILE, MPFROMP(p.c_str()), nullptr);
    ASSERT_TRUE(waitForAnalysis()) << p;
    pump();
  }

  Texts capabilities() const { return listItems(WinWindowFromID(page, IDC_AN_CAPACITY)); }
  // The upper limits of the edit start, cursor and edit end spin buttons.
  std::vector<LONG> upperLimits() const {
    std::vector<LONG> out;
    for (HWND h : {st->hwndEditStart, st->hwndCursor, st->hwndEditEnd}) {
      LONG upper = -1, lower = -1;
      WinSendMsg(h, SPBM_QUERYLIMITS, MPFROMP(&upper), MPFROMP(&lower));
      EXPECT_EQ(lower, 0);
      out.push_back(upper);
    }
    return out;
  }

  AnalyzerState* st = nullptr;
  LONG width = 0;
};

const Texts kAnalysed = {"OPEN", "ANALYZING NOW", "SUCCESSFUL", "READY"};
const Texts kTelvCapabilities = {"SEEK UNTRANSLATED",      "SEEK TRANSLATED",      "READ UNTRANSLATED",
                                 "READ TRANSLATED",        "READWRITE UNTRANSLATED", "READWRITE TRANSLATED",
                                 "WRITE UNTRANSLATED",     "WRITE TRANSLATED"};
// Containers of plain PCM, and those whose samples are decoded.
const Texts kStoredCapabilities = {"SEEK UNTRANSLATED", "SEEK TRANSLATED", "READ UNTRANSLATED", "READ TRANSLATED",
                                   "WRITE TRANSLATED"};
const Texts kDecodedCapabilities = {"SEEK TRANSLATED", "READ TRANSLATED", "WRITE TRANSLATED"};
const Texts kBytesCapabilities = {"SEEK UNTRANSLATED", "READ UNTRANSLATED", "READWRITE UNTRANSLATED",
                                  "WRITE UNTRANSLATED"};

// ---- the analysis ---------------------------------------------------------------------------------

TEST_F(AnalysisTest, FilesOfEveryKind) {
  struct Case {
    const char* label;
    const char* name;
    // The samples as the analysis reads them (16-bit stereo at 22050 Hz for the containers, which
    // the name's extension picks); null: no file.
    std::function<Bytes(LONG width)> bytes;
    std::vector<std::pair<const char*, long>> settings;  // of the PCM procedure
    std::optional<Quirk> oddQuirk;
    Texts statuses;  // "%s" stands for the file's path
    std::optional<Texts> capabilities;  // none: the list keeps what it showed
    Texts format;  // rate, bits, channels as shown
    std::function<ULONG(LONG width)> length;  // the spin buttons' upper limit
    bool seekReady;
    int peakBits;  // 8 or 16: every column read in full is checked against the samples; 0: flat
  };
  constexpr int kPeaksUnchecked = -1;  // a lossy container: its decoded samples are not the input
  const bool haveSox = iopenv::runProgram({"sox", "--version"}, "/dev/null") == 0;
  // One case a few lines, as a table reads, not one field a line.
  // clang-format off
  const Case cases[] = {
      {"empty", "empty.pcm", [](LONG) { return Bytes{}; }, {}, {}, kAnalysed, kTelvCapabilities,
       {"44100", "16", "2"}, [](LONG) { return 0u; }, true, 0},
      {"shorter than 256 x width", "short.pcm", [](LONG w) { return varied16(100 * w); }, {}, {}, kAnalysed,
       kTelvCapabilities, {"44100", "16", "2"}, [](LONG w) { return 100u * w; }, true, 16},
      {"8-bit", "eight.pcm", [](LONG w) { return varied8(600 * w); },
       {{"BITS", 8}, {"CHANNELS", 1}, {"FREQUENCY", 11025}}, {}, kAnalysed, kTelvCapabilities,
       {"11025", "8", "1"}, [](LONG w) { return 600u * w; }, true, 8},
      {"16-bit stereo", "stereo.pcm", [](LONG w) { return varied16(1024 * w + 100); }, {}, {}, kAnalysed,
       kTelvCapabilities, {"44100", "16", "2"}, [](LONG w) { return 1024u * w + 100; }, true, 16},
      {"16-bit mono: even samples above, odd below", "mono.pcm",
       [](LONG w) {
         std::vector<int> s(static_cast<std::size_t>(512 * w));
         for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i % 2 == 0) ? 16000 + static_cast<int>(i % 50) : -9000;
         return pcm16(s);
       },
       {{"CHANNELS", 1}, {"FREQUENCY", 22050}}, {}, kAnalysed, kTelvCapabilities, {"22050", "16", "1"},
       [](LONG w) { return 1024u * w; }, true, 16},
      {"4-bit: shown, flat", "four.pcm", [](LONG w) { return varied8(512 * w); }, {{"BITS", 4}}, {}, kAnalysed,
       kTelvCapabilities, {"44100", "4", "2"}, [](LONG w) { return 512u * w; }, true, 0},
      {"WAVE", "tone.wav", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed, kStoredCapabilities,
       {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, 16},
      {"AIFF", "tone.aif", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed, kStoredCapabilities,
       {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, 16},
      {"AU", "tone.au", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed, kStoredCapabilities,
       {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, 16},
      {"VOC", "tone.voc", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed, kStoredCapabilities,
       {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, 16},
      {"FLAC: every seek decodes", "tone.flac", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed,
       kDecodedCapabilities, {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, 16},
      {"Ogg Vorbis", "tone.ogg", [](LONG w) { return varied16(800 * w); }, {}, {}, kAnalysed, kDecodedCapabilities,
       {"22050", "16", "2"}, [](LONG w) { return 800u * w; }, true, kPeaksUnchecked},
      {"bytes no audio procedure claims", "notes.txt", [](LONG) { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, {}, {},
       {"OPEN", "ANALYZING NOW", "NOT AUDIO DATA"}, kBytesCapabilities, {},
       [](LONG) { return 0u; }, false, 0},
      {"missing", "missing.pcm", nullptr, {}, {}, {"OPEN", "OPEN ERROR"}, std::nullopt, {},
       [](LONG) { return 0u; }, false, 0},
      {"cannot be positioned", "stream.odd", [](LONG) { return Bytes{1, 2, 3}; }, {}, Quirk::CannotSeek,
       {"OPEN", "ANALYZING NOW", "WARNING UNSEEK MEDIA", "READY"}, Texts{"READ TRANSLATED"}, {"8000", "16", "1"},
       [](LONG) { return kOddLength; }, false, 0},
      {"no header", "bare.odd", [](LONG) { return Bytes{1, 2, 3}; }, {}, Quirk::NoHeader,
       {"OPEN", "ANALYZING NOW", "HEADER ERROR - %s"}, Texts{"SEEK TRANSLATED", "READ TRANSLATED"}, {},
       [](LONG) { return 0u; }, false, 0},
      {"the end seek fails", "lost.odd", [](LONG) { return Bytes{1, 2, 3}; }, {}, Quirk::SeekFails,
       {"OPEN", "ANALYZING NOW", "SEEK ERROR"}, Texts{"SEEK TRANSLATED", "READ TRANSLATED"},
       {"8000", "16", "1"}, [](LONG) { return 0u; }, false, 0},
      {"exactly 6519 bytes of data", "seek6519.pcm", [](LONG) { return varied16(6519); }, {}, {}, kAnalysed,
       kTelvCapabilities, {"44100", "16", "2"}, [](LONG) { return 6519u; }, true, 16},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    world().clearSettings();
    for (const auto& [key, value] : c.settings) world().set(key, value);
    mmioInstallIOProc(kOddProc, nullptr, MMIO_REMOVEPROC);
    if (c.oddQuirk) {
      quirk = *c.oddQuirk;
      ASSERT_EQ(mmioInstallIOProc(kOddProc, oddProc, MMIO_INSTALLPROC), oddProc);
    }
    const fs::path p = file(c.name);
    fs::remove(p);
    Bytes bytes;
    if (c.bytes) {
      bytes = c.bytes(width);
      const std::string ext = p.extension().string();
      if (ext == ".wav") {
        writeFile(p, wavefiles::waveFile(22050, 2, bytes, 16));
      } else if (ext == ".aif" || ext == ".au" || ext == ".voc" || ext == ".flac" || ext == ".ogg") {
        if (!haveSox) {
          std::printf("  (sox not installed: %s not tried)\n", c.label);
          continue;
        }
        const fs::path raw = file("samples.raw");
        writeFile(raw, bytes);
        ASSERT_EQ(iopenv::runProgram({"sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "2",
                                      raw.string(), p.string()},
                                     "/dev/null"),
                  0);
      } else {
        writeFile(p, bytes);
      }
    }

    const Texts shownBefore = capabilities();
    const Texts formatBefore{text(IDC_AN_FREQUENCY), text(IDC_AN_BITS), text(IDC_AN_CHANNELS)};
    analyse(p);

    Texts want;
    for (const std::string& s : c.statuses) want.push_back(s == "HEADER ERROR - %s" ? "HEADER ERROR - " + p.string() : s);
    EXPECT_EQ(statuses, want);
    EXPECT_EQ(capabilities(), c.capabilities.value_or(shownBefore));
    // A run without a header leaves the boxes (the format Rec and Save use) as they were.
    EXPECT_EQ((Texts{text(IDC_AN_FREQUENCY), text(IDC_AN_BITS), text(IDC_AN_CHANNELS)}),
              c.format.empty() ? formatBefore : c.format);

    const ULONG length = c.length(width);
    const LONG upper = static_cast<LONG>(length);
    EXPECT_EQ(upperLimits(), (std::vector<LONG>{upper, upper, upper}));
    const bool measured = c.seekReady || c.oddQuirk == Quirk::CannotSeek;
    const ULONG bytesPerColumn = (length / static_cast<ULONG>(width)) & ~7u;
    if (measured) {
      EXPECT_EQ(st->dataLength, length);
      EXPECT_EQ(st->bytesPerColumn, bytesPerColumn);
      EXPECT_EQ(st->editEnd, length) << "the edit area ends at the end of the data";
    }
    EXPECT_EQ(text(IDC_AN_BYTES_PER_COLUMN), c.seekReady ? std::to_string(bytesPerColumn) : "?");
    EXPECT_EQ(st->seekReady, c.seekReady ? 1u : 0u);
    EXPECT_EQ(enabled(IDC_AN_FLAG), c.seekReady || c.oddQuirk == Quirk::SeekFails);
    EXPECT_EQ(enabled(IDC_AN_PLAY), !c.format.empty());
    EXPECT_TRUE(enabled(IDC_AN_OPEN));
    // Save only what can be read: a run that ends on a failure leaves nothing to save.
    const bool usable = c.statuses.back() == "READY";
    EXPECT_EQ(enabled(IDC_AN_SAVE), usable);
    for (USHORT id : {IDC_AN_NEW, IDC_AN_RETRY}) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_EQ(st->sourceFile, nullptr) << "the record keeps no handle of a closed file";

    if (c.peakBits > 0) {
      const SHORT centerY = st->centerY;
      LONG checked = 0;
      for (LONG col = 0; col < width; ++col) {
        const std::size_t at = static_cast<std::size_t>(col) * bytesPerColumn;
        if (at + 256 > bytes.size()) break;
        const ColumnPeaks e = expectedPeaks(&bytes[at], c.peakBits, st->swpChannel1.cy, centerY);
        ASSERT_EQ((std::vector<SHORT>{st->peakMax1[col], st->peakMin1[col], st->peakMax2[col], st->peakMin2[col]}),
                  (std::vector<SHORT>{e.max1, e.min1, e.max2, e.min2}))
            << "column " << col;
        ++checked;
      }
      EXPECT_GT(checked, 0);
    } else if (c.peakBits == 0 && c.seekReady) {
      for (LONG col = 0; col < width; ++col)
        ASSERT_TRUE(st->peakMax1[col] == st->centerY && st->peakMin2[col] == st->centerY) << "flat, column " << col;
    }
  }
}

// A file's own loop region is the edit area it opens with; the flags stay as they were.
TEST_F(AnalysisTest, ALoopRegionOfTheFileIsTheEditArea) {
  const fs::path looped = file("looped.wav");
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('W', 'A', 'V', 'E');
  const HMMIO w = mmioOpen(looped.c_str(), &info, MMIO_CREATE | MMIO_WRITE | MMIO_NOIDENTIFY);
  ASSERT_NE(w, NULLHANDLE);
  MMAUDIOHEADER h{};
  h.ulHeaderLength = sizeof h;
  h.usFormatTag = WAVE_FORMAT_PCM;
  h.usChannels = 2;
  h.ulSamplesPerSec = 22050;
  h.usBitsPerSample = 16;
  ASSERT_EQ(mmioSetHeader(w, &h, sizeof h, nullptr, 0, 0), 0u);
  const MMLOOPREGION loop{1000, 30000, 2};
  ASSERT_EQ(mmioSendMessage(w, MMIOM_SETLOOP, reinterpret_cast<LONG_PTR>(&loop), sizeof loop), 0);
  const Bytes data = varied16(160 * 1024);
  ASSERT_EQ(
      mmioWrite(w, reinterpret_cast<const char*>(data.data()), static_cast<LONG>(data.size())),
      static_cast<LONG>(data.size()));
  ASSERT_EQ(mmioClose(w, 0), 0);
  const ULONG flagsBefore = sharedLoad(st->flagCount);
  analyse(looped);
  EXPECT_EQ(sharedLoad(st->editStart), 4000u);
  EXPECT_EQ(sharedLoad(st->editEnd), 120000u);
  EXPECT_EQ(sharedLoad(st->editStartColumn), static_cast<LONG>(4000 / st->bytesPerColumn));
  EXPECT_EQ(sharedLoad(st->flagCount), flagsBefore);
  // A file without one opens with the whole data, as before.
  iopenv::writeFileBytes(file("plain.wav"), wavefiles::waveFile(22050, 2, data));
  analyse(file("plain.wav"));
  EXPECT_EQ(sharedLoad(st->editStart), 0u);
  EXPECT_EQ(sharedLoad(st->editEnd), data.size());
}

// What cannot be analysed is refused before it is opened, at once: a pipe without a writer
// would block the open for good (and every later Open with it), a device never ends, and a file
// beyond 2 GiB cannot be addressed by the page's 32-bit positions. The page is left usable.
TEST_F(AnalysisTest, WhatIsNoFileOrTooLargeIsRefusedAtOnce) {
  const fs::path fifo = file("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = file("folder.pcm");
  fs::create_directory(folder);
  const fs::path large = file("large.pcm");
  {
    std::ofstream(large).put('\0');
    fs::resize_file(large, 0x80000000ULL);  // sparse: one byte past 2 GiB - 1
  }
  const fs::path fits = file("fits.pcm");
  {
    std::ofstream(fits).put('\0');
    fs::resize_file(fits, 0x7FFFFFFFULL);
  }
  struct Case {
    fs::path path;
    Texts statuses;
  };
  const Case cases[] = {
      {fifo, {"OPEN", "NOT A REGULAR FILE"}},
      {"/dev/zero", {"OPEN", "NOT A REGULAR FILE"}},
      {folder, {"OPEN", "NOT A REGULAR FILE"}},
      {large, {"OPEN", "FILE TOO LARGE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    analyse(c.path);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_FALSE(enabled(IDC_AN_SAVE));
    EXPECT_FALSE(enabled(IDC_AN_PLAY));
    for (USHORT id : {IDC_AN_OPEN, IDC_AN_RETRY, IDC_AN_NEW}) EXPECT_TRUE(enabled(id)) << id;
  }
  // The largest size the page can address still opens.
  analyse(fits);
  EXPECT_EQ(statuses.back(), "READY");
  EXPECT_EQ(st->dataLength, 0x7FFFFFFFu);
}

// Analysing a new file while the previous one plays stops the playback only once the new file
// has opened: a file that does not open leaves it playing.
TEST_F(AnalysisTest, APlaybackStopsOnlyForAFileThatOpens) {
  writeFile(file("next.pcm"), varied16(4096));
  const TID fakePlay = 0x7fff0001;  // an id no thread has: the kill finds nothing to end
  sharedStore<TID>(st->tidPlay, fakePlay);
  analyse(file("absent.pcm"));
  EXPECT_EQ(st->tidPlay, fakePlay);
  analyse(file("next.pcm"));
  EXPECT_EQ(st->tidPlay, 0u);
  EXPECT_EQ(statuses, kAnalysed);
}

// An analysis killed in the middle (as the page kills it when it is destroyed) unwinds and
// still closes its file.
TEST_F(AnalysisTest, AKilledAnalysisClosesItsFile) {
  writeFile(file("long.pcm"), varied16(static_cast<std::size_t>(1024) * width));
  killAt = "ANALYZING NOW";
  WinSendMsg(page, UM_OPENFILE, MPFROMP(file("long.pcm").c_str()), nullptr);
  TID worker = sharedLoad(st->tidAnalyze);
  ASSERT_NE(worker, 0u);
  ASSERT_TRUE(pumpUntil([] { return killedFile != NULLHANDLE; }));
  DosWaitThread(&worker, DCWW_WAIT);
  EXPECT_EQ(statuses.back(), "ANALYZING NOW") << "nothing after the kill took effect";
  EXPECT_EQ(st->sourceFile, nullptr);
  MMIOINFO info{};
  EXPECT_NE(mmioGetInfo(killedFile, &info, 0), 0) << "the file's handle is closed";
  sharedStore<TID>(st->tidAnalyze, 0);
}

// ---- positions, the edit area and flags -------------------------------------------------------

class PositionsTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    // 1024 bytes per column: byte positions are column × 1024.
    writeFile(file("tracks.pcm"), varied16(static_cast<std::size_t>(1024) * width));
    analyse(file("tracks.pcm"));
    ASSERT_EQ(st->bytesPerColumn, 1024u);
    ASSERT_EQ(st->seekReady, 1u);
    beeps.clear();
    statuses.clear();
  }
  // A point on the channel windows at a column (page coordinates, as the window layer delivers
  // clicks).
  MPARAM at(LONG column, LONG above = 1) const {
    return MPFROM2SHORT(static_cast<USHORT>(st->swpChannel2.x + column), static_cast<USHORT>(st->swpChannel2.y + above));
  }
  void click(ULONG msg, LONG column) { WinSendMsg(page, msg, at(column), nullptr); }
  std::vector<LONG> flagColumns() const {
    return std::vector<LONG>(st->flagColumn, st->flagColumn + st->flagCount);
  }
};

TEST_F(PositionsTest, Flags) {
  enum Act { Toggle, FlagButton, SelectTrack };
  struct Step {
    Act act;
    LONG column;
  };
  struct Case {
    const char* label;
    ULONG prefilled;  // flags already set at columns 1, 2, 3, ...
    std::vector<Step> steps;
    std::vector<LONG> flags;  // columns afterwards, in table order
    std::vector<ULONG> beeps;
    Texts statuses;
  };
  const Case cases[] = {
      {"inserted in byte order however they come", 0,
       {{Toggle, 50}, {Toggle, 10}, {Toggle, 30}}, {10, 30, 50}, {800, 800, 800}, {}},
      {"a toggle within 2 columns removes", 0, {{Toggle, 40}, {Toggle, 42}}, {}, {800, 200}, {}},
      {"3 columns away is another flag", 0, {{Toggle, 40}, {Toggle, 43}}, {40, 43}, {800, 800}, {}},
      {"neighbours 3 apart: the scan removes the first and passes over the second", 0,
       {{Toggle, 20}, {Toggle, 23}, {Toggle, 21}}, {23}, {800, 800, 200}, {}},
      {"the Flag button toggles at the position", 0,
       {{Toggle, 60}, {FlagButton, 61}, {FlagButton, 90}}, {90}, {800, 200, 800}, {}},
      {"a 100th flag is refused", 99, {{Toggle, 200}}, {}, {200}, {}},
      {"no flags: select all", 0, {{SelectTrack, 70}}, {}, {}, {"SELECT ALL"}},
      {"tracks around two flags", 0,
       {{Toggle, 100}, {Toggle, 200}, {SelectTrack, 250}, {SelectTrack, 150}, {SelectTrack, 50},
        {SelectTrack, 100}},
       {100, 200}, {800, 800}, {"TRACK 3 OF 3", "TRACK 2 OF 3", "TRACK 1 OF 3", "TRACK 2 OF 3"}},
  };
  const ULONG length = st->dataLength;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    st->flagCount = 0;
    for (ULONG i = 0; i < c.prefilled; ++i) {
      st->flagColumn[i] = static_cast<LONG>(i + 1);
      st->flagPosition[i] = (i + 1) * 1024;
    }
    st->flagCount = c.prefilled;
    st->flagPosition[c.prefilled] = length;
    st->flagColumn[c.prefilled] = width;
    beeps.clear();
    statuses.clear();
    SetSpinValue(st->hwndEditEnd, length);
    ASSERT_EQ(st->editEnd, length);

    for (const Step& s : c.steps) {
      switch (s.act) {
        case Toggle:
          click(WM_BUTTON2DBLCLK, s.column);
          break;
        case FlagButton:
          st->position = static_cast<ULONG>(s.column) * 1024 + 17;
          WinSendMsg(page, WM_COMMAND, MPFROMSHORT(IDC_AN_FLAG), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
          break;
        case SelectTrack: {
          click(WM_BUTTON1DBLCLK, s.column);
          // The track is the span between the flags around the column.
          ULONG start = 0, end = length;
          for (ULONG i = 0; i < st->flagCount; ++i) {
            if (static_cast<ULONG>(s.column) >= static_cast<ULONG>(st->flagColumn[i])) start = st->flagPosition[i];
            else { end = st->flagPosition[i]; break; }
          }
          EXPECT_EQ(st->position, start) << "column " << s.column;
          EXPECT_EQ(st->editStart, start) << "column " << s.column;
          EXPECT_EQ(st->editEnd, end) << "column " << s.column;
          EXPECT_EQ(st->editStartColumn, static_cast<LONG>(start / 1024));
          break;
        }
      }
    }
    if (c.prefilled == 0) {
      EXPECT_EQ(flagColumns(), c.flags);
    } else {
      EXPECT_EQ(st->flagCount, c.prefilled) << "nothing changes";
      EXPECT_EQ(st->flagColumn[c.prefilled], width);
    }
    for (ULONG i = 0; i < st->flagCount; ++i) {
      EXPECT_EQ(st->flagPosition[i] / 1024, static_cast<ULONG>(st->flagColumn[i])) << "flag " << i;
      if (i > 0) {
        EXPECT_LT(st->flagPosition[i - 1], st->flagPosition[i]) << "sorted";
      }
    }
    EXPECT_EQ(st->flagPosition[st->flagCount], length) << "the end entry follows the last flag";
    EXPECT_EQ(st->flagColumn[st->flagCount], width);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_TRUE(beepsAllLast50);
    EXPECT_EQ(statuses, c.statuses);
  }
}

// Clicks count on the channel windows, edges included, and only while the file can be
// positioned and nothing records.
TEST_F(PositionsTest, ClicksOnTheWaveform) {
  struct Case {
    const char* label;
    LONG column;
    LONG above;  // rows above the bottom edge of window 505
    std::function<void(AnalyzerState*)> before;
    std::optional<ULONG> position;  // none: the click is ignored
  };
  const LONG top = st->swpChannel1.y + st->swpChannel1.cy - st->swpChannel2.y;
  const Case cases[] = {
      {"inside", 17, 1, nullptr, 17u * 1024},
      {"left edge", 0, 0, nullptr, 0u},
      {"right edge: column = width", width, 1, nullptr, static_cast<ULONG>(width) * 1024},
      {"top edge of the upper window", 5, top, nullptr, 5u * 1024},
      {"right of the windows", width + 1, 1, nullptr, std::nullopt},
      {"below the windows", 5, -1, nullptr, std::nullopt},
      {"above the windows", 5, top + 1, nullptr, std::nullopt},
      {"while recording", 5, 1, [](AnalyzerState* s) { s->tidRecord = 0x7fff0002; }, std::nullopt},
      {"before an analysis ended", 5, 1, [](AnalyzerState* s) { s->seekReady = 0; }, std::nullopt},
      {"a file that cannot be positioned", 5, 1, [](AnalyzerState* s) { s->ioFlags &= ~MMIO_CANSEEKTRANSLATED; },
       std::nullopt},
  };
  const AnalyzerState saved = *st;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    st->tidRecord = saved.tidRecord;
    st->seekReady = saved.seekReady;
    st->ioFlags = saved.ioFlags;
    st->position = 4242;
    st->redrawRequest = 0;
    if (c.before) c.before(st);
    WinSendMsg(page, WM_BUTTON1CLICK, at(c.column, c.above), nullptr);
    EXPECT_EQ(st->position, c.position.value_or(4242));
    EXPECT_EQ(st->redrawRequest, c.position ? 1u : 0u);
    WinSendMsg(page, WM_BUTTON2DBLCLK, at(c.column, c.above), nullptr);
    EXPECT_EQ(st->flagCount, c.position ? 1u : 0u);
    st->flagCount = 0;
  }
  st->tidRecord = saved.tidRecord;
  st->seekReady = saved.seekReady;
  st->ioFlags = saved.ioFlags;
}

// Head and Tail copy the cursor spin button into the edit area, << and >> the edit area into
// the position; the edit area itself changes only through the spin buttons' notifications.
TEST_F(PositionsTest, CursorButtonsAndTheEditArea) {
  auto command = [&](USHORT id) { WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); };
  SetSpinValue(st->hwndCursor, 20 * 1024 + 5);
  EXPECT_EQ(st->position, 0u) << "the cursor spin button moves nothing by itself";
  command(IDC_AN_HEAD);
  EXPECT_EQ(st->editStart, 20u * 1024 + 5);
  EXPECT_EQ(st->editStartColumn, 20);
  SetSpinValue(st->hwndCursor, 90 * 1024);
  command(IDC_AN_TAIL);
  EXPECT_EQ(st->editEnd, 90u * 1024);
  EXPECT_EQ(st->editEndColumn, 90);

  command(IDC_AN_TO_END);
  EXPECT_EQ(st->position, 90u * 1024);
  EXPECT_EQ(SpinValue(st->hwndCursor), 90u * 1024);
  EXPECT_EQ(st->redrawRequest, 1u);
  command(IDC_AN_TO_START);
  EXPECT_EQ(st->position, 20u * 1024 + 5);

  // Without a column size nothing converts: the byte value is kept, the mark stays.
  st->bytesPerColumn = 0;
  SetSpinValue(st->hwndEditStart, 50 * 1024);
  EXPECT_EQ(st->editStart, 50u * 1024);
  EXPECT_EQ(st->editStartColumn, 20);
  st->position = 60 * 1024;
  command(IDC_AN_FLAG);
  EXPECT_EQ(st->flagCount, 0u) << "the Flag button needs a column size";
  EXPECT_TRUE(statuses.empty());
}

// A running playback is moved with logged device commands; >> plays to the end, a click or <<
// plays to the edit end unless that lies before the position.
TEST_F(PositionsTest, MovingARunningPlayback) {
  const HWND log = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MMSETUPPAGEDLGPROC4, hmod, IDD_LOG, nullptr);
  ASSERT_NE(log, NULLHANDLE);
  auto command = [&](USHORT id) { WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE)); };
  auto commandsLogged = [&] {
    const HWND list = WinWindowFromID(log, IDC_LOG_LIST);
    const Texts lines = listItems(list);
    Texts out;
    for (std::size_t i = 0; i < lines.size(); i += 2) out.push_back(lines[i]);  // each command is followed by its result line
    WinSendMsg(list, LM_DELETEALL, nullptr, nullptr);
    return out;
  };
  struct Case {
    const char* label;
    std::function<void()> act;
    Texts statuses;
    Texts commands;
  };
  const Case cases[] = {
      {"click", [&] { click(WM_BUTTON1CLICK, 10); }, {"SEEKING", "PLAYING"},
       {"STOP AliasPav WAIT", "SEEK AliasPav TO 10240 WAIT", "PLAY AliasPav TO 40960"}},
      {"click beyond the edit end", [&] { click(WM_BUTTON1CLICK, 50); }, {"SEEKING", "PLAYING"},
       {"STOP AliasPav WAIT", "SEEK AliasPav TO 51200 WAIT", "PLAY AliasPav"}},
      {"<<", [&] { command(IDC_AN_TO_START); }, {"SEEKING", "PLAY"},
       {"STOP AliasPav WAIT", "SEEK AliasPav TO 0 WAIT", "PLAY AliasPav TO 40960"}},
      {">>", [&] { command(IDC_AN_TO_END); }, {"SEEKING", "PLAY"},
       {"STOP AliasPav WAIT", "SEEK AliasPav TO 40960 WAIT", "PLAY AliasPav"}},
      {"track selection", [&] { click(WM_BUTTON1DBLCLK, 5); }, {"SELECT ALL", "SEEKING", "PLAYING"},
       {"STOP AliasPav WAIT", "SEEK AliasPav TO 0 WAIT", "PLAY AliasPav TO 40960"}},
      {"a flag moves nothing", [&] { click(WM_BUTTON2DBLCLK, 10); }, {}, {}},
  };
  SetSpinValue(st->hwndEditEnd, 40 * 1024);
  st->tidPlay = 0x7fff0003;  // no such thread: nothing plays, the commands are what counts
  commandsLogged();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    statuses.clear();
    c.act();
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(commandsLogged(), c.commands);
    EXPECT_EQ(st->pageMciBusy, 0u);
    EXPECT_TRUE(enabled(IDC_AN_STOP));
  }
  st->tidPlay = 0;
  WinDestroyWindow(log);
}

// ---- drops and the file dialog ------------------------------------------------------------------

class DropTest : public AnalysisTest {
 protected:
  // Drags the files over the page and drops them, as a file manager would; false when the page
  // would not take them.
  bool drop(const std::vector<fs::path>& paths, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    mime.setUrls(urls);
    QWidget* w = pm::widgetOf(page);
    const QPoint where = w->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(where, offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(where), offered, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(w, &dropped);
    return dropped.isAccepted();
  }
};

TEST_F(DropTest, OfSeveralFilesOnlyTheFirstOpens) {
  for (const char* n : {"a.pcm", "b.pcm", "c.pcm"}) writeFile(file(n), varied16(2048));
  const Bytes before = iopenv::readFileBytes(file("a.pcm"));
  statuses.clear();
  ASSERT_TRUE(drop({file("a.pcm"), file("b.pcm"), file("c.pcm")}));
  EXPECT_STREQ(st->currentFile, file("a.pcm").c_str());
  EXPECT_EQ(text(IDC_AN_FILENAME), file("a.pcm").string());
  ASSERT_TRUE(waitForAnalysis());
  EXPECT_EQ(statuses, kAnalysed);
  EXPECT_EQ(st->dataLength, 2048u);
  EXPECT_EQ(iopenv::readFileBytes(file("a.pcm")), before) << "the dropped file stays as it was";
  EXPECT_TRUE(fs::exists(file("b.pcm")) && fs::exists(file("c.pcm")));
}

TEST_F(DropTest, DropsThatOpenNothing) {
  writeFile(file("long.pcm"), varied16(512 * static_cast<std::size_t>(width)));
  writeFile(file("x.pcm"), varied16(2048));
  writeFile(file("first.pcm"), varied16(1024));
  analyse(file("first.pcm"));

  // A drop while an analysis runs is not taken.
  WinSendMsg(page, UM_OPENFILE, MPFROMP(file("long.pcm").c_str()), nullptr);
  ASSERT_NE(sharedLoad(st->tidAnalyze), 0u);
  EXPECT_FALSE(drop({file("x.pcm")}));
  EXPECT_STREQ(st->currentFile, file("long.pcm").c_str());
  ASSERT_TRUE(waitForAnalysis());

  // A drop from the page itself.
  dragFromPage = true;
  EXPECT_TRUE(drop({file("x.pcm")}));
  dragFromPage = false;
  EXPECT_EQ(sharedLoad(st->tidAnalyze), 0u);
  EXPECT_STREQ(st->currentFile, file("long.pcm").c_str());

  // A copy asked for with Ctrl is no move: ignored.
  EXPECT_TRUE(drop({file("x.pcm")}, Qt::ControlModifier));
  EXPECT_EQ(sharedLoad(st->tidAnalyze), 0u);
  EXPECT_STREQ(st->currentFile, file("long.pcm").c_str());
}

// A path longer than the record's 259 characters would have to be cut, and a cut path names
// another file: refused with a status text. 259 characters still open.
TEST_F(DropTest, PathsThatDoNotFitAreRefused) {
  struct Case {
    std::size_t length;
    bool opens;
  };
  const Case cases[] = {{259, true}, {260, false}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Folders of at most 200 characters down to "track.pcm", the path c.length long.
    const std::string name = "track.pcm";
    std::string dir = world().dir().string();
    while (dir.size() + 1 + name.size() < c.length) {
      const std::size_t room = c.length - dir.size() - 1 - name.size();
      dir += "/" + std::string(std::min<std::size_t>(room > 1 ? room - 1 : 1, 200), 'd');
    }
    const fs::path p = dir + "/" + name;
    ASSERT_EQ(p.string().size(), c.length);
    std::strcpy(st->currentFile, "before");
    WinSetDlgItemText(page, IDC_AN_STATUS, "");
    statuses.clear();
    EXPECT_TRUE(drop({p}));
    if (c.opens) {
      ASSERT_TRUE(waitForAnalysis());
      EXPECT_EQ(st->currentFile, p.string());
      EXPECT_EQ(statuses, (Texts{"OPEN", "OPEN ERROR"})) << "the file does not exist";
    } else {
      EXPECT_EQ(sharedLoad(st->tidAnalyze), 0u) << "nothing is analysed";
      EXPECT_STREQ(st->currentFile, "before");
      EXPECT_EQ(statuses, (Texts{"PATH TOO LONG"}));
    }
  }
}

// The file dialog hands back the chosen path (0), or nothing when cancelled (2).
TEST_F(DropTest, AskFileNameHandsBackTheChoice) {
  writeFile(file("pick.pcm"), varied16(1024));
  struct Case {
    const char* label;
    bool accept;
    ULONG result;
    std::string buffer;
  };
  const Case cases[] = {
      {"chosen", true, 0, file("pick.pcm").string()},
      {"cancelled", false, 2, "*.PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      poll.stop();
      if (c.accept) {
        d->setDirectory(QString::fromStdString(world().dir().string()));
        if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText("pick.pcm");
        static_cast<QDialog*>(d)->accept();
        if (d->isVisible()) d->reject();  // never leave the test hanging on a dialog
      } else {
        d->reject();
      }
    });
    poll.start();
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    char buffer[kPathChars] = "";
    const std::string initial = (world().dir() / "*.PCM").string();
    std::snprintf(buffer, sizeof buffer, "%s", initial.c_str());
    const ULONG r = AskFileName(page, buffer, "OPEN - Select Multimedia Waveaudio file", &fd);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::string(buffer), c.accept ? c.buffer : initial);
  }
}

}  // namespace
