// Resources of the standalone program: its icon and its frame dialog with the title line.
#pragma once

#include "pm/dialog.h"

inline constexpr USHORT IDI_TELVASCO = 1;
inline constexpr USHORT IDD_HOST_FRAME = 1500;
inline constexpr USHORT IDC_HOST_TITLE = 1501;
inline constexpr USHORT IDC_HOST_NOTEBOOK = 200;

inline constexpr const char* kHostTitle = "RIR Odiza Vazav & Adirazed";

inline constexpr DLGITEM kHostFrameItems[] = {
    {WC_STATIC, IDC_HOST_TITLE, kHostTitle, WS_VISIBLE | SS_TEXT | DT_LEFT, 1, 0, 280, 8},
};
// Not visible when loaded: the program shows it once the notebook holds its pages.
inline constexpr DLGTEMPLATE kHostFrame{IDD_HOST_FRAME,
                                        kHostTitle,
                                        WS_CLIPSIBLINGS | WS_SYNCPAINT | FS_SIZEBORDER,
                                        FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON,
                                        12,
                                        6,
                                        282,
                                        206,
                                        kHostFrameItems};
