// STUB: owned by the analysis worker.
#include "analysis.h"

void AnalysisWorker(ULONG_PTR) {}
void StartAnalysis(AnalyzerState* st) { startWorker(&st->tidAnalyze, AnalysisWorker, kStackAnalyze); }
