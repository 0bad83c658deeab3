// Every number of the window layer: messages, notification codes, styles, flags and special
// handles. The pages were written against some of these numbers and rely on them; the rest are
// ours, chosen once here and used nowhere else by value. Nothing outside this file may spell a
// number of this layer.
#pragma once

#include "os2/types.h"

// ---- special window handles -----------------------------------------------------------------
inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_OBJECT = 2;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

// ---- window messages ------------------------------------------------------------------------
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_ENABLE = 0x0004;
inline constexpr ULONG WM_SHOW = 0x0005;
inline constexpr ULONG WM_MOVE = 0x0006;
inline constexpr ULONG WM_SIZE = 0x0007;
inline constexpr ULONG WM_ADJUSTWINDOWPOS = 0x0008;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_HELP = 0x0022;
inline constexpr ULONG WM_PAINT = 0x0023;
inline constexpr ULONG WM_TIMER = 0x0024;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_CONTROL = 0x0030;
inline constexpr ULONG WM_INITDLG = 0x003B;
inline constexpr ULONG WM_MINMAXFRAME = 0x0046;
inline constexpr ULONG WM_SETICON = 0x0047;
inline constexpr ULONG WM_TRANSLATEACCEL = 0x004B;
inline constexpr ULONG WM_HSCROLL = 0x0032;
// The pointer over a dialog (while a button is held), and the left button's press and release
// there; mp1 the point as in WM_BUTTON1CLICK. A press and release that the pointer moved between
// by more than the desktop's drag distance is no click: it ends with WM_BUTTON1UP alone.
inline constexpr ULONG WM_MOUSEMOVE = 0x0070;
inline constexpr ULONG WM_BUTTON1DOWN = 0x0071;
inline constexpr ULONG WM_BUTTON1UP = 0x0072;
// Keys held, in WM_MOUSEWHEEL.
inline constexpr USHORT KC_SHIFT = 0x0008;
inline constexpr USHORT KC_CTRL = 0x0010;
inline constexpr USHORT KC_ALT = 0x0020;
// The mouse wheel over a dialog, this window layer's own: mp1 the point as in WM_BUTTON1CLICK,
// mp2 low 16 bits the turn (signed, 120 a notch, away from the user positive), high 16 bits the
// KC_SHIFT/KC_CTRL/KC_ALT keys held.
inline constexpr ULONG WM_MOUSEWHEEL = 0x0420;
inline constexpr ULONG WM_BUTTON1DBLCLK = 0x0073;
inline constexpr ULONG WM_BUTTON2DBLCLK = 0x0076;
inline constexpr ULONG WM_BUTTON1CLICK = 0x0413;
inline constexpr ULONG WM_BUTTON2CLICK = 0x0414;
inline constexpr ULONG HM_HELP_CONTENTS = 0x022B;
inline constexpr ULONG DM_DRAGOVER = 0x032E;
inline constexpr ULONG DM_DROP = 0x032F;
// MM_MCINOTIFY, the device layer's completion notice, is defined once, in mci/mci.h.
inline constexpr ULONG WM_USER = 0x1000;

// Accelerator keys (WinSetAccelKeys): a character with the keys to hold, and the command.
inline constexpr USHORT AF_CHAR = 0x0001;
inline constexpr USHORT AF_SHIFT = 0x0008;
inline constexpr USHORT AF_CONTROL = 0x0010;
inline constexpr USHORT AF_ALT = 0x0020;
struct ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
};

// Sources of WM_COMMAND (low 16 bits of mp2).
inline constexpr USHORT CMDSRC_OTHER = 0;
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;

// Dialog results.
inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;
inline constexpr ULONG DID_ERROR = 0xFFFF;

// ---- window styles (QWL_STYLE) --------------------------------------------------------------
// The high 16 bits are common to all classes; the low 16 bits belong to the class.
inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_DISABLED = 0x40000000;
inline constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
inline constexpr ULONG WS_PARENTCLIP = 0x08000000;
inline constexpr ULONG WS_SAVEBITS = 0x04000000;
inline constexpr ULONG WS_SYNCPAINT = 0x02000000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;

