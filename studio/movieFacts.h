// What the window shows about an input: its size and rate (from getFirstFrame, as the job
// sees them), its length, and the size the job works at.
#pragma once

#include <QString>
#include <cstdint>

struct MovieFacts {
    bool readable = false;
    QString error;
    int displayWidth = 0, displayHeight = 0;  // getFirstFrame's display size
    int workWidth = 0, workHeight = 0;        // the job's working size for a foreground
    uint32_t rateNum = 0, rateDen = 0;
    int64_t frames = 0;  // 0 = not stated (a still image)
    double seconds = 0;

    QString summary() const;  // "640 x 360, 25 fps, 50 frames (2.0 s)"
};

MovieFacts readMovieFacts(const QString& path);
