/*
 * Checks the directory lookup against a table of list values, indexes and buffer sizes, then the
 * mapping from directory kinds to environment variables. Buffers are filled with a marker
 * character first, so that both a missing terminator and a write past the stated size show up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "sysdirs.h"
#include "testsupport/env_guard.h"

namespace {

struct Case {
  const char* value;  // of TELVA_TEST_DIR; null: unset
  ULONG index;
  ULONG size;
  ULONG status;
  const char* result;
};

// The small sizes probe the limit of element length plus two: "/abc" needs 6 bytes, and "/abc/"
// needs 7 although its result is no longer.
const Case kCases[] = {
    {"/mm", 0, 260, kDirOk, "/mm/"},
    {"/mm", 1, 260, kDirOk, "/mm/"},
    {"/mm/", 1, 260, kDirOk, "/mm/"},
    {"D:\\MEDIA\\", 1, 260, kDirOk, "D:\\MEDIA/"},
    {"D:\\MEDIA;", 1, 260, kDirOk, "D:\\MEDIA/"},
    {"/a;/b/;/c", 2, 260, kDirOk, "/b/"},
    {"/a;/b/;/c", 3, 260, kDirOk, "/c/"},
    {"/a;/b", 3, 260, kDirNotSet, ""},
    {";/b", 1, 260, kDirNotSet, ""},
    {"/a;", 2, 260, kDirNotSet, ""},
    {"", 1, 260, kDirNotSet, ""},
    {nullptr, 1, 260, kDirNotSet, ""},
    {"/abc", 1, 6, kDirOk, "/abc/"},   // four characters, the separator and the NUL
    {"/abcd", 1, 6, kDirTooLong, ""},
    {"/abc/", 1, 7, kDirOk, "/abc/"},  // ends in one already: needs no room for another
    {"/abc/", 1, 6, kDirTooLong, ""},
    {"/a", 1, 1, kDirTooLong, ""},
};

TEST(QueryEnvDirectory, SelectsOneElementAndEndsItInASeparator) {
  testsupport::EnvGuard env;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " #" + std::to_string(c.index) + " in " +
                 std::to_string(c.size));
    env.set("TELVA_TEST_DIR", c.value);
    // Larger than the largest size in the table, 260, so that buf[c.size] exists and can be
    // checked after the call.
    std::array<char, 300> buf;
    buf.fill('#');
    EXPECT_EQ(QueryEnvDirectory("TELVA_TEST_DIR", c.index, buf.data(), c.size), c.status);
    EXPECT_STREQ(buf.data(), c.result);
    EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
  }
  std::array<char, 8> buf{};
  // The null buffer is passed with a valid name and the null name with a valid buffer, so each
  // status has a single cause.
  EXPECT_EQ(QueryEnvDirectory("TELVA_TEST_DIR", 1, nullptr, 8), kDirNoBuffer);
  EXPECT_EQ(QueryEnvDirectory(nullptr, 1, buf.data(), buf.size()), kDirNoName);
}

TEST(QuerySystemPath, KindsOfDirectory) {
  testsupport::EnvGuard env;
  // A list here shows that only its first element is used for the multimedia base.
  env.set("MMBASE", "/mm;/other");
  env.set("TMP", "/tmp1");
  env.set("TEMP", "/tmp2");
  struct KindCase {
    ULONG kind;
    ULONG status;
    const char* result;
  };
  // 7 and 0 stand for kinds that QuerySystemPath does not know, which share their status with a
  // null buffer.
  const KindCase kinds[] = {
      {kSysPathMmBase, kDirOk, "/mm/"}, {kSysPathMmBaseProfile, kDirOk, "/mm/"}, {kSysPathTemp, kDirOk, "/tmp1/"},
      {kSysPathBoot, kDirNoDrive, ""},  {7, kDirNoBuffer, ""},                   {0, kDirNoBuffer, ""},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    std::array<char, 260> buf;
    buf.fill('#');
    EXPECT_EQ(QuerySystemPath(k.kind, buf.data(), buf.size()), k.status);
    EXPECT_STREQ(buf.data(), k.result);
  }
  // TEMP held a value all along, so the earlier "/tmp1/" proves that TMP is preferred; now TEMP
  // has to step in, first for an unset TMP and then for an empty one.
  env.unset("TMP");
  std::array<char, 260> buf{};
  EXPECT_EQ(QuerySystemPath(kSysPathTemp, buf.data(), buf.size()), kDirOk);
  EXPECT_STREQ(buf.data(), "/tmp2/");
  env.set("TMP", "");
  EXPECT_EQ(QuerySystemPath(kSysPathTemp, buf.data(), buf.size()), kDirOk);
  EXPECT_STREQ(buf.data(), "/tmp2/");
}

}  // namespace
