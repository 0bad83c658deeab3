// Files through the multimedia file services, the way every application opens them: the source
// identified by the installed procedures and read translated, the target written through a named
// procedure. One owner per handle; closing is never forgotten.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/stagedtarget.h"
#include "mmio/mmio.h"

namespace telva {

// The PCM I/O procedure: it reads headerless files and the header block of .PCM files.
inline constexpr FOURCC kPcmProc = mmioFOURCC('T', 'E', 'L', 'V');

class MmioHandle {
 public:
  MmioHandle() = default;
  explicit MmioHandle(HMMIO h) : h_(h) {}
  MmioHandle(const MmioHandle&) = delete;
  MmioHandle& operator=(const MmioHandle&) = delete;
  MmioHandle(MmioHandle&& other) noexcept : h_(other.release()) {}
  MmioHandle& operator=(MmioHandle&& other) noexcept;
  ~MmioHandle() { close(); }

  HMMIO get() const { return h_; }
  explicit operator bool() const { return h_ != NULLHANDLE; }
  HMMIO release() {
    const HMMIO h = h_;
    h_ = NULLHANDLE;
    return h;
  }
  // The result of mmioClose: 0 when the procedure finished the file without error.
  USHORT close();

 private:
  HMMIO h_ = NULLHANDLE;
};

// An opened source with what the analyzer learns about it.
struct SourceFile {
  // A source read from a pipe ("-" or a FIFO) is taken into a private file first, because the
  // procedures seek; it goes when the source is closed.
  std::unique_ptr<StagedTarget> spool;
  MmioHandle handle;
  // The file the file services have open: the name given, or the spooled copy.
  std::string openedPath;
  MMFORMATINFO formatInfo{};
  MMAUDIOHEADER header{};
  std::string formatName;  // UTF-8 (see textFromProcedure)
  bool seekable = false;
  // The seek to the end (the length the analyzer takes as the data length), or nothing when the
  // procedure cannot seek or the seek failed.
  std::optional<LONG> endSeek;
  // The length of the data in bytes: the end seek, or for a file too large for it (RF64 past
  // 2 GiB) the frames its procedure counts; nothing when neither is known. The data is read
  // front to back, so a length past what a seek reaches is still read whole.
  std::optional<std::uint64_t> length;
  // Read with the PCM procedure because of the format given on the command line (-t raw, or no
  // procedure identified it): identification alone, as other readers open it, would not.
  bool readAsGiven = false;
  // The size of the file named at the open (not of a pipe's), and its first bytes as the file
  // services read them to identify it (empty when they did not): headers are looked at there
  // instead of opening the file again.
  std::optional<std::uint64_t> fileBytes;
  std::vector<char> start;
};

// Opens for reading, translated. "-" is standard input and a FIFO is read as a stream: either is
// taken into a private file in the multimedia work path first; a file no procedure identifies
// by its content is then read as headerless PCM with the settings. Other files that are not
// regular (devices, sockets) are refused. On failure returns nothing and puts a cause into error.
// With floatSamples a float container gives its samples as float (MMIO_KEEPFLOAT: the header
// says WAVE_FORMAT_IEEE_FLOAT); without it, as every other reader sees them.
std::optional<SourceFile> openSource(const std::string& path, std::string& error,
                                     bool floatSamples = false);
// Called first thing: a standard input, output or error that the caller closed (`<&-`) is
// opened onto /dev/null (input) or /dev/full (output, so writing it still fails), so that no
// file opened later takes its number (a spooled copy read as standard input, a target written
// as standard output); reading a closed standard input is then refused as such.
void guardStandardStreams();

// The one warning for a WAV file cut short (as SoX warns of a premature end): its data chunk
// announces more bytes than the file holds. Nothing for other files, or a size left open by a
// writer that streamed (0 or all ones).
std::optional<std::string> truncationWarning(const SourceFile& src);

// Which sources are read as headerless PCM with the settings besides those the PCM procedure
// identifies (and standard input): those no procedure identifies, once the command line gave
// their format; or all of them ("-t raw", as a dump of a file with a header is read).
enum class Headerless { Identified, Unidentified, All };
void readAsHeaderless(Headerless which);

// The one place where a failed open becomes words: what the file system says of the name first
// (missing, a directory, no permission, too large), then the file services' error code.
std::string openFailureText(const std::string& path, ULONG mmioError, bool writing,
                            const std::string& fallback);

// A text a procedure gives in the process code page (a Japanese format name is in code page
// 932 under a Japanese locale, whatever the locale's character set), as UTF-8; texts that are
// UTF-8 already stay as they are.
std::string textFromProcedure(const std::string& text);
// A UTF-8 text in the encoding of the terminal: Shift-JIS under a Shift-JIS locale, else as is.
std::string textForTerminal(const std::string& utf8);

// The multimedia work path (the user's own private directory), or nothing when none can be had.
std::optional<std::string> workPath();

// Opens a file to be created through the named procedure, untranslated; with floatSamples it
// takes a header of float samples (MMIO_KEEPFLOAT).
MmioHandle openTarget(const std::string& path, FOURCC fourcc, std::string& error,
                      bool floatSamples = false);

// The installed file-format procedures, as the file services list them.
std::vector<MMFORMATINFO> installedFormats();

// "TELV", "AU": as the registry writes them, without the padding blanks.
std::string fourccText(FOURCC fcc);

}  // namespace telva
