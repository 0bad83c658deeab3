/*
 * Runs one playback or recording over a byte range of an element, converting between its sample
 * layout and the back end's 16-bit samples. start() opens a stream whose callback, onOutput() or
 * onInput(), moves the data and advances frames_, from which position() is worked out. A run ends
 * from within through finish() or from outside through halt(), and both settle the one
 * notification that owe() registers. streamMutex_ guards the stream and notifyMutex_ the
 * notification; the callbacks take only the latter.
 */
#include "session.h"

#include "os2/dos.h"

#include <algorithm>

namespace mci {

void postNotify(HWND hwnd, USHORT code, USHORT userParm, USHORT deviceId) {
  if (hwnd == 0) return;
  os2::postWindowMessage(hwnd, MM_MCINOTIFY, MPFROM2SHORT(code, userParm),
                         MPFROMLONG(deviceId));
}

Session::Session(Kind kind, std::shared_ptr<Element> element, const AudioFormat& format,
                 std::uint64_t startByte, std::uint64_t endByte, std::shared_ptr<Mixer> mixer,
                 USHORT deviceId)
    : kind_(kind),
      element_(std::move(element)),
      format_(format),
      start_(startByte),
      end_(std::max(startByte, endByte)),
      mixer_(std::move(mixer)),
      deviceId_(deviceId) {
  if (kind_ == Kind::Record) element_->recordingAs(format_);
}

// The stream's callbacks hold `this`, so the stream goes first, while the members they use still
// exist.
Session::~Session() {
  std::lock_guard lock(streamMutex_);
  stream_.reset();
}

ULONG Session::start(Backend& b) {
  // A range shorter than one frame counts as played or recorded: success is posted and no stream
  // is opened.
  if (start_ >= end_ || end_ - start_ < format_.frameBytes()) {
    finish(MCI_NOTIFY_SUCCESSFUL);
    return 0;
  }
  const StreamFormat sf{format_.channels, format_.samplesPerSec};
  std::lock_guard lock(streamMutex_);
  if (kind_ == Kind::Play) {
    stream_ = b.openOutput(sf, [this](std::int16_t* out, unsigned n) { return onOutput(out, n); });
  } else {
    stream_ = b.openInput(sf, [this](const std::int16_t* in, unsigned n) { return onInput(in, n); });
  }
  if (!stream_) return MCIERR_HARDWARE;
  // Set before the stream starts, because start() may call onOutput() at once and that compares
  // silence_ with it.
  latency_ = kind_ == Kind::Play ? stream_->latencyFrames() : 0;
  if (!stream_->start()) {
    stream_.reset();
    return MCIERR_HARDWARE;
  }
  return 0;
}

// Only one notification is pending at a time; a second request answers the first as superseded.
void Session::owe(HWND hwnd, USHORT userParm) {
  std::lock_guard lock(notifyMutex_);
  if (owed_) postNotify(notifyWindow_, MCI_NOTIFY_SUPERSEDED, notifyUser_, deviceId_);
  notifyWindow_ = hwnd;
  notifyUser_ = userParm;
  owed_ = true;
}

// The first caller wins, so a run ends with one code. This must not take streamMutex_: start() and
// halt() hold it while a callback that gets here may be running, and they could wait on each other
// forever.
void Session::finish(USHORT code) {
  if (finished_.exchange(true)) return;
  std::lock_guard lock(notifyMutex_);
  if (owed_) postNotify(notifyWindow_, code, notifyUser_, deviceId_);
  owed_ = false;
}

// If finish() has already posted, owed_ is false and nothing is sent twice; otherwise `code` goes
// out once the stream is gone.
void Session::halt(USHORT code) {
  {
    std::lock_guard lock(streamMutex_);
    // A run that has ended by itself still has its last sound in the back end; one that is
    // stopped goes silent now.
    if (stream_ && finished_.load()) {
      stream_->drain();
    } else if (stream_) {
      stream_->stop();
    }
    stream_.reset();
  }
  halted_ = true;
  std::lock_guard lock(notifyMutex_);
  if (owed_) postNotify(notifyWindow_, code, notifyUser_, deviceId_);
  owed_ = false;
}

// Clearing the debt before halting keeps both halt() and a last callback from posting it.
void Session::drop() {
  {
    std::lock_guard lock(notifyMutex_);
    owed_ = false;
  }
  halt(MCI_NOTIFY_ABORTED);
}

std::uint64_t Session::position() const {
  std::uint64_t done = frames_.load();
  // Frames handed over but not yet heard are subtracted while playing: 10000 frames at a latency
  // of 4096 give 5904, or 23616 bytes past start_ in 16-bit stereo.
  if (kind_ == Kind::Play && !finished_.load()) {
    const unsigned l = latency_.load();
    done = done > l ? done - l : 0;
  }
  return std::min(end_, start_ + done * format_.frameBytes());
}

namespace {

// Per-channel factors of playback (volume and channel switches) or recording (gain, mute,
// balance and channel switches); empty when every factor is unity.
std::vector<std::int32_t> factors(ULONG channels, std::int64_t level, bool left, bool right,
                                  int balance) {
  std::vector<std::int32_t> f(channels, static_cast<std::int32_t>(level));
  if (channels == 1) {
    if (!left && !right) f[0] = 0;
  } else {
    if (!left) f[0] = 0;
    if (!right) f[1] = 0;
    // A positive balance lowers the first channel, a negative one the second: at 25, a factor of
    // 65536 becomes 49152.
    if (balance > 0) f[0] = static_cast<std::int32_t>(f[0] * (100 - balance) / 100);
    if (balance < 0) f[1] = static_cast<std::int32_t>(f[1] * (100 + balance) / 100);
  }
  if (std::all_of(f.begin(), f.end(), [](std::int32_t v) { return v == kUnity; })) f.clear();
  return f;
}

void applyFactors(std::int16_t* s, std::size_t frames, const std::vector<std::int32_t>& f) {
  if (f.empty()) return;
  const std::size_t ch = f.size();
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < ch; ++c) s[i * ch + c] = scaleS16(s[i * ch + c], f[c]);
}

}  // namespace

