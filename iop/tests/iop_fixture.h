// Files of the I/O procedure, reached the way every application reaches them: through the file
// services, with "TELV" registered in a temporary multimedia base and the settings in a temporary
// user profile.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/headerblock.h"
#include "iop_env.h"
#include "mmio/mmio.h"

using Bytes = std::vector<BYTE>;

// Closes a handle that a test forgot to close, so one failing check does not leak into the next.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HMMIO h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = NULLHANDLE; }
  HMMIO get() const { return h_; }
  explicit operator bool() const { return h_ != NULLHANDLE; }
  USHORT close() {
    const USHORT rc = h_ != NULLHANDLE ? mmioClose(h_, 0) : 0;
    h_ = NULLHANDLE;
    return rc;
  }

 private:
  HMMIO h_ = NULLHANDLE;
};

class IopFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = iopenv::testWorld();
  }
  static void TearDownTestSuite() { world_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(world_->registered()) << "mmregister could not register TELV";
    world_->clearSettings();
  }

  static iopenv::World& world() { return *world_; }
  static std::string path(const std::string& name) { return world_->file(name).string(); }
  static void set(const char* key, long value) { world_->set(key, value); }
  static void set(const char* key, const std::string& value) { world_->set(key, value); }

  static void writeFile(const std::string& name, const Bytes& bytes) {
    iopenv::writeFileBytes(world_->file(name), bytes);
  }
  static Bytes fileBytes(const std::string& name) { return iopenv::readFileBytes(world_->file(name)); }

  static Handle open(const std::string& name, ULONG flags = MMIO_READ) {
    return Handle(mmioOpen(path(name).c_str(), nullptr, flags));
  }

  // Four-character code of the procedure that serves a handle.
  static FOURCC servedBy(const Handle& h) {
    MMIOINFO info{};
    if (mmioGetInfo(h.get(), &info, 0) != 0) return 0;
    return info.fccIOProc;
  }

  static Bytes read(const Handle& h, LONG n, LONG* result = nullptr) {
    Bytes b(static_cast<std::size_t>(n));
    const LONG got = mmioRead(h.get(), reinterpret_cast<PCHAR>(b.data()), n);
    if (result != nullptr) *result = got;
    b.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return b;
  }

  static Bytes readToEnd(const Handle& h, LONG block = 4096) {
    Bytes all;
    for (;;) {
      const Bytes b = read(h, block);
      if (b.empty()) break;
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }

  static MMAUDIOHEADER header(const Handle& h) {
    MMAUDIOHEADER hdr{};
    LONG got = 0;
    mmioGetHeader(h.get(), &hdr, sizeof hdr, &got, 0, 0);
    return hdr;
  }

  // Sample bytes that tell their position: byte i of the file is pattern(i).
  static BYTE pattern(std::size_t i) { return static_cast<BYTE>((i * 7 + i / 251) & 0xFF); }
  static Bytes patterned(std::size_t from, std::size_t to) {
    Bytes b;
    for (std::size_t i = from; i < to; ++i) b.push_back(pattern(i));
    return b;
  }

  // A file of `size` bytes: a header block, then patterned samples from file position 32 on.
  static Bytes withBlock(const HeaderBlockBytes& block, std::size_t size) {
    Bytes b = patterned(0, size);
    std::copy(block.begin(), block.end(), b.begin());
    return b;
  }

  static Bytes bytesOf(const HeaderBlockBytes& b) { return Bytes(b.begin(), b.end()); }

  static Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  }

 private:
  static inline std::unique_ptr<iopenv::World> world_;
};

inline constexpr FOURCC kTelv = mmioFOURCC('T', 'E', 'L', 'V');
