// Playback on the PulseAudio server over one connection for the whole process. RtAudio's
// PulseAudio API connects four times for every stream it opens (three device enumerations and
// the stream's own connection), and the choice of the back end opened a stream of its own
// first: eight connections before the first sample. Here the connection made when the back end
// is chosen stays, and every playback is a stream on it.
#pragma once

#include <memory>

#include "backend.h"

namespace mci {

class PulseConnection {
 public:
  // Connects to the server the client settings name (never starting one) and checks that it
  // names a default sink; null when either fails.
  static std::unique_ptr<PulseConnection> open();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Null when the stream cannot be made (after one new connection when the server has gone
  // away since: a restarted server is found again).
  std::unique_ptr<Stream> openOutput(const StreamFormat& f, OutputFn fn);

  struct Impl;

 private:
  explicit PulseConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mci
