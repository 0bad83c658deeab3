// Shared pieces of the device tests: WAV files made by the test, a window poster that records
// the notices, and the null back end's output read back.
#pragma once

#include "mci/mci.h"
#include "os2/dos.h"
#include "testsupport/env_guard.h"
#include "testsupport/scratch_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mcitest {

struct Notice {
  HWND hwnd;
  USHORT code;
  USHORT user;
  ULONG device;
};

class Notices {
 public:
  static Notices& get() {
    static Notices n;
    return n;
  }
  static bool post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != MM_MCINOTIFY) return false;
    auto& n = get();
    {
      std::lock_guard lock(n.m_);
      n.list_.push_back({hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), LONGFROMMP(mp2)});
    }
    n.cv_.notify_all();
    return true;
  }
  void clear() {
    std::lock_guard lock(m_);
    list_.clear();
  }
  // Waits until `count` notices have come.
  std::vector<Notice> wait(std::size_t count, int ms = 5000) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return list_.size() >= count; });
    return list_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Notice> list_;
};

// Samples that differ from frame to frame and channel to channel, so that any shift, swap or
// loss shows.
inline std::vector<std::int16_t> pattern(std::size_t frames, unsigned channels) {
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>((i * 7919u + 13u) & 0xFFFF);
  return s;
}

inline std::vector<unsigned char> bytesOf(const std::vector<std::int16_t>& s) {
  std::vector<unsigned char> b(s.size() * 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(s[i]);
    b[2 * i] = static_cast<unsigned char>(u & 0xFF);
    b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  return b;
}

inline void writeWav(const std::string& path, const std::vector<std::int16_t>& s, unsigned channels,
                     unsigned rate) {
  SF_INFO info{};
  info.channels = static_cast<int>(channels);
  info.samplerate = static_cast<int>(rate);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_writef_short(f, s.data(), static_cast<sf_count_t>(s.size() / channels)),
            static_cast<sf_count_t>(s.size() / channels));
  sf_close(f);
}

struct WavContent {
  unsigned channels = 0;
  unsigned rate = 0;
  std::vector<std::int16_t> samples;
};

inline WavContent readWav(const std::string& path) {
  WavContent w;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return w;
  w.channels = static_cast<unsigned>(info.channels);
  w.rate = static_cast<unsigned>(info.samplerate);
  w.samples.resize(static_cast<std::size_t>(info.frames) * w.channels);
  sf_readf_short(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

inline ULONG send(const std::string& command) {
  return mciSendString(command.c_str(), nullptr, 0, 0, 0);
}

inline std::string reply(const std::string& command, ULONG* rc = nullptr) {
  char buf[128] = "unchanged";
  const ULONG r = mciSendString(command.c_str(), buf, sizeof buf, 0, 0);
  if (rc) *rc = r;
  return buf;
}

// A directory of the test's own, under the test's private home, and the device's variables put
// back at the end.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    nullOut_ = path("null-out.wav");
    // The device tests never reach a sound card, and recordings wait in the test's own place.
    env_.set("TELVA_AUDIO", "null");
    env_.set("MMWORKPATH", path("work"));
    env_.set("TELVA_NULL_OUT", nullOut_);
    env_.unset("TELVA_NULL_IN");
    os2::setWindowPoster(&Notices::post);
    Notices::get().clear();
  }
  std::string path(const std::string& name) const { return scratch_.file(name).string(); }
  static std::string quoted(const std::string& p) { return "\"" + p + "\""; }

  testsupport::ScratchDir scratch_{{}, "mci"};
  testsupport::EnvGuard env_;
  std::string nullOut_;
};

// Where the tests find the modules and programs of the build (the wrapper that ctest runs them
// with says so).
inline std::filesystem::path libDir() {
  const char* p = std::getenv("LIBPATH");
  return p != nullptr ? std::filesystem::path(p) : std::filesystem::path();
}

inline std::filesystem::path binDir() {
  const char* p = std::getenv("TELVA_TEST_BINDIR");
  if (p != nullptr) return p;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// Headerless files reach the device through the I/O procedure, registered with mmregister.
inline bool ioProcedureBuilt() {
  return std::filesystem::exists(libDir() / "libtelvaiop.so") && std::filesystem::exists(binDir() / "mmregister");
}

// The samples of `s` as the big-endian bytes of a headerless file.
inline std::vector<unsigned char> bigEndianBytesOf(const std::vector<std::int16_t>& s) {
  std::vector<unsigned char> b = bytesOf(s);
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

// Opens a headerless file of 16-bit stereo at 44.1 kHz under `alias`: such a file says nothing
// of its format, so the device is told.
inline ::testing::AssertionResult openHeaderless(const std::string& file, const std::string& alias) {
  for (const std::string& c : {"OPEN \"" + file + "\" ALIAS " + alias + " WAIT",
                               "SET " + alias + " BITSPERSAMPLE 16 CHANNELS 2 SAMPLESPERSEC 44100 WAIT",
                               "SET " + alias + " TIME FORMAT BYTES WAIT"}) {
    if (const ULONG rc = send(c); rc != 0) return ::testing::AssertionFailure() << c << ": " << rc;
  }
  return ::testing::AssertionSuccess();
}

inline bool waitForMode(const std::string& alias, const std::string& mode, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (reply("STATUS " + alias + " MODE WAIT") == mode) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace mcitest
