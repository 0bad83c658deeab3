// The profile functions as the rest of the system relies on them, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prf/prf.h"
#include "testsupport/env_guard.h"
#include "testsupport/private_profile.h"
#include "testsupport/scratch_dir.h"

namespace {

// A missing file gives the same empty string as an empty one, so a test that cares about the
// difference asks exists() instead.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An existing file is truncated in place and keeps its inode, unlike a replacement by rename. The
// temporary stream closes at the end of the statement, so the bytes are in the file before the
// call returns; the forked children rely on this, because _exit flushes no streams.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The default text keeps a missing key apart from a key stored with an empty value, which reads as
// "". A null def passes through to the query and comes back as "". The buffer limits what can be
// compared to 511 characters.
std::string query(HINI h, const char* app, const char* key, const char* def = "<missing>") {
  std::array<char, 512> buf{};
  PrfQueryProfileString(h, app, key, def, buf.data(), buf.size());
  return buf.data();
}

// Each test gets a directory of its own: the cases of this binary may run side by side.
class Profile : public ::testing::Test {
 protected:
  // Opening only registers the path, so the test's own file does not exist until something is
  // written. The open sits here and not in an initializer because the ASSERT macros need a
  // function that returns void.
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    hini = PrfOpenProfile(NULLHANDLE, file.c_str());
    ASSERT_NE(hini, NULLHANDLE);
  }
  void TearDown() override { PrfCloseProfile(hini); }
  // The user profile is OS2.INI beside the test's own file.
  testsupport::PrivateProfile user_;
  // Members are initialized in order of declaration: user_ has to come before dir, and dir before
  // file, since each is built from the one above it.
  std::string dir = user_.dir().path().string();
  std::string file = dir + "/TEST.INI";
  HINI hini = NULLHANDLE;
};

TEST_F(Profile, StringQueriesTruncateAndAlwaysTerminate) {
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "KEY", "HELLO"));
  struct Case {
    ULONG size;
    const char* text;
    ULONG result;
  };
  // The result counts the terminating NUL. With size 2 there is room for "H" and the NUL, so the
  // call returns 2; "HELLO" needs 6, and a buffer of 32 still returns 6, the bytes used and not
  // the bytes offered.
  const Case cases[] = {{1, "", 1}, {2, "H", 2}, {5, "HELL", 5}, {6, "HELLO", 6}, {32, "HELLO", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Larger than the largest size in the table, so that buf[c.size], the first byte past what the
    // call was told it may use, is a valid element even for 32.
    std::array<char, 40> buf;
    buf.fill('#');
    EXPECT_EQ(PrfQueryProfileString(hini, "APP", "KEY", "DEF", buf.data(), c.size), c.result);
    EXPECT_STREQ(buf.data(), c.text);
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
  }
  std::array<char, 8> buf{};
  // The default is cut by the same rule as a stored value: three bytes hold "S3" and the NUL.
  EXPECT_EQ(PrfQueryProfileString(hini, "APP", "NONE", "S32", buf.data(), 3), 3u);
  EXPECT_STREQ(buf.data(), "S3");
  // A null default leaves an empty string and returns 0, whereas the stored text cut to nothing in
  // the first row above returns 1 for its NUL.
  EXPECT_EQ(PrfQueryProfileString(hini, "APP", "NONE", nullptr, buf.data(), buf.size()), 0u);
  EXPECT_STREQ(buf.data(), "");
  // With no room even for the NUL the result is 0, although the key exists.
  EXPECT_EQ(PrfQueryProfileString(hini, "APP", "KEY", "DEF", buf.data(), 0), 0u);
}

