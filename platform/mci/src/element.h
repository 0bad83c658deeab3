// The data a device plays and records: a file read through the file services, or a new
// recording kept in a temporary file of the work path.
#pragma once

#include "format.h"
#include "mci/mci.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mci {

class Element {
 public:
  virtual ~Element() = default;
  // Bytes of sample data read at `pos` (fewer at the end), or -1.
  virtual long read(std::uint64_t pos, unsigned char* buf, std::size_t n) = 0;
  // Only new recordings are written.
  virtual bool write(std::uint64_t pos, const unsigned char* buf, std::size_t n) = 0;
  virtual bool writable() const = 0;
  std::uint64_t length() const { return length_.load(); }
  // The format the data came with (a file's header; for a new element the device's default).
  const AudioFormat& format() const { return format_; }
  // The file the element came from or was last saved to; empty for an unsaved recording.
  std::string fileName;

 protected:
  std::atomic<std::uint64_t> length_{0};
  AudioFormat format_;
};

// A file opened through the file services with translation, so that any format procedure (the
// PCM I/O procedure with the user's settings among them) delivers standard PCM.
class FileElement : public Element {
 public:
  static ULONG open(const std::string& path, std::unique_ptr<Element>& out);
  ~FileElement() override;
  long read(std::uint64_t pos, unsigned char* buf, std::size_t n) override;
  bool write(std::uint64_t, const unsigned char*, std::size_t) override { return false; }
  bool writable() const override { return false; }

 private:
  FileElement() = default;
  HMMIO h_ = 0;
  std::uint64_t cursor_ = 0;
};

// A recording: raw samples in an unnamed file of the work path, gone when it is closed.
class TempElement : public Element {
 public:
  explicit TempElement(const AudioFormat& f) { format_ = f; }
  ~TempElement() override;
  long read(std::uint64_t pos, unsigned char* buf, std::size_t n) override;
  bool write(std::uint64_t pos, const unsigned char* buf, std::size_t n) override;
  bool writable() const override { return true; }

 private:
  bool ensureFile();
  int fd_ = -1;
};

// Data in memory, for the device's own tests.
class MemoryElement : public Element {
 public:
  MemoryElement(std::vector<unsigned char> data, const AudioFormat& f);
  long read(std::uint64_t pos, unsigned char* buf, std::size_t n) override;
  bool write(std::uint64_t pos, const unsigned char* buf, std::size_t n) override;
  bool writable() const override { return true; }
  std::vector<unsigned char> data() const;

 private:
  mutable std::mutex m_;
  std::vector<unsigned char> data_;
};

// Writes the data of `e`, laid out as `f`, into a new WAVE file through the file services,
// stored as `formatTag` says (PCM, A-law or mu-law). The file appears complete or not at all: it
// is staged beside its name (os2/staging.h) and renamed.
ULONG saveAsWave(Element& e, const AudioFormat& f, USHORT formatTag, const std::string& path);

}  // namespace mci
