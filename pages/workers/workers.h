// The analyzer's six workers: the analysis of the file, and those that make sound, capture it,
// write files, list the writable formats and run the external editor. Each is a thread body
// whose only argument is the analyzer's record.
#pragma once

#include <string>

#include "analyzer/analyzer_state.h"

void PlaybackWorker(ULONG_PTR state);
void RecordingWorker(ULONG_PTR state);
void SaveWorker(ULONG_PTR state);
void FormatListWorker(ULONG_PTR state);
// Opens currentFile, lists its procedure's capabilities, measures it, sets up the position spin
// buttons and draws the waveform (analyzer/analysis.cpp).
void AnalysisWorker(ULONG_PTR state);
// Runs the program of the setting "EDITOR_PROGRAM" with currentFile as its one argument and
// waits for it.
void EditorWorker(ULONG_PTR state);

// The name of this process's take in a work path (given with its separator), chosen at the first
// ask and kept: analyzers that share a work path each record into a file of their own
// ("TEMPTELV-<process>.WAV", or "-2", "-3"... after it while such a file exists), and one left
// behind by an analyzer that ended without a word (a kill, a crash) is never taken over, so no
// analyzer deletes another's take.
std::string TakeName(const std::string& dir);

// The record length of a recording from the free bytes of the work path's file system: the
// capacity capped at 0xFFFFFFFF, × 0.48 − 50; 0 when that is not above 1000 ("NO WORKAREA FOUND").
ULONG RecordLength(double freeBytes);

// The free bytes of the file system that holds a directory, or a negative number when they
// cannot be learnt (the capacity is then taken as the ceiling). The recording worker asks it
// about the work path; by default it comes from DosQueryPathFSInfo.
using FreeSpaceSource = double (*)(PCSZ directory);
// Puts in another source (tests give the free space they need); null puts back the default.
void setFreeSpaceSource(FreeSpaceSource source);
