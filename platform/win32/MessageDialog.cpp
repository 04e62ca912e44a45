// Placeholder until the X11 dialog exists: behaves as if no display were reachable.
#include "platform/win32/MessageDialog.h"

namespace win32 {
bool showMessageDialog(const std::string&, const std::string&) { return false; }
}  // namespace win32
