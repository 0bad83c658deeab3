#include "convert/transform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "cli/interrupt.h"
#include "convert/soxrlib.h"

namespace telva {

namespace {

constexpr std::size_t kFramesPerBlock = 16384;

struct ResamplerDeleter {
  void operator()(soxr_t s) const { soxrLibrary().destroy(s); }
};

// SoX's default quality (its rate effect's -h): 20-bit precision, linear phase, no aliasing above
// the passband, which SoX gives as 95 % at its -3 dB point; libsoxr takes the 0 dB point, which
// for that is 0.9137 of the lower Nyquist frequency (found on a sweep from 20 Hz to 23 kHz,
// 48 to 44.1 kHz: telva's output then lies within 17 steps of 16 bits of sox's, 1.3 rms, where
// 0.913 gives 197 and 0.95 11281). libsoxr does this at several times the speed of
// libsamplerate's SRC_SINC_MEDIUM_QUALITY (90 %, 97 dB), which telva used before: see the
// figures in docs/components/telva.md.
soxr_quality_spec_t soxDefaultQuality(const SoxrLibrary& lib) {
  soxr_quality_spec_t q = lib.qualitySpec(SOXR_HQ, SOXR_LINEAR_PHASE);
  q.passband_end = 0.9137;
  q.stopband_begin = 1.0;
  return q;
}

ChannelMap channelMapOf(const SampleTransform& t) {
  return t.remix ? *t.remix : ChannelMap::byDefault(t.in.channels, t.out.channels);
}

// Frames of one layout and channel count into another: straight from layout to layout while the
// channels stay, through float where they are mixed.
class FrameConverter {
 public:
  explicit FrameConverter(const SampleTransform& t)
      : t_(t), map_(channelMapOf(t)), direct_(map_.identity(t.in.channels)) {}

  void operator()(const std::uint8_t* in, std::size_t frames, std::uint8_t* out) {
    if (direct_) {
      convertSamples(in, t_.inCoding, out, t_.outCoding, frames * t_.in.channels);
      return;
    }
    mix(in, frames);
    encodeSamples(mixed_.data(), t_.outCoding, out, frames * t_.out.channels);
  }

  // The frames as floats of the output's channels, in mixed().
  void mix(const std::uint8_t* in, std::size_t frames) {
    decoded_.resize(frames * t_.in.channels);
    mixed_.resize(frames * t_.out.channels);
    decodeSamples(in, t_.inCoding, decoded_.data(), decoded_.size());
    if (direct_) {
      std::copy(decoded_.begin(), decoded_.end(), mixed_.begin());
    } else {
      mixFrames(decoded_.data(), t_.in.channels, map_, mixed_.data(), frames);
    }
  }
  float* mixed() { return mixed_.data(); }

