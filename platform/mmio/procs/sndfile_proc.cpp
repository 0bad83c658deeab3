// The messages of the format procedures on libsndfile: open and close, identification, the
// audio header and the format information. Every record of the table gets an entry of its own,
// so a procedure knows its format even for the messages that come without a file.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "internal.h"
#include "sndfile_file.h"

namespace mmio::procs {
namespace {

constexpr LONG kHeaderLength = sizeof(MMAUDIOHEADER);
constexpr int kMaxChannels = 256;

void say(const SndFile& f, ULONG error) {
  std::fprintf(stderr, "mmio: %.*s: writing %s failed: %s\n", static_cast<int>(f.proc->ext.size()),
               f.proc->ext.data(), f.name.empty() ? "a memory file" : f.name.c_str(),
               errorText(error));
}

LONG failWith(MMIOINFO& info, ULONG error, LONG result = MMIO_ERROR) {
  info.ulErrorRet = error;
  return result;
}

// A stream written where nothing could seek back (FLAC to a pipe) or cut short (Ogg) leaves
// libsndfile without a length: it says SF_COUNT_MAX. What is there is read and counted, and the
// container opened again at its start, so the header tells the length that can be read. (Such a
// stream seeks by reading from its start: libsndfile cannot seek in it.)
bool lengthKnown(const SndFile& f) {
  std::int64_t bytes = 0;
  return f.sfinfo.frames != SF_COUNT_MAX &&
         !__builtin_mul_overflow(f.sfinfo.frames, std::int64_t{f.frameBytes}, &bytes);
}

bool countFrames(SndFile& f) {
  std::vector<short> room(static_cast<std::size_t>(4096 * f.sfinfo.channels));
  sf_count_t frames = 0;
  for (sf_count_t got = 0; (got = sndfile().readf_short(f.sf, room.data(), 4096)) > 0;)
    frames += got;
  f.sfinfo.frames = frames;
  f.counted = true;
  return reopenAtStart(f) && lengthKnown(f);
}

std::atomic<bool> nativeAllowed{true};
std::atomic<int> nativeOpens{0};

// The layout of a plain WAVE file, walked through the storage handle (the start of the file is
// the copy identification read), and libsndfile's description of it.
void readNatively(SndFile& f) {
  const std::int64_t length = detail::seekHandle64(f.child, 0, SEEK_END_ORIGIN);
  if (length < 0) return;
  const riff::ReadAt read = [&f](std::int64_t at, unsigned char* out, std::size_t n) {
    return readStored(f, at, out, static_cast<std::int64_t>(n));
  };
  f.native = riff::readPlainWave(read, length);
  if (!f.native) {
    detail::seekHandle64(f.child, 0, SEEK_SET_ORIGIN);  // libsndfile starts where the file does
    return;
  }
  f.sfinfo.frames = f.native->frames;
  f.sfinfo.channels = f.native->channels;
  f.sfinfo.samplerate = f.native->samplerate;
  f.sfinfo.format = f.native->format;
  f.sfinfo.seekable = SF_TRUE;
  f.nativeFrame = 0;
  ++nativeOpens;
}

LONG openFile(const FormatProc& proc, MMIOINFO& info, PCSZ name) {
  const ULONG flags = info.ulFlags;
  if ((flags & MMIO_READWRITE) != 0) return failWith(info, MMIOERR_NOT_SUPPORTED);
  ULONG error = 0;
  if ((flags & MMIO_DELETE) != 0) {
    const HMMIO done = detail::openStorage(name, info, info.fccChildIOProc,
                                           MMIO_DELETE | MMIO_NOIDENTIFY, &error);
    return done != NULLHANDLE ? MMIO_SUCCESS : failWith(info, error);
  }
  const bool writing = (flags & (MMIO_WRITE | MMIO_CREATE)) != 0;
  // Writing a container rewrites the file from its start, so it is always made anew.
  const ULONG childFlags = writing ? MMIO_CREATE | MMIO_READWRITE | MMIO_NOIDENTIFY
                                   : MMIO_READ | MMIO_NOIDENTIFY;
  auto f = std::make_unique<SndFile>();
  f->proc = &proc;
  f->writing = writing;
  f->keepFloat = (info.ulTranslate & MMIO_KEEPFLOAT) != 0;
  if (name != nullptr) f->name = name;
  f->child = detail::openStorage(name, info, info.fccChildIOProc, childFlags, &error);
  if (f->child == NULLHANDLE) return failWith(info, error != 0 ? error : MMIOERR_OPEN_FAILED);
  // A plain WAVE file being read needs no libsndfile; everything else does.
  if (!writing && proc.major == SF_FORMAT_WAV && nativeAllowed) readNatively(*f);
  if (!f->native && loadSndfile() == nullptr) {
    std::fprintf(stderr, "mmio: %.*s: %s cannot be opened: %s\n", static_cast<int>(proc.ext.size()),
                 proc.ext.data(), f->name.empty() ? "a memory file" : f->name.c_str(),
                 sndfileFailure().c_str());
    return failWith(info, MMIOERR_OPEN_FAILED);
  }
  if (!writing) {
    if (!f->native) f->sf = sndfile().open_virtual(virtualIo(), SFM_READ, &f->sfinfo, f.get());
    const int major = f->sfinfo.format & SF_FORMAT_TYPEMASK;
    const bool mine = major == proc.major ||
                      std::any_of(proc.alsoReads.begin(), proc.alsoReads.end(),
                                  [&](int also) { return also != 0 && major == also; });
    if ((f->sf == nullptr && !f->native) || !mine || f->sfinfo.channels < 1 ||
        f->sfinfo.channels > kMaxChannels || f->sfinfo.samplerate < 1 || f->sfinfo.frames < 0)
      return failWith(info, f->storageError != 0 ? f->storageError : MMIOERR_BAD_FORMAT);
    if (f->sf != nullptr) sndfile().command(f->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    chooseLayout(*f, (info.ulTranslate & MMIO_TRANSLATEDATA) != 0);
    if (!lengthKnown(*f) && !countFrames(*f))
      return failWith(info, f->storageError != 0 ? f->storageError : MMIOERR_BAD_FORMAT);
  }
  info.pExtraInfoStruct = f.release();
  return MMIO_SUCCESS;
}

LONG closeFile(MMIOINFO& info) {
  std::unique_ptr<SndFile> f(fileOf(&info));
  if (!f) return MMIO_ERROR;
  info.pExtraInfoStruct = nullptr;
  ULONG error = 0;
  if (f->writing) {
    // A header set and nothing written still makes a valid, empty file.
    if (f->sf == nullptr && f->headerSet && !f->broken) openForWriting(*f, &error);
    if (f->sf != nullptr) streamFlush(*f, &error);
  }
  if (f->sf != nullptr) {
    const int closed = sndfile().close(std::exchange(f->sf, nullptr));
    if (f->writing && closed != 0 && error == 0) error = MMIOERR_WRITE_FAILED;
    if (f->writing && error == 0 && f->storageError == 0 && !f->broken) loopAtClose(*f, &error);
  }
  if (f->writing && error == 0 && f->storageError != 0) error = f->storageError;
  if (f->writing && error == 0 && f->broken) error = MMIOERR_WRITE_FAILED;
  const USHORT childClosed = detail::closeHandle(std::exchange(f->child, NULLHANDLE));
  if (f->writing && error == 0 && childClosed != 0) error = childClosed;
  if (error == 0) return MMIO_SUCCESS;
  say(*f, error);
  return failWith(info, error);
}

LONG identify(const FormatProc& proc, PCSZ name, HMMIO h) {
  if (name != nullptr || h == NULLHANDLE) return MMIO_ERROR;  // content only
  std::array<unsigned char, 12> head{};
  const LONG at = detail::seekHandle(h, 0, SEEK_CUR_ORIGIN);
  if (detail::seekHandle(h, 0, SEEK_SET_ORIGIN) != 0) return MMIO_ERROR;
  const LONG got = detail::readHandle(h, reinterpret_cast<PCHAR>(head.data()), head.size());
  detail::seekHandle(h, at < 0 ? 0 : at, SEEK_SET_ORIGIN);
  if (got <= 0) return MMIO_ERROR;
  return proc.claims(std::span(head.data(), static_cast<std::size_t>(got))) ? MMIO_SUCCESS
                                                                              : MMIO_ERROR;
}

ULONG clampUlong(std::int64_t v) {
  return static_cast<ULONG>(std::clamp<std::int64_t>(v, 0, std::int64_t{0xFFFFFFFF}));
}

LONG getHeader(MMIOINFO& info, PMMAUDIOHEADER out, LONG length) {
  SndFile* f = fileOf(&info);
  if (f == nullptr) return 0;
  if (out == nullptr || length < kHeaderLength) return failWith(info, MMIOERR_INVALID_PARAMETER, 0);
  if (f->writing && !f->headerSet) return failWith(info, MMIOERR_INVALID_HEADER, 0);
  const std::int64_t rate = f->writing ? f->header.ulSamplesPerSec : f->sfinfo.samplerate;
  const int channels = f->writing ? f->header.usChannels : f->sfinfo.channels;
  const std::int64_t bytes = streamLength(*f);
  MMAUDIOHEADER h{};
  h.ulHeaderLength = kHeaderLength;
  h.ulMediaType = MMIO_MEDIATYPE_AUDIO;
  h.usFormatTag =
      f->floatStream ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;  // what the stream holds
  h.usChannels = static_cast<USHORT>(channels);
  h.ulSamplesPerSec = clampUlong(rate);
  h.usBitsPerSample = static_cast<USHORT>(f->sampleBytes * 8);
  h.usBlockAlign = static_cast<USHORT>(f->frameBytes);
  h.ulAvgBytesPerSec = clampUlong(rate * f->frameBytes);
  // A stream of 4 GiB or more reads whole, but its byte length saturates at the last whole frame
  // below 4 GiB; the length in milliseconds stays exact.
  h.ulAudioLengthInBytes = clampUlong(std::min<std::int64_t>(bytes, 0xFFFFFFFFLL / f->frameBytes * f->frameBytes));
  const std::int64_t frames = bytes / f->frameBytes;
  h.ulAudioLengthInMS = rate > 0 ? clampUlong(frames / rate * 1000 + frames % rate * 1000 / rate) : 0;
  *out = h;
  return kHeaderLength;
}

// How the file stores its samples, where the header above tells the stream (see mmio.h).
LONG getStoredHeader(MMIOINFO& info, PMMAUDIOHEADER out, LONG length) {
  SndFile* f = fileOf(&info);
  if (f == nullptr) return 0;
  MMAUDIOHEADER h{};
  if (getHeader(info, &h, length) != kHeaderLength) return 0;
  const int subtype = f->writing ? f->subtype : f->sfinfo.format & SF_FORMAT_SUBMASK;
  h.usFormatTag = WAVE_FORMAT_PCM;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) h.usFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  for (const TagEncoding& e : kTagEncodings)
    if (e.subtype != 0 && e.subtype == subtype) h.usFormatTag = e.formatTag;  // companded
  // Lossy and adaptive codecs keep what they read back as.
  const int bytes = storedSampleBytes(subtype) != 0 ? storedSampleBytes(subtype)
                                                   : streamSampleBytes(subtype);
  const std::int64_t frames = streamLength(*f) / f->frameBytes;
  h.usBitsPerSample = static_cast<USHORT>(bytes * 8);
  h.usBlockAlign = static_cast<USHORT>(bytes * h.usChannels);
  h.ulAvgBytesPerSec = clampUlong(std::int64_t{h.ulSamplesPerSec} * h.usBlockAlign);
  h.ulAudioLengthInBytes = clampUlong(frames * h.usBlockAlign);
  h.ulXWAVReserved = clampUlong(frames);
  *out = h;
  return kHeaderLength;
}

LONG setHeader(MMIOINFO& info, const MMAUDIOHEADER* in, LONG length) {
  SndFile* f = fileOf(&info);
  if (f == nullptr) return 0;
  if (in == nullptr || length < kHeaderLength) return failWith(info, MMIOERR_INVALID_PARAMETER, 0);
  // The header of a file being read is the file's; one being written is fixed by its first write.
  if (!f->writing || f->sf != nullptr) return failWith(info, MMIOERR_NOT_SUPPORTED, 0);
  const MMAUDIOHEADER h = *in;
  // The format tag says what the file holds: one this container cannot store is refused, never
  // written as something else.
  const int subtype = writeSubtype(*f->proc, h, f->keepFloat);
  SF_INFO check{};
  check.samplerate = static_cast<int>(std::min<ULONG>(h.ulSamplesPerSec, INT_MAX));
  check.channels = h.usChannels;
  check.format = f->proc->major | subtype;
  if (subtype == 0 || h.usChannels < 1 || h.usChannels > kMaxChannels || h.ulSamplesPerSec < 1 ||
      h.ulSamplesPerSec > INT_MAX || sndfile().format_check(&check) == SF_FALSE ||
      (f->proc->holdsRate != nullptr && !f->proc->holdsRate(h.ulSamplesPerSec)))
    return failWith(info, MMIOERR_INVALID_HEADER, 0);
  f->header = h;
  f->headerSet = true;
  f->subtype = subtype;
  // PCM comes at the depth the header says (8-bit unsigned; 16, 24 and 32-bit signed
  // little-endian; other depths as 16-bit), whatever depth the container keeps; the companded
  // tags come as 16-bit samples, float as little-endian float of its width (see sndfile_file.h).
  f->floatStream = h.usFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  f->sampleBytes = writeSampleBytes(h);
  f->sfinfo.channels = h.usChannels;
  f->frameBytes = f->sampleBytes * h.usChannels;
  f->partial.assign(static_cast<std::size_t>(f->frameBytes), 0);
  return kHeaderLength;
}

LONG formatInfo(const FormatProc& proc, PMMFORMATINFO fi) {
  if (fi == nullptr) return MMIO_ERROR;
  std::memset(fi, 0, sizeof *fi);
  fi->ulStructLen = sizeof *fi;
  fi->fccIOProc = proc.fcc;
  fi->ulIOProcType = MMIO_IOPROC_FILEFORMAT;
  fi->ulMediaType = MMIO_MEDIATYPE_AUDIO;
  fi->ulFlags = formatProcFlags(proc);
  std::memcpy(fi->szDefaultFormatExt, proc.ext.data(), std::min<std::size_t>(proc.ext.size(), 4));
  fi->ulCodePage = 437;
  fi->ulLanguage = 9;
  fi->lNameLength = static_cast<LONG>(proc.name.size() + 1);
  return MMIO_SUCCESS;
}

LONG formatName(const FormatProc& proc, PCHAR buffer, LONG size) {
  const LONG full = detail::copyName(proc.name, buffer, size);
  return full >= 0 ? full : detail::copyName(proc.ext, buffer, size);
}

LONG dispatch(const FormatProc& proc, PMMIOINFO info, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  switch (msg) {
    case MMIOM_IDENTIFYFILE:
      return identify(proc, reinterpret_cast<PCSZ>(p1), static_cast<HMMIO>(p2));
    case MMIOM_GETFORMATINFO:
      return formatInfo(proc, reinterpret_cast<PMMFORMATINFO>(p1));
    case MMIOM_GETFORMATNAME:
      return formatName(proc, reinterpret_cast<PCHAR>(p1), static_cast<LONG>(p2));
    default:
      break;
  }
  if (info == nullptr) return msg == MMIOM_QUERYHEADERLENGTH ? 0 : MMIO_ERROR;
  SndFile* f = fileOf(info);
  ULONG error = 0;
  switch (msg) {
    case MMIOM_OPEN:
      return openFile(proc, *info, reinterpret_cast<PCSZ>(p1));
    case MMIOM_CLOSE:
      return closeFile(*info);
    case MMIOM_QUERYHEADERLENGTH:
      return kHeaderLength;
    case MMIOM_GETHEADER:
      return getHeader(*info, reinterpret_cast<PMMAUDIOHEADER>(p1), static_cast<LONG>(p2));
    case MMIOM_SETHEADER:
      return setHeader(*info, reinterpret_cast<const MMAUDIOHEADER*>(p1), static_cast<LONG>(p2));
    case MMIOM_GETSTOREDHEADER:
      return getStoredHeader(*info, reinterpret_cast<PMMAUDIOHEADER>(p1), static_cast<LONG>(p2));
    case MMIOM_GETLOOP:
    case MMIOM_SETLOOP: {
      if (f == nullptr) return MMIO_ERROR;
      const LONG r = msg == MMIOM_GETLOOP ? getLoop(*f, reinterpret_cast<PMMLOOPREGION>(p1),
                                                    static_cast<LONG>(p2), &error)
                                          : setLoop(*f, reinterpret_cast<const MMLOOPREGION*>(p1),
                                                    static_cast<LONG>(p2), &error);
      return r >= 0 ? r : failWith(*info, error);
    }
    case MMIOM_READ:
    case MMIOM_WRITE:
    case MMIOM_SEEK: {
      if (f == nullptr) return MMIO_ERROR;
      LONG r = MMIO_ERROR;
      if (msg == MMIOM_SEEK) {
        r = streamSeek(*f, static_cast<LONG>(p1), static_cast<LONG>(p2), &error);
      } else if (static_cast<LONG>(p2) < 0 || (p1 == 0 && p2 != 0)) {
        error = MMIOERR_INVALID_PARAMETER;
      } else if (msg == MMIOM_READ) {
        r = streamRead(*f, reinterpret_cast<unsigned char*>(p1), static_cast<LONG>(p2), &error);
      } else {
        r = streamWrite(*f, reinterpret_cast<const unsigned char*>(p1), static_cast<LONG>(p2), &error);
      }
      return r >= 0 ? r : failWith(*info, error);
    }
    default:
      return failWith(*info, static_cast<ULONG>(MMIOERR_UNSUPPORTED_MESSAGE),
                      MMIOERR_UNSUPPORTED_MESSAGE);
  }
}

template <std::size_t I>
LONG formatEntry(PVOID pmmioinfo, USHORT msg, LONG_PTR p1, LONG_PTR p2) {
  auto* info = static_cast<PMMIOINFO>(pmmioinfo);
  LONG result = MMIO_ERROR;
  {
    detail::KillShield shield;
    try {
      result = dispatch(kFormatProcs[I], info, msg, p1, p2);
    } catch (const std::bad_alloc&) {
      if (info != nullptr) info->ulErrorRet = MMIOERR_OUT_OF_MEMORY;
      result = MMIO_ERROR;
    }
  }
  rethrowPending();
  return result;
}

template <std::size_t... I>
constexpr std::array<PMMIOPROC, sizeof...(I)> makeEntries(std::index_sequence<I...>) {
  return {&formatEntry<I>...};
}

constexpr auto kEntries = makeEntries(std::make_index_sequence<kFormatProcs.size()>{});

}  // namespace

SndFile::~SndFile() {
  detail::KillShield shield;
  if (sf != nullptr) sndfile().close(sf);
  if (child != NULLHANDLE) detail::closeHandle(child);
}

SndFile* fileOf(PMMIOINFO info) {
  return info == nullptr ? nullptr : static_cast<SndFile*>(info->pExtraInfoStruct);
}

std::span<const PMMIOPROC> formatProcEntries() { return kEntries; }

void testing::readWaveNatively(bool allowed) { nativeAllowed = allowed; }
int testing::nativeWaveOpens() { return nativeOpens; }

// The record's own: asking libsndfile would load it for every program that only lists the
// procedures or describes a file. The package depends on a libsndfile that writes every container
// of the table; where it cannot be loaded, the open fails and says why.
ULONG formatProcFlags(const FormatProc& proc) { return proc.flags; }

}  // namespace mmio::procs