TEST_F(Profile, WritesAndDeletions) {
  // Each row: what is written, then what the key reads.
  struct Step {
    const char* what;
    const char* key;
    const char* data;  // null: delete
    bool asData;       // through PrfWriteProfileData
    const char* reads;
  };
  // The rows build on each other and must stay in this order: the deletions of K and D work on
  // what the rows before them stored.
  const Step steps[] = {
      {"store a text", "K", "one", false, "one"},
      {"replace it", "K", "two", false, "two"},
      {"store through the data form", "D", "raw", true, "raw"},
      {"delete through the data form", "K", nullptr, true, "<missing>"},
      {"delete a key that never was", "NEVER", nullptr, true, "<missing>"},
      {"delete through the text form", "D", nullptr, false, "<missing>"},
      {"the empty text is a value", "E", "", false, ""},
      {"a text with blanks in front", "B", "  PCM Audio", false, "  PCM Audio"},
  };
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "OTHER", "kept"));
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // The length 3 fits "raw", the one value stored through the data form; a new row of that form
    // with another length needs this changed. A null pointer with length 0 is the deletion.
    const BOOL ok = s.asData ? PrfWriteProfileData(hini, "APP", s.key, s.data, s.data ? 3 : 0)
                             : PrfWriteProfileString(hini, "APP", s.key, s.data);
    EXPECT_TRUE(ok);
    EXPECT_EQ(query(hini, "APP", s.key), s.reads);
    // Every step rewrites or skips the whole file, so a neighbouring key is checked each time to
    // show that the rest of the document was carried over.
    EXPECT_EQ(query(hini, "APP", "OTHER"), "kept");
  }
  ASSERT_TRUE(PrfWriteProfileString(hini, "GONE", "A", "1"));
  // A null key removes the application with all its keys. Doing so for one that never existed also
  // succeeds, while a null application name is refused.
  EXPECT_TRUE(PrfWriteProfileString(hini, "GONE", nullptr, nullptr));
  EXPECT_EQ(query(hini, "GONE", "A"), "<missing>");
  EXPECT_TRUE(PrfWriteProfileString(hini, "NEVER", nullptr, nullptr));
  EXPECT_FALSE(PrfWriteProfileString(hini, nullptr, "K", "v"));
  EXPECT_EQ(query(hini, "APP", "OTHER"), "kept");
  // Stored as text a user can read, and nothing beside the file.
  EXPECT_NE(readAll(file).find("B=\"  PCM Audio\"\n"), std::string::npos) << readAll(file);
  // Writers lock the folder itself; the lock file appears only where the folder cannot be opened
  // or locked.
  EXPECT_FALSE(exists(file + ".lock"));
}

TEST_F(Profile, DeletingWhatIsMissingCreatesNoFile) {
  // The change reports that it altered nothing, and modify then returns true before it makes a
  // temporary file. Success here therefore does not mean that a file exists.
  EXPECT_TRUE(PrfWriteProfileData(hini, "STPM_SettingsPage:7", "TELVASET", nullptr, 0));
  EXPECT_FALSE(exists(file));
}

TEST_F(Profile, IntegerQueries) {
  struct Case {
    const char* stored;  // null: missing
    LONG result;
  };
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so "  -42x" gives -42. The default 99 is for a missing key alone: "abc" and the empty
  // text give 0. One past the largest value wraps to the smallest, spelled as a subtraction
  // because 2147483648 does not fit an int.
  const Case cases[] = {{"17", 17},   {"  -42x", -42}, {"+8", 8}, {"abc", 0},
                        {"", 0},      {nullptr, 99},   {"2147483648", -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    // A null value deletes the key, which the row before has just stored as an empty text; without
    // that the default would not be reached.
    PrfWriteProfileString(hini, "APP", "N", c.stored);
    EXPECT_EQ(PrfQueryProfileInt(hini, "APP", "N", 99), c.result);
  }
}

TEST_F(Profile, BinaryValueRoundTripsByteForByte) {
  std::array<unsigned char, 512> data{};
  // 7 is odd, so multiplying by it modulo 256 runs through every byte value; 512 elements cover
  // each twice, including NUL, line ends and quotes, which a text file has to encode.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(PrfWriteProfileData(hini, "APP", "BIN", data.data(), data.size()));
  ULONG size = 0;
  ASSERT_TRUE(PrfQueryProfileSize(hini, "APP", "BIN", &size));
  EXPECT_EQ(size, data.size());

  std::array<unsigned char, 600> back{};
  // len is the capacity on the way in and the number of bytes delivered on the way out, so it has
  // to be set again before every call.
  ULONG len = back.size();
  ASSERT_TRUE(PrfQueryProfileData(hini, "APP", "BIN", back.data(), &len));
  ASSERT_EQ(len, data.size());
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);

  len = 10;  // too small: what fits, and FALSE
  EXPECT_FALSE(PrfQueryProfileData(hini, "APP", "BIN", back.data(), &len));
  EXPECT_EQ(len, 10u);

  // The file stays a text file.
  const std::string text = readAll(file);
  EXPECT_EQ(text.find('\0'), std::string::npos);

  // An empty value is present, unlike a deleted one; a text's size counts its NUL.
  ASSERT_TRUE(PrfWriteProfileData(hini, "APP", "EMPTY", "", 0));
  EXPECT_TRUE(PrfQueryProfileSize(hini, "APP", "EMPTY", &size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "T", "abc"));
  EXPECT_TRUE(PrfQueryProfileSize(hini, "APP", "T", &size));
  // Three characters and the NUL. Data stored with an explicit length, such as BIN above, is
  // counted without one.
  EXPECT_EQ(size, 4u);
  EXPECT_FALSE(PrfQueryProfileSize(hini, "APP", "NONE", &size));
}

