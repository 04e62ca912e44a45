// Whether an X display can be opened, asked before Qt starts (Qt would abort with its own
// words where there is none).
#pragma once

#include <string>

// False with a one-line reason.
bool xDisplayReachable(std::string& why);
