// STUB: owned by the analyzer machinery (drive queries).
#include "drives.h"

ULONG driveLabel(ULONG, PSZ, PULONG) { return 1; }
ULONG driveUnitBytes(ULONG) { return 0; }
ULONG driveTotalUnits(ULONG) { return 0; }
ULONG driveFreeUnits(ULONG) { return 0; }