TEST_F(Profile, ListsApplicationsAndKeys) {
  PrfWriteProfileString(hini, "ONE", "A", "1");
  PrfWriteProfileString(hini, "ONE", "BB", "2");
  PrfWriteProfileString(hini, "TWO", "C", "3");
  std::array<char, 64> buf{};
  // Names are each closed by a NUL and the list by one more: 4 for ONE, 4 for TWO and 1 make 9.
  EXPECT_EQ(PrfQueryProfileString(hini, nullptr, nullptr, "", buf.data(), buf.size()), 9u);
  // The length is given explicitly because a string built from the bare literal would end at the
  // first embedded NUL.
  EXPECT_EQ(std::string(buf.data(), 9), std::string("ONE\0TWO\0\0", 9));
  EXPECT_EQ(PrfQueryProfileString(hini, "ONE", nullptr, "", buf.data(), buf.size()), 6u);
  EXPECT_EQ(std::string(buf.data(), 6), std::string("A\0BB\0\0", 6));
  // A short buffer holds only whole names, still closed by the extra NUL.
  buf.fill('#');
  // Both names would need 2 + 3 + 1 = 6 bytes. With 5, BB is dropped as a whole, and A with its
  // NUL and the closing NUL make 3.
  EXPECT_EQ(PrfQueryProfileString(hini, "ONE", nullptr, "", buf.data(), 5), 3u);
  EXPECT_EQ(std::string(buf.data(), 3), std::string("A\0\0", 3));
  ULONG size = 0;
  // Without a key the size is that of the key list, so a caller can ask first and then pass a
  // buffer that fits.
  EXPECT_TRUE(PrfQueryProfileSize(hini, "ONE", nullptr, &size));
  EXPECT_EQ(size, 6u);
}

TEST_F(Profile, DamagedFileReadsAsMissingAndTheNextWriteKeepsWhatItCannotParse) {
  // Damage of several kinds between good lines: a line without a key, a hex value with an odd
  // number of digits, and a header that is not closed. The second [APP] continues the first, and
  // the last line lacks its line end but still counts.
  const std::string damaged = "[APP]\nGOOD=1\ngarbage \x01\x02 line\nBIN=hex:ABC\n[BROKEN\nX=1\n[APP]\nCUT=12";
  writeFile(file, damaged);
  EXPECT_EQ(query(hini, "APP", "GOOD"), "1");
  EXPECT_EQ(query(hini, "APP", "BIN"), "<missing>");
  EXPECT_EQ(query(hini, "BROKEN", "X"), "<missing>");
  EXPECT_EQ(query(hini, "APP", "CUT"), "12");
  // A write parses the file and serializes the whole document again, so lines that made no sense
  // to the parser survive only if the document carries them along.
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "NEW", "2"));
  const std::string after = readAll(file);
  for (const char* line : {"garbage \x01\x02 line", "BIN=hex:ABC", "[BROKEN", "X=1"})
    EXPECT_NE(after.find(line), std::string::npos) << line;
  EXPECT_EQ(query(hini, "APP", "NEW"), "2");
  EXPECT_EQ(query(hini, "APP", "GOOD"), "1");

  // Pure garbage, an empty file and a directory in the file's place never crash a reader.
  std::string noise(4096, '\0');
  // A fixed formula instead of a random source, so that a failure comes back with the same bytes
  // on the next run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  // writeFile truncates, so the key stored in the first round is gone before the second begins.
  for (const std::string& content : {noise, std::string()}) {
    writeFile(file, content);
    EXPECT_EQ(query(hini, "APP", "GOOD"), "<missing>");
    EXPECT_TRUE(PrfWriteProfileString(hini, "APP", "AGAIN", "3"));
    EXPECT_EQ(query(hini, "APP", "AGAIN"), "3");
  }
}

