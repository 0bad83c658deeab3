// The per-file state of a format procedure on libsndfile, and the pieces its messages share.
//
// The caller sees a byte stream of sample frames. Translated, and whenever the container holds
// no plain PCM, that stream is the standard layout: integer PCM at its own depth (unsigned 8-bit;
// signed little-endian 16, 24 and 32-bit), float as signed 32-bit integers (full scale 1.0,
// clipped; as float when the file was opened with MMIO_KEEPFLOAT), and everything else (A-law,
// mu-law, ADPCM, Vorbis) as 16-bit. Untranslated, a plain PCM container gives its stored sample
// bytes. Positions are byte positions in that stream; they need not fall on a frame, and they are
// 64-bit, so a large container streams from front to back.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "mmio/mmio.h"
#include "riff_wave.h"
#include "sndfile_api.h"

namespace mmio::procs {

struct SndFile {
  const FormatProc* proc = nullptr;
  HMMIO child = NULLHANDLE;
  std::string name;  // for the line a failed write leaves on stderr
  SNDFILE* sf = nullptr;
  SF_INFO sfinfo{};
  // A plain WAVE file read without libsndfile (riff_wave.h): where its samples lie, and the frame
  // the stream stands at. sf stays null then.
  std::optional<riff::WaveLayout> native;
  std::int64_t nativeFrame = 0;
  bool writing = false;
  bool stored = false;       // untranslated: stored sample bytes
  int sampleBytes = 2;       // per channel in the stream
  int frameBytes = 2;        // per frame in the stream
  std::int64_t position = 0;  // byte position in the stream
  std::int64_t written = 0;   // frames handed to libsndfile (writing)
  // The frame the position stands inside while it is not on a frame boundary: read ahead
  // (reading) or filled so far (writing).
  std::vector<unsigned char> partial;
  bool counted = false;        // the container gave no length: counted by reading, seeks read
  bool floating = false;       // float source: read as doubles, handed on as 32-bit integers
  bool keepFloat = false;      // opened with MMIO_KEEPFLOAT
  bool floatStream = false;    // the stream holds float samples (little-endian, 4 or 8 bytes)
  bool rawStream = false;      // the stored sample bytes are the stream's: read and written raw
  std::vector<short> samples;  // conversion room
  std::vector<int> wide;
  std::vector<double> real;
  std::vector<float> real32;
  std::vector<unsigned char> stash;  // stored bytes read natively, before they are decoded

  MMAUDIOHEADER header{};  // writing: as set, until the first write opens the container
  bool headerSet = false;
  int subtype = 0;  // writing: how the samples are stored, chosen from the header

  // Writing: the loop region to record (MMIOM_SETLOOP), put down with the container's header
  // (WAVE) or after libsndfile has closed it (the others, by hand).
  bool loopSet = false;
  MMLOOPREGION loop{};

  // The storage failed below libsndfile, which carries on regardless; the first reason is kept.
  ULONG storageError = 0;
  bool broken = false;  // a write failed: the file is not what the caller wrote

  ~SndFile();
};

SndFile* fileOf(PMMIOINFO info);

// sndfile_vio.cpp
SF_VIRTUAL_IO* virtualIo();
// Throws again what a storage procedure threw while libsndfile was calling it.
void rethrowPending();

// sndfile_data.cpp
LONG streamRead(SndFile& f, unsigned char* out, LONG bytes, ULONG* error);
LONG streamWrite(SndFile& f, const unsigned char* in, LONG bytes, ULONG* error);
LONG streamSeek(SndFile& f, LONG offset, LONG origin, ULONG* error);
// Writing: completes a partly filled last frame with silence.
bool streamFlush(SndFile& f, ULONG* error);
std::int64_t streamLength(const SndFile& f);
// Bytes per sample in the stream for a stored libsndfile subtype.
int streamSampleBytes(int subtype);
// Bytes per sample on disk for a subtype (1 for the companded ones); 0 where it varies.
int storedSampleBytes(int subtype);
// Stored bytes read straight from the storage: `bytes` from `at`, fewer at its end (a failure is
// kept in storageError).
std::int64_t readStored(SndFile& f, std::int64_t at, unsigned char* out, std::int64_t bytes);
// Reading: opens the container again at its start (frames as counted stay).
bool reopenAtStart(SndFile& f);
// The stream layout of an open container.
void chooseLayout(SndFile& f, bool translate);
// Opens the container for writing with the header set; false with *error on failure.
bool openForWriting(SndFile& f, ULONG* error);
// How a header set for a new file is stored in the procedure's container; 0 when it cannot be.
// The float tag only when the file was opened with MMIO_KEEPFLOAT (floatAllowed).
int writeSubtype(const FormatProc& proc, const MMAUDIOHEADER& h, bool floatAllowed);
// The bytes per sample a writer hands for that header.
int writeSampleBytes(const MMAUDIOHEADER& h);

// sndfile_loop.cpp: the loop region of the container (see MMIOM_GETLOOP, MMIOM_SETLOOP).
LONG getLoop(SndFile& f, PMMLOOPREGION out, LONG length, ULONG* error);
LONG setLoop(SndFile& f, const MMLOOPREGION* in, LONG length, ULONG* error);
// Writing: hands the loop to libsndfile once the container is open, before its header goes down.
void loopAtOpen(SndFile& f);
// Writing: after libsndfile has closed the container, records the loop it could not.
bool loopAtClose(SndFile& f, ULONG* error);

}  // namespace mmio::procs
