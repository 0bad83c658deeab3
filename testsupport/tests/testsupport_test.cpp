// The pieces every test folder stands on: a fault here would let one test's files, settings or
// language leak into the next, or into the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "testsupport/env_guard.h"
#include "testsupport/locale_guard.h"
#include "testsupport/private_profile.h"
#include "testsupport/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EnvGuard;
using testsupport::LocaleGuard;
using testsupport::PrivateProfile;
using testsupport::ScratchDir;

// Copies the value, so it outlives later changes, and keeps unset (nullopt) apart from empty ("").
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

// Sets a case's starting state without a guard, so that it does not depend on the class being
// tested.
void put(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

TEST(EnvGuard, PutsBackWhatWasThereIncludingUnsetAndEmpty) {
  constexpr const char* kName = "TESTSUPPORT_PROBE";
  struct Case {
    std::optional<std::string> before;
    std::vector<std::optional<std::string>> changes;  // nullopt: unset
  };
  // In the last row the guard saves "old" when the name is unset, finds the name known when
  // "other" is set, and so must still return to "old".
  const Case cases[] = {
      {std::nullopt, {"a"}},
      {std::nullopt, {"a", std::nullopt, "b"}},
      {"", {std::nullopt}},  // empty is not unset
      {"", {"x"}},
      {"old", {"new", "newer"}},
      {"old", {std::nullopt, "other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)") + " changed " + std::to_string(c.changes.size()) + " times");
    put(kName, c.before);
    {
      // The block ends the guard's life before the final check, which therefore sees what its
      // destructor left.
      EnvGuard guard;
      for (const auto& v : c.changes) {
        guard.set(kName, v ? v->c_str() : nullptr);
        EXPECT_EQ(env(kName), v);
      }
    }
    EXPECT_EQ(env(kName), c.before);
  }
  ::unsetenv(kName);
}

TEST(EnvGuard, RestoresSeveralVariablesAndCanBeUsedAgain) {
  ::setenv("TESTSUPPORT_A", "1", 1);
  ::unsetenv("TESTSUPPORT_B");
  // TESTSUPPORT_A is changed twice, here and by unset() below, yet must come back as "1";
  // TESTSUPPORT_B starts unset and must end unset.
  EnvGuard guard("TESTSUPPORT_A", "2");
  guard.set("TESTSUPPORT_B", std::string("3"));
  guard.unset("TESTSUPPORT_A");
  guard.restore();
  EXPECT_EQ(env("TESTSUPPORT_A"), "1");
  EXPECT_EQ(env("TESTSUPPORT_B"), std::nullopt);
  // The restore() above emptied the saved list, so this call records "1" afresh.
  guard.set("TESTSUPPORT_A", "4");
  guard.restore();
  EXPECT_EQ(env("TESTSUPPORT_A"), "1");
  ::unsetenv("TESTSUPPORT_A");
}

TEST(ScratchDir, EachIsNewPrivateAndUnderItsParent) {
  const ScratchDir parent;
  ASSERT_FALSE(parent.path().empty());
  // Both directories share a parent and a prefix, so only the suffix from mkdtemp tells them
  // apart. The first creates the missing levels and the second finds them there. Locals are
  // destroyed in reverse order, so b and a go before the tree around them.
  const ScratchDir a(parent.path() / "made/on/demand", "a");
  const ScratchDir b(parent.path() / "made/on/demand", "a");
  ASSERT_FALSE(a.path().empty());
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(a.path().parent_path(), parent.path() / "made/on/demand");
  EXPECT_TRUE(a.path().filename().string().starts_with("a-"));
  struct stat st {};
  ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(a.file("x.pcm"), a.path() / "x.pcm");
}

// Tests lock directories to see writes refused, and link to files outside: the directory still
// goes, and nothing it points at goes with it. (Run as root, nothing is locked to begin with.)
TEST(ScratchDir, GoesWithLockedContentsButNotWhatItLinksTo) {
  const ScratchDir outside;
  std::ofstream(outside.file("keep")) << "k";
  // Keeps the path beyond the block, where dir no longer exists to be asked for it.
  fs::path inner;
  {
    const ScratchDir dir;
    inner = dir.path();
    fs::create_directories(dir.file("locked/deeper"));
    std::ofstream(dir.file("locked/deeper/file")) << "x";
    // After the link, the deeper directory is locked before the one above it: with "locked" at
    // mode 0, an ordinary user could no longer reach what is inside.
    fs::create_directory_symlink(outside.path(), dir.file("link"));
    ::chmod(dir.file("locked/deeper").c_str(), 0500);
    ::chmod(dir.file("locked").c_str(), 0);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(inner)));
  EXPECT_TRUE(fs::exists(outside.file("keep")));
}

