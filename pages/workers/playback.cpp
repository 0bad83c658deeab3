// STUB: owned by the sound and file workers.
#include "workers.h"

void PlaybackWorker(ULONG_PTR) {}
