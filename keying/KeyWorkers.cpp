// The current call's key workers and the choice of stripes.
#include "keying/KeyWorkers.h"

namespace {
// Per thread: a host thread's job never lends its workers to another thread's call.
thread_local KeyWorkers* current = nullptr;

constexpr int kStripesPerLane = 4;
}  // namespace

KeyWorkers::KeyWorkers(int lanes) : rows_(lanes), previous_(current) { current = this; }

KeyWorkers::~KeyWorkers() { current = previous_; }

KeyWorkers* currentKeyWorkers() { return current; }

int KeyWorkers::stripesFor(int width, int height, int64_t minPixels) const {
    if (width <= 0 || height <= 0) return 1;
    if (forced_ > 0) return forced_;
    // Several stripes per lane, each taken by whichever lane is free: a lane that the
    // system holds back (the encoder's threads share the cores) then delays the frame
    // by one small stripe instead of a whole lane's share.
    const int lanes = rows_.lanes();
    int64_t stripes = lanes == 1 ? 1 : int64_t{lanes} * kStripesPerLane;
    if (minPixels > 0) {
        const int64_t bySize = static_cast<int64_t>(width) * height / minPixels;
        if (bySize < stripes) stripes = bySize;
    }
    if (stripes > height) stripes = height;
    return stripes < 1 ? 1 : static_cast<int>(stripes);
}

void KeyWorkers::prepareWorkspaces(int stripes) {
    while (static_cast<int>(workspaces_.size()) < stripes)
        workspaces_.push_back(std::make_unique<KeyWorkspace>());
}
