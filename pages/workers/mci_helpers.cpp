// The analyzer's one way to the string command interface, the unlogged stop of its device, and
// the external editor worker.
#include "workers/mci_helpers.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "mci/mci.h"
#include "prf/prf.h"
#include "shared/catalogue.h"
#include "shared/support.h"
#include "workers/workers.h"

namespace {

constexpr std::string_view kEditorKey = "EDITOR_PROGRAM";
static_assert(hasSetting(kEditorKey), "the editor setting belongs in the catalogue");

void sendAlias(PCSZ format, PSZ reply = nullptr, USHORT replyLength = 0) {
  char command[64];
  std::snprintf(command, sizeof command, format, kAlias);
  mciSend(command, reply, replyLength, NULLHANDLE, 0);
}

std::string editorProgram() {
  const SettingEntry& e = *findSetting(kEditorKey);
  char program[2048] = "";
  PrfQueryProfileString(HINI_USERPROFILE, kSettingsApp, e.key.data(), e.pageDefault.data(), program,
                        sizeof program);
  return program;
}

}  // namespace

ULONG mciSend(PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify, USHORT userParm) {
  return mciSendString(command, reply, replyLength, hwndNotify, userParm);
}

ULONG mciStopClose() {
  sendAlias("stop %s wait");
  sendAlias("close %s wait");
  return 0;
}

ULONG mciPlayOnce(PCSZ fileName) {
  // Quoted, so that no file name adds keywords of its own; one holding a quote is refused by
  // the device.
  const std::string open = std::string("open \"") + fileName + "\" alias " + kAlias + " wait";
  mciSend(open.c_str(), nullptr, 0, NULLHANDLE, 0);
  sendAlias("play %s wait");
  sendAlias("close %s wait");
  return 0;
}

ULONG mciQueryPosition() {
  sendAlias("set %s time format bytes wait");
  char reply[40] = "";
  sendAlias("status %s position wait", reply, sizeof reply);
  return static_cast<ULONG>(DecimalToLong(reply));
}

void EditorWorker(ULONG_PTR state) {
  auto* st = reinterpret_cast<AnalyzerState*>(state);
  const WorkerQueue queue;
  // The whole path, never cut: the editor must get the file the user sees.
  const std::string file = st->currentFile;
  RunProgramWait(editorProgram().c_str(), file.c_str(), nullptr);
  // Several editors may run at once; the field names the latest, so only that one clears it.
  TID mine = DosQueryCurrentTid();
  std::atomic_ref<TID>(st->tidEditor).compare_exchange_strong(mine, 0);
}

ULONG RunProgramWait(PCSZ program, PCSZ argument, PCSZ environment) {
  // An argument vector, not a command line: the program gets the argument exactly as it stands,
  // whatever blanks or quotes a file name holds, and no shell ever sees it.
  if (program == nullptr || *program == '\0') return 0;
  std::string block = program;
  block += '\0';
  if (argument != nullptr && *argument != '\0') {
    block += argument;
    block += '\0';
  }
  block += '\0';
  char failed[260] = "";
  RESULTCODES started{};
  if (DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT | EXEC_ARGVECTOR, block.c_str(), environment, &started,
                 program) != NO_ERROR) {
    return 0;  // not found or not runnable: nothing to wait for
  }
  RESULTCODES ended{};
  PID pid = 0;
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &ended, &pid, static_cast<PID>(started.codeTerminate));
  return 0;
}
