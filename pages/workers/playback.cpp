// The playback worker: plays the current file on the waveform-audio device from the cursor to
// the edit end (or to the end), follows the device's position for the page's cursor, and
// rewinds to the edit start when the page asks for it. The page and the analysis worker stop it
// by killing the thread and then stopping and closing the device themselves.
#include "analyzer/drawing.h"
#include "res/DIALOG.h"
#include "workers/worker_support.h"
#include "workers/workers.h"

using namespace workers;

namespace {

bool canSeek(const AnalyzerState* st) { return (sharedLoad(st->ioFlags) & MMIO_CANSEEKTRANSLATED) != 0; }

// PLAY of the alias, or up to `end` unless it lies below `from`. The device's result.
ULONG play(const AnalyzerState* st, ULONG from, ULONG end, bool toTheEnd) {
  if (toTheEnd || end < from) return sendCommand(st, "PLAY %s", kAlias);
  return sendCommand(st, "PLAY %s TO %lu", kAlias, static_cast<unsigned long>(end));
}

// Until the device stops (and no rewind applies); the device runs on when this returns. False
// when the device refused to play (its reason is in the status line).
bool playToTheEnd(AnalyzerState* st) {
  const bool seekable = canSeek(st);
  const ULONG position = sharedLoad(st->position);
  if (seekable)
    sendCommand(st, "SEEK %s TO %lu WAIT", kAlias, static_cast<unsigned long>(position));
  // While an analysis runs the edit end is still moving with it: play everything.
  if (const ULONG rc = play(st, position, sharedLoad(st->editEnd), sharedLoad(st->tidAnalyze) != 0);
      failed(rc)) {
    showRefusal(st, "PLAY", rc);
    return false;
  }

  sharedStore(st->deviceActive, TRUE);
  setStatus(st, "PLAYING");
  pollUntilStopped(st, [st, seekable] {
    // A file that cannot be positioned never rewinds.
    if (!seekable || SHORT1FROMMR(WinSendDlgItemMsg(st->hwndPage, IDC_AN_AUTOREW, BM_QUERYCHECK, nullptr,
                                                    nullptr)) == 0)
      return false;
    setStatus(st, "SEEKING");
    const ULONG start = sharedLoad(st->editStart);
    sendCommand(st, "SEEK %s TO %lu WAIT", kAlias, static_cast<unsigned long>(start));
    play(st, start, sharedLoad(st->editEnd), false);
    setStatus(st, "PLAYING");
    return true;
  });
  return true;
}

}  // namespace

void PlaybackWorker(ULONG_PTR arg) {
  auto* st = reinterpret_cast<AnalyzerState*>(arg);
  WorkerQueue queue;

  sharedStore(st->loopDone, FALSE);
  enableControls(st, {IDC_AN_NEW, IDC_AN_REC}, FALSE);
  setStatus(st, "OPEN");
  sharedStore(st->playVolume, controlNumber(st, IDC_AN_VOLUME));
  if (!canSeek(st)) sharedStore(st->position, 0u);

  // The name is quoted so that no file name can add keywords to the command.
  const ULONG opened = sendCommand(st, "OPEN \"%s\" ALIAS %s WAIT", st->currentFile, kAlias);
  bool refused = opened != 0;
  if (refused) showRefusal(st, "OPEN", opened);
  if (!refused) {
    enableControl(st, IDC_AN_EDITOR, FALSE);
    enableControl(st, IDC_AN_STOP, TRUE);
    readFormatBoxes(st);
    // The device plays the file's bytes as the page's format boxes say; a refusal leaves the
    // device's own settings.
    sendCommand(st, "SET %s BITSPERSAMPLE %ld WAIT", kAlias,
                static_cast<long>(sharedLoad(st->bitsPerSample)));
    sendCommand(st, "SET %s CHANNELS %ld WAIT", kAlias,
                static_cast<long>(sharedLoad(st->channels)));
    sendCommand(st, "SET %s SAMPLESPERSEC %ld WAIT", kAlias,
                static_cast<long>(sharedLoad(st->frequency)));
    commandWithReply(st, st->mixerName, sizeof st->mixerName,
                     "CONNECTION %s QUERY TYPE WAVE STREAM WAIT", kAlias);
    sendCommand(st, "SET %s TIME FORMAT BYTES WAIT", kAlias);
    sendCommand(st, "SET %s AUDIO VOLUME %ld WAIT", st->mixerName,
                static_cast<long>(sharedLoad(st->playVolume)));
    sendChannelSwitches(st, st->mixerName);

    refused = !playToTheEnd(st);

    enableControl(st, IDC_AN_EDITOR, TRUE);
    if (!refused) setStatus(st, "STOP");
    sharedStore(st->deviceActive, FALSE);
    sendCommand(st, "STOP %s WAIT", kAlias);
    sharedStore(st->cursorColumn, 0);
    sharedStore(st->loopDone, TRUE);
    sendCommand(st, "CLOSE %s WAIT", kAlias);
  }

  sharedStore(st->position, 0u);
  if (sharedLoad(st->deviceActive) == 0) enableControls(st, {IDC_AN_NEW, IDC_AN_SAVE}, TRUE);
  enableControl(st, IDC_AN_PLAY, TRUE);
  enableControl(st, IDC_AN_STOP, FALSE);
  enableControl(st, IDC_AN_RETRY, TRUE);
  sharedStore(st->tidPlay, 0u);
  RedrawChannels(st, st->hwndPage);
  // A refusal stays in the status line.
  if (!refused) setStatus(st, "READY");
}
