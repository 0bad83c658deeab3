// The window classes the layer knows.
#pragma once

#include "core.h"

namespace pm::detail {

WindowPtr makeFrame();
WindowPtr makeStatic();
WindowPtr makeButton();
WindowPtr makeEntryField();
WindowPtr makeComboBox();
WindowPtr makeListBox();
WindowPtr makeSpinButton();
WindowPtr makeSlider(const void* ctlData);
WindowPtr makeNotebook();
WindowPtr makeScrollBar();

}  // namespace pm::detail
