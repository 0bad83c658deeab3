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
  // A recording is about to be stored in the element laid out as `f`.
  virtual void recordingAs(const AudioFormat&) {}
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

// A recording: a WAVE file "recording-XXXXXX.wav" of the work path (mode 0600), removed when
// the element is closed. Its header tells the samples stored so far after every write, so a
// take whose process is killed or crashes before it is saved stays there, readable.
class TempElement : public Element {
 public:
  explicit TempElement(const AudioFormat& f) : layout_(f) { format_ = f; }
  ~TempElement() override;
  long read(std::uint64_t pos, unsigned char* buf, std::size_t n) override;
  bool write(std::uint64_t pos, const unsigned char* buf, std::size_t n) override;
  bool writable() const override { return true; }
  void recordingAs(const AudioFormat& f) override;
  // Where the samples are kept; empty before the first write.
  const std::string& path() const { return path_; }

 private:
  bool ensureFile();
  bool writeHeader();
  int fd_ = -1;
  std::string path_;
  AudioFormat layout_;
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
