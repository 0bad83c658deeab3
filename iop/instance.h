// The per-file state of the I/O procedure and the handlers of its messages. Each handler gets the
// caller's MMIOINFO (possibly null) and the two message parameters, and answers with the file
// services' result convention.
#pragma once

#include "mmio/mmio.h"
#include "os2/types.h"
#include "translate.h"

// Lives in a private memory block from the open to the close; pExtraInfoStruct points to it.
struct PcmInstance {
  HMMIO hmmioChild;
  MMAUDIOHEADER mmAudioHeader;  // channels, rate and bits are the file's working format
  BOOL fReadFormat;
  BOOL fWriteHeader;
  BOOL fHeaderPresent;  // the first 32 bytes are a header block, hidden from the caller
  BOOL fWritten;
  ULONG ulLoopCount;
  ULONG ulLoopStart;  // file positions
  ULONG ulLoopEnd;
  BOOL fLoopEnable;
  ULONG ulLoopsDone;
  ULONG ulWriteLoopTimes;
  ULONG ulWriteLoopStart;
  ULONG ulWriteLoopEnd;
  ULONG ulHeaderFlags;
  BOOL fIgnore2nd;
  BOOL fInvert;
  BOOL fSwap;
  BOOL fInvert2;
  // The block of a file opened for writing, not yet written: it goes out with the first write or
  // at the close (see writePendingBlock).
  BOOL fBlockPending;
  // A loop region given with MMIOM_SETLOOP (in frames; ulEnd 0: none) replaces the settings'
  // "WRITE_LOOP_*" at the close.
  BOOL fLoopGiven;
  MMLOOPREGION loopGiven;
  // What every read does to its bytes, from the working format and the four flags above; chosen
  // by chooseTranslation whenever either is set.
  TranslationSteps translation;
};

// File position of the first sample byte of a file with a header block.
inline constexpr LONG kDataStart = 32;

// The instance of an open file, or null.
inline PcmInstance* instanceOf(PMMIOINFO info) {
  return info == nullptr ? nullptr : static_cast<PcmInstance*>(info->pExtraInfoStruct);
}

inline bool openedForWriting(const MMIOINFO& info) {
  return (info.ulFlags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
}
inline bool openedWriteOnly(const MMIOINFO& info) {
  return (info.ulFlags & MMIO_READWRITE) == 0 && (info.ulFlags & MMIO_WRITE) != 0;
}

using MessageHandler = LONG (*)(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);

// Whether a header block can record the working format: only 8 and 16-bit data have a lead word.
// Files of other widths are written without one: 32 bytes in the block's place would be read
// back as samples and, at 24 bits, shift every frame after them.
inline bool blockHolds(const MMAUDIOHEADER& h) { return h.usBitsPerSample == 8 || h.usBitsPerSample == 16; }

// openclose.cpp
LONG ioOpen(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioClose(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);

// block.cpp: the header block from the open to the close.
// Whether the first 32 bytes are a block (taking format, flags and loop from it where the
// settings say so), or whether a new file is to get one; leaves the child at the first data byte.
void blockAtOpen(PcmInstance& inst, const MMIOINFO& info);
// Writes the block the open left pending, if any, and puts the child back where it stood.
void blockBeforeWrite(PcmInstance& inst);
// After the working format was set: gives a still empty file the block its width can have, or
// rewrites or drops the block of a file opened for writing.
void blockAtSetHeader(PcmInstance& inst, const MMIOINFO& info);
// Writes what a close owes the file: the pending block, or the rewrite with flags and loop.
void blockAtClose(PcmInstance& inst, const MMIOINFO& info);
// Seeks the child to its end and gives that position, block included: a block still pending is
// there all the same, since asking where the file ends must not write it.
LONG seekChildEnd(const PcmInstance& inst);

// data.cpp
// Chooses the translation of the reads from the working format and the translation flags.
void chooseTranslation(PcmInstance& inst);
LONG ioRead(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioWrite(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioSeek(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);

// loop.cpp
LONG ioGetLoop(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioSetLoop(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
// The given loop as the block records it (count, file positions); false when none is to be.
bool givenLoopPositions(const PcmInstance& inst, ULONG* count, ULONG* start, ULONG* end);

// identify.cpp
LONG ioIdentifyFile(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioGetHeader(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioSetHeader(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioQueryHeaderLength(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioGetFormatName(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
LONG ioGetFormatInfo(PMMIOINFO info, LONG_PTR lParam1, LONG_PTR lParam2);
