// STUB: owned by positions and flags.
#include "positions.h"

void WaveformClick(AnalyzerState*, ClickKind, MPARAM) {}
void ToggleFlag(AnalyzerState*, LONG, ULONG) {}
void PositionCommand(AnalyzerState*, USHORT) {}
void EditSpinChanged(AnalyzerState*, USHORT) {}
void RepositionPlayback(AnalyzerState*, BOOL, PCSZ) {}
