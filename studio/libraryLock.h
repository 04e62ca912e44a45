// The library's calls must not overlap: every thread of the application takes this lock
// around each call (the job holds it for the whole job).
#pragma once

#include <mutex>

std::mutex& libraryLock();
