// The analysis of the current file: its worker (AnalysisWorker, declared with the other workers)
// opens currentFile, lists its procedure's capabilities, measures it, sets up the position spin
// buttons and draws the waveform, one 256-byte read per column.
#pragma once

#include "analyzer/analyzer_state.h"

// Starts it (tidAnalyze) on the record's currentFile, stopping a refinement of the last file.
void StartAnalysis(AnalyzerState* st);

// After a run that drew a waveform, a thread of its own reads the whole file and redraws each
// column with its true lowest and highest sample; tidAnalyze is 0 by then, so the page stays free.
// Stops it and waits until it has let go of the record (a New, the page's end).
void StopRefinement();
// Stops it and waits, keeping the file for RefineAgain.
void PauseRefinement();
// The last file refined again over the columns as they are mapped now (a new width or height);
// nothing when New, another file or the page's end came since.
void RefineAgain(const AnalyzerState* st);
// Whether one runs now.
bool RefinementRunning();
// Off: only the overview is drawn (for the tests of the overview's own figures).
void EnableRefinement(bool on);
