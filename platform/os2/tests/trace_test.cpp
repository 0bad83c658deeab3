// The channel list of TELVA_DEBUG and the form of a trace line.
#include <gtest/gtest.h>

#include <string>

#include "os2/dos.h"
#include "os2/trace.h"

namespace {

// Each channel owns the bit at its enumerator's position, which is the layout of both
// parseTraceChannels results and the traceChannels mask.
constexpr unsigned bit(os2::TraceChannel c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kMsg = bit(os2::TraceChannel::Msg);
constexpr unsigned kMmio = bit(os2::TraceChannel::Mmio);
constexpr unsigned kMci = bit(os2::TraceChannel::Mci);
constexpr unsigned kPrf = bit(os2::TraceChannel::Prf);
constexpr unsigned kAll = kMsg | kMmio | kMci | kPrf;

TEST(TraceChannels, ParsedLeftToRight) {
  struct Case {
    const char* list;
    // The mask in force before the list is read. Items change only the channels they name, so
    // "-mci" from kMci | kPrf leaves kPrf.
    unsigned from;
    unsigned want;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"+mci", 0, kMci},
      {"mci", 0, kMci},  // a bare name switches on
      {"+msg,+mmio,+mci,+prf", 0, kAll},
      {"+all", 0, kAll},
      {"all", 0, kAll},
      {"+all,-prf", 0, kAll & ~kPrf},
      {"-prf,+all", 0, kAll},  // later items win
      {"-all", kAll, 0},
      {"-mci", kMci | kPrf, kPrf},
      {"+mci,-mci", 0, 0},
      {" +mci , +prf ", 0, kMci | kPrf},
      {"+mci,,+prf,", 0, kMci | kPrf},
      {"+sound,+mci", 0, kMci},  // unknown names are ignored
      {"+MCI", 0, 0},            // names are lower case, as documented
      {"+mcix,+mc", 0, 0},       // whole names only
      {"+", 0, 0},
      {"-", kMci, kMci},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os2::parseTraceChannels(c.list, c.from), c.want) << '"' << c.list << '"';
}

TEST(Trace, WritesOneLineWithChannelAndThreadOnlyWhenOn) {
  // The mask is shared by the whole process, so it is put back before the checks and a failing one
  // cannot leave it changed for later tests.
  const unsigned saved = os2::traceChannels.load();
  os2::traceChannels = kMci;
  ::testing::internal::CaptureStderr();
  OS2_TRACE(Mci, "open %s -> %d", "x.pcm", 0);
  // Prf is off in the mask; the exact comparison below would fail if this call wrote anything.
  OS2_TRACE(Prf, "not shown");
  const std::string out = ::testing::internal::GetCapturedStderr();
  os2::traceChannels = saved;

  // The thread id is padded to four lower-case hex digits, so id 26 gives "001a". It must be
  // queried on the thread that traced.
  char tid[16];
  std::snprintf(tid, sizeof tid, "%04lx", static_cast<unsigned long>(DosQueryCurrentTid()));
  EXPECT_EQ(out, "trace:mci:" + std::string(tid) + " open x.pcm -> 0\n");
}

TEST(Trace, CutsALongLineButKeepsItsEnd) {
  const unsigned saved = os2::traceChannels.load();
  os2::traceChannels = kMmio;
  ::testing::internal::CaptureStderr();
  const std::string longText(5000, 'a');
  OS2_TRACE(Mmio, "%s", longText.c_str());
  const std::string out = ::testing::internal::GetCapturedStderr();
  os2::traceChannels = saved;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  // The first newline is also the last character, so the cut text still forms exactly one line.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  EXPECT_LT(out.size(), longText.size());
}

}  // namespace
