// A file's loop region and the analyzer's edit area, which meet beyond the file access layer:
// the file services pass the loop in frames beside the samples (MMIOM_GETLOOP, MMIOM_SETLOOP),
// the edit area is in bytes of the data.
#pragma once

#include "workers/mediafile.h"

// The edit area (bytes, whole frames within the data) that a file's own loop region makes;
// false when it records none.
bool loopAsEditArea(HMEDIAFILE file, const MMAUDIOHEADER& header, ULONG dataLength, ULONG* start,
                    ULONG* end);

// Gives a Save target its written bytes as the loop region when "LOOPENABLE" (the setting "Loop
// play mode") asks for loops, repeated "WRITE_LOOP_TIMES" times (0 and 255 without end). Not for
// the PCM procedure, which records the settings' own loop as it always has, nor for a target
// that holds none (the procedure refuses it). header is the target's.
void editAreaAsLoop(HMEDIAFILE target, FOURCC fcc, const MMAUDIOHEADER& header, ULONG bytes);
