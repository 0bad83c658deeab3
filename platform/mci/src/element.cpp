/*
 * Gives the device's sample data one byte-addressed form over three stores: a file behind the file
 * services, a temporary WAVE file that grows as it is recorded, and a block of memory. Positions
 * count sample bytes from 0 and leave any file header out. A temporary element has no file until
 * its first write, and from then on its header is renewed after the samples. Saving pulls any of
 * the three through the same read call in chunks of whole frames, converts the sample width where
 * it must, and gives the result its name only once everything is written.
 */
#include "element.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command.h"
#include "mmio/mmio.h"
#include "os2/staging.h"

namespace mci {

namespace {
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr std::size_t kCopyBytes = 64 * 1024;

// A header that passes has a frame of 1 to 32 bytes (8 channels of 32 bits) and a nonzero rate, so
// both can be divided by.
bool formatPlayable(const MMAUDIOHEADER& h) {
  const ULONG b = h.usBitsPerSample;
  return (b == 8 || b == 16 || b == 24 || b == 32) && h.usChannels >= 1 && h.usChannels <= 8 &&
         h.ulSamplesPerSec >= 1000 && h.ulSamplesPerSec <= 192000;
}
// Reads until `n` bytes are there or the data ends.
long readFully(Element& e, std::uint64_t pos, unsigned char* buf, std::size_t n) {
  std::size_t have = 0;
  while (have < n) {
    const long r = e.read(pos + have, buf + have, n - have);
    // An error discards the part already read; the end of the data returns it as a short count.
    if (r < 0) return -1;
    if (r == 0) break;
    have += static_cast<std::size_t>(r);
  }
  return static_cast<long>(have);
}

}  // namespace

// ---- files through the file services -----------------------------------------------------------

ULONG FileElement::open(const std::string& path, std::unique_ptr<Element>& out) {
  struct stat st {};
  // Looking at the file first tells a missing one from one that is there but cannot be loaded.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? MCIERR_FILE_NOT_FOUND
                                                             : MCIERR_CANNOT_LOAD_FILE;
  if (!S_ISREG(st.st_mode)) return MCIERR_CANNOT_LOAD_FILE;
  MMIOINFO info{};
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  const HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ);
  if (h == 0) return MCIERR_CANNOT_LOAD_FILE;
  // From here the element owns the handle, so every early return below closes it. The private
  // constructor rules out make_unique.
  std::unique_ptr<FileElement> e(new FileElement);
  e->h_ = h;
  MMAUDIOHEADER hdr{};
  LONG got = 0;
  if (mmioGetHeader(h, &hdr, sizeof hdr, &got, 0, 0) != 0 || got < static_cast<LONG>(sizeof hdr))
    return MCIERR_CANNOT_LOAD_FILE;
  if (!formatPlayable(hdr)) return MCIERR_UNSUPPORTED_FORMAT;
  e->format_ = AudioFormat{hdr.usBitsPerSample, hdr.usChannels, hdr.ulSamplesPerSec};
  e->length_ = hdr.ulAudioLengthInBytes;
  e->fileName = path;
  // The caller's pointer is set only on success.
  out = std::move(e);
  return 0;
}

FileElement::~FileElement() {
  if (h_ != 0) mmioClose(h_, 0);
}

long FileElement::read(std::uint64_t pos, unsigned char* buf, std::size_t n) {
  if (pos >= length()) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length() - pos));
  // The cursor mirrors the position of the handle, so reads that follow one another need no seek.
  // A seek takes a signed 32-bit offset, so a jump past 0x7FFFFFFF fails.
  if (pos != cursor_) {
    if (pos > 0x7FFFFFFF || mmioSeek(h_, static_cast<LONG>(pos), SEEK_SET_ORIGIN) != static_cast<LONG>(pos))
      return -1;
    cursor_ = pos;
  }
  const LONG got = mmioRead(h_, reinterpret_cast<PCHAR>(buf), static_cast<LONG>(n));
  if (got < 0) return -1;
  // Advances by what was really read, which may be less than asked.
  cursor_ += static_cast<std::uint64_t>(got);
  return got;
}

// ---- temporary recordings ----------------------------------------------------------------------

