/*
 * Converts a run of samples between two mmio handles, block by block: frames are decoded to
 * floats, mapped to the output's channel count, resampled when the rates differ, then encoded in
 * the output's size, byte order and signedness. Between decoding and encoding, full scale is -1 to
 * 1 whatever the sample size. The helpers do not check sizes, channel counts or rates again, so
 * transformBlocks needs a transform for which transformProblem returns nothing.
 */
#include "transform.h"

#include <samplerate.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "interrupt.h"

namespace telva {

namespace {

// The buffers of transformBlocks are sized from this, and an interrupt is noticed between blocks,
// not within one.
constexpr std::size_t kFramesPerBlock = 16384;

bool supportedBits(USHORT bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Divides by the magnitude of the size's lowest value, so that value becomes exactly -1: the
// 16-bit bytes 00 80 are -32768, and -32768 / 32768 is -1.
float decode(const std::uint8_t* p, USHORT bits) {
  switch (bits) {
    case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
      // The three bytes fill the top of the word so that shifting back down extends the sign: FF
      // FF FF becomes -256, then -1.
      const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(v >> 8) / 8388608.0f;
    }
    default: {
      const std::int32_t v = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
  }
}

// Rounded to the nearest step and clipped, as a signed integer of the size.
std::int64_t quantize(float v, USHORT bits) {
  // For 16 bits this is 32768: 0.5 becomes 16384, while 1.0 scales to 32768 and is clipped to
  // 32767, because the positive side has one step fewer.
  const double full = std::ldexp(1.0, bits - 1);
  const double scaled = std::nearbyint(static_cast<double>(v) * full);
  return static_cast<std::int64_t>(std::clamp(scaled, -full, full - 1));
}

void encode(float v, const SampleTransform& t, std::vector<std::uint8_t>& out) {
  const USHORT bits = t.out.bits;
  const std::int64_t q = quantize(v, bits);
  if (bits == 8) {
    // Unsigned 8-bit samples have their middle at 128, and flipping the top bit gives the signed
    // byte: a q of -1 is 0x7F, or 0xFF with signed8.
    const auto b = static_cast<std::uint8_t>(q + 128);
    out.push_back(t.signed8 ? static_cast<std::uint8_t>(b ^ 0x80) : b);
    return;
  }
  const auto u = static_cast<std::uint32_t>(q);
  const std::size_t n = bits / 8;
  for (std::size_t i = 0; i < n; ++i) {
    // For 24 bits the shifts run 0, 8, 16, or 16, 8, 0 in big-endian order.
    const std::size_t shift = 8 * (t.bigEndian ? n - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(u >> shift));
  }
}

// One frame of the input channels as the output's: mono spread to all, many mixed to mono.
void mapChannels(const float* in, USHORT inCh, float* out, USHORT outCh) {
  if (inCh == outCh) {
    std::copy(in, in + inCh, out);
  } else if (inCh == 1) {
    std::fill(out, out + outCh, in[0]);
  } else {
    // Writes only out[0], which relies on transformProblem refusing any other change between two
    // multichannel forms. Averaging instead of summing keeps full-scale input within range.
    float sum = 0;
    for (USHORT c = 0; c < inCh; ++c) sum += in[c];
    out[0] = sum / static_cast<float>(inCh);
  }
}

struct StateDeleter {
  void operator()(SRC_STATE* s) const { src_delete(s); }
};

}  // namespace

std::optional<std::string> transformProblem(const SampleTransform& t) {
  if (!supportedBits(t.in.bits) || !supportedBits(t.out.bits)) {
    return "telva converts samples of 8, 16, 24 and 32 bits only (here " +
           std::to_string(t.in.bits) + " to " + std::to_string(t.out.bits) + ")";
  }
  if (t.in.channels != t.out.channels && t.in.channels != 1 && t.out.channels != 1) {
    return "telva converts channels to or from one channel only (here " +
           std::to_string(t.in.channels) + " to " + std::to_string(t.out.channels) + ")";
  }
  if (t.in.rate == 0 || t.out.rate == 0) return std::string("a rate of 0 cannot be resampled");
  return std::nullopt;
}

CopyOutcome transformBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                            const SampleTransform& t,
                            const std::function<void(std::uint64_t)>& progress) {
  CopyOutcome outcome;
  const std::size_t inFrameBytes = static_cast<std::size_t>(t.in.bits / 8) * t.in.channels;
  const USHORT outCh = t.out.channels;
  const bool resample = t.in.rate != t.out.rate;
  const double ratio = static_cast<double>(t.out.rate) / t.in.rate;
  std::unique_ptr<SRC_STATE, StateDeleter> state;
  if (resample) {
    int err = 0;
    // The resampler is given the output's channel count because it works on frames that
    // mapChannels has already converted.
    state.reset(src_new(SRC_SINC_MEDIUM_QUALITY, outCh, &err));
    if (!state) {
      outcome.end = CopyOutcome::End::WriteError;
      return outcome;
    }
  }
  std::vector<std::uint8_t> raw(kFramesPerBlock * inFrameBytes);
  std::vector<float> mapped(kFramesPerBlock * outCh);
  // Holds a full block's output and 64 frames more: from 44100 to 48000 that is 17833 + 64 frames.
  std::vector<float> resampled(
      static_cast<std::size_t>(std::ceil(kFramesPerBlock * ratio) + 64) * outCh);
  std::vector<float> frame(t.in.channels);
  std::vector<std::uint8_t> bytes;
  std::uint64_t consumed = 0;
  // The bytes of a frame cut by a block end wait for the rest.
  std::size_t carried = 0;

  const auto emit = [&](const float* samples, std::size_t n) {
    bytes.clear();
    for (std::size_t i = 0; i < n; ++i) encode(samples[i], t, bytes);
    // The resampler can take input without giving frames yet, which is no error and needs no
    // write.
    if (bytes.empty()) return true;
    const LONG wrote = mmioWrite(target, reinterpret_cast<PCHAR>(bytes.data()),
                                 static_cast<LONG>(bytes.size()));
    if (wrote != static_cast<LONG>(bytes.size())) {
      outcome.end = CopyOutcome::End::WriteError;
      outcome.error = errno;
      return false;
    }
    outcome.copied += bytes.size();
    return true;
  };
  // Pushes frames through the resampler (all of what it holds back when last).
  const auto push = [&](std::size_t frames, bool last) {
    if (!resample) return emit(mapped.data(), frames * outCh);
    SRC_DATA data{};
    data.data_in = mapped.data();
    data.input_frames = static_cast<long>(frames);
    data.src_ratio = ratio;
    data.end_of_input = last ? 1 : 0;
    // One call may use only part of the input, so the rest is offered again. On the last push
    // there is no input, and the loop runs until a call yields no more frames.
    do {
      data.data_out = resampled.data();
      data.output_frames = static_cast<long>(resampled.size() / outCh);
      if (src_process(state.get(), &data) != 0) {
        outcome.end = CopyOutcome::End::WriteError;
        return false;
      }
      if (!emit(resampled.data(), static_cast<std::size_t>(data.output_frames_gen) * outCh)) {
        return false;
      }
      data.data_in += data.input_frames_used * outCh;
      data.input_frames -= data.input_frames_used;
    } while (data.input_frames > 0 || (last && data.output_frames_gen > 0));
    return true;
  };

  while (consumed < count) {
    if (interrupted()) {
      outcome.end = CopyOutcome::End::Interrupted;
      return outcome;
    }
    // Leaves room for the carried bytes at the front of raw and never reads past count, so data
    // behind the samples stays unread.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(raw.size() - carried, count - consumed));
    const LONG got = mmioRead(source, reinterpret_cast<PCHAR>(raw.data() + carried),
                              static_cast<LONG>(want));
    if (got < 0) {
      outcome.end = CopyOutcome::End::ReadError;
      outcome.error = errno;
      return outcome;
    }
    if (got == 0) {
      outcome.end = CopyOutcome::End::SourceEnded;
      return outcome;
    }
    consumed += static_cast<std::uint64_t>(got);
    const std::size_t have = carried + static_cast<std::size_t>(got);
    const std::size_t frames = have / inFrameBytes;
    for (std::size_t f = 0; f < frames; ++f) {
      for (USHORT c = 0; c < t.in.channels; ++c) {
        frame[c] = decode(raw.data() + f * inFrameBytes + c * (t.in.bits / 8), t.in.bits);
      }
      mapChannels(frame.data(), t.in.channels, mapped.data() + f * outCh, outCh);
    }
    carried = have - frames * inFrameBytes;
    // With 4-byte frames and 10 bytes at hand, two frames are converted and the last 2 bytes move
    // to the front, where the next read continues after them.
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(frames * inFrameBytes),
              raw.begin() + static_cast<std::ptrdiff_t>(have), raw.begin());
    if (!push(frames, false)) return outcome;
    progress(consumed);
  }
  // The resampler still holds back the tail of the sound here; without this push the output would
  // end early. Runs that stop before count return above and skip it.
  if (resample && !push(0, true)) return outcome;
  return outcome;
}

}  // namespace telva
