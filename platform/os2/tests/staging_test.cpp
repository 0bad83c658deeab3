// Staged replacement: what a job killed at each point leaves, and that the next job removes it;
// what is never taken for dead; the rename and the clean-up through descriptors; which names
// are replaced and which links are written through.
#include "os2/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/scratch_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Staging : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name)) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names(const std::string& folder = {}) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder.empty() ? dir_ : folder))
      found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<std::string> stagings() const {
    std::vector<std::string> found;
    for (const auto& n : names())
      if (n.starts_with(".telva-")) found.push_back(n);
    return found;
  }
  // Runs the probe job on the folder; its wait status.
  int probe(const std::string& folder, const std::string& name, const std::string& point) const {
    std::vector<std::string> args{OS2_STAGING_PROBE, folder, name, point};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  testsupport::ScratchDir scratch_{{}, "os2staging"};
  std::string dir_ = scratch_.path().string();
};

TEST_F(Staging, AJobKilledAtAnyPointLeavesAWholeFileAndTheNextJobRemovesWhatItStaged) {
  struct Case {
    const char* point;
    bool replaced;  // the target holds the new contents
  } const cases[] = {
      {"staged", false}, {"mid-write", false}, {"written", false},
      {"renamed", true}, {"nested", false},  // a writer staging once more inside the private folder
  };
  const std::string whole(1u << 20, 'N');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    write("out.wav", "old");
    const int status = probe(dir_, "out.wav", c.point);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(read("out.wav"), c.replaced ? whole : "old") << "never a partial under the name";
    ASSERT_EQ(stagings().size(), 1u) << "the dead job's private folder";

    std::string error;
    auto next = os2::StagedFile::create(dir_, "out.wav.partial", "out.wav", error);
    ASSERT_TRUE(next) << error;
    EXPECT_EQ(stagings(), std::vector<std::string>{os2::baseOf(next->directory())})
        << "the dead one is gone";
    EXPECT_TRUE(next->discard());
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
  }

  // And a job that runs to its end leaves the new file alone.
  write("out.wav", "old");
  EXPECT_EQ(probe(dir_, "out.wav", "commit"), 0);
  EXPECT_EQ(read("out.wav"), whole);
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
}

TEST_F(Staging, OnlyFoldersOfDeadJobsOfThisUserAreRemoved) {
  const auto makeFolder = [&](const std::string& name, time_t age) {
    fs::create_directory(file(name));
    write(name + "/x.wav.partial", "partial");
    const struct utimbuf then { ::time(nullptr) - age, ::time(nullptr) - age };
    ::utime(file(name).c_str(), &then);
    return file(name);
  };
  // A live job's folder: its lock is held here, on a descriptor of its own.
  const std::string live = makeFolder(".telva-LIVE01", 7200);
  write(".telva-LIVE01/lock", "");
  const int held = ::open((live + "/lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  makeFolder(".telva-DEAD01", 0);
  write(".telva-DEAD01/lock", "");
  makeFolder(".telva~DEAD02", 0);  // a job killed before its folder got its name
  write(".telva~DEAD02/lock", "");
  makeFolder(".telva-OLD001", 7200);   // made and never locked, an hour ago
  makeFolder(".telva-NEW001", 60);     // made a minute ago, perhaps being locked now
  makeFolder(".telva-notours", 7200);  // only resembles ours
  makeFolder(".telva-OTHER1", 7200);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file(".telva-OTHER1").c_str(), 65534, 65534), 0);  // another user's
  }

  os2::removeDeadStagings(dir_);
  std::vector<std::string> kept{".telva-LIVE01", ".telva-NEW001", ".telva-notours"};
  if (root) kept.push_back(".telva-OTHER1");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(), kept);
  ::close(held);
}