// Window words.
inline constexpr LONG QWL_USER = 0;
inline constexpr LONG QWS_ID = -1;
inline constexpr LONG QWL_STYLE = -2;

// WinQueryWindow relations.
inline constexpr LONG QW_PARENT = 5;
inline constexpr LONG QW_OWNER = 6;

// ---- positions ------------------------------------------------------------------------------
inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

// ---- window classes -------------------------------------------------------------------------
inline constexpr const char* WC_FRAME = "frame";
inline constexpr const char* WC_STATIC = "static";
inline constexpr const char* WC_BUTTON = "button";
inline constexpr const char* WC_ENTRYFIELD = "entryfield";
inline constexpr const char* WC_COMBOBOX = "combobox";
inline constexpr const char* WC_LISTBOX = "listbox";
inline constexpr const char* WC_SPINBUTTON = "spinbutton";
inline constexpr const char* WC_SLIDER = "slider";
inline constexpr const char* WC_NOTEBOOK = "notebook";
inline constexpr const char* WC_SCROLLBAR = "scrollbar";

// ---- frames and dialogs ---------------------------------------------------------------------
// Frame styles.
inline constexpr ULONG FS_ICON = 0x0001;
inline constexpr ULONG FS_TASKLIST = 0x0008;
inline constexpr ULONG FS_SYSMODAL = 0x0040;
inline constexpr ULONG FS_DLGBORDER = 0x0080;
inline constexpr ULONG FS_BORDER = 0x0100;
inline constexpr ULONG FS_SIZEBORDER = 0x0800;
// Frame controls (template field flCreateFlags).
inline constexpr ULONG FCF_TITLEBAR = 0x0001;
inline constexpr ULONG FCF_SYSMENU = 0x0002;
inline constexpr ULONG FCF_MENU = 0x0004;
inline constexpr ULONG FCF_SIZEBORDER = 0x0008;
inline constexpr ULONG FCF_MINBUTTON = 0x0010;
inline constexpr ULONG FCF_MAXBUTTON = 0x0020;
inline constexpr ULONG FCF_MINMAX = FCF_MINBUTTON | FCF_MAXBUTTON;
inline constexpr ULONG FCF_DLGBORDER = 0x0040;
inline constexpr ULONG FCF_ICON = 0x0080;

// ---- static controls ------------------------------------------------------------------------
// The kind is an enumeration in the low byte; text alignment is given with the DT_ bits.
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0002;
inline constexpr ULONG SS_FGNDRECT = 0x0003;  // filled with the foreground colour
inline constexpr ULONG SS_FGNDFRAME = 0x0004;  // a frame in the foreground colour
inline constexpr ULONG SS_BKGNDRECT = 0x0005;
inline constexpr ULONG SS_KINDMASK = 0x00FF;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_VCENTER = 0x0400;
inline constexpr ULONG DT_BOTTOM = 0x0800;
inline constexpr ULONG DT_MNEMONIC = 0x2000;
inline constexpr ULONG DT_WORDBREAK = 0x4000;

// ---- buttons --------------------------------------------------------------------------------
// The kind is an enumeration in the low nibble.
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_CHECKBOX = 0x0001;
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
inline constexpr ULONG BS_KINDMASK = 0x000F;
inline constexpr ULONG BS_HELP = 0x0100;
inline constexpr ULONG BS_NOBORDER = 0x0200;
inline constexpr ULONG BS_DEFAULT = 0x0400;

inline constexpr ULONG BM_CLICK = 0x0120;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;
inline constexpr ULONG BM_SETCHECK = 0x0125;

inline constexpr USHORT BN_CLICKED = 1;
inline constexpr USHORT BN_DBLCLICKED = 2;

// ---- entry fields ---------------------------------------------------------------------------
inline constexpr ULONG ES_LEFT = 0x0000;
inline constexpr ULONG ES_CENTER = 0x0001;
inline constexpr ULONG ES_RIGHT = 0x0002;
inline constexpr ULONG ES_AUTOSCROLL = 0x0004;
inline constexpr ULONG ES_MARGIN = 0x0008;
inline constexpr ULONG ES_READONLY = 0x0040;
inline constexpr ULONG ES_UNREADABLE = 0x0080;

