// STUB: owned by the sound and file workers.
#include "workers.h"

void FormatListWorker(ULONG_PTR) {}
