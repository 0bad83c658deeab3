// Support routines every deliverable carries: the language choice, private memory blocks,
// numbers stored as text in a profile, exact string comparison, decimal text, and the arithmetic
// of the audio header. None keeps state; all may be called from any thread.
#pragma once

#include "mmio/mmio.h"
#include "os2/types.h"

// 1 when the user interface is to be Japanese: a Japanese code page is current or prepared.
ULONG QueryJapaneseCp();

// A private block, committed, 1000 bytes larger than asked; null when none can be had.
PVOID MemAlloc(ULONG cb);
APIRET MemFree(PVOID pb);

// Numbers as signed decimal text in a profile.
BOOL PrfWriteLong(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lValue);
// The leading decimal number of the stored text (at most 31 characters are read); the default
// when the key is missing or its text holds no number.
LONG PrfReadLong(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lDefault);
// PrfReadLong, as 1 when not 0, else 0.
ULONG PrfReadFlag(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lDefault);

// 1 when both are non-null and byte for byte the same, else 0.
ULONG StringsEqual(PCSZ psz1, PCSZ psz2);

// Blanks skipped, an optional sign, digits up to the first non-digit; no digits give 0 (a null
// text too). No overflow check: the value wraps at 32 bits.
LONG DecimalToLong(PCSZ psz);

// Audio header arithmetic. Results beyond 32 bits are held at 0xFFFFFFFF.
ULONG AudioMsToBytes(ULONG ulMs, const MMAUDIOHEADER* pHeader);
ULONG AudioBytesToMs(ULONG ulBytes, const MMAUDIOHEADER* pHeader);
// Completes a header that has channels, bits and rate; lLength -1 leaves the length fields.
// 0 when completed, 1 when bits or rate are missing (or there is no header).
ULONG FillAudioHeader(PMMAUDIOHEADER pHeader, LONG lLength);
