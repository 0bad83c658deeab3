// STUB: owned by the analyzer machinery (drawing).
#include "drawing.h"

void DrawMarker(const AnalyzerState*, HPS, HPS, LONG, LONG) {}
void PaintColumn(const AnalyzerState*, HPS, HPS, LONG, LONG) {}
void RedrawChannels(const AnalyzerState*, HWND) {}
void ComputeColumnPeaks(AnalyzerState*, LONG, const BYTE*, ULONG, double) {}
void ResetPeaks(AnalyzerState*) {}
void MoveCursor(AnalyzerState*, LONG, BOOL, LONG) {}
void TrackCursor(AnalyzerState*) {}
