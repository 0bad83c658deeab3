// File-system figures by drive number. There are no drive letters on this system: every drive
// answers as one without a medium. Free space of a path comes from DosQueryPathFSInfo.
#pragma once

#include "os2/types.h"

ULONG driveLabel(ULONG drive, PSZ label, PULONG serial);
ULONG driveUnitBytes(ULONG drive);
ULONG driveTotalUnits(ULONG drive);
ULONG driveFreeUnits(ULONG drive);
