// Memory blocks as the support routines use them: reserve read/write/execute, then commit the
// whole reservation with the reservation's attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "os2/dos.h"

namespace {

// Access rights without PAG_COMMIT: the block gets addresses, but its pages stay inaccessible
// until DosSetMem commits them.
constexpr ULONG kReserve = PAG_READ | PAG_WRITE | PAG_EXECUTE;
// PAG_DEFAULT stands for the rights given at reservation. It replaces explicit rights: together
// with PAG_READ it is refused, and so is PAG_COMMIT with neither.
constexpr ULONG kCommit = PAG_COMMIT | PAG_DEFAULT;

// The permissions column of /proc/self/maps for the mapping holding an address.
std::string mappingPermissions(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::string perms;
    in >> std::hex >> lo >> dash >> hi >> perms;
    // The upper address of a maps line is exclusive, so an address equal to hi belongs to a later
    // mapping or to none.
    if (a >= lo && a < hi) return perms;
  }
  // With an empty result the callers' substr(0, 3) is still valid and gives an empty string, so
  // the comparison fails instead of throwing.
  return {};
}

TEST(Memory, CommittedBlockIsZeroFilledAndWritableToItsEnd) {
  // The sizes lie on both sides of a 4096-byte page: part of one, exactly one, one byte into a
  // second, and 1 MiB.
  for (ULONG size : {1u, 1000u, 4096u, 4097u, 1u << 20}) {
    PVOID block = nullptr;
    ASSERT_EQ(DosAllocMem(&block, size, kReserve), NO_ERROR) << size;
    ASSERT_EQ(DosSetMem(block, size, kCommit), NO_ERROR) << size;
    auto* bytes = static_cast<unsigned char*>(block);
    for (ULONG i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << size << " at " << i;
    std::memset(bytes, 0xA5, size);
    EXPECT_EQ(bytes[size - 1], 0xA5);
    EXPECT_EQ(DosFreeMem(block), NO_ERROR);
  }
}

TEST(Memory, ExecuteRequestMapsReadWriteOnly) {
  PVOID block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 5000, kReserve), NO_ERROR);
  // The fourth character, private or shared, is cut off because only the access rights matter
  // here.
  EXPECT_EQ(mappingPermissions(block).substr(0, 3), "---");
  ASSERT_EQ(DosSetMem(block, 5000, kCommit), NO_ERROR);
  EXPECT_EQ(mappingPermissions(block).substr(0, 3), "rw-");
  EXPECT_EQ(DosFreeMem(block), NO_ERROR);
}

TEST(Memory, DecommittedPagesComeBackZeroed) {
  PVOID block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 8192, kReserve | PAG_COMMIT), NO_ERROR);
  // The fill makes the later zero meaningful: it can only come from the pages having been dropped
  // and committed afresh.
  std::memset(block, 0x5A, 8192);
  ASSERT_EQ(DosSetMem(block, 8192, PAG_DECOMMIT), NO_ERROR);
  ASSERT_EQ(DosSetMem(block, 8192, kCommit), NO_ERROR);
  EXPECT_EQ(static_cast<unsigned char*>(block)[100], 0);
  EXPECT_EQ(DosFreeMem(block), NO_ERROR);
}

TEST(Memory, AddressesThatAreNotBlocksAreRefused) {
  PVOID block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 10000, kReserve), NO_ERROR);
  // An address within the 10000 bytes but not at their start; only the start identifies a block to
  // DosFreeMem.
  auto* inside = static_cast<char*>(block) + 4096;
  int onStack = 0;

  EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(&onStack), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(inside), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(&onStack, 4, kCommit), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(block, 1u << 20, kCommit), ERROR_INVALID_ADDRESS);  // runs past its end

  EXPECT_EQ(DosFreeMem(block), NO_ERROR);
  EXPECT_EQ(DosFreeMem(block), ERROR_INVALID_ADDRESS);  // twice
  EXPECT_EQ(DosSetMem(block, 4, kCommit), ERROR_INVALID_ADDRESS);
}

TEST(Memory, InvalidRequestsAreRefused) {
  PVOID block = nullptr;
  EXPECT_EQ(DosAllocMem(nullptr, 100, kReserve), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&block, 0, kReserve), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&block, 100, PAG_COMMIT), ERROR_INVALID_PARAMETER);  // no access
  EXPECT_EQ(DosAllocMem(&block, 100, kReserve | PAG_DEFAULT), ERROR_INVALID_PARAMETER);
  // None of the refused calls may have stored an address.
  EXPECT_EQ(block, nullptr);

  // A valid block, so that the refusals below come from the flags and not from the address.
  ASSERT_EQ(DosAllocMem(&block, 100, kReserve), NO_ERROR);
  EXPECT_EQ(DosSetMem(block, 100, PAG_COMMIT | PAG_DECOMMIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetMem(block, 100, PAG_COMMIT), ERROR_INVALID_PARAMETER);  // no attributes
  EXPECT_EQ(DosSetMem(block, 100, PAG_DEFAULT | PAG_READ), ERROR_INVALID_PARAMETER);
  // These flags are valid in themselves. Changing the rights of pages needs them committed first,
  // hence a different error from the lines above.
  EXPECT_EQ(DosSetMem(block, 100, PAG_READ), ERROR_ACCESS_DENIED);  // not committed yet
  EXPECT_EQ(DosFreeMem(block), NO_ERROR);
}

}  // namespace
