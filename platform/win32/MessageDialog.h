// The modal X11 dialog behind MessageBoxW.
#pragma once

#include <string>

namespace win32 {
// Shows caption and text with one OK button on the display that DISPLAY names and
// returns true once OK is pressed (mouse, Return, Enter, space or Escape), the window
// is closed, or the display goes away once shown; false at once when no display can be
// reached or the window cannot be made.
bool showMessageDialog(const std::string& text, const std::string& caption);

// The OK button: centred, this far above the dialog's bottom edge.
inline constexpr int kDialogButtonWidth = 80;
inline constexpr int kDialogButtonHeight = 28;
inline constexpr int kDialogButtonBottomMargin = 14;
}  // namespace win32
