// GetLastError: the errno of the last failed platform query of this layer.
#pragma once

#include <cstdint>

uint32_t GetLastError();
void SetLastError(uint32_t code);
