// The analyzer's one shared record: the page and every worker thread read and write it.
//
// There are no locks. Every field that more than one thread writes is a whole 32-bit value
// written in one store (std::atomic_ref where a test or the sanitizer needs it said); the page's
// timer tolerates values that change between ticks. The path buffers are written only while the
// threads that read them are known not to run (see the comments of each field).
#pragma once

#include <atomic>
#include <cstddef>

#include "mmio/mmio.h"
#include "os2/dos.h"
#include "os2/types.h"
#include "pm/gpi.h"
#include "pm/win.h"

struct MediaFile;
using HMEDIAFILE = MediaFile*;

// Open and analyse the file whose path mp1 points to (posted by the standalone program, sent by
// the page's own drop handling). Ignored while an analysis runs.
inline constexpr ULONG UM_OPENFILE = 0x1521;
// Sent by the program that shows the page before it closes: mp1 the frame, mp2 non-zero when a
// signal asked (nobody is there to answer a question). Answers TRUE when the close may go ahead;
// FALSE when the user went back, or when a save is running: the page then posts WM_CLOSE to the
// frame itself once the save has ended.
inline constexpr ULONG UM_QUERYCLOSE = 0x1522;
// The page posts it to itself on WM_PAINT: redraw both channel windows.
inline constexpr ULONG UM_REDRAW = WM_USER;

inline constexpr ULONG kPathChars = 260;  // path buffers, NUL included
// A path that would have to be cut to fit those buffers names another file: it is refused.
inline constexpr PCSZ kPathTooLong = "PATH TOO LONG";
inline constexpr ULONG kMaxFlags = 100;   // 99 flags and the end entry
inline constexpr ULONG kMaxFormats = 80;  // entries of the file-type list

struct AnalyzerState {
  HAB hab;
  HWND hwndPage;
  // Shown, analysed and played; mirrored in field 531. Written by the page only while no
  // analysis runs, by the save and recording workers just before they start one.
  CHAR currentFile[kPathChars];
  CHAR recordFile[kPathChars];  // where the recording is saved: a copy of tempFile
  CHAR saveFile[kPathChars];    // the Save target; written by the page before the save starts
  CHAR tempFile[kPathChars];    // the temporary recording; empty when there is none
  HMEDIAFILE sourceFile;
  HMEDIAFILE targetFile;
  BOOL japanese;
  TID tidPlay;
  TID tidRecord;
  TID tidAnalyze;
  TID tidSave;
  TID tidFormats;
  TID tidEditor;
  // Window 504 in device pixels (the screen's: twice its pixels on a screen scaled by 2), from the
  // page's bottom left: cx columns, cy rows. One column is one device pixel wide.
  SWP swpChannel1;
  SWP swpChannel2;  // window 505, the same way
  SHORT* peakMax1;
  SHORT* peakMax2;
  SHORT* peakMin1;
  SHORT* peakMin2;
  ULONG dataLength;
  ULONG bytesPerColumn;  // 0 while nothing is analysed: every division by it is skipped then
  ULONG position;
  LONG cursorColumn;
  LONG frequency;
  LONG bitsPerSample;
  LONG channels;
  SHORT centerY;
  ULONG timerId;
  BOOL loopDone;
  BOOL redrawRequest;
  BOOL seekReady;
  BOOL pageMciBusy;
  BOOL deviceActive;
  BOOL formatTagMode;
  USHORT notifyUserParm;
  CHAR inputConnector[40];
  CHAR mixerName[40];
  HWND hwndEditStart;
  HWND hwndCursor;
  HWND hwndEditEnd;
  LONG recordGain;
  LONG playVolume;
  LONG channel1On;
  LONG channel2On;
  ULONG editStart;
  ULONG editEnd;
  LONG editStartColumn;
  LONG editEndColumn;
  ULONG ioFlags;
  ULONG mediaType;
  ULONG flagCount;
  ULONG flagPosition[kMaxFlags];
  LONG flagColumn[kMaxFlags];
  FOURCC saveFourcc;
  FOURCC formatFourcc[kMaxFormats];
  CHAR formatExt[kMaxFormats][5];

  // Beyond the fields above, the page's own bookkeeping.
  BOOL fileReadable;     // the last analysis ended with a file that can be played and saved
  BOOL saveWatched;      // the page started a save and has not yet seen it end
  HWND closeWhenDone;    // a frame that asked to close while a save or recording ran
  BOOL closeBySignal;    // that close came from a signal (no questions)
  ULONG closeWaitTicks;  // timer ticks the close has waited for the take's save notice
  BOOL takeSaving;       // Stop's asynchronous save of the take has not yet been notified
  ULONG viewStart;       // the first byte the columns show: 0 but while zoomed in
  // Device pixels per pixel of the channel windows when swpChannel1 and 2 were taken; mouse points
  // are pixels and become device pixels with it. 0 (a record set up by hand) counts as 1.
  FIXED pixelRatio;
};

// The record of this process. The page zero-fills it when it is created.
AnalyzerState* analyzerState();

// Starts a worker the one way every worker is started: created suspended with its thread id
// stored in *ptid (so the busy tests see it before the worker runs), then resumed. The worker's
// only argument is the record.
void startWorker(PTID ptid, PFNTHREAD worker, ULONG cbStack);

// Stack sizes of the workers.
inline constexpr ULONG kStackAnalyze = 20000;
inline constexpr ULONG kStackFormats = 20000;
inline constexpr ULONG kStackPlay = 35000;
inline constexpr ULONG kStackRecord = 32000;
inline constexpr ULONG kStackSave = 35000;
inline constexpr ULONG kStackEditor = 25000;

// A worker's anchor block and message queue, made at its start and destroyed at its end, also
// when the thread is killed on the way.
class WorkerQueue {
 public:
  WorkerQueue();
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

 private:
  HAB hab_;
  HMQ hmq_;
};

// The analyzer's status field (518).
void setStatus(const AnalyzerState* st, PCSZ text);
// Controls of the page by id; from any thread (a worker's call runs on the page's thread).
void enableControl(const AnalyzerState* st, USHORT id, BOOL enable);
// A control's text as a number (decimal, leading blanks and a sign allowed).
LONG controlNumber(const AnalyzerState* st, USHORT id);

// Loads and stores of a 32-bit field of the record that another thread writes or reads at the
// same time (thread ids, positions, columns, counts): one whole access each, said so for the
// sanitizers.
template <class T>
T sharedLoad(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load();
}
template <class T>
void sharedStore(T& field, T value) {
  std::atomic_ref<T>(field).store(value);
}
