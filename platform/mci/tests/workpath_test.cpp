// Where recordings wait: the work path and its fallbacks, always a private directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "element.h"
#include "mci_fixture.h"

namespace mcitest {
namespace {

// The three variables are cleared before each test, so a value inherited from the environment
// cannot decide the path; a test then sets just the one it is about.
class WorkPath : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    for (const char* v : {"MMWORKPATH", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) env_.unset(v);
  }
};

// Keeps only the permission bits, without file type or sticky bit. If stat fails, the zeroed
// struct gives 0, which cannot pass for 0700.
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
  // The trailing slash of "work/" must be gone from the answer, and the two XDG directories get a
  // subdirectory of their own.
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
    // Without this the variable would still be set during the next case, which could then get this
    // case's path.
    env_.unset(c.variable);
  }
}

TEST_F(WorkPath, ADirectoryOthersMayWriteIntoIsRefused) {
  const std::string shared = path("shared");
  // The chmod below is needed because the umask may strip bits at creation. Mode 01777 is writable
  // by everyone with the sticky bit, which does not make the directory acceptable.
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  env_.set("MMWORKPATH", shared);
  EXPECT_EQ(mci::workPath(), "");
  char buf[CCHMAXPATH] = "x";
  EXPECT_EQ(mciQuerySysValue(MSV_WORKPATH, buf), FALSE);
  EXPECT_EQ(mciQuerySysValue(99, buf), FALSE);
}

// The directory must exist, since the iterator throws otherwise.
std::vector<std::string> recordingsIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("recording-")) found.push_back(e.path());
  return found;
}

// A take lives in the work path while it is recorded: a process killed before it saved the take
// leaves a WAVE file of what was recorded so far; one that closes the recording leaves nothing.
TEST_F(WorkPath, ARecordingOutlivesAKilledProcessAndGoesWithAClose) {
  env_.set("MMWORKPATH", path("work"));
  const mci::AudioFormat layout{16, 1, 8000};
  std::vector<unsigned char> samples(1600);
  // The pattern repeats every 256 bytes, so the two 800-byte halves differ (byte 0 is 0, byte 800
  // is 224) and swapped writes would show.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Held by a raw pointer so that no destructor runs before _exit. It starts with a default
    // format, so the layout read back below must come from recordingAs.
    auto* take = new mci::TempElement(mci::AudioFormat{});
    take->recordingAs(layout);
    const bool ok =
        take->write(0, samples.data(), 800) && take->write(800, samples.data() + 800, 800);
    ::_exit(ok ? 0 : 1);  // as a kill would: nothing is closed or removed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto left = recordingsIn(path("work"));
  ASSERT_EQ(left.size(), 1u);
  std::unique_ptr<mci::Element> kept;
  ASSERT_EQ(mci::FileElement::open(left[0], kept), 0u);
  EXPECT_EQ(kept->format().samplesPerSec, 8000u);
  EXPECT_EQ(kept->format().channels, 1u);
  EXPECT_EQ(kept->format().bitsPerSample, 16u);
  ASSERT_EQ(kept->length(), samples.size());
  std::vector<unsigned char> back(samples.size());
  EXPECT_EQ(kept->read(0, back.data(), back.size()), static_cast<long>(back.size()));
  EXPECT_EQ(back, samples);
  kept.reset();
  // A leftover file would make the count below 2 instead of 1.
  std::filesystem::remove(left[0]);

  {
    // The inner block ends the take's life before the directory is checked again.
    mci::TempElement take(layout);
    ASSERT_TRUE(take.write(0, samples.data(), samples.size()));
    EXPECT_EQ(recordingsIn(path("work")).size(), 1u);
  }
  EXPECT_TRUE(recordingsIn(path("work")).empty());
}

}  // namespace
}  // namespace mcitest
