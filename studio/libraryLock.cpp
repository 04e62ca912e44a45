// The one lock around the library's calls.
#include "libraryLock.h"

std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}
