// The test module PMTESTDLG: the test dialog's templates and a procedure that fills its lists
// and reports commands in its entry field, so that pmview has something to show.
#include <string>

#include "pm/dialog.h"
#include "pm/gpi.h"
#include "pm/win.h"
#include "testdlg.h"

namespace {

// The module offers two entry points: one returns the table of templates and data, the other is
// the procedure for a dialog made from them. At WM_INITDLG the procedure gives the controls known
// contents; later commands and the timer write to the entry field, where a test can read them. It
// keeps no state of its own.
constexpr const DLGTEMPLATE* kDialogs[] = {&testdlg::kDialog, &testdlg::kDialogJa, &testdlg::kFrame};
constexpr char kNote[] = "PMTESTDLG,TESTDLGPROC";
// The size counts the closing zero: 21 characters make 22 bytes.
constexpr RCDATA kData[] = {{33, kNote, sizeof kNote}};
constexpr PMRESOURCES kResources{kDialogs, kData, {}};

void fill(HWND dlg, USHORT id, const auto& table) {
  // Emptied first, so that filling a list twice does not double its entries.
  WinSendDlgItemMsg(dlg, id, LM_DELETEALL, nullptr, nullptr);
  for (const char* s : table) WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(s));
}

}  // namespace

MODULE_EXPORT const PMRESOURCES* PMQUERYRESOURCES() { return &kResources; }

MODULE_EXPORT MRESULT EXPENTRY TESTDLGPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  using namespace testdlg;
  switch (msg) {
    case WM_INITDLG:
      fill(hwnd, kDropList, kRates);
      fill(hwnd, kDropCombo, kPresets);
      fill(hwnd, kList, kRates);
      // The limits come before the value, upper one first, so that 250 falls inside a range
      // already set.
      WinSendDlgItemMsg(hwnd, kSpin, SPBM_SETLIMITS, MPFROMLONG(1000), MPFROMLONG(0));
      WinSendDlgItemMsg(hwnd, kSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(250), nullptr);
      WinSendDlgItemMsg(hwnd, kHSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(50));
      WinSendDlgItemMsg(hwnd, kVSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(85));
      WinSendDlgItemMsg(hwnd, kAutoCheck, BM_SETCHECK, MPFROMSHORT(1), nullptr);
      {
        LONG black = 0;
        WinSetPresParam(WinWindowFromID(hwnd, kFilledRect), PP_FOREGROUNDCOLOR, sizeof black, &black);
      }
      break;
    case WM_COMMAND: {
      const std::string t = kCommandPrefix + std::to_string(SHORT1FROMMP(mp1));
      // Written before the timer starts, so the field shows the command until kTicked replaces it.
      WinSetDlgItemText(hwnd, kEntry, t.c_str());
      if (SHORT1FROMMP(mp1) == kStartTicker) WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, 1, kTickerMs);
      return nullptr;
    }
    case WM_TIMER:
      // A timer keeps firing until it is stopped; stopping it at the first tick makes it one-shot.
      WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, 1);
      WinSetDlgItemText(hwnd, kEntry, kTicked);
      return nullptr;
    default:
      break;
  }
  return WinDefSecondaryWindowProc(hwnd, msg, mp1, mp2);
}
