/*
 * Checks the splitting of a path into drive, directory, name and extension, for backslash and
 * slash paths alike. pathsplit::split is told whether the double-byte rule holds, while pathSplit
 * works that out from the locale, so the rule and the choice of it are tested apart. Both write
 * into four caller buffers of kPathPartSize bytes and return an error code. The tables also fix
 * results that look odd, such as a first directory landing in the drive part, and these are
 * expected behaviour.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shared/pathsplit.h"
#include "testsupport/locale_guard.h"

namespace {

struct Parts {
  std::string drive, dir, name, ext;
  bool operator==(const Parts&) const = default;
};

// Lets a failed comparison print the four parts in brackets, so that an empty part is still
// visible.
std::ostream& operator<<(std::ostream& os, const Parts& p) {
  return os << "[" << p.drive << "][" << p.dir << "][" << p.name << "][" << p.ext << "]";
}

Parts split(const std::string& path, bool doubleByte) {
  std::array<char, kPathPartSize> d{}, p{}, n{}, e{};
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value. The buffers start zeroed, so a part that was not written reads as empty.
  EXPECT_EQ(pathsplit::split(path.c_str(), doubleByte, d.data(), p.data(), n.data(), e.data()), NO_ERROR);
  return {d.data(), p.data(), n.data(), e.data()};
}

// A path that starts with a separator gives everything through its next single separator as the
// drive, and that separator also opens the directory: "/home/u/music/GAME.S32" gives "/home/" and
// "/u/music/". Joining the parts therefore does not always give the path back. Otherwise the drive
// ends before the first separator, as in "DIR\F.X", and without any separator it is empty, so
// "C:TEMP" is all name. Only the last dot after the last separator starts the extension.
struct Case {
  const char* path;
  Parts parts;
};

// 0x95 0x5C is a Shift-JIS character whose second byte is the backslash.
const Case kCases[] = {
    {"C:\\WORK\\TEMPTELV.WAV", {"C:", "\\WORK\\", "TEMPTELV", ".WAV"}},
    {"C:\\TEMPTELV.WAV", {"C:", "\\", "TEMPTELV", ".WAV"}},
    {"TEMPTELV.WAV", {"", "", "TEMPTELV", ".WAV"}},
    {"C:TEMP.WAV", {"", "", "C:TEMP", ".WAV"}},
    {"C:\\DIR\\", {"C:", "\\DIR\\", "", ""}},
    {"\\\\SRV\\SHR\\DIR\\F.X", {"\\\\SRV\\", "\\SHR\\DIR\\", "F", ".X"}},
    {"\\DIR\\F.X", {"\\DIR\\", "\\", "F", ".X"}},
    {"DIR\\F.X", {"DIR", "\\", "F", ".X"}},
    {"F.TAR.GZ", {"", "", "F.TAR", ".GZ"}},
    {"C:\\A.B\\C", {"C:", "\\A.B\\", "C", ""}},
    {".PROFILE", {"", "", "", ".PROFILE"}},
    {"", {"", "", "", ""}},
    // Where the scan never reaches a second separator.
    {"\\F.X", {"", "\\", "F", ".X"}},
    {"\\\\SRV", {"\\\\SRV", "", "", ""}},
    // POSIX names.
    {"/home/u/music/GAME.S32", {"/home/", "/u/music/", "GAME", ".S32"}},
    {"/x.pcm", {"", "/", "x", ".pcm"}},
    {"music/take.1/x", {"music", "/take.1/", "x", ""}},
    {"C:\\mixed/sep\\F.RAW", {"C:", "\\mixed/sep\\", "F", ".RAW"}},
};

TEST(PathSplit, SplitsIntoDriveDirectoryNameAndExtension) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(split(c.path, false), c.parts);
    EXPECT_EQ(split(c.path, true), c.parts);  // nothing double-byte in them
  }
}

TEST(PathSplit, DoubleByteRuleOnlyUnderADoubleByteCodePage) {
  struct DbcsCase {
    const char* what;
    std::string path;
    bool doubleByte;
    Parts parts;
  };
  // With the rule on, 0x5C after the lead byte 0x95 belongs to the character and splits nothing.
  // The UTF-8 rows need it off: あ is E3 81 82, and read in pairs 0x82 would take the following dot
  // as its second byte, losing the extension.
  const DbcsCase cases[] = {
      {"second byte 0x5C inside a directory", "C:\\\x95\x5C\\F.PCM", true, {"C:", "\\\x95\x5C\\", "F", ".PCM"}},
      {"second byte 0x5C inside the first segment", "\x95\x5C\\F.PCM", true, {"\x95\x5C", "\\", "F", ".PCM"}},
      {"second byte 0x5C inside a bare name", "\x95\x5C.PCM", true, {"", "", "\x95\x5C", ".PCM"}},
      {"second byte 0x5C inside a server name", "\\\\\x95\x5C\\S\\F.X", true, {"\\\\\x95\x5C\\", "\\S\\", "F", ".X"}},
      {"UTF-8 name keeps its extension", "/home/u/あ.pcm", false, {"/home/", "/u/", "あ", ".pcm"}},
      {"UTF-8 directory", "/tmp/日本語/x.raw", false, {"/tmp/", "/日本語/", "x", ".raw"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split(c.path, c.doubleByte), c.parts);
  }
}

// The second-byte rule follows the character set names are encoded in, not the language: under
// ja_JP.UTF-8 the interface is Japanese, yet UTF-8 names keep their extensions.
TEST(PathSplit, FollowsTheEncodingOfNames) {
  struct CpCase {
    const char* lang;
    std::string path;
    Parts parts;
  };
  const CpCase cases[] = {
      {"C.UTF-8", "/home/u/あ.pcm", {"/home/", "/u/", "あ", ".pcm"}},
      {"ja_JP.UTF-8", "/home/u/あ.pcm", {"/home/", "/u/", "あ", ".pcm"}},
      {"ja_JP.utf8", "テスト.pcm", {"", "", "テスト", ".pcm"}},
      {"ja_JP.UTF-8", "/音声/テスト.PCM", {"/音声/", "/", "テスト", ".PCM"}},
      {"ja_JP.SJIS", "C:\\\x95\x5C\\F.PCM", {"C:", "\\\x95\x5C\\", "F", ".PCM"}},
      {"ja_JP.Shift_JIS", "\x83\x65\x83\x58\x83\x67.PCM", {"", "", "\x83\x65\x83\x58\x83\x67", ".PCM"}},
      // EUC-JP never puts a separator or dot inside a character: no rule is needed.
      {"ja_JP.eucJP", "/d/\xA4\xA2.pcm", {"/d/", "/", "\xA4\xA2", ".pcm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // The guard lives for one pass, so each row starts from the original environment. It changes
    // only variables, so the locales named here need not be installed.
    const testsupport::LocaleGuard locale(c.lang);
    std::array<char, kPathPartSize> d{}, p{}, n{}, e{};
    ASSERT_EQ(pathSplit(c.path.c_str(), d.data(), p.data(), n.data(), e.data()), NO_ERROR);
    EXPECT_EQ((Parts{d.data(), p.data(), n.data(), e.data()}), c.parts);
  }
}

TEST(PathSplit, PartsLongerThanTheirBuffersAreCut) {
  const std::string longName(400, 'N');
  // Cutting the name to kPathPartSize - 1 characters leaves room for the terminator and must not
  // disturb the extension behind it.
  const Parts parts = split("/d/" + longName + ".EXT", false);
  EXPECT_EQ(parts.name, std::string(kPathPartSize - 1, 'N'));
  EXPECT_EQ(parts.ext, ".EXT");
  const Parts dirs = split("C:\\" + longName + "\\F.X", false);
  // The directory is 402 characters with its separators. It is cut at the end, so the closing
  // separator is lost, yet the name is still found after it.
  EXPECT_EQ(dirs.dir.size(), kPathPartSize - 1);
  EXPECT_EQ(dirs.name, "F");
}

TEST(PathSplit, MissingBufferIsRefused) {
  std::array<char, kPathPartSize> a{}, b{}, c{};
  EXPECT_EQ(pathSplit("C:\\F.X", a.data(), b.data(), c.data(), nullptr), ERROR_INVALID_PARAMETER);
  std::array<char, kPathPartSize> d{};
  // A null path is not refused as a null buffer is. It gives an empty name, as the empty path
  // does.
  EXPECT_EQ(pathSplit(nullptr, a.data(), b.data(), c.data(), d.data()), NO_ERROR);
  EXPECT_STREQ(c.data(), "");
}

}  // namespace
