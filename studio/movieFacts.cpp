// Reading an input's facts with getFirstFrame and the host's movie summary.
#include "movieFacts.h"

#include <mutex>

#include "Vexa_Toolbox.h"
#include "host/firstPicture.h"
#include "host/movieSummary.h"
#include "libraryLock.h"

// Gathers what can be learned of one input and words it for display. readMovieFacts asks the
// library for a first frame, then the host helpers for the working size and the length. Only a
// failed first frame makes the input unreadable; the later steps fall back or leave zeros.
// summary() gives one line of text, or the error. A rate of 30000/1001 shows as 29.97, since the
// 'g' format drops trailing zeros.
QString MovieFacts::summary() const {
    if (!readable) return error;
    QString text = QStringLiteral("%1 x %2").arg(displayWidth).arg(displayHeight);
    if (rateDen != 0) text += QStringLiteral(", %1 fps").arg(double(rateNum) / rateDen, 0, 'g', 5);
    if (frames > 0) text += QStringLiteral(", %1 frames (%2 s)").arg(frames).arg(seconds, 0, 'f', 1);
    return text;
}

MovieFacts readMovieFacts(const QString& path) {
    MovieFacts facts;
    const std::string file = path.toStdString();
    FirstFrameInfo info{};
    {
        // Held until the bitmap is deleted or the error text is copied, so no other holder of this
        // lock can call the library in between.
        std::lock_guard<std::mutex> hold(libraryLock());
        HBITMAP bitmap = getFirstFrame(file.c_str(), 0, 0, &info, 0, 0, 0, 0);
        if (bitmap == nullptr) {
            const char* why = vexaLastError();
            facts.error = QStringLiteral("cannot be read (%1)")
                              .arg(why[0] != '\0' ? QString(why) : QStringLiteral("error %1").arg(info.errorCode));
            return facts;
        }
        vexaDeleteBitmap(bitmap);
    }
    facts.readable = true;
    facts.displayWidth = info.displayW;
    facts.displayHeight = info.displayH;
    facts.rateNum = info.frameRateNum;
    facts.rateDen = info.frameRateDen;
    std::string error;
    // A failure here or in summarizeMovie is not reported: the display size stands in, or the
    // counts stay 0.
    if (!ownWorkingSize(file, facts.workWidth, facts.workHeight, error)) {
        facts.workWidth = info.displayW;
        facts.workHeight = info.displayH;
    }
    MovieSummary summary;
    if (summarizeMovie(file, summary, error, false)) {
        facts.frames = summary.frames;
        facts.seconds = summary.seconds;
        // A movie that states no count: its length by its rate.
        if (facts.frames == 0 && summary.seconds > 0 && facts.rateDen != 0)
            facts.frames = static_cast<int64_t>(summary.seconds * facts.rateNum / facts.rateDen + 0.5);
    }
    return facts;
}