TEST_F(Staging, AJobThatUnwindsRemovesWhatItStaged) {
  write("out.wav", "old");
  try {
    std::string error;
    auto staged = os2::StagedFile::create(dir_, "out.wav", "out.wav", error);
    ASSERT_TRUE(staged) << error;
    std::ofstream(staged->path()) << "half";
    throw std::runtime_error("killed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(read("out.wav"), "old");
}

TEST_F(Staging, TheNewFileTakesTheOldOnesModeAndOnlyARegularFileIsReplaced) {
  write("private.wav", "old");
  ::chmod(file("private.wav").c_str(), 0600);
  std::string error;
  auto staged = os2::StagedFile::create(dir_, "private.wav", "private.wav", error);
  ASSERT_TRUE(staged) << error;
  std::ofstream(staged->path()) << "new";
  ASSERT_TRUE(staged->commit(error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(file("private.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read("private.wav"), "new");

  // A FIFO put under the name while the file was written is not replaced.
  auto toPipe = os2::StagedFile::create(dir_, "pipe.wav", "pipe.wav", error);
  ASSERT_TRUE(toPipe) << error;
  std::ofstream(toPipe->path()) << "new";
  ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(toPipe->commit(error));
  EXPECT_EQ(error, "is no longer a regular file (a pipe (FIFO))");
  EXPECT_TRUE(toPipe->discard());
  EXPECT_EQ(names(), (std::vector<std::string>{"pipe.wav", "private.wav"}));

  // A staging that is not renamed anywhere refuses commit.
  auto spool = os2::StagedFile::create(dir_, "spool", "", error);
  ASSERT_TRUE(spool) << error;
  EXPECT_FALSE(spool->commit(error));
}

TEST_F(Staging, AFolderRenamedWhileTheFileIsWrittenLosesNothingOfItsOwn) {
  fs::create_directory(file("takes"));
  std::string error;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    auto staged = os2::StagedFile::create(file("takes"), "out.wav.partial", "out.wav", error);
    ASSERT_TRUE(staged) << error;
    std::ofstream(staged->path()) << "partial";
    fs::rename(file("takes"), file("moved"));
    if (commit) {
      EXPECT_TRUE(staged->commit(error)) << error;
      EXPECT_EQ(read("moved/out.wav"), "partial")
          << "the file lands in the folder it was meant for";
      fs::remove(file("moved/out.wav"));
    } else {
      EXPECT_TRUE(staged->discard())
          << "the partial file is reached through the folder's descriptor";
    }
    EXPECT_TRUE(fs::is_empty(file("moved")));
    fs::rename(file("moved"), file("takes"));
  }
}

TEST_F(Staging, OnlyARegularFileOrNothingIsATarget) {
  using Kind = os2::TargetProblem::Kind;
  write("file.wav", "x");
  ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
  fs::create_directory(file("folder.wav"));
  fs::create_symlink(file("pipe.wav"), file("to-pipe.wav"));
  fs::create_symlink("nowhere.wav", file("dangling.wav"));
  fs::create_symlink("/proc/self/fd/1", file("stdout.wav"));
  fs::create_symlink("stdout.wav", file("via-stdout.wav"));
  fs::create_symlink("file.wav", file("to-file.wav"));
  struct Case {
    const char* name;
    std::optional<Kind> problem;
  } const cases[] = {
      {"file.wav", std::nullopt},
      {"missing.wav", std::nullopt},
      {"to-file.wav", std::nullopt},
      {"pipe.wav", Kind::NotRegular},
      {"folder.wav", Kind::NotRegular},
      {"to-pipe.wav", Kind::LinkToNotRegular},
      {"dangling.wav", Kind::LinkLeadsNowhere},
      {"stdout.wav", Kind::LinkIntoOpenFiles},
      {"via-stdout.wav", Kind::LinkIntoOpenFiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = os2::targetProblem(file(c.name));
    EXPECT_EQ(problem.has_value(), c.problem.has_value());
    if (problem && c.problem) {
      EXPECT_EQ(problem->kind, *c.problem);
    }
  }
  EXPECT_EQ(os2::resolveTarget(file("to-file.wav")), file("file.wav"));
  EXPECT_EQ(os2::resolveTarget(file("file.wav")), file("file.wav"));
}

// In a sticky world-writable folder anyone may plant a link; the kernel follows it only for its
// owner or when the folder's owner owns it too, and so does staging. The link's owner is changed
// with lchown, which needs root.
TEST_F(Staging, ALinkPlantedInASharedFolderIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the owner of a link needs root";
  constexpr uid_t kMe = 0, kOther = 65534;
  write("real.wav", "mine");
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool refused;
  } const cases[] = {
      {"another user's link in a sticky shared folder", 01777, kMe, kOther, true},
      {"the folder owner's link there", 01777, kOther, kOther, false},
      {"my own link there", 01777, kOther, kMe, false},
      {"a shared folder that is not sticky", 0777, kMe, kOther, false},
      {"a sticky folder others may not write", 01755, kMe, kOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shared = file("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    const std::string link = shared + "/pw.wav";
    fs::create_symlink(file("real.wav"), link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    // Reached directly, and through a link of my own in my own folder.
    fs::create_symlink(link, file("mine.wav"));
    for (const std::string& target : {link, file("mine.wav")}) {
      const auto problem = os2::targetProblem(target);
      ASSERT_EQ(problem.has_value(), c.refused) << target;
      if (problem) {
        EXPECT_EQ(problem->kind, os2::TargetProblem::Kind::ProtectedLink);
        EXPECT_EQ(problem->link, link);
      } else {
        EXPECT_EQ(os2::resolveTarget(target), file("real.wav"));
      }
    }
    fs::remove(file("mine.wav"));
    fs::remove_all(shared);
  }
  EXPECT_EQ(read("real.wav"), "mine");
}

}  // namespace
