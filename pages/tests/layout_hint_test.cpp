// The analyzer's hint: a headerless file opened with the format the settings assume gets one log
// line when the layout guess is sure of another, and none when the settings read it right.
#include "analyzer/layout_hint.h"

#include <cstring>
#include <string>
#include <vector>

#include "../../shared/tests/layoutguess_corpus.h"
#include "analyzer/analyzer_page.h"
#include "analyzer/log_page.h"
#include "tests/analyzer_fixture.h"
#include "workers/mediafile.h"

namespace {

using layoutguess::Encoding;
using layoutguess::Layout;

class LayoutHintTest : public AnalyzerFixture {
 protected:
  // Opens the file as the analysis worker does and gives it to the hint.
  void hint(const std::filesystem::path& p) {
    AnalyzerState state{};
    std::strncpy(state.currentFile, p.c_str(), sizeof state.currentFile - 1);
    HMEDIAFILE h = nullptr;
    ASSERT_EQ(mfOpen(&h, state.currentFile, 0, kOpenForReading, nullptr),
              static_cast<APIRET>(MF_OK));
    MMAUDIOHEADER header{};
    ASSERT_EQ(mfGetHeader(h, &header, sizeof header), static_cast<APIRET>(MF_OK));
    const LONG end = mfSeek(h, 0, SEEK_END_ORIGIN);
    ASSERT_GE(end, 0);
    LogLayoutHint(&state, h, header, static_cast<ULONG>(end));
    mfClose(h);
  }
  void dump(const std::string& name, const Layout& layout) {
    const auto bytes =
        layoutguess::corpus::encode(layoutguess::corpus::scene(layoutguess::corpus::Source::Music,
                                                               22050, 11025, layout.channels, 4),
                                    layout);
    iopenv::writeFileBytes(file(name), std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
};

TEST_F(LayoutHintTest, ASureGuessOtherThanTheSettingsIsLoggedOnce) {
  ASSERT_NE(loadPage(MMSETUPPAGEDLGPROC4, IDD_LOG), NULLHANDLE);
  world().set("BITS", 8);
  world().set("CHANNELS", 1);
  world().set("FREQUENCY", 22050);
  dump("big.pcm", {Encoding::Signed, 16, true, 2});
  hint(file("big.pcm"));
  const auto lines = listItems(hwndLogList);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("LAYOUT GUESS: 16-bit signed big-endian, 2 channels (", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("not 8-bit unsigned, 1 channel as the settings assume"),
            std::string::npos)
      << lines[0];

  // Read as the settings have it: nothing to say.
  ClearLog();
  dump("right.pcm", {Encoding::Unsigned, 8, false, 1});
  hint(file("right.pcm"));
  EXPECT_TRUE(listItems(hwndLogList).empty());
}

}  // namespace
