// File-system figures by drive number.
//
// This system names file systems by path, not by drive number, so a drive number finds no
// medium: the label query fails and leaves the caller's text alone, and every allocation figure
// is 0. The recording worker asks DosQueryPathFSInfo about its work path instead.
#include "workers/drives.h"

ULONG driveLabel(ULONG, PSZ, PULONG) { return 1; }
ULONG driveUnitBytes(ULONG) { return 0; }
ULONG driveTotalUnits(ULONG) { return 0; }
ULONG driveFreeUnits(ULONG) { return 0; }
