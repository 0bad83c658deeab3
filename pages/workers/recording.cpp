// STUB: owned by the sound and file workers.
#include "workers.h"

void RecordingWorker(ULONG_PTR) {}
ULONG RecordLength(double) { return 0; }
