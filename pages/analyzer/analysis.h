// The analysis worker: opens currentFile, lists its procedure's capabilities, measures it, sets
// up the position spin buttons and draws the waveform, one 256-byte read per column.
#pragma once

#include "analyzer_state.h"

void AnalysisWorker(ULONG_PTR state);
// Starts it (tidAnalyze) on the record's currentFile.
void StartAnalysis(AnalyzerState* st);
