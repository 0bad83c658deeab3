// The program's resource table, found by the window layer in the program itself (module 0).
#include "dialogb.h"
#include "icon.h"

namespace {

constexpr const DLGTEMPLATE* kDialogs[] = {&kHostFrame};
constexpr POINTERRES kPointers[] = {{IDI_TELVASCO, telvasco::kIconPng, sizeof telvasco::kIconPng}};
constexpr PMRESOURCES kResources{kDialogs, {}, kPointers};

}  // namespace

MODULE_EXPORT const PMRESOURCES* PMQUERYRESOURCES() { return &kResources; }
