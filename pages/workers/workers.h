// The workers that make sound, capture it, write files and list the writable formats. Each is a
// thread body whose only argument is the analyzer's record.
#pragma once

#include "analyzer_state.h"

void PlaybackWorker(ULONG_PTR state);
void RecordingWorker(ULONG_PTR state);
void SaveWorker(ULONG_PTR state);
void FormatListWorker(ULONG_PTR state);

// The record length of a recording from the free bytes of the work path's file system: the
// capacity capped at 0xFFFFFFFF, × 0.48 − 50; 0 when that is not above 1000 ("NO WORKAREA FOUND").
ULONG RecordLength(double freeBytes);
