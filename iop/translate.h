// Rewriting the samples of a read in place, for files from machines that store them in another
// form than the PCM form we announce (little-endian signed 16-bit, unsigned 8-bit).
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "os2/types.h"

// One pass of a translation over a stretch, in place.
using TranslationStep = void (*)(BYTE* p, std::size_t n);

// The passes one file's reads take, in their order, chosen once when its format is known rather
// than from the flags on every read. No step: the bytes are handed over as read.
struct TranslationSteps {
  std::array<TranslationStep, 3> step{};
  std::size_t count = 0;
};
TranslationSteps ChooseTranslation(USHORT usBitsPerSample, bool fInvert, bool fIgnore2nd,
                                   bool fSwap, bool fInvert2);
// buffer is the whole stretch that was asked of the storage system; see TranslateSamples.
void RunTranslation(const TranslationSteps& steps, std::span<BYTE> buffer);

// buffer is the whole stretch that was asked of the storage system, not only what it delivered.
// Byte pairs count from the start of the stretch. Only 8-bit and 16-bit data are translated.
void TranslateSamples(std::span<BYTE> buffer, USHORT usBitsPerSample, bool fInvert,
                      bool fIgnore2nd, bool fSwap, bool fInvert2);