 private:
  const SampleTransform& t_;
  ChannelMap map_;
  bool direct_;
  std::vector<float> decoded_;
  std::vector<float> mixed_;
};

std::size_t frameBytes(const SampleCoding& c, USHORT channels) { return c.bytes() * channels; }

CopyOutcome resampleBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                           const SampleTransform& t,
                           const std::function<void(std::uint64_t)>& progress) {
  CopyOutcome outcome;
  const std::size_t inFrameBytes = frameBytes(t.inCoding, t.in.channels);
  const USHORT outCh = t.out.channels;
  const double ratio = static_cast<double>(t.out.rate) / t.in.rate;
  // transformProblem has made sure that the library is there.
  const SoxrLibrary& lib = soxrLibrary();
  soxr_error_t problem = nullptr;
  const soxr_io_spec_t io = lib.ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxDefaultQuality(lib);
  const std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter> state(
      lib.create(t.in.rate, t.out.rate, outCh, &problem, &io, &quality, nullptr));
  if (!state || problem != nullptr) {
    outcome.end = CopyOutcome::End::WriteError;
    return outcome;
  }
  FrameConverter frames(t);
  std::vector<std::uint8_t> raw(kFramesPerBlock * inFrameBytes);
  std::vector<float> resampled(static_cast<std::size_t>(std::ceil(kFramesPerBlock * ratio) + 64) *
                               outCh);
  std::vector<std::uint8_t> bytes;
  std::uint64_t consumed = 0;
  // The bytes of a frame cut by a block end wait for the rest.
  std::size_t carried = 0;

  const auto emit = [&](const float* samples, std::size_t n) {
    if (n == 0) return true;
    bytes.resize(n * t.outCoding.bytes());
    encodeSamples(samples, t.outCoding, bytes.data(), n);
    const LONG wrote =
        mmioWrite(target, reinterpret_cast<PCHAR>(bytes.data()), static_cast<LONG>(bytes.size()));
    if (wrote != static_cast<LONG>(bytes.size())) {
      outcome.end = CopyOutcome::End::WriteError;
      outcome.error = errno;
      return false;
    }
    outcome.copied += bytes.size();
    return true;
  };
  // Pushes frames through the resampler; last (with none) takes out what it holds back.
  const auto push = [&](std::size_t n, bool last) {
    const float* in = last ? nullptr : frames.mixed();
    std::size_t left = n;
    for (;;) {
      std::size_t used = 0;
      std::size_t made = 0;
      if (lib.process(state.get(), in, left, &used, resampled.data(), resampled.size() / outCh,
                      &made) != nullptr) {
        outcome.end = CopyOutcome::End::WriteError;
        return false;
      }
      if (!emit(resampled.data(), made * outCh)) return false;
      if (in != nullptr) in += used * outCh;
      left -= used;
      if (last ? made == 0 : left == 0) return true;
    }
  };

  while (consumed < count) {
    if (interrupted()) {
      outcome.end = CopyOutcome::End::Interrupted;
      return outcome;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(raw.size() - carried, count - consumed));
    const LONG got =
        mmioRead(source, reinterpret_cast<PCHAR>(raw.data() + carried), static_cast<LONG>(want));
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
    const std::size_t whole = have / inFrameBytes;
    frames.mix(raw.data(), whole);
    carried = have - whole * inFrameBytes;
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(whole * inFrameBytes),
              raw.begin() + static_cast<std::ptrdiff_t>(have), raw.begin());
    if (!push(whole, false)) return outcome;
    progress(consumed);
  }
  if (!push(0, true)) return outcome;
  return outcome;
}

}  // namespace

SampleCoding streamCoding(const MMAUDIOHEADER& header) {
  if (header.usFormatTag == WAVE_FORMAT_IEEE_FLOAT)
    return {header.usBitsPerSample, Encoding::Float, false};
  return standardCoding(header.usBitsPerSample);
}

std::optional<std::string> transformProblem(const SampleTransform& t) {
  if (const auto problem = codingProblem(t.inCoding)) return "cannot read the samples: " + *problem;
  if (const auto problem = codingProblem(t.outCoding))
    return "cannot write the samples: " + *problem;
  if (t.in.channels == 0 || t.out.channels == 0)
    return std::string("a frame of 0 channels holds no samples");
  if (t.remix && t.remix->inputs.size() != t.out.channels) {
    return "--remix names " + std::to_string(t.remix->inputs.size()) + " output channels, but " +
           std::to_string(t.out.channels) + " are written";
  }
  if (t.in.rate == 0 || t.out.rate == 0) return std::string("a rate of 0 cannot be resampled");
  if (t.in.rate != t.out.rate && !soxrLibrary().ok()) return soxrLibrary().problem;
  return std::nullopt;
}

CopyOutcome transformBlocks(HMMIO source, HMMIO target, std::uint64_t count,
                            const SampleTransform& t,
                            const std::function<void(std::uint64_t)>& progress,
                            const CopyPlacement& placement) {
  if (t.in.rate != t.out.rate) return resampleBlocks(source, target, count, t, progress);
  FrameConverter converter(t);
  FrameConversion conversion;
  conversion.inFrameBytes = frameBytes(t.inCoding, t.in.channels);
  conversion.outFrameBytes = frameBytes(t.outCoding, t.out.channels);
  conversion.convert = [&](const std::uint8_t* in, std::size_t frames, std::uint8_t* out) {
    converter(in, frames, out);
  };
  CopyPlacement where = placement;
  where.frameBytes = conversion.outFrameBytes;
  return copyBlocks(source, target, count, progress, where, &conversion);
}

}  // namespace telva
