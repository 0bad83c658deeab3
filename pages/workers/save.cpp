// STUB: owned by the sound and file workers.
#include "workers.h"

void SaveWorker(ULONG_PTR) {}
