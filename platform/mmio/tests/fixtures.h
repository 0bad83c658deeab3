// What the file-service tests share: a private directory per test, files written directly with
// libsndfile (so the services are checked against the library, not against themselves), and a
// small sample ramp whose bytes say where they came from.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mmio/mmio.h"
#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

namespace mmiotest {

// Each test gets its own directory and its own MMBASE inside it.
class FileServicesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string path(const std::string& name) const { return scratch_.file(name).string(); }
  std::filesystem::path mmbase() const { return scratch_.file("mmbase"); }
  // Writes MMPMMMIO.INI in MMBASE as given.
  void writeRegistry(const std::string& text) const;

 private:
  testsupport::ScratchDir scratch_{std::filesystem::temp_directory_path(), "mmio"};
  testsupport::EnvGuard env_;
};

// Distinct 16-bit samples: frame f, channel c.
short rampSample(int frame, int channel);
std::vector<short> ramp(int frames, int channels);

// Creates a file with libsndfile directly (null when it cannot); the caller writes and closes it.
SNDFILE* createWithLibsndfile(const std::string& path, int format, int rate, int channels);
// Writes a file with libsndfile directly; false when it cannot.
bool writeWithLibsndfile(const std::string& path, int format, int rate, int channels,
                         const std::vector<short>& samples);
std::vector<unsigned char> fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Opens for reading as an application would (identified, translated).
HMMIO openTranslated(const std::string& path, MMIOINFO* info = nullptr);
// Reads everything that is left.
std::vector<unsigned char> readAll(HMMIO h, LONG block = 4096);
ULONG lastError(HMMIO h);

std::vector<unsigned char> littleEndian(const std::vector<short>& samples);

}  // namespace mmiotest