// After the data ends, silence is counted until it covers the latency, so that success is not
// posted before the last sound is heard. With a latency of 4096 and 1024-frame calls, a call that
// gets 300 frames counts 724, and the fourth call after it reaches 4820 and finishes. A read error
// takes the same path, with its own code.
OutputChunk Session::onOutput(std::int16_t* out, unsigned frames) {
  if (finished_.load()) return {0, false};
  const ULONG fb = format_.frameBytes();
  unsigned got = 0;
  if (!exhausted_) {
    const std::uint64_t pos = start_ + frames_.load() * fb;
    // Whole frames only, so pos never passes end_ and a partial frame at the end is left out.
    const auto want = static_cast<unsigned>(std::min<std::uint64_t>(frames, (end_ - pos) / fb));
    bytes_.resize(static_cast<std::size_t>(want) * fb);
    // A read may deliver less than asked; only nothing at all means the data has ended.
    std::size_t have = 0;
    while (have < bytes_.size()) {
      const long r = element_->read(pos + have, bytes_.data() + have, bytes_.size() - have);
      if (r < 0) failure_ = MCIERR_CANNOT_LOAD_FILE;
      if (r <= 0) break;
      have += static_cast<std::size_t>(r);
    }
    got = static_cast<unsigned>(have / fb);
    toS16(bytes_.data(), format_.bitsPerSample, static_cast<std::size_t>(got) * format_.channels, out);
    const Mixer& m = *mixer_;
    applyFactors(out, got,
                 factors(format_.channels, static_cast<std::int64_t>(m.volume.load()) * kUnity / 100,
                         m.left.load(), m.right.load(), 0));
    frames_ += got;
    if (got < frames) exhausted_ = true;
  }
  if (exhausted_) {
    silence_ += frames - got;
    if (silence_ >= latency_.load()) {
      finish(failure_.load() ? static_cast<USHORT>(failure_.load()) : MCI_NOTIFY_SUCCESSFUL);
      return {got, false};
    }
  }
  return {got, true};
}

bool Session::onInput(const std::int16_t* in, unsigned frames) {
  if (finished_.load()) return false;
  const ULONG fb = format_.frameBytes();
  const std::uint64_t pos = start_ + frames_.load() * fb;
  const auto n = static_cast<unsigned>(std::min<std::uint64_t>(frames, (end_ - pos) / fb));
  const std::size_t count = static_cast<std::size_t>(n) * format_.channels;
  samples_.assign(in, in + count);
  const Mixer& m = *mixer_;
  const int input = m.input.load();
  // A gain of 50 is unity, here and on the connector: 100 here gives 131072, and a connector at 25
  // brings it back to 65536.
  std::int64_t level = static_cast<std::int64_t>(m.gain.load()) * kUnity / 50;
  int balance = 0;
  // With no input selected the recording still advances, but writes silence.
  if (input < 0) {
    level = 0;
  } else {
    const auto& c = m.connectors[static_cast<std::size_t>(input)];
    level = c.muted.load() ? 0 : level * c.gain.load() / 50;
    balance = c.balance.load();
  }
  applyFactors(samples_.data(), n,
               factors(format_.channels, level, m.left.load(), m.right.load(), balance));
  bytes_.resize(static_cast<std::size_t>(n) * fb);
  fromS16(samples_.data(), format_.bitsPerSample, count, bytes_.data());
  if (n > 0 && !element_->write(pos, bytes_.data(), bytes_.size())) {
    failure_ = MCIERR_FILE_WRITE;
    finish(static_cast<USHORT>(MCIERR_FILE_WRITE));
    return false;
  }
  frames_ += n;
  // Ends as soon as another whole frame would not fit, rather than waiting for a call that could
  // store nothing.
  if (pos + static_cast<std::uint64_t>(n) * fb + fb > end_) {
    finish(MCI_NOTIFY_SUCCESSFUL);
    return false;
  }
  return true;
}

}  // namespace mci