// LC_ALL and LC_CTYPE start as "C" because either would override LANG; the guard has to take both
// away and later bring both back.
TEST(LocaleGuard, LangDecidesAndEverythingIsPutBack) {
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LC_CTYPE", "C", 1);
  ::unsetenv("TELVA_CODEPAGES");
  // LANG keeps whatever the surroundings gave it, set or unset, and is compared with that at the
  // end.
  const auto lang = env("LANG");
  {
    LocaleGuard locale("ja_JP.UTF-8");
    EXPECT_EQ(env("LC_ALL"), std::nullopt);
    EXPECT_EQ(env("LC_CTYPE"), std::nullopt);
    EXPECT_EQ(env("LANG"), "ja_JP.UTF-8");
    EXPECT_EQ(env("TELVA_CODEPAGES"), std::nullopt);
    // A second use() must not replace the saved values: LANG has to return to its outer value and
    // not to ja_JP.UTF-8.
    locale.use("C.UTF-8", "850,932");
    EXPECT_EQ(env("LANG"), "C.UTF-8");
    EXPECT_EQ(env("TELVA_CODEPAGES"), "850,932");
  }
  EXPECT_EQ(env("LC_ALL"), "C");
  EXPECT_EQ(env("LC_CTYPE"), "C");
  EXPECT_EQ(env("LANG"), lang);
  EXPECT_EQ(env("TELVA_CODEPAGES"), std::nullopt);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
}

TEST(LocaleGuard, TheCLibraryFollowsOnlyAnInstalledLocaleAndComesBack) {
  // A null locale only asks for the current name, which is copied because later calls may
  // overwrite it.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  {
    LocaleGuard missing("xx_NOWHERE.UTF-8");
    EXPECT_FALSE(LocaleGuard::installed("xx_NOWHERE.UTF-8"));
    // For a locale that is not installed, applyToCLibrary() returns before it saves or switches
    // anything.
    EXPECT_FALSE(missing.applyToCLibrary());
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  }
  {
    LocaleGuard c("C.UTF-8");
    // GTEST_SKIP returns from the test, and the guard's destructor still runs on the way out.
    if (!c.applyToCLibrary()) GTEST_SKIP() << "C.UTF-8 is not installed";
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(PrivateProfile, PointsTheUserProfileAtItsOwnFileForItsLife) {
  const auto outer = env("USER_INI");
  fs::path dir;
  {
    const PrivateProfile profile;
    ASSERT_FALSE(profile.path().empty());
    dir = profile.dir().path();
    EXPECT_EQ(env("USER_INI"), profile.path().string());
    EXPECT_EQ(profile.path(), dir / "OS2.INI");
    // The profile is only a name until something writes it.
    EXPECT_FALSE(fs::exists(profile.path()));
    std::ofstream(profile.path()) << "[TELVAIOP]\nBITS=8\n";
    // This one saves the first profile's path as the old USER_INI and is destroyed first, so the
    // variable steps back to the first path and then to the outer value.
    const PrivateProfile second;
    EXPECT_NE(second.path(), profile.path());
  }
  EXPECT_EQ(env("USER_INI"), outer);
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