TEST_F(Profile, AnUnreadableFileIsNeverReplaced) {
  // Permission bits do not stop root from reading, so the failure this test needs cannot be
  // produced there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "KEY", "precious"));
  ::chmod(file.c_str(), 0200);
  // With mode 0200 the open for reading fails with something other than ENOENT. readFile then
  // gives nullopt, and modify stops before it applies the change; taking the file for an empty one
  // would have replaced its content with the new key alone.
  EXPECT_FALSE(PrfWriteProfileString(hini, "APP", "OTHER", "x"));
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(query(hini, "APP", "KEY"), "precious");
}

// A file its owner made read-only is theirs to keep as it is: the rename that replaces a profile
// needs only the directory's permission, so it would otherwise be rewritten behind their back.
TEST_F(Profile, AReadOnlyFileIsNotRewritten) {
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "KEY", "kept"));
  const std::string before = readAll(file);
  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(PrfWriteProfileString(hini, "APP", "KEY", "changed"));
  // A deletion is refused like a change of value, since the permission check comes before the
  // change is applied. It looks at the mode bits as well as at access(), so the test also holds
  // for root.
  EXPECT_FALSE(PrfWriteProfileString(hini, "APP", "KEY", nullptr));
  EXPECT_EQ(readAll(file), before);
  EXPECT_EQ(query(hini, "APP", "KEY"), "kept");
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(PrfWriteProfileString(hini, "APP", "KEY", "changed"));
}

TEST_F(Profile, SaysWhyAProfileThatExistsCannotBeRead) {
  // A missing file is the normal state of a profile that was never written, and so it is no
  // problem to report.
  EXPECT_EQ(prf::readProblem(hini), 0) << "missing";
  writeFile(file, "[APP]\nKEY=1\n");
  EXPECT_EQ(prf::readProblem(hini), 0) << "readable";
  ::truncate(file.c_str(), 65LL * 1024 * 1024);  // sparse, larger than any profile
  // One MiB above the 64 MiB limit. The size is judged from fstat, before any content is read.
  EXPECT_EQ(prf::readProblem(hini), EFBIG);
  // load has no way to report an error: the same file that readProblem explains reads here as an
  // empty document.
  EXPECT_EQ(query(hini, "APP", "KEY"), "<missing>");
  ::unlink(file.c_str());
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  // A directory can be opened for reading, so the open does not fail; the type found by fstat
  // gives the error.
  EXPECT_EQ(prf::readProblem(hini), EISDIR);
  ::rmdir(file.c_str());
  if (::geteuid() != 0) {
    writeFile(file, "[APP]\nKEY=1\n");
    ::chmod(file.c_str(), 0200);
    EXPECT_EQ(prf::readProblem(hini), EACCES);
  }
  // A handle that stands for no file has no file to complain about.
  EXPECT_EQ(prf::readProblem(NULLHANDLE), 0);
}

