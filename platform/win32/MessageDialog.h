// The modal X11 dialog behind MessageBoxW.
#pragma once

#include <string>

namespace win32 {
// Shows caption and text with one OK button on the display that DISPLAY names and
// returns true once OK is pressed or the window is closed; false at once when no
// display can be reached.
bool showMessageDialog(const std::string& text, const std::string& caption);
}  // namespace win32
