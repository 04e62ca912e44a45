// UTF-8 to UTF-16, for the job's overlay path.
#pragma once

#include <string>

// False for a string that is not valid UTF-8.
bool utf8ToUtf16(const std::string& in, std::u16string& out);
