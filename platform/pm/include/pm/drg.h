// Direct manipulation: files dragged onto a dialog from the desktop or a file manager.
//
// A dialog gets DM_DRAGOVER (mp1: the DRAGINFO) while files are dragged over it and DM_DROP
// when they are dropped; both records live for the message. Its answer to DM_DRAGOVER carries
// the drop indicator (DOR_) in the low and the operation (DO_) in the high 16 bits. Whatever
// operation the dialog names, the source is answered with a copy: a dropped file is never moved
// or deleted.
#pragma once

#include "pm/win.h"

using HSTR = LHANDLE;

inline constexpr USHORT DO_COPYABLE = 0x0001;
inline constexpr USHORT DO_MOVEABLE = 0x0002;
inline constexpr USHORT DO_LINKABLE = 0x0004;
inline constexpr USHORT DO_COPY = 0x0010;
inline constexpr USHORT DO_LINK = 0x0018;
inline constexpr USHORT DO_MOVE = 0x0020;
inline constexpr USHORT DO_DEFAULT = 0xBFFE;
inline constexpr USHORT DO_UNKNOWN = 0xBFFF;

inline constexpr USHORT DOR_NODROP = 0;
inline constexpr USHORT DOR_DROP = 1;
inline constexpr USHORT DOR_NEVERDROP = 2;

struct DRAGITEM {
  HWND hwndItem;
  ULONG ulItemID;
  HSTR hstrType;
  HSTR hstrRMF;  // rendering mechanism and format: "<DRM_OS2FILE,DRF_UNKNOWN>"
  HSTR hstrContainerName;  // the directory, ending in "/"
  HSTR hstrSourceName;
  HSTR hstrTargetName;
  SHORT cxOffset;
  SHORT cyOffset;
  USHORT fsControl;
  USHORT fsSupportedOps;
};
using PDRAGITEM = DRAGITEM*;

struct DRAGINFO {
  ULONG cbDraginfo;
  USHORT cbDragitem;
  // DO_DEFAULT without modifier keys, DO_COPY with Ctrl, DO_MOVE with Shift. On DM_DROP a
  // default drag carries the operation the target named in its last answer to DM_DRAGOVER.
  USHORT usOperation;
  HWND hwndSource;     // 0 for a drag from another program
  SHORT xDrop;
  SHORT yDrop;
  USHORT cditem;
  USHORT usReserved;
};
using PDRAGINFO = DRAGINFO*;

// FALSE for a record that is not (or no longer) a live drag.
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i);
// Copies the string (at most cbBuffer - 1 bytes and a NUL); returns the bytes copied, 0 for
// none.
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pBuffer);
// TRUE when the item can be rendered with the mechanism and format (null: any).
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);
