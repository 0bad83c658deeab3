// Where recordings wait: the work path and its fallbacks, always a private directory.
#include "mci_fixture.h"

#include <sys/stat.h>

namespace mcitest {
namespace {

class WorkPath : public DeviceTest {
 protected:
  // Clears all three settings, so that one inherited from the user's environment cannot decide a
  // case.
  void SetUp() override {
    DeviceTest::SetUp();
    for (const char* v : {"MMWORKPATH", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) env_.unset(v);
  }
};

// The mask drops the file type and the sticky bit. A path that cannot be read leaves the zeroed
// structure, so it yields 0 and fails the comparison with 0700.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(WorkPath, ChoosesTheFirstSettingThatIsGivenAndCreatesItPrivate) {
  struct Case {
    const char* variable;
    std::string value;
    std::string expected;
  };
  // MMWORKPATH is used as the directory itself, less its trailing slash, while the XDG settings
  // get a subdirectory of their own below them.
  const Case cases[] = {
      {"MMWORKPATH", path("work/"), path("work")},
      {"XDG_RUNTIME_DIR", path("run"), path("run") + "/telva"},
      {"XDG_CACHE_HOME", path("cache"), path("cache") + "/telva/work"},
  };
  for (const auto& c : cases) {
    env_.set(c.variable, c.value);
    EXPECT_EQ(mci::workPath(), c.expected) << c.variable;
    EXPECT_EQ(modeOf(c.expected), 0700u) << c.variable;
    char buf[CCHMAXPATH];
    ASSERT_EQ(mciQuerySysValue(MSV_WORKPATH, buf), TRUE);
    EXPECT_EQ(std::string(buf), c.expected);
    // Otherwise this setting would still be present while the next variable is tried.
    env_.unset(c.variable);
  }
}

TEST_F(WorkPath, ADirectoryOthersMayWriteIntoIsRefused) {
  const std::string shared = path("shared");
  // The mode is set in a second step because the umask limits what creation grants.
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  env_.set("MMWORKPATH", shared);
  EXPECT_EQ(mci::workPath(), "");
  char buf[CCHMAXPATH] = "x";
  EXPECT_EQ(mciQuerySysValue(MSV_WORKPATH, buf), FALSE);
  EXPECT_EQ(mciQuerySysValue(99, buf), FALSE);
}

}  // namespace
}  // namespace mcitest
