// The program's resource table, found by the window layer in the program itself (module 0).
#include "resources.h"

#include "icon.h"

namespace {

constexpr const DLGTEMPLATE* kDialogs[] = {&mmsetup::kFrame, &mmsetup::kDevicePage, &mmsetup::kDevicePageJa};
constexpr POINTERRES kPointers[] = {{mmsetup::IDI_PROGRAM, mmsetup::kIconPng, sizeof mmsetup::kIconPng}};
constexpr PMRESOURCES kResources{kDialogs, {}, kPointers};

}  // namespace

MODULE_EXPORT const PMRESOURCES* PMQUERYRESOURCES() { return &kResources; }