TEST_F(Profile, ChangesMadeBehindItsBackAreSeen) {
  // Same size, same second, possibly the same inode: the reader must still see the new bytes.
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "KEY", "1111"));
  // The offset of the value's first digit, just past the four characters of "KEY=". Overwriting
  // four digits with four leaves the size as it was.
  const auto at = static_cast<std::streamoff>(readAll(file).find("KEY=") + 4);
  for (const char* v : {"2222", "3333", "4444"}) {
    // This query also fills the cache with the old bytes, without which the one after the write
    // would prove nothing.
    EXPECT_NE(query(hini, "APP", "KEY"), v);
    // Opening for both in and out does not truncate, so the inode stays the same as well.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f << v;
    f.close();
    // The file changed within the last two seconds, so its cache entry is not marked stable. The
    // query reads the file again and finds the difference by comparing the bytes.
    EXPECT_EQ(query(hini, "APP", "KEY"), v);
  }
}

// What another process does to the file between two queries is seen by the second, however
// often the file was read before (a cache that trusted a file read many times would miss it):
// each change is made by a child with plain file calls.
TEST_F(Profile, ChangesOfAnotherProcessAreSeenByTheNextQuery) {
  // A folder of its own, because one of the changes renames the whole folder away.
  const std::string folder = dir + "/sub";
  const std::string path = folder + "/W.INI";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  writeFile(path, "[APP]\nKEY=1111\n");
  const HINI h = PrfOpenProfile(NULLHANDLE, path.c_str());
  ASSERT_NE(h, NULLHANDLE);
  struct Change {
    const char* what;
    std::function<void()> make;  // run in the child
    const char* seen;
  };
  // Puts a new inode under the old name in one step, as modify does, but without taking the lock.
  const auto replace = [&](const std::string& text) {
    const std::string temp = path + ".new";
    writeFile(temp, text);
    ::rename(temp.c_str(), path.c_str());
  };
  const auto inPlace = [&](const std::string& text) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // "[APP]\n" is 6 bytes and "KEY=" is 4, so the value starts at offset 10. The stream closes
    // when the lambda returns, before the child's _exit, which would not flush it.
    f.seekp(10);
    f << text;
  };
  // Each row starts from the files the previous one left, so the order matters: the hard link
  // needs the file made before it, and the last row needs the link set by the row above it.
  const Change changes[] = {
      {"replaced by a rename, same size", [&] { replace("[APP]\nKEY=2222\n"); }, "2222"},
      {"written in place, same size and second", [&] { inPlace("3333"); }, "3333"},
      {"removed", [&] { ::unlink(path.c_str()); }, "<missing>"},
      {"made again", [&] { writeFile(path, "[APP]\nKEY=4444\n"); }, "4444"},
      {"its folder replaced by another",
       [&] {
         ::rename(folder.c_str(), (folder + ".old").c_str());
         ::mkdir(folder.c_str(), 0700);
         // The handle holds a path and no open descriptor, so a new folder of the same name is
         // simply followed.
         writeFile(path, "[APP]\nKEY=5555\n");
       },
       "5555"},
      {"read by the child first, then written",
       [&] {
         // After the fork the child has its own copy of the cache. Its reads fill that copy and
         // tell the parent nothing about the replacement that follows.
         for (int i = 0; i < 20; ++i) (void)query(h, "APP", "KEY");
         replace("[APP]\nKEY=6666\n");
       },
       "6666"},
      {"given a hard link in another folder",
       [&] { ::link(path.c_str(), (dir + "/hard.INI").c_str()); }, "6666"},
      {"written in place through that link",
       [&] {
         // The hard link names the same inode, so the profile changes although nothing touched its
         // own path.
         std::fstream f(dir + "/hard.INI", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(10);
         f << "6767";
       },
       "6767"},
      {"replaced by a link to another file",
       [&] {
         // From here on the profile's path is a link. load uses stat, which follows it, so the
         // identity compared with the cache is that of other.INI, and the next row's write to that
         // file is noticed.
         writeFile(dir + "/other.INI", "[APP]\nKEY=7777\n");
         ::unlink(path.c_str());
         ::symlink((dir + "/other.INI").c_str(), path.c_str());
       },
       "7777"},
      {"the link's file written", [&] { writeFile(dir + "/other.INI", "[APP]\nKEY=8888\n"); },
       "8888"},
  };
  std::string before = "1111";
  for (const Change& c : changes) {
    // Repeated reads give the cache every chance to settle on the old content before the change is
    // made.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(query(h, "APP", "KEY"), before) << c.what;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // _exit ends the child without running exit handlers or static destructors, so the test
      // program's cleanup stays with the parent.
      c.make();
      ::_exit(0);
    }
    int status = 0;
    // The child has ended, and its change is complete, before the query below runs.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(query(h, "APP", "KEY"), c.seen) << c.what;
    before = c.seen;
  }
  PrfCloseProfile(h);
}

