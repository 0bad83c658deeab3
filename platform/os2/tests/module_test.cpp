// Modules are found by the names the product uses for them, on LIBPATH and then beside the
// platform library, and never by a path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "module.h"
#include "os2/dos.h"
#include "testsupport/env_guard.h"

namespace {

using AnswerFn = int (*)();

// Each test starts with LIBPATH naming the directory of the test module. Tests that need another
// search path change it through the same guard, before they load anything.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("LIBPATH", OS2_TESTMOD_DIR); }
  testsupport::EnvGuard env_;
};

TEST_F(Modules, FoundByNameWithOrWithoutDllInAnyCase) {
  for (const char* name : {"OS2TESTMOD.DLL", "OS2TESTMOD", "os2testmod.dll", "Os2TestMod.Dll"}) {
    HMODULE module = NULLHANDLE;
    char failed[64] = "untouched";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, name, &module), NO_ERROR) << name;
    void* entry = nullptr;
    ASSERT_EQ(DosQueryProcAddr(module, 0, "OS2TESTMOD_ANSWER", &entry), NO_ERROR) << name;
    // Calling the export proves that the address is the right function and not merely non-null;
    // the test module returns 42.
    EXPECT_EQ(reinterpret_cast<AnswerFn>(entry)(), 42) << name;
    EXPECT_EQ(DosFreeModule(module), NO_ERROR) << name;
  }
}

TEST_F(Modules, LibpathIsSearchedInOrderAndEmptyEntriesAreNotTheWorkingDirectory) {
  // The first directory does not exist, so the search has to go on to the second entry.
  env_.set("LIBPATH", "/nonexistent:" OS2_TESTMOD_DIR);
  HMODULE module = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "OS2TESTMOD", &module), NO_ERROR);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);

  // From here on the module lies in the working directory. A search that took an empty entry for
  // "." would find it, and the loads below would not fail. The three values give an empty list,
  // empty entries around a colon, and empty entries after a real one.
  ASSERT_EQ(chdir(OS2_TESTMOD_DIR), 0);
  for (const char* libpath : {"", ":", "/nonexistent::"}) {
    env_.set("LIBPATH", libpath);
    EXPECT_EQ(DosLoadModule(nullptr, 0, "OS2TESTMOD", &module), ERROR_MOD_NOT_FOUND) << libpath;
  }
}

TEST_F(Modules, FoundInThePlatformLibraryDirectoryWithoutLibpath) {
  env_.unset("LIBPATH");
  // Checks that the library file is where the search will look, so a failed load below points to
  // the search itself. OS2.DLL maps to libos2.so.
  EXPECT_EQ(access((std::string(os2::moduleDirectory()) + "/libos2.so").c_str(), R_OK), 0)
      << os2::moduleDirectory();
  HMODULE module = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "OS2.DLL", &module), NO_ERROR);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

TEST_F(Modules, FailureNamesTheModule) {
  struct Case {
    const char* name;
    APIRET rc;
  };
  // A name that is well formed but has no file is "not found". One with a slash or backslash, one
  // with nothing before .DLL, and ".." are invalid.
  const Case cases[] = {
      {"NOSUCHMOD.DLL", ERROR_MOD_NOT_FOUND},
      {"NOSUCHMOD", ERROR_MOD_NOT_FOUND},
      {OS2_TESTMOD_DIR "/libos2testmod.so", ERROR_INVALID_NAME},  // a path, even a real one
      {"../testmod/OS2TESTMOD", ERROR_INVALID_NAME},
      {"SUB\\OS2TESTMOD.DLL", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_NAME},
      {".DLL", ERROR_INVALID_NAME},
      {"..", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    // 77 is a marker: a failed load must leave the caller's handle as it was, while the name
    // buffer is overwritten, even by an empty name.
    HMODULE module = 77;
    char failed[256] = "untouched";
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, c.name, &module), c.rc) << c.name;
    EXPECT_STREQ(failed, c.name);
    EXPECT_EQ(module, 77u) << c.name;
  }
  // Five bytes hold four characters and the NUL, so NOSUCHMOD is cut to NOSU and still terminated.
  char shortBuffer[5] = "xxxx";
  HMODULE module = NULLHANDLE;
  EXPECT_EQ(DosLoadModule(shortBuffer, sizeof shortBuffer, "NOSUCHMOD", &module),
            ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(shortBuffer, "NOSU");
}

TEST_F(Modules, ExportsAreFoundByNameOnly) {
  HMODULE module = NULLHANDLE;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "OS2TESTMOD", &module), NO_ERROR);
  void* entry = nullptr;
  EXPECT_EQ(DosQueryProcAddr(module, 0, "NO_SUCH_EXPORT", &entry), ERROR_PROC_NOT_FOUND);
  // An ordinal without a name finds nothing; on the next line the same ordinal with a name does no
  // harm, since the name decides.
  EXPECT_EQ(DosQueryProcAddr(module, 1, nullptr, &entry), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(DosQueryProcAddr(module, 1, "OS2TESTMOD_ANSWER", &entry), NO_ERROR);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(DosQueryProcAddr(module, 0, "OS2TESTMOD_ANSWER", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

TEST_F(Modules, UnknownHandlesAreRefused) {
  void* entry = nullptr;
  EXPECT_EQ(DosQueryProcAddr(12345, 0, "OS2TESTMOD_ANSWER", &entry), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(12345), ERROR_INVALID_HANDLE);

  HMODULE module = NULLHANDLE;
  // One load is matched by one free, after which the handle is no longer known.
  ASSERT_EQ(DosLoadModule(nullptr, 0, "OS2TESTMOD", &module), NO_ERROR);
  ASSERT_EQ(DosFreeModule(module), NO_ERROR);
  EXPECT_EQ(DosFreeModule(module), ERROR_INVALID_HANDLE);  // freed once already
}

TEST(ModuleName, MapsToTheLibraryFile) {
  struct Case {
    const char* name;
    const char* file;
  };
  // The file name is the module name in lower case, without a .DLL ending, between "lib" and
  // ".so". Only the last suffix goes: A.B.DLL gives liba.b.so. DLL without a dot is a name of its
  // own, and a path gives an empty string.
  const Case cases[] = {
      {"TELVASET.DLL", "libtelvaset.so"}, {"TELVASET", "libtelvaset.so"},
      {"telvaiop.dll", "libtelvaiop.so"}, {"A.B.DLL", "liba.b.so"},
      {"DLL", "libdll.so"},               {"x/y", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(os2::detail::moduleFileName(c.name), c.file) << c.name;
}

}  // namespace
