// The write paths of the PCM procedure: a new file written under settings the input picks
// (sample size, "WRITE_HEADER", the write loop region), its audio header set or not with values
// the input picks, the data written in blocks of the input's size, and the header block written
// again at the close. The round trip: the file holds exactly the data written, behind a header
// block that records the format standing at the close when one can, and behind nothing when no
// block can record it. A file opened for reading and writing is written too, without the round
// trip (its first bytes decide what it is). No input may crash or break the result rules.
//
// The procedure is compiled into this target and installed for the process, as in the read fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared/headerblock.h"
#include "iop_env.h"
#include "mmio/mmio.h"

extern "C" LONG MMIOENTRY(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);

namespace {

constexpr long kBits[] = {8, 16, 24, 32};
constexpr long kLoopTimes[] = {0, 2, 255};
struct LoopRegion {
  long start, end;
};
constexpr LoopRegion kRegions[] = {{0, 5000}, {100, 50}, {40, 2000000000}};
constexpr unsigned kProfiles = std::size(kBits) * 2 * std::size(kLoopTimes) * std::size(kRegions);

constexpr USHORT kSetBits[] = {8, 16, 24, 32, 4, 0};
constexpr ULONG kSetRates[] = {8000, 44100, 1, 0x7FFFFFFF};

struct Fixture {
  std::unique_ptr<iopenv::World> world;
  std::vector<std::string> profiles;
  std::string file;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const auto dir = iopenv::programDirectory();
    x.world = std::make_unique<iopenv::World>(dir, dir.parent_path() / "lib" / "telva", false);
    mmioInstallIOProc(mmioFOURCC('T', 'E', 'L', 'V'), MMIOENTRY, MMIO_INSTALLPROC);
    for (unsigned i = 0; i < kProfiles; ++i) {
      const std::string p = x.world->file("OS2-" + std::to_string(i) + ".INI");
      const LoopRegion& r = kRegions[i % std::size(kRegions)];
      std::ofstream ini(p, std::ios::trunc);
      ini << "[TELVAIOP]\nBITS=" << kBits[i / (2 * std::size(kLoopTimes) * std::size(kRegions))]
          << "\nWRITE_HEADER=" << (i / (std::size(kLoopTimes) * std::size(kRegions))) % 2
          << "\nWRITE_LOOP_TIMES=" << kLoopTimes[(i / std::size(kRegions)) % std::size(kLoopTimes)]
          << "\nWRITE_LOOP_STARTPOS=" << r.start << "\nWRITE_LOOP_ENDPOS=" << r.end
          << "\nREAD_HEADER=1\nREAD_ANALIZEP=1\nLOOPENABLE=0\n";
      x.profiles.push_back(p);
    }
    x.file = x.world->file("fuzz.PCM").string();
    iopenv::letProfilesSettle();
    return x;
  }();
  return f;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<unsigned char> fileBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  if (size < 4) return 0;
  const unsigned profile = data[0] % kProfiles;
  const bool readWrite = (data[1] & 1) != 0;
  const bool setHeader = (data[1] & 2) != 0;
  const auto block = static_cast<LONG>(1 + (data[1] >> 2) * 7);
  MMAUDIOHEADER set{};
  set.ulHeaderLength = sizeof set;
  set.usFormatTag = 1;
  set.usBitsPerSample = kSetBits[data[2] % std::size(kSetBits)];
  set.usChannels = static_cast<USHORT>((data[2] >> 3) % 7);
  set.ulSamplesPerSec = kSetRates[(data[2] >> 6) % std::size(kSetRates)];
  const std::size_t keep = readWrite ? std::min<std::size_t>(data[3], size - 4) : 0;  // bytes already there
  data += 4, size -= 4;
  setenv("USER_INI", f.profiles[profile].c_str(), 1);
  {
    std::ofstream out(f.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(keep));
  }
  data += keep, size -= keep;

  const HMMIO h = mmioOpen(f.file.c_str(), nullptr, readWrite ? MMIO_READWRITE : MMIO_CREATE | MMIO_WRITE);
  check(h != NULLHANDLE);
  MMAUDIOHEADER standing{};
  check(mmioGetHeader(h, &standing, sizeof standing, nullptr, 0, 0) == 0);
  if (setHeader) {
    check(mmioSetHeader(h, &set, sizeof set, nullptr, 0, 0) == 0);
    check(mmioGetHeader(h, &standing, sizeof standing, nullptr, 0, 0) == 0);
    check(standing.usBitsPerSample == set.usBitsPerSample && standing.ulSamplesPerSec == set.ulSamplesPerSec);
  }
  LONG written = 0;
  for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(block)) {
    const auto n = static_cast<LONG>(std::min<std::size_t>(static_cast<std::size_t>(block), size - at));
    check(mmioWrite(h, reinterpret_cast<const char*>(data + at), n) == n);
    written += n;
  }
  const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  check(end >= written);
  check(mmioClose(h, 0) == 0);
  if (readWrite) return 0;

  const auto bytes = fileBytes(f.file);
  const bool narrow = standing.usBitsPerSample == 8 || standing.usBitsPerSample == 16;
  const bool block32 = bytes.size() == static_cast<std::size_t>(written) + kHeaderBlockSize;
  check(block32 || bytes.size() == static_cast<std::size_t>(written));
  check(std::equal(data, data + written, bytes.end() - written));
  if (!block32) return 0;
  // The block records the format standing at the close, with the flags of a file written here.
  check(narrow);
  const ParsedHeaderBlock parsed = ParseHeaderBlock(std::span<const BYTE, kHeaderBlockSize>(bytes.data(), kHeaderBlockSize));
  check(parsed.variant == (standing.usBitsPerSample == 16 ? HeaderVariant::Bits16 : HeaderVariant::Bits8));
  check((parsed.fields.ulFlags & kHeaderFlagOwnForm) != 0);
  check(parsed.fields.ulChannels == (standing.usChannels & 0xFFu));
  if (standing.ulSamplesPerSec <= 65535) check(parsed.fields.ulSamplesPerSec == standing.ulSamplesPerSec);
  return 0;
}
