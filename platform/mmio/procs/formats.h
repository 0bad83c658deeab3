// The file-format procedures that ship with the file services, one record each. They all run on
// libsndfile over a storage handle; a record says which container it serves and how.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mmio/mmio.h"

namespace mmio::procs {

// Identification by content: the first bytes of the file (up to 12; fewer for a short file).
using ContentTest = bool (*)(std::span<const unsigned char> head);

// Where a container keeps a loop region (sndfile_loop.cpp).
enum class LoopStore {
  None,      // AU, VOC: no loop
  Smpl,      // WAVE: the smpl chunk, through libsndfile's instrument
  MarkInst,  // AIFF/AIFF-C: the sustain loop of INST between two MARK markers
  Comments,  // FLAC, Ogg Vorbis: the comments LOOPSTART and LOOPLENGTH
};

struct FormatProc {
  FOURCC fcc;
  std::string_view name;  // format name
  std::string_view ext;   // default extension, at most 4 characters
  int major;              // libsndfile container written and read
  std::array<int, 2> alsoReads;  // other containers read as this one (0: none)
  // How PCM of 8, 16, 24 and 32 bits is stored (other depths as 16 bits). A depth the container
  // cannot hold is stored at the nearest it can, and MMIOM_GETSTOREDHEADER says so.
  std::array<int, 4> pcm;
  ULONG flags;  // capabilities; write bits drop out where libsndfile cannot write
  ContentTest claims;
  // The most sample bytes the container's size fields hold (0: no limit); a write beyond fails
  // with MMIOERR_TOO_LARGE rather than leave sizes that have wrapped.
  std::int64_t maxData;
  // The rates the encoder takes (null: any); a header of another is refused when it is set,
  // because libsndfile would open such a file and then fail every write, or, with nothing
  // written, close a file that cannot be read.
  bool (*holdsRate)(ULONG rate) = nullptr;
  LoopStore loops = LoopStore::None;
};

namespace rates {
// Vorbis encodes up to 200 kHz.
constexpr bool vorbis(ULONG rate) { return rate <= 200000; }
// FLAC's streamable subset, which libsndfile writes: up to 655350 Hz, in tens above 65535 Hz.
constexpr bool flac(ULONG rate) { return rate <= 65535 || (rate <= 655350 && rate % 10 == 0); }
}  // namespace rates

namespace content {

constexpr bool starts(std::span<const unsigned char> head, std::string_view magic,
                      std::size_t at = 0) {
  if (head.size() < at + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (head[at + i] != static_cast<unsigned char>(magic[i])) return false;
  return true;
}

// A container whose form type (bytes 8 to 11) names another kind of file is left to the
// procedure of that kind; one that is cut short or holds no readable form type is claimed, so
// that a damaged file fails to open instead of opening as bytes.
constexpr bool formIs(std::span<const unsigned char> head, std::string_view a, std::string_view b) {
  if (head.size() < 12) return true;
  if (starts(head, a, 8) || starts(head, b, 8)) return true;
  for (std::size_t i = 8; i < 12; ++i)
    if (head[i] < 0x20 || head[i] > 0x7E) return true;
  return false;
}

constexpr bool riffWave(std::span<const unsigned char> h) {
  // RF64 is the WAVE form of files larger than 4 GiB.
  return (starts(h, "RIFF") || starts(h, "RIFX") || starts(h, "RF64")) && formIs(h, "WAVE", "WAVE");
}
constexpr bool formAiff(std::span<const unsigned char> h) {
  return starts(h, "FORM") && formIs(h, "AIFF", "AIFC");
}
constexpr bool sunAu(std::span<const unsigned char> h) { return starts(h, ".snd") || starts(h, "dns."); }
constexpr bool creativeVoice(std::span<const unsigned char> h) { return starts(h, "Creative Voi"); }
constexpr bool flacStream(std::span<const unsigned char> h) { return starts(h, "fLaC"); }
constexpr bool oggStream(std::span<const unsigned char> h) { return starts(h, "OggS"); }
// Sony Wave64 opens with the GUID of its riff chunk, whose first bytes spell "riff".
constexpr bool wave64(std::span<const unsigned char> h) {
  return starts(h, "riff\x2E\x91\xCF\x11");
}
constexpr bool appleCaf(std::span<const unsigned char> h) { return starts(h, "caff"); }

}  // namespace content

constexpr ULONG kSampleFlags = MMIO_CANREADTRANSLATED | MMIO_CANWRITETRANSLATED |
                               MMIO_CANSEEKTRANSLATED;
// Containers of plain PCM also give their stored sample bytes when reading untranslated.
constexpr ULONG kStoredFlags = kSampleFlags | MMIO_CANREADUNTRANSLATED | MMIO_CANSEEKUNTRANSLATED;
// Writing takes the standard layout whatever the translation mode, so untranslated writing is not
// offered as a capability of its own (see sndfile_data.cpp).

// Chunk sizes of 32 bits, less room for the header chunks around the data.
constexpr std::int64_t k32BitSizes = 0xFFFFFFFFLL - (1LL << 20);

// One procedure a few lines, as a table reads, not one field a line.
// clang-format off
inline constexpr std::array<FormatProc, 8> kFormatProcs{{
    {mmioFOURCC('W', 'A', 'V', 'E'), "RIFF Waveform Audio", "WAV", SF_FORMAT_WAV,
     {SF_FORMAT_WAVEX, SF_FORMAT_RF64},
     {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}, kStoredFlags,
     content::riffWave, k32BitSizes, nullptr, LoopStore::Smpl},
    {mmioFOURCC('A', 'I', 'F', 'F'), "Audio Interchange File Format", "AIF", SF_FORMAT_AIFF, {},
     {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}, kStoredFlags,
     content::formAiff, k32BitSizes, nullptr, LoopStore::MarkInst},
    {mmioFOURCC('A', 'U', ' ', ' '), "Sun/NeXT Audio", "AU", SF_FORMAT_AU, {},
     {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}, kStoredFlags,
     content::sunAu, k32BitSizes},
    // 8-bit VOC data blocks hold their rate as a one-byte time constant (44100 Hz reads back as
    // 45454 Hz), so 8-bit data is stored as 16-bit, whose blocks hold any rate.
    {mmioFOURCC('V', 'O', 'C', ' '), "Creative Voice", "VOC", SF_FORMAT_VOC, {},
     {SF_FORMAT_PCM_16, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16}, kStoredFlags,
     content::creativeVoice, k32BitSizes},
    {mmioFOURCC('F', 'L', 'A', 'C'), "Free Lossless Audio Codec", "FLAC", SF_FORMAT_FLAC, {},
     {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_24}, kSampleFlags,
     content::flacStream, 0, rates::flac, LoopStore::Comments},
    {mmioFOURCC('O', 'G', 'G', 'V'), "Ogg Vorbis", "OGG", SF_FORMAT_OGG, {},
     {SF_FORMAT_VORBIS, SF_FORMAT_VORBIS, SF_FORMAT_VORBIS, SF_FORMAT_VORBIS}, kSampleFlags,
     content::oggStream, 0, rates::vorbis, LoopStore::Comments},
    // The containers of 64-bit sizes, for files of 4 GiB and more.
    {mmioFOURCC('W', '6', '4', ' '), "Sony Wave64", "W64", SF_FORMAT_W64, {},
     {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}, kStoredFlags,
     content::wave64, 0},
    {mmioFOURCC('C', 'A', 'F', ' '), "Core Audio Format", "CAF", SF_FORMAT_CAF, {},
     {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32}, kStoredFlags,
     content::appleCaf, 0},
}};
// clang-format on

// How a new file stores the format tag of the header set for it. PCM follows the bits
// per sample, as the record's `pcm` says; the companded tags store 8 bits a sample and, like
// every container without plain PCM, take and give 16-bit linear samples in the stream. A tag
// that is not here, or that the container cannot hold, is refused rather than written as PCM.
struct TagEncoding {
  USHORT formatTag;
  int subtype;  // 0: PCM, by the bits per sample
};

inline constexpr std::array<TagEncoding, 3> kTagEncodings{{
    {WAVE_FORMAT_PCM, 0},
    {WAVE_FORMAT_ALAW, SF_FORMAT_ALAW},
    {WAVE_FORMAT_MULAW, SF_FORMAT_ULAW},
}};

// The procedure entries, one per record, in the order of the table.
std::span<const PMMIOPROC> formatProcEntries();
// The capabilities offered: the record's (see sndfile_proc.cpp).
ULONG formatProcFlags(const FormatProc& proc);

}  // namespace mmio::procs
