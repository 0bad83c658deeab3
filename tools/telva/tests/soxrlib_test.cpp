/*
 * Checks that the soxr library is loaded at run time and called through looked-up functions, and
 * that a failed load is reported as one line of text in the returned object. The second test needs
 * the library installed.
 */
#include "convert/soxrlib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SoxrLibrary, AMissingLibraryIsOneProblemThatNamesIt) {
  const telva::SoxrLibrary lib = telva::loadSoxrLibrary("libsoxr-not-installed.so.0");
  EXPECT_FALSE(lib.ok());
  EXPECT_NE(lib.problem.find("libsoxr-not-installed.so.0 cannot be loaded"), std::string::npos)
      << lib.problem;
  EXPECT_NE(lib.problem.find("libsoxr0"), std::string::npos) << lib.problem;
  EXPECT_EQ(lib.problem.find('\n'), std::string::npos) << lib.problem;
}

// The library the build compiled against resamples through the calls looked up.
TEST(SoxrLibrary, TheInstalledLibraryResamples) {
  const telva::SoxrLibrary& lib = telva::soxrLibrary();
  ASSERT_TRUE(lib.ok()) << lib.problem;
  const soxr_io_spec_t io = lib.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = lib.qualitySpec(SOXR_HQ, SOXR_LINEAR_PHASE);
  soxr_error_t problem = nullptr;
  soxr_t s = lib.create(48000, 24000, 1, &problem, &io, &quality, nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(problem, nullptr);
  std::vector<float> in(4800, 0.25f);
  std::vector<float> out(4800);
  std::size_t used = 0, made = 0, total = 0;
  ASSERT_EQ(lib.process(s, in.data(), in.size(), &used, out.data(), out.size(), &made), nullptr);
  total += made;
  do {
    // A null input tells soxr that the input has ended. It still holds samples back for its
    // filter, so it is called until it makes none; only then is the total 4800 / 2 = 2400.
    ASSERT_EQ(lib.process(s, nullptr, 0, nullptr, out.data(), out.size(), &made), nullptr);
    total += made;
  } while (made > 0);
  EXPECT_EQ(used, in.size());
  EXPECT_EQ(total, in.size() / 2);
  lib.destroy(s);
}

}  // namespace
