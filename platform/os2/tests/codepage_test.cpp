// The code page list as the language choice reads it: the current code page from the locale,
// then the prepared ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "os2/dos.h"
#include "testsupport/env_guard.h"

namespace {

struct Environment {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  const char* codepages;
};

// Each variable explicitly, since the cases test which of them wins; the guard puts them back.
void apply(testsupport::EnvGuard& guard, const Environment& env) {
  guard.set("LC_ALL", env.lcAll);
  guard.set("LC_CTYPE", env.lcCtype);
  guard.set("LANG", env.lang);
  guard.set("TELVA_CODEPAGES", env.codepages);
}

std::vector<ULONG> queryCp(ULONG bytes, APIRET expected = NO_ERROR) {
  ULONG list[8] = {};
  ULONG written = 0xDEAD;
  EXPECT_EQ(DosQueryCp(bytes, list, &written), expected);
  return std::vector<ULONG>(list, list + written / sizeof(ULONG));
}

struct Case {
  Environment env;
  std::vector<ULONG> list;
};

const Case kCases[] = {
    {{nullptr, nullptr, "ja_JP.UTF-8", nullptr}, {932, 932}},
    {{nullptr, nullptr, "en_US.UTF-8", nullptr}, {850, 850}},
    {{nullptr, nullptr, nullptr, nullptr}, {850, 850}},
    {{"C", nullptr, "ja_JP.UTF-8", nullptr}, {850, 850}},          // LC_ALL decides
    {{nullptr, "ja_JP.eucJP", "en_US.UTF-8", nullptr}, {932, 932}},  // LC_CTYPE before LANG
    {{"", "", "ja_JP.UTF-8", nullptr}, {932, 932}},                  // empty means unset
    {{nullptr, nullptr, "C", "850,932"}, {850, 850, 932}},
    {{nullptr, nullptr, "ja_JP.UTF-8", "850, 932"}, {932, 850, 932}},
    {{nullptr, nullptr, "C", "437 850"}, {850, 437, 850}},
    {{nullptr, nullptr, "C", "abc,,932x,70000,-1"}, {850, 850}},  // nothing usable
};

TEST(CodePage, CurrentFromLocalePreparedFromSetting) {
  testsupport::EnvGuard guard;
  for (const Case& c : kCases) {
    apply(guard, c.env);
    EXPECT_EQ(queryCp(32), c.list) << (c.env.lang ? c.env.lang : "-") << " / "
                                   << (c.env.codepages ? c.env.codepages : "-");
  }
}

// The encoding of file names is the locale's character set, apart from the language: a Japanese
// interface (932) under ja_JP.UTF-8 has UTF-8 names.
TEST(CodePage, FileNamesFollowTheCharacterSet) {
  struct NameCase {
    Environment env;
    ULONG current;
    ULONG names;
  };
  const NameCase cases[] = {
      {{nullptr, nullptr, "ja_JP.UTF-8", nullptr}, 932, 1208},
      {{nullptr, nullptr, "ja_JP.utf8@cjknarrow", nullptr}, 932, 1208},
      {{nullptr, nullptr, "ja_JP.SJIS", nullptr}, 932, 932},
      {{nullptr, nullptr, "ja_JP.Shift_JIS", nullptr}, 932, 932},
      {{nullptr, nullptr, "ja_JP.CP932", nullptr}, 932, 932},
      {{nullptr, nullptr, "ja_JP.eucJP", nullptr}, 932, 954},
      {{nullptr, nullptr, "ja_JP", nullptr}, 932, 850},
      {{nullptr, nullptr, "en_US.UTF-8", nullptr}, 850, 1208},
      {{"C", nullptr, "ja_JP.SJIS", nullptr}, 850, 850},
      {{nullptr, "ja_JP.SJIS", "en_US.UTF-8", nullptr}, 932, 932},
      {{nullptr, nullptr, nullptr, nullptr}, 850, 850},
  };
  testsupport::EnvGuard guard;
  for (const NameCase& c : cases) {
    apply(guard, c.env);
    const char* shown = c.env.lcAll ? c.env.lcAll : c.env.lcCtype ? c.env.lcCtype : c.env.lang;
    EXPECT_EQ(queryCp(32).front(), c.current) << (shown ? shown : "-");
    EXPECT_EQ(os2::fileNameCodePage(), c.names) << (shown ? shown : "-");
  }
}

// The interface is Japanese under a Japanese code page, current or only prepared.
TEST(CodePage, JapaneseWhenAnyCodePageInUseIsJapanese) {
  struct JapaneseCase {
    Environment env;
    bool japanese;
  };
  const JapaneseCase cases[] = {
      {{nullptr, nullptr, "ja_JP.UTF-8", nullptr}, true},
      {{nullptr, nullptr, "C", "850,943"}, true},
      {{nullptr, nullptr, "C", "437,850,437,850,437,850,953"}, true},  // the last that fits
      {{nullptr, nullptr, "C", "437,850,437,850,437,850,437,932"}, false},  // beyond the list read
      {{nullptr, nullptr, "en_US.UTF-8", "850,437"}, false},
  };
  testsupport::EnvGuard guard;
  for (const JapaneseCase& c : cases) {
    apply(guard, c.env);
    EXPECT_EQ(os2::japaneseCodePageInUse(), c.japanese) << c.env.lang << " / " << (c.env.codepages ? c.env.codepages : "-");
  }
}

TEST(CodePage, ShortListKeepsTheCurrentCodePageFirst) {
  testsupport::EnvGuard guard;
  apply(guard, {nullptr, nullptr, "ja_JP.UTF-8", "850,932"});
  EXPECT_EQ(queryCp(8, ERROR_BUFFER_OVERFLOW), (std::vector<ULONG>{932, 850}));
  EXPECT_EQ(queryCp(7, ERROR_BUFFER_OVERFLOW), (std::vector<ULONG>{932}));
  EXPECT_EQ(queryCp(0, ERROR_BUFFER_OVERFLOW), std::vector<ULONG>{});
  ULONG written = 0;
  EXPECT_EQ(DosQueryCp(32, nullptr, &written), ERROR_INVALID_PARAMETER);
}

}  // namespace
