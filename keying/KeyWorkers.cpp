// The current call's key workers and the choice of stripes.
#include "keying/KeyWorkers.h"

namespace {
// Per thread: a host thread's job never lends its workers to another thread's call.
thread_local KeyWorkers* current = nullptr;
}  // namespace

KeyWorkers::KeyWorkers(int lanes) : rows_(lanes), previous_(current) { current = this; }

KeyWorkers::~KeyWorkers() { current = previous_; }

KeyWorkers* currentKeyWorkers() { return current; }

int KeyWorkers::stripesFor(int width, int height, int64_t minPixels) const {
    if (width <= 0 || height <= 0) return 1;
    if (forced_ > 0) return forced_;
    int64_t stripes = rows_.lanes();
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
