// What the last job on this thread did, for vexaLastJobStats: reset when a job starts,
// filled in by the job loop as it goes.
#pragma once

#include <cstdint>

struct JobStats {
    bool ran = false;
    int64_t framesWritten = 0;
    int64_t framesTotal = -1;
    int64_t picturesReplaced = 0;
    int64_t picturesRepeated = 0;
    int64_t picturesDropped = 0;
};

JobStats& lastJobStats();
