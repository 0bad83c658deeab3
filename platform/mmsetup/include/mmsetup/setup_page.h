// What Multimedia Setup hands a setup page library: the host record, and the entry a library
// exports for it. A registration in the multimedia profile names the library and its entry
// ("MODULE,ENTRY" under the device type's application).
#pragma once

#include "os2/types.h"
#include "pm/win.h"

// The host's own record. It is passed to the library's entry, which reads only the second
// field, the notebook the pages go into, and passes the record's address on unchanged as the
// pages' creation parameter; so the record lives as long as the pages do.
struct SetupHostRecord {
  ULONG ulDeviceType;  // the device type whose notebook this is; no library reads it
  HWND hwndNotebook;
};

// The device type of waveform audio: the 7 of "STPM_SettingsPage:7".
inline constexpr ULONG kWaveAudioDeviceType = 7;

// A library's entry: appends its pages to the host's notebook and returns the first page, or 0
// when it inserted nothing.
using PFNINSERTSETUPPAGE = HWND(EXPENTRY*)(const SetupHostRecord* pHost);