inline constexpr ULONG EM_QUERYCHANGED = 0x0140;
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;
inline constexpr ULONG EM_QUERYREADONLY = 0x014A;
inline constexpr ULONG EM_SETREADONLY = 0x014B;

inline constexpr USHORT EN_SETFOCUS = 1;
inline constexpr USHORT EN_KILLFOCUS = 2;
inline constexpr USHORT EN_CHANGE = 4;

// Longest text an entry field takes until EM_SETTEXTLIMIT says otherwise. The pages load and
// store texts through 2046-byte buffers; a smaller default would cut a stored value on its way
// through a field and lose it at the next save.
inline constexpr ULONG ENTRYFIELD_DEFAULT_LIMIT = 2046;

// ---- list boxes and combination boxes -------------------------------------------------------
inline constexpr ULONG LS_MULTIPLESEL = 0x0001;
inline constexpr ULONG LS_NOADJUSTPOS = 0x0004;
inline constexpr ULONG LS_HORZSCROLL = 0x0008;
inline constexpr ULONG CBS_SIMPLE = 0x0001;
inline constexpr ULONG CBS_DROPDOWN = 0x0002;
inline constexpr ULONG CBS_DROPDOWNLIST = 0x0004;

inline constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
inline constexpr ULONG LM_INSERTITEM = 0x0161;
inline constexpr ULONG LM_DELETEITEM = 0x0162;
inline constexpr ULONG LM_SELECTITEM = 0x0164;
inline constexpr ULONG LM_QUERYSELECTION = 0x0165;
inline constexpr ULONG LM_SETITEMTEXT = 0x0166;
inline constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;
inline constexpr ULONG LM_QUERYITEMTEXT = 0x0168;
inline constexpr ULONG LM_DELETEALL = 0x016E;

inline constexpr LONG LIT_END = -1;
inline constexpr LONG LIT_SORTASCENDING = -2;
inline constexpr LONG LIT_SORTDESCENDING = -3;
inline constexpr LONG LIT_FIRST = -1;
inline constexpr LONG LIT_NONE = -1;
inline constexpr LONG LIT_ERROR = -3;

inline constexpr USHORT LN_SELECT = 1;
inline constexpr USHORT LN_ENTER = 5;
inline constexpr USHORT CBN_EFCHANGE = 1;
inline constexpr USHORT CBN_LBSELECT = 3;
inline constexpr USHORT CBN_ENTER = 5;

// ---- spin buttons ---------------------------------------------------------------------------
inline constexpr ULONG SPBS_MASTER = 0x0010;
inline constexpr ULONG SPBS_NUMERICONLY = 0x0020;
inline constexpr ULONG SPBS_READONLY = 0x0040;
inline constexpr ULONG SPBS_JUSTLEFT = 0x0000;
inline constexpr ULONG SPBS_JUSTRIGHT = 0x0004;
inline constexpr ULONG SPBS_JUSTCENTER = 0x000C;
inline constexpr ULONG SPBS_NOBORDER = 0x0080;
inline constexpr ULONG SPBS_FASTSPIN = 0x0100;

inline constexpr ULONG SPBM_SPINUP = 0x0201;
inline constexpr ULONG SPBM_SPINDOWN = 0x0202;
inline constexpr ULONG SPBM_QUERYVALUE = 0x0205;
inline constexpr ULONG SPBM_QUERYLIMITS = 0x0206;
inline constexpr ULONG SPBM_SETLIMITS = 0x0207;
inline constexpr ULONG SPBM_SETCURRENTVALUE = 0x0208;

inline constexpr USHORT SPBQ_UPDATEIFVALID = 0;
inline constexpr USHORT SPBQ_ALWAYSUPDATE = 1;
inline constexpr USHORT SPBQ_DONOTUPDATE = 3;

inline constexpr USHORT SPBN_UPARROW = 0x020A;
inline constexpr USHORT SPBN_DOWNARROW = 0x020B;
inline constexpr USHORT SPBN_CHANGE = 0x020D;

// ---- sliders --------------------------------------------------------------------------------
inline constexpr ULONG SLS_HORIZONTAL = 0x0000;
inline constexpr ULONG SLS_VERTICAL = 0x0001;
inline constexpr ULONG SLS_HOMELEFT = 0x0000;  // also bottom for a vertical slider
inline constexpr ULONG SLS_HOMERIGHT = 0x0200;  // also top for a vertical slider
inline constexpr ULONG SLS_READONLY = 0x0080;

