// Arbitrary bytes opened as a PCM file through the file services, under one combination of the
// read settings and sample size, and read to the end (or, in an endless loop region, for a
// bounded number of reads). No input may crash, hang or break the result rules.
//
// The first input byte chooses the sample size of the settings and how the rest becomes the file:
// as it is, or behind a well-formed header block whose fields come from the next bytes. The second
// chooses the combination of the seven read flags, so each execution opens the file once and the
// fuzzer learns which settings reach what. Random bytes rarely make a block the procedure accepts,
// and the loop region is only reached through one.
//
// The procedure is compiled into this target, so that it carries the fuzzer's instrumentation, and
// installed for the process instead of being loaded by name; the file services still identify the
// file and route every call.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shared/headerblock.h"
#include "iop_env.h"
#include "mmio/mmio.h"

extern "C" LONG MMIOENTRY(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);

namespace {

constexpr const char* kReadFlags[] = {"READ_HEADER", "READ_ANALIZEP", "LOOPENABLE", "ECV_SWAP",
                                      "ECV_INVERT", "ECV_INVERT2", "ECV_IGNORE2ND"};
constexpr unsigned kFlagCombinations = 1u << std::size(kReadFlags);
constexpr long kBits[] = {8, 16, 24, 4};
constexpr LONG kBlocks[] = {61, 509, 4099};

struct Fixture {
  std::unique_ptr<iopenv::World> world;
  std::vector<std::string> profiles;  // one user profile per sample size and flag combination
  std::string file;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const auto dir = iopenv::programDirectory();
    x.world = std::make_unique<iopenv::World>(dir, dir.parent_path() / "lib" / "telva", false);
    mmioInstallIOProc(mmioFOURCC('T', 'E', 'L', 'V'), MMIOENTRY, MMIO_INSTALLPROC);
    for (long bits : kBits) {
      for (unsigned combo = 0; combo < kFlagCombinations; ++combo) {
        const std::string p = x.world->file("OS2-" + std::to_string(bits) + "-" + std::to_string(combo) + ".INI");
        // Written as text, not through the profile functions, so that the profile layer meets
        // each file first when it is already old enough to keep parsed (see below).
        std::ofstream ini(p, std::ios::trunc);
        ini << "[TELVAIOP]\nBITS=" << bits << "\n";
        for (unsigned i = 0; i < std::size(kReadFlags); ++i) ini << kReadFlags[i] << "=" << ((combo >> i) & 1) << "\n";
        x.profiles.push_back(p);
      }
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

void readToEnd(const std::string& file, LONG block, std::size_t size, std::vector<char>& buf) {
  const HMMIO h = mmioOpen(file.c_str(), nullptr, MMIO_READ);
  check(h != NULLHANDLE);
  MMIOINFO info{};
  check(mmioGetInfo(h, &info, 0) == 0 && info.fccIOProc == mmioFOURCC('T', 'E', 'L', 'V'));
  MMAUDIOHEADER hdr{};
  LONG got = 0;
  check(mmioGetHeader(h, &hdr, sizeof hdr, &got, 0, 0) == 0 && got == 40);
  const std::size_t maxReads = 4 * (size / static_cast<std::size_t>(block) + 2);
  for (std::size_t reads = 0; reads < maxReads; ++reads) {
    const LONG n = mmioRead(h, buf.data(), block);
    check(n >= -1 && n <= block);
    if (n <= 0) break;
  }
  const LONG end = mmioSeek(h, 0, SEEK_END_ORIGIN);
  check(end >= -1 && end <= static_cast<LONG>(size));
  check(mmioSeek(h, 0, SEEK_SET_ORIGIN) == 0);
  const LONG again = mmioRead(h, buf.data(), block);
  check(again >= -1 && again <= block);
  check(mmioClose(h, 0) == 0);
}

}  // namespace

// Inputs need room for a header block and a loop region behind it from the start.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char lenControl[] = "-len_control=0";
  static char maxLen[] = "-max_len=4096";
  args.insert(args.begin() + 1, {lenControl, maxLen});
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  if (size < 2) return 0;
  const bool raw = (data[0] & 1) != 0;
  const std::size_t bitsIndex = (data[0] >> 1) % std::size(kBits);
  const unsigned combo = data[1] % kFlagCombinations;
  data += 2, size -= 2;
  std::size_t fileSize = size;
  {
    std::ofstream out(f.file, std::ios::binary | std::ios::trunc);
    if (!raw) {
      std::uint8_t field[17] = {};
      const std::size_t taken = std::min(size, sizeof field);
      std::memcpy(field, data, taken);
      data += taken, size -= taken;
      auto word = [&](std::size_t at) {
        return static_cast<ULONG>(field[at]) | (static_cast<ULONG>(field[at + 1]) << 8) |
               (static_cast<ULONG>(field[at + 2]) << 16) | (static_cast<ULONG>(field[at + 3]) << 24);
      };
      // Loop positions near the file, so that loops are met as well as missed.
      const HeaderBlockBytes block = BuildHeaderBlock((field[0] & 1) ? 16 : 8, word(1), field[5], field[6],
                                                      field[7], word(8) % 8192, word(12) % 8192);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
      fileSize = kHeaderBlockSize + size;
    }
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<char> buf(kBlocks[std::size(kBlocks) - 1]);
  const std::size_t i = bitsIndex * kFlagCombinations + combo;
  setenv("USER_INI", f.profiles[i].c_str(), 1);
  readToEnd(f.file, kBlocks[i % std::size(kBlocks)], fileSize, buf);
  return 0;
}