// A read scope looks at a file once: a change another process makes within it waits for the
// next scope (the next open of the file services), this thread's own writes are seen at once,
// and other threads keep reading the file afresh.
TEST_F(Profile, AReadScopeLooksOnceAndTheNextScopeSeesAChange) {
  const std::string path = dir + "/S.INI";
  writeFile(path, "[APP]\nKEY=1111\n");
  const HINI h = PrfOpenProfile(NULLHANDLE, path.c_str());
  ASSERT_NE(h, NULLHANDLE);
  // Replaces the file from another process, so that this thread's scope learns nothing of it; a
  // change through modify here would drop the path from the scope.
  const auto replace = [&](const std::string& text) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      writeFile(path + ".new", text);
      ::_exit(::rename((path + ".new").c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
  };
  {
    const prf::ReadScope outer;
    // The first load within the scope keeps the document under its path; later queries of this
    // thread are answered from it without looking at the file.
    EXPECT_EQ(query(h, "APP", "KEY"), "1111");
    replace("[APP]\nKEY=2222\n");
    {
      const prf::ReadScope inner;
      // The inner scope only raises the depth from 1 to 2. What was seen is kept until the depth
      // is back at 0, so the old value holds here and after the inner scope ends.
      EXPECT_EQ(query(h, "APP", "KEY"), "1111");
    }
    EXPECT_EQ(query(h, "APP", "KEY"), "1111") << "an inner scope's end forgets nothing";
    std::string elsewhere;
    // The scope is thread_local, so the new thread starts at depth 0 and goes to the file. The
    // join also makes its result ready to compare.
    std::thread([&] { elsewhere = query(h, "APP", "KEY"); }).join();
    EXPECT_EQ(elsewhere, "2222") << "another thread is outside the scope";
    // modify works on the file as it is now, already at 2222, and not on the scope's document.
    // Afterwards it drops the path from the scope, so the next query loads the merged result.
    ASSERT_TRUE(PrfWriteProfileString(h, "APP", "OWN", "1"));
    EXPECT_EQ(query(h, "APP", "OWN"), "1");
    EXPECT_EQ(query(h, "APP", "KEY"), "2222") << "a write reads the file afresh";
    replace("[APP]\nKEY=3333\n");
    // The queries after the write have put the path back into the scope, which again hides changes
    // from outside.
    EXPECT_EQ(query(h, "APP", "KEY"), "2222");
  }
  EXPECT_EQ(query(h, "APP", "KEY"), "3333");
  {
    const prf::ReadScope next;
    EXPECT_EQ(query(h, "APP", "KEY"), "3333");
    // The replacement wrote a whole file holding KEY alone, so the key this thread had added is
    // gone with the old one.
    EXPECT_EQ(query(h, "APP", "OWN"), "<missing>");
  }
  PrfCloseProfile(h);
}

struct OpenCase {
  const char* what;
  std::string relative;  // below the test directory; "" is the empty path
  bool opens;
};

TEST_F(Profile, OpeningByPath) {
  ::mkdir((dir + "/sub").c_str(), 0700);
  // A missing file opens if its directory exists and may be written. The path ending in a slash
  // fails because no file name is left after it.
  const OpenCase cases[] = {
      {"new file in an existing directory", "/MMPM.INI", true},
      {"existing file", "/TEST.INI", true},
      {"missing directory", "/nodir/MMPM.INI", false},
      {"a directory", "/sub", false},
      {"a path ending in a slash", "/sub/", false},
  };
  // Makes the file for the "existing file" row; the fixture's open did not create it.
  PrfWriteProfileString(hini, "A", "B", "C");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + c.relative;
    const HINI h = PrfOpenProfile(NULLHANDLE, path.c_str());
    EXPECT_EQ(h != NULLHANDLE, c.opens);
    if (h != NULLHANDLE) {
      EXPECT_TRUE(PrfCloseProfile(h));
    }
  }
  EXPECT_EQ(PrfOpenProfile(NULLHANDLE, ""), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(NULLHANDLE, nullptr), NULLHANDLE);
  // The successful open of the new file registered a name and left the disk alone.
  EXPECT_FALSE(exists(dir + "/MMPM.INI"));

  // A closed handle, NULLHANDLE and an unknown one are refused, and nothing else is touched.
  const HINI h = PrfOpenProfile(NULLHANDLE, (dir + "/X.INI").c_str());
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_FALSE(PrfCloseProfile(h));
  // Handles are not reused, so a closed one stays unknown and cannot come to mean a profile opened
  // later.
  for (HINI bad : {h, NULLHANDLE, static_cast<HINI>(12345)}) {
    EXPECT_FALSE(PrfWriteProfileString(bad, "A", "B", "C"));
    EXPECT_FALSE(PrfWriteProfileData(bad, "A", "B", nullptr, 0));
    EXPECT_EQ(query(bad, "A", "B", nullptr), "");
    EXPECT_EQ(PrfQueryProfileInt(bad, "A", "B", 5), 5);
  }
  EXPECT_FALSE(exists(dir + "/X.INI"));
  // Refused writes must not fall through to the user profile, which would have been created here.
  EXPECT_FALSE(exists(dir + "/OS2.INI"));
}