inline constexpr ULONG SLM_QUERYSLIDERINFO = 0x0370;
// Horizontal scroll bars (SBS_HORZ): SBM_SETSCROLLBAR mp1 the position, mp2 the range (first,
// last); SBM_SETTHUMBSIZE mp1 (visible, total); SBM_QUERYPOS answers the position. A position
// the user sets tells the owner WM_HSCROLL, mp1 the id, mp2 (position, SB_SLIDERPOSITION).
inline constexpr ULONG SBS_HORZ = 0x0000;
inline constexpr ULONG SBM_SETSCROLLBAR = 0x01A1;
inline constexpr ULONG SBM_SETPOS = 0x01A2;
inline constexpr ULONG SBM_QUERYPOS = 0x01A3;
inline constexpr ULONG SBM_SETTHUMBSIZE = 0x01A6;
inline constexpr USHORT SB_SLIDERPOSITION = 5;
inline constexpr ULONG SLM_SETSLIDERINFO = 0x0371;

inline constexpr USHORT SMA_SLIDERARMPOSITION = 0x0001;
inline constexpr USHORT SMA_RANGEVALUE = 0x0000;
inline constexpr USHORT SMA_INCREMENTVALUE = 0x0001;

inline constexpr USHORT SLN_CHANGE = 1;
inline constexpr USHORT SLN_SLIDERTRACK = 2;

// ---- notebook -------------------------------------------------------------------------------
inline constexpr ULONG BKS_BACKPAGESTR = 0x0004;
inline constexpr ULONG BKS_MAJORTABTOP = 0x0040;
inline constexpr ULONG BKS_TABBEDDIALOG = 0x0800;

inline constexpr ULONG BKM_INSERTPAGE = 0x0355;
inline constexpr ULONG BKM_DELETEPAGE = 0x0356;
inline constexpr ULONG BKM_TURNTOPAGE = 0x0357;
inline constexpr ULONG BKM_QUERYPAGECOUNT = 0x0358;
inline constexpr ULONG BKM_QUERYPAGEID = 0x0359;
inline constexpr ULONG BKM_QUERYPAGEWINDOWHWND = 0x035A;
inline constexpr ULONG BKM_QUERYTABTEXT = 0x035B;
inline constexpr ULONG BKM_QUERYSTATUSLINETEXT = 0x035C;
inline constexpr ULONG BKM_QUERYPAGESTYLE = 0x035D;
inline constexpr ULONG BKM_SETPAGEWINDOWHWND = 0x0360;
inline constexpr ULONG BKM_SETSTATUSLINETEXT = 0x0361;
inline constexpr ULONG BKM_SETTABTEXT = 0x0363;

// Page styles (low 16 bits of BKM_INSERTPAGE's mp2).
inline constexpr USHORT BKA_STATUSTEXTON = 0x0001;
inline constexpr USHORT BKA_MAJOR = 0x0040;
inline constexpr USHORT BKA_MINOR = 0x0080;
inline constexpr USHORT BKA_AUTOPAGESIZE = 0x0100;
// Insertion order (high 16 bits) and the queries of BKM_QUERYPAGEID.
inline constexpr USHORT BKA_FIRST = 1;
inline constexpr USHORT BKA_LAST = 2;
inline constexpr USHORT BKA_NEXT = 3;
inline constexpr USHORT BKA_PREV = 4;
inline constexpr USHORT BKA_TOP = 5;
// BKM_QUERYPAGECOUNT: all pages, or only those of the major section or minor tab of mp1.
inline constexpr USHORT BKA_END = 0;


// ---- presentation parameters ----------------------------------------------------------------
inline constexpr ULONG PP_FOREGROUNDCOLOR = 1;
inline constexpr ULONG PP_BACKGROUNDCOLOR = 2;
inline constexpr ULONG PP_FONTNAMESIZE = 3;
// Ours: the text a button shows when the mouse rests on it (NUL-terminated).
inline constexpr ULONG PP_TOOLTIP = 0x1001;
