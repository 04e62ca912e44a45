// Handles over plain heap blocks.
#include "platform/quicktime/MacMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// data must stay the first member: a Handle is the address of it.
struct HandleBlock {
    char* data;
    long size;
};

// One status shared by the handle calls: a successful one resets it to noErr, so read it before
// the next call. DisposeHandle leaves it as it was.
OSErr g_memError = noErr;

// Valid only for a handle that allocate returned; any other char** would be read as a block with a
// size behind it.
HandleBlock* blockOf(Handle h) { return reinterpret_cast<HandleBlock*>(h); }

Handle allocate(long byteCount, bool clear) {
    if (byteCount < 0) {
        g_memError = paramErr;
        return nullptr;
    }
    auto* block = new (std::nothrow) HandleBlock{nullptr, byteCount};
    if (block == nullptr) {
        g_memError = memFullErr;
        return nullptr;
    }
    // One byte at least, so that a handle of size 0 still has a data pointer.
    block->data = static_cast<char*>(clear ? std::calloc(1, byteCount + 1) : std::malloc(byteCount + 1));
    if (block->data == nullptr) {
        delete block;
        g_memError = memFullErr;
        return nullptr;
    }
    g_memError = noErr;
    return &block->data;
}
}  // namespace

Handle NewHandle(long byteCount) { return allocate(byteCount, false); }
Handle NewHandleClear(long byteCount) { return allocate(byteCount, true); }

// On failure the handle keeps its old data and size, because the block is updated only after
// realloc has succeeded. On success the data may have moved, so pointers taken from *h before the
// call must be read again.
void SetHandleSize(Handle h, long newSize) {
    if (h == nullptr) {
        g_memError = nilHandleErr;
        return;
    }
    if (newSize < 0) {
        g_memError = paramErr;
        return;
    }
    HandleBlock* block = blockOf(h);
    char* data = static_cast<char*>(std::realloc(block->data, newSize + 1));
    if (data == nullptr) {
        g_memError = memFullErr;
        return;
    }
    // Growing from 10 to 16 clears bytes 10 to 15. This needs the old size, so it has to run
    // before block->size is replaced.
    if (newSize > block->size) std::memset(data + block->size, 0, newSize - block->size);
    block->data = data;
    block->size = newSize;
    g_memError = noErr;
}

// A result of 0 means either an empty block or a null handle; MemError tells them apart.
long GetHandleSize(Handle h) {
    if (h == nullptr) {
        g_memError = nilHandleErr;
        return 0;
    }
    g_memError = noErr;
    return blockOf(h)->size;
}

void DisposeHandle(Handle h) {
    if (h == nullptr) return;
    HandleBlock* block = blockOf(h);
    std::free(block->data);
    delete block;
}

OSErr MemError() { return g_memError; }
