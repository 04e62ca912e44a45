// Relocatable memory blocks of the movie toolbox: handles and the memory-call status.
#pragma once

#include "platform/quicktime/QTTypes.h"

// A handle is the address of a block's data pointer; the block may move when resized.
using Handle = char**;

Handle NewHandle(long byteCount);
Handle NewHandleClear(long byteCount);
void SetHandleSize(Handle h, long newSize);
long GetHandleSize(Handle h);
void DisposeHandle(Handle h);
// Status of the last memory call (NewHandle, SetHandleSize, GetHandleSize).
OSErr MemError();