namespace {

constexpr std::size_t kWaveHeaderBytes = 44;

// Lowest byte first whatever the host's order: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void putLE(unsigned char* at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool pwriteAll(int fd, const unsigned char* buf, std::size_t n, std::uint64_t pos) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, buf + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    // A write that stores nothing counts as failure; otherwise the loop might never end.
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

TempElement::~TempElement() {
  // Without a descriptor no file was created, so there is none to remove.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

bool TempElement::ensureFile() {
  if (fd_ >= 0) return true;
  const std::string dir = workPath();
  if (dir.empty()) return false;
  std::string name = dir + "/recording-XXXXXX.wav";
  // The 4 is the length of ".wav", which follows the six characters to be replaced. On failure the
  // descriptor stays negative, so the next write tries again.
  fd_ = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd_ < 0) return false;
  path_ = std::move(name);
  return true;
}

void TempElement::recordingAs(const AudioFormat& f) {
  layout_ = f;
  // Before the first write there is no file to correct; that write puts the new layout in its
  // header.
  if (fd_ >= 0) writeHeader();
}

// The canonical 44-byte PCM header (element data is standard PCM), its sizes those of what is
// stored now; a length past what a WAVE header can count says as much as it can.
bool TempElement::writeHeader() {
  // The size at offset 4 is the data plus 36, so this cap keeps the sum within 32 bits. 1000 bytes
  // of samples give 1036 there and 1000 at offset 40.
  const std::uint64_t data = std::min<std::uint64_t>(length(), 0xFFFFFFFFu - 36);
  unsigned char h[kWaveHeaderBytes] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                                       'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
  putLE(h + 4, static_cast<std::uint32_t>(36 + data), 4);
  putLE(h + 22, layout_.channels, 2);
  putLE(h + 24, layout_.samplesPerSec, 4);
  putLE(h + 28, layout_.bytesPerSec(), 4);
  putLE(h + 32, layout_.frameBytes(), 2);
  putLE(h + 34, layout_.bitsPerSample, 2);
  std::memcpy(h + 36, "data", 4);
  putLE(h + 40, static_cast<std::uint32_t>(data), 4);
  return pwriteAll(fd_, h, sizeof h, 0);
}

long TempElement::read(std::uint64_t pos, unsigned char* buf, std::size_t n) {
  if (pos >= length()) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length() - pos));
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r =
        ::pread(fd_, buf + done, n - done, static_cast<off_t>(kWaveHeaderBytes + pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r < 0 ? -1 : static_cast<long>(done);
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

bool TempElement::write(std::uint64_t pos, const unsigned char* buf, std::size_t n) {
  if (!ensureFile()) return false;
  // Samples go first, then the length, then the header, so the header never counts samples not yet
  // stored. The length only grows: with 1000 bytes stored, 200 written at 900 make 1100, while 200
  // written at 100 leave 1000.
  if (!pwriteAll(fd_, buf, n, kWaveHeaderBytes + pos)) return false;
  if (pos + n > length()) length_ = pos + n;
  return writeHeader();
}

// ---- memory ------------------------------------------------------------------------------------

MemoryElement::MemoryElement(std::vector<unsigned char> data, const AudioFormat& f)
    : data_(std::move(data)) {
  format_ = f;
  length_ = data_.size();
}

long MemoryElement::read(std::uint64_t pos, unsigned char* buf, std::size_t n) {
  // A write may move the bytes when it resizes the vector, so reading and copying take the same
  // lock.
  std::lock_guard lock(m_);
  if (pos >= data_.size()) return 0;
  n = std::min<std::size_t>(n, data_.size() - pos);
  std::memcpy(buf, data_.data() + pos, n);
  return static_cast<long>(n);
}

bool MemoryElement::write(std::uint64_t pos, const unsigned char* buf, std::size_t n) {
  std::lock_guard lock(m_);
  // Writing at the very end appends; starting beyond it would leave a gap and is refused.
  if (pos > data_.size()) return false;
  if (pos + n > data_.size()) data_.resize(pos + n);
  std::memcpy(data_.data() + pos, buf, n);
  length_ = data_.size();
  return true;
}

std::vector<unsigned char> MemoryElement::data() const {
  std::lock_guard lock(m_);
  return data_;
}

// ---- saving ------------------------------------------------------------------------------------

ULONG saveAsWave(Element& e, const AudioFormat& f, USHORT formatTag, const std::string& path) {
  std::string error;
  auto staged =
      os2::StagedFile::create(os2::directoryOf(path), os2::baseOf(path), os2::baseOf(path), error);
  if (!staged) return MCIERR_FILE_WRITE;

  MMIOINFO info{};
  // Names the I/O procedure outright instead of leaving the choice to the file services.
  info.fccIOProc = kWave;
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  const HMMIO h = mmioOpen(staged->path().c_str(), &info, MMIO_CREATE | MMIO_WRITE);
  bool ok = h != 0;
  if (ok) {
    // PCM is stored in the 8 or 16 bits the WAVE procedure stores (wider data is handed to it
    // as 16-bit); A-law and mu-law are stored as 8 bits a sample and handed 16-bit samples,
    // which the procedure encodes.
    const bool pcm = formatTag == WAVE_FORMAT_PCM;
    const ULONG dataBits = pcm && f.bitsPerSample == 8 ? 8 : 16;
    const AudioFormat stored{pcm ? dataBits : 8, f.channels, f.samplesPerSec};
    MMAUDIOHEADER hdr{};
    hdr.ulHeaderLength = sizeof hdr;
    hdr.ulMediaType = MMIO_MEDIATYPE_AUDIO;
    hdr.usFormatTag = formatTag;
    hdr.usChannels = static_cast<USHORT>(stored.channels);
    hdr.ulSamplesPerSec = stored.samplesPerSec;
    hdr.ulAvgBytesPerSec = stored.bytesPerSec();
    hdr.usBlockAlign = static_cast<USHORT>(stored.frameBytes());
    hdr.usBitsPerSample = static_cast<USHORT>(stored.bitsPerSample);
    // Counts whole frames only: 1003 bytes of 16-bit stereo are 250 frames, so 1000 bytes are
    // read, and A-law stores 500.
    const std::uint64_t frames = e.length() / f.frameBytes();
    const std::uint64_t length = frames * f.frameBytes();
    const std::uint64_t storedLength = frames * stored.frameBytes();
    hdr.ulAudioLengthInBytes = static_cast<ULONG>(std::min<std::uint64_t>(storedLength, 0xFFFFFFFFu));
    hdr.ulAudioLengthInMS =
        static_cast<ULONG>(std::min<std::uint64_t>(frames * 1000 / f.samplesPerSec, 0xFFFFFFFFu));
    LONG written = 0;
    ok = mmioSetHeader(h, &hdr, sizeof hdr, &written, 0, 0) == 0;
    // The largest multiple of the frame within 64 KB, so no frame is split between chunks: 65532
    // bytes for 24-bit stereo.
    const std::size_t chunk = kCopyBytes / f.frameBytes() * f.frameBytes();
    std::vector<unsigned char> buf(chunk);
    std::vector<std::int16_t> wide;
    std::vector<unsigned char> converted;
    for (std::uint64_t pos = 0; ok && pos < length;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, length - pos));
      const long got = readFully(e, pos, buf.data(), want);
      // Data that ends before the element's stated length fails the save, since the header already
      // announces the full length. A short read of whole frames is written and the loop goes on.
      if (got <= 0 || static_cast<std::size_t>(got) % f.frameBytes() != 0) {
        ok = false;
        break;
      }
      const unsigned char* out = buf.data();
      std::size_t n = static_cast<std::size_t>(got);
      // The target here is 16 bits in every case, because 8 is chosen only for 8-bit PCM, which
      // needs no conversion. 24-bit and 32-bit data shrink; 8-bit data bound for A-law or mu-law
      // doubles.
      if (dataBits != f.bitsPerSample) {
        const std::size_t samples = n / (f.bitsPerSample / 8);
        wide.resize(samples);
        toS16(buf.data(), f.bitsPerSample, samples, wide.data());
        converted.resize(samples * 2);
        fromS16(wide.data(), 16, samples, converted.data());
        out = converted.data();
        n = converted.size();
      }
      ok = mmioWrite(h, reinterpret_cast<const char*>(out), static_cast<LONG>(n)) ==
           static_cast<LONG>(n);
      // Advances by the bytes read, not by those written, which differ after a conversion.
      pos += static_cast<std::uint64_t>(got);
    }
    // Closes even after a failure, and before the commit, so that an error on closing also keeps
    // the file from taking its name.
    ok = mmioClose(h, 0) == 0 && ok;
  }
  return ok && staged->commit(error) ? 0 : MCIERR_FILE_WRITE;
}

}  // namespace mci
