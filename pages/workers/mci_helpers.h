// The analyzer's one way to the string command interface, the unlogged stop of its device, and
// the external editor.
#pragma once

#include "analyzer_state.h"

// The device alias of every analyzer command.
inline constexpr PCSZ kAlias = "AliasPav";

ULONG mciSend(PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify, USHORT userParm);
// "stop AliasPav wait", "close AliasPav wait", unlogged, results ignored; 0.
ULONG mciStopClose();
ULONG mciPlayOnce(PCSZ fileName);
ULONG mciQueryPosition();

// Thread body of the external editor: runs the program of the setting "EDITOR_PROGRAM" with
// currentFile as its one argument and waits for it.
void EditorWorker(ULONG_PTR state);
// Starts the program with an argument vector (never a shell) and waits for it; 0. A program that
// cannot be started returns at once.
ULONG RunProgramWait(PCSZ program, PCSZ argument, PCSZ environment);
