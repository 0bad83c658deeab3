// A headerless file read in the layout the settings assume: when the layout guess is sure of
// another, the log says what it found (the page's own controls and texts stay as they are).
#pragma once

#include "analyzer/analyzer_state.h"
#include "workers/mediafile.h"

// `dataLength` is what the procedure serves: the file's size unless a header block was taken.
void LogLayoutHint(const AnalyzerState* st, HMEDIAFILE file, const MMAUDIOHEADER& header,
                   ULONG dataLength);
