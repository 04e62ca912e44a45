// Progress of a job, formatted for a terminal or for a log.
#include "progressLine.h"

#include <cstdio>
#include <string>

namespace {

// Turns a job's progress calls into text on standard error, limited to one line per interval.
// report finds the object through context, drops calls that come too early and hands the others to
// show, which derives the average speed and the time left from the start time. open_ remembers a
// redrawn line without its line break, which close then supplies.
constexpr auto kTerminalInterval = std::chrono::milliseconds(200);
constexpr auto kLogInterval = std::chrono::seconds(3);

// Rounds to whole seconds before splitting, so 59.7 gives "1:00" and 3661 gives "1:01:01".
std::string clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

// shown_ starts equal to start_, so an unfinished job prints nothing until one full interval has
// passed.
ProgressLine::ProgressLine(bool terminal)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()), shown_(start_) {}

void ProgressLine::report(void* context, int64_t framesWritten, int64_t framesTotal, int32_t finished) {
    auto* self = static_cast<ProgressLine*>(context);
    const auto now = std::chrono::steady_clock::now();
    // The finishing call skips the interval test, so the closing line with the total time is not
    // dropped.
    if (finished == 0 && now - self->shown_ < (self->terminal_ ? kTerminalInterval : kLogInterval)) return;
    self->shown_ = now;
    self->show(framesWritten, framesTotal, finished != 0);
}

void ProgressLine::show(int64_t frames, int64_t total, bool last) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double fps = seconds > 0 ? frames / seconds : 0.0;
    std::string text = "frame " + std::to_string(frames);
    if (total > 0) {
        char percent[16];
        // The cast truncates, so 999 of 1000 frames shows 99%; the tiny addend makes up for
        // floating-point results just below a whole number.
        std::snprintf(percent, sizeof percent, " (%d%%)", static_cast<int>(100.0 * frames / total + 1e-9));
        text += "/" + std::to_string(total) + percent;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.1f fps", fps);
    text += rate;
    if (last)
        text += ", " + clock(seconds) + " in all";
    else if (total > 0 && fps > 0 && frames <= total)
        text += ", " + clock((total - frames) / fps) + " left";
    if (terminal_) {
        // \033[K clears what a longer earlier line left on the right.
        std::fprintf(stderr, "\r%s\033[K%s", text.c_str(), last ? "\n" : "");
        open_ = !last;
    } else {
        std::fprintf(stderr, "vexa-composite: %s\n", text.c_str());
    }
    std::fflush(stderr);
}

void ProgressLine::close() {
    if (!open_) return;
    std::fputc('\n', stderr);
    open_ = false;
}