TEST_F(Profile, RelativePathIsFixedAtOpen) {
  char cwd[4096];
  // The working directory belongs to the whole process and is put back at the end for the tests
  // that follow.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  const HINI h = PrfOpenProfile(NULLHANDLE, "REL.INI");
  // Moves away between open and write: had the handle kept the relative name, the file would be
  // sought in the root directory.
  ASSERT_EQ(::chdir("/"), 0);
  ASSERT_TRUE(PrfWriteProfileString(h, "A", "B", "C"));
  EXPECT_TRUE(exists(dir + "/REL.INI"));
  PrfCloseProfile(h);
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST(UserProfile, ResolvesAndIsCreatedPrivate) {
  const testsupport::ScratchDir scratch({}, "user");
  ASSERT_FALSE(scratch.path().empty());
  const std::string base = scratch.path().string();
  struct Case {
    const char* userIni;
    const char* xdg;  // relative to base, or null: unset
    std::string expected;
  };
  // USER_INI wins, then XDG_CONFIG_HOME, then .config below the home directory. An empty variable
  // counts as unset at both steps.
  const Case cases[] = {
      {"/explicit/OS2.INI", "/xdg", "/explicit/OS2.INI"},
      {nullptr, "/xdg", base + "/xdg/telva/OS2.INI"},
      {"", "/xdg", base + "/xdg/telva/OS2.INI"},
      {nullptr, nullptr, base + "/.config/telva/OS2.INI"},
      {nullptr, "", base + "/.config/telva/OS2.INI"},
  };
  testsupport::EnvGuard env("HOME", base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    env.set("USER_INI", c.userIni);
    if (c.xdg) {
      // An empty string is passed on as it is; joined to base it would become a valid absolute
      // path and miss the case.
      env.set("XDG_CONFIG_HOME", *c.xdg ? base + c.xdg : std::string());
    } else {
      env.unset("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(prf::userProfilePath(), c.expected);
  }
  // First write makes the missing directories, private to the user.
  env.unset("USER_INI");
  env.unset("XDG_CONFIG_HOME");
  // The path is worked out at each use of the predefined handle, so the changed environment
  // applies at once. Targets of this kind ask modify to make missing directories, parents first,
  // each with mode 0700.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "BITS", "8"));
  struct stat st {};
  ASSERT_EQ(::stat((base + "/.config/telva").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((base + "/.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The default differs from the stored 8, so a failed read cannot pass for a good one.
  EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "TELVAIOP", "BITS", 16), 8);
}

// Two processes, two threads each, write different keys into one file at once while the parent
// keeps reading: nothing is lost, and no read ever sees a half-written file.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
  constexpr int kKeys = 1000;
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "SENTINEL", "here"));
  // A starting gate: nothing is ever written to the pipe. A read from it blocks while some process
  // holds the write end and returns 0 once the last copy is closed, which is why each child has to
  // close its own first.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      ::close(gate[1]);
      if (::read(gate[0], &go, 1) != 0) ::_exit(3);
      std::atomic<int> failures{0};
      auto writer = [&](int half) {
        // One thread takes the even numbers and the other the odd ones, and the process number in
        // the key keeps the children apart: 2 times 1000 different keys in all.
        for (int i = half; i < kKeys; i += 2) {
          const std::string key = "P" + std::to_string(p) + "_" + std::to_string(i);
          // A flock belongs to the open file description, and modify opens the folder anew on each
          // call, so threads of one process exclude each other just as the two processes do.
          if (!PrfWriteProfileString(hini, "APP", key.c_str(), std::to_string(i).c_str())) ++failures;
        }
      };
      std::thread t0(writer, 0), t1(writer, 1);
      t0.join();
      t1.join();
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // both children start now

  int torn = 0;
  int running = 2;
  while (running > 0) {
    // The sentinel is in the file before the children start and no writer touches it, so any other
    // answer means that a reader met an incomplete file.
    if (query(hini, "APP", "SENTINEL") != "here") ++torn;
    running = 0;
    // With WNOHANG the result is 0 while a child still runs. Once it has been collected, further
    // calls fail with -1, which also counts as ended.
    for (pid_t pid : children) running += ::waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(torn, 0);
  // A key is lost when a writer builds on a document read before another's rename. Reading the
  // file again under the lock prevents that, and this count would show it.
  int lost = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "P" + std::to_string(p) + "_" + std::to_string(i);
      if (query(hini, "APP", key.c_str()) != std::to_string(i)) ++lost;
    }
  EXPECT_EQ(lost, 0);
}

}  // namespace

// A command's own settings: seen first by every query of the user profile, in lists too, never
// stored, and gone when cleared; other profiles are not affected.
TEST_F(Profile, OverlayIsSeenFirstAndNeverWritten) {
  const std::string user = dir + "/OS2.INI";
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "APP", "BITS", "8"));
  ASSERT_TRUE(PrfWriteProfileString(hini, "APP", "BITS", "8"));
  const std::string before = readAll(user);
  prf::setOverlay("APP", "BITS", "16");
  prf::setOverlay("APP", "ONLY", "x");
  EXPECT_EQ(query(HINI_USERPROFILE, "APP", "BITS"), "16");
  EXPECT_EQ(PrfQueryProfileInt(HINI_USERPROFILE, "APP", "BITS", 0), 16);
  ULONG size = 0;
  EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "APP", "ONLY", &size));
  // An overlay value is measured like a stored text: one character and its NUL.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(query(hini, "APP", "BITS"), "8");
  std::array<char, 64> list{};
  const ULONG n = PrfQueryProfileString(HINI_USERPROFILE, "APP", nullptr, "", list.data(), list.size());
  // BITS is in the file and in the overlay but listed once; ONLY comes from the overlay. The 11
  // bytes are 5 for each name and the closing NUL, supplied by the literal's own terminator.
  EXPECT_EQ(std::string(list.data(), n), std::string("BITS\0ONLY\0", 11));

  // A write goes to the file and leaves the overlay in front of it.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "APP", "BITS", "4"));
  EXPECT_EQ(query(HINI_USERPROFILE, "APP", "BITS"), "16");
  EXPECT_NE(readAll(user).find("BITS=4"), std::string::npos);
  EXPECT_EQ(readAll(user).find("ONLY"), std::string::npos);
  PrfWriteProfileString(HINI_USERPROFILE, "APP", "BITS", "8");
  // With the old value written back the file matches its first state byte for byte, so neither
  // overlay entry leaked into either rewrite.
  EXPECT_EQ(readAll(user), before);

  prf::clearOverlay();
  EXPECT_EQ(query(HINI_USERPROFILE, "APP", "BITS"), "8");
  EXPECT_EQ(query(HINI_USERPROFILE, "APP", "ONLY"), "<missing>");
}
