// The analyzer's one way to the string command interface, the unlogged stop of its device, and
// the external editor.
#pragma once

#include <string>
#include <string_view>

#include "analyzer/analyzer_state.h"

// The device alias of every analyzer command.
inline constexpr PCSZ kAlias = "AliasPav";

// A command on the alias: the verb, the alias and, when given, the rest ("STOP AliasPav WAIT").
inline std::string aliasCommand(std::string_view verb, std::string_view rest = {}) {
  std::string text(verb);
  text += ' ';
  text += kAlias;
  if (!rest.empty()) {
    text += ' ';
    text += rest;
  }
  return text;
}

ULONG mciSend(PCSZ command, PSZ reply, USHORT replyLength, HWND hwndNotify, USHORT userParm);
// "stop" and "close" of the alias with "wait", unlogged, results ignored; 0.
ULONG mciStopClose();
ULONG mciPlayOnce(PCSZ fileName);
ULONG mciQueryPosition();

// Starts the program with an argument vector (never a shell) and waits for it; 0. A program that
// cannot be started returns at once.
ULONG RunProgramWait(PCSZ program, PCSZ argument, PCSZ environment);
