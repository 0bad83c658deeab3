/*
 * Keeps an atomic count of live Stream objects, which liveStreams reports.
 */
#include "backend.h"

namespace mci {
namespace {
std::atomic<int> gLiveStreams{0};
}

Stream::Stream() { ++gLiveStreams; }
Stream::~Stream() { --gLiveStreams; }
int liveStreams() { return gLiveStreams.load(); }

}  // namespace mci
