// What the layers above register: the tone player behind DosBeep and the window poster.
#include <gtest/gtest.h>

#include <vector>

#include "os2/dos.h"

namespace {

// recordTone has no context argument, so what it sees goes into this global, which the test clears
// before it registers the player.
std::vector<std::pair<ULONG, ULONG>> tones;
bool recordTone(ULONG frequency, ULONG duration) {
  tones.emplace_back(frequency, duration);
  return true;
}

TEST(Beep, GoesToTheRegisteredPlayerWithinRange) {
  tones.clear();
  os2::setBeepPlayer(recordTone);
  EXPECT_EQ(DosBeep(200, 50), NO_ERROR);
  EXPECT_EQ(DosBeep(800, 0), NO_ERROR);
  // 36 and 32768 are refused without reaching the player: the comparison at the end finds only the
  // 200 and 800 tones.
  EXPECT_EQ(DosBeep(36, 10), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosBeep(32768, 10), ERROR_INVALID_PARAMETER);
  os2::setBeepPlayer(nullptr);
  EXPECT_EQ(DosBeep(440, 1), NO_ERROR);  // the bell, or nothing when stderr is no terminal
  EXPECT_EQ(tones, (std::vector<std::pair<ULONG, ULONG>>{{200, 50}, {800, 0}}));
}

struct Posted {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
};
std::vector<Posted> posted;
// Records the call before answering, so a refused post is kept too. Handle 0 gives false, which
// shows that the poster's own answer comes back through postWindowMessage.
bool recordPost(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
  posted.push_back({hwnd, msg, mp1});
  return hwnd != 0;
}

TEST(WindowPoster, PostingNeedsARegisteredPoster) {
  posted.clear();
  os2::setWindowPoster(nullptr);
  EXPECT_FALSE(os2::postWindowMessage(7, 0x1521, nullptr, nullptr));
  os2::setWindowPoster(recordPost);
  EXPECT_TRUE(os2::postWindowMessage(7, 0x1521, MPFROMLONG(3), nullptr));
  EXPECT_FALSE(os2::postWindowMessage(0, 0x23, nullptr, nullptr));  // the poster's refusal
  os2::setWindowPoster(nullptr);
  // The entries are those for handles 7 and 0; the first post, made with no poster set, left none.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].hwnd, 7u);
  EXPECT_EQ(posted[0].msg, 0x1521u);
  EXPECT_EQ(LONGFROMMP(posted[0].mp1), 3u);
}

}  // namespace
