// Arbitrary bytes opened as a PCM file through the file services, under every combination of the
// read settings and both translated sample sizes, and read to the end (or, in an endless loop
// region, for a bounded number of reads). No input may crash, hang or break the result rules.
//
// The procedure is compiled into this target, so that it carries the fuzzer's instrumentation, and
// handed to mmioOpen directly instead of being loaded by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "iop_env.h"
#include "mmio/mmio.h"
#include "prf/prf.h"

extern "C" LONG MMIOENTRY(PVOID pmmioinfo, USHORT usMsg, LONG_PTR lParam1, LONG_PTR lParam2);

namespace {

constexpr const char* kReadFlags[] = {"READ_HEADER", "READ_ANALIZEP", "LOOPENABLE", "ECV_SWAP",
                                      "ECV_INVERT", "ECV_INVERT2", "ECV_IGNORE2ND"};
constexpr unsigned kFlagCombinations = 1u << std::size(kReadFlags);
constexpr long kBits[] = {8, 16};
constexpr LONG kBlocks[] = {61, 509, 4099};

struct Fixture {
  std::unique_ptr<iopenv::World> world;
  std::vector<std::string> profiles;  // one user profile per combination
  std::string file;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    const auto dir = iopenv::programDirectory();
    x.world = std::make_unique<iopenv::World>(dir, dir.parent_path() / "lib" / "telva");
    for (long bits : kBits) {
      for (unsigned combo = 0; combo < kFlagCombinations; ++combo) {
        const std::string p = x.world->file("OS2-" + std::to_string(bits) + "-" + std::to_string(combo) + ".INI");
        setenv("USER_INI", p.c_str(), 1);
        PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", "BITS", std::to_string(bits).c_str());
        for (unsigned i = 0; i < std::size(kReadFlags); ++i)
          PrfWriteProfileString(HINI_USERPROFILE, "TELVAIOP", kReadFlags[i], (combo >> i) & 1 ? "1" : "0");
        x.profiles.push_back(p);
      }
    }
    x.file = x.world->file("fuzz.PCM").string();
    return x;
  }();
  return f;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void readToEnd(const std::string& file, LONG block, std::size_t size, std::vector<char>& buf) {
  MMIOINFO info{};
  info.pIOProc = MMIOENTRY;
  const HMMIO h = mmioOpen(file.c_str(), &info, MMIO_READ);
  check(h != NULLHANDLE);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  {
    std::ofstream out(f.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<char> buf(kBlocks[std::size(kBlocks) - 1]);
  for (std::size_t i = 0; i < f.profiles.size(); ++i) {
    setenv("USER_INI", f.profiles[i].c_str(), 1);
    readToEnd(f.file, kBlocks[i % std::size(kBlocks)], size, buf);
  }
  return 0;
}
