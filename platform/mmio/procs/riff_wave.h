// Plain WAVE files read without libsndfile: the chunks of a RIFF WAVE file walked as libsndfile
// walks them, for the files whose every chunk is one this walk knows, so that what it gives (the
// format, where the samples lie, how many frames, the loop of the smpl chunk) is what libsndfile
// would have given. Whatever it is not sure of (another format tag or container, RF64, RIFX, a
// chunk it does not know, a header cut short or contradicting itself) it declines, and the file
// goes to libsndfile as before. The differential test and the format fuzzer hold the two to the
// same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "mmio/mmio.h"

namespace mmio::procs::riff {

struct WaveLayout {
  int format = 0;  // libsndfile's words: SF_FORMAT_WAV or SF_FORMAT_WAVEX, and the subtype
  int channels = 0;
  int samplerate = 0;
  int storedBytes = 0;  // per sample on disk
  std::int64_t dataOffset = 0;
  std::int64_t frames = 0;
  std::optional<MMLOOPREGION> loop;  // the first loop of the smpl chunk, as the instrument says
};

// Reads up to `n` bytes at `at`: how many it got (fewer at the end of the file), -1 on failure.
using ReadAt = std::function<std::int64_t(std::int64_t at, unsigned char* out, std::size_t n)>;

// The layout of a plain WAVE file of `length` bytes, or nothing where libsndfile must decide.
std::optional<WaveLayout> readPlainWave(const ReadAt& read, std::int64_t length);

}  // namespace mmio::procs::riff
