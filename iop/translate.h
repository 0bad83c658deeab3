// Rewriting the samples of a read in place, for files from machines that store them in another
// form than the PCM form we announce (little-endian signed 16-bit, unsigned 8-bit).
#pragma once

#include <span>

#include "os2/types.h"

// buffer is the whole stretch that was asked of the storage system, not only what it delivered.
// Byte pairs count from the start of the stretch. Only 8-bit and 16-bit data are translated.
void TranslateSamples(std::span<BYTE> buffer, USHORT usBitsPerSample, bool fInvert,
                      bool fIgnore2nd, bool fSwap, bool fInvert2);
