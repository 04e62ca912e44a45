#include "job/foregroundTimeline.h"

#include <algorithm>

#include "input/myMovie.h"
#include "job/frameRateProbe.h"
#include "toolbox/debugLog.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

int64_t timestampOf(const AVFrame& p) {
    return p.best_effort_timestamp != AV_NOPTS_VALUE ? p.best_effort_timestamp : p.pts;
}

}  // namespace

ForegroundTimeline::ForegroundTimeline(const myMovie& fg, int rateNum, int rateDen, int64_t maxDamagedRun)
    : rateNum_(rateNum), rateDen_(rateDen), maxDamagedRun_(maxDamagedRun) {
    const AVStream* s = fg.pFormatCtx->streams[fg.videoStream];
    streamRate_ = s->r_frame_rate;
    timeBase_ = s->time_base;
    shown_ = av_frame_alloc();
    if (timeBase_.num <= 0 || timeBase_.den <= 0) placing_ = Placing::ByCount;
}

ForegroundTimeline::~ForegroundTimeline() { av_frame_free(&shown_); }

void ForegroundTimeline::adopt(const AVFrame* picture) {
    if (picture == nullptr || shown_ == nullptr) return;
    av_frame_unref(shown_);
    hasShown_ = av_frame_ref(shown_, picture) == 0;
}

// The probe's choice from the stream's rate and the second and third pictures' stamps
// (the first two when the decision comes at the second picture).
void ForegroundTimeline::decide() {
    TimestampPair pair = TimestampPair::defaults();
    if (stampCount_ >= 2) {
        pair.ts1 = stampCount_ >= 3 ? stamps_[1] : stamps_[0];
        pair.ts2 = stampCount_ >= 3 ? stamps_[2] : stamps_[1];
        pair.tb1 = pair.tb2 = timeBase_;
    }
    const FrameRateChoice own = chooseFrameRate(streamRate_, pair);
    const bool same =
        own.den != 0 && int64_t{rateNum_} * int64_t(own.den) == int64_t(own.num) * int64_t{rateDen_};
    placing_ = same ? Placing::ByTime : Placing::ByCount;
    if (same)
        debugLog(
            "!!! fg pictures are placed by their timestamps at the foreground's own %d/%d frames per second",
            rateNum_, rateDen_);
}

int64_t ForegroundTimeline::slotOf(const AVFrame& picture, int64_t index) {
    if (placing_ == Placing::ByCount) return index;
    const int64_t t = timestampOf(picture);
    if (t == AV_NOPTS_VALUE) return index;
    if (stampCount_ < 3) stamps_[stampCount_++] = t;
    if (origin_ == AV_NOPTS_VALUE) {
        origin_ = t;
        originIndex_ = index;
        return index;
    }
    const AVRational frame{rateDen_, rateNum_};
    int64_t slot = originIndex_ + av_rescale_q_rnd(t - origin_, timeBase_, frame, AV_ROUND_NEAR_INF);
    // Less than a frame early is unsteady stamping, not a picture too many: it takes
    // the frame due (a picture is left out only where its own frame is made already).
    if (slot < index &&
        originIndex_ + av_rescale_q_rnd(t - origin_, timeBase_, frame, AV_ROUND_UP) > index - 1)
        slot = index;
    // A jump of the timestamps (a stream cut together, a clock that restarts) is not a
    // gap to fill: the pictures go on from where they are.
    const int64_t second = std::max<int64_t>(2, (rateNum_ + rateDen_ - 1) / rateDen_);
    if (slot < index - second || slot > index + 60 * second) {
        if (placing_ == Placing::ByTime)
            debugLog("!!! fg timestamps jump at picture %lld; the pictures go on from there",
                     static_cast<long long>(pictureNumber_));
        origin_ = t;
        originIndex_ = index;
        slot = index;
    }
    if (placing_ == Placing::Undecided) {
        if (slot == index) return index;
        decide();
        if (placing_ == Placing::ByCount) return index;
    }
    return slot;
}

ForegroundStep ForegroundTimeline::step(myMovie& fg, const int* read, int64_t index) {
    if (held_) {
        if (heldSlot_ > index) {
            ++repeated_;
            return ForegroundStep::SamePicture;
        }
        held_ = false;
        adopt(fg.pLastPicture);
        return ForegroundStep::HeldPicture;
    }
    if (!ended_ && read != nullptr) {
        if (*read == 0) {
            ++pictureNumber_;
            damagedRun_ = 0;
            const AVFrame* picture = fg.lastReadPlaced ? fg.pLastPicture : nullptr;
            const int64_t slot = picture != nullptr ? slotOf(*picture, index) : index;
            if (slot < index) {
                ++dropped_;
                debugLog("!!! fg picture %lld falls on frame %lld, which is made already: it is left out",
                         static_cast<long long>(pictureNumber_), static_cast<long long>(slot + 1));
                return ForegroundStep::Dropped;
            }
            if (slot > index && hasShown_) {
                held_ = true;
                heldSlot_ = slot;
                ++repeated_;
                debugLog(
                    "!!! fg picture %lld belongs to frame %lld: the picture before it fills frames %lld to "
                    "%lld",
                    static_cast<long long>(pictureNumber_), static_cast<long long>(slot + 1),
                    static_cast<long long>(index + 1), static_cast<long long>(slot));
                return ForegroundStep::SamePicture;
            }
            adopt(picture);
            return ForegroundStep::NewPicture;
        }
        if (*read == -3 && hasShown_) {
            ++pictureNumber_;
            if (++damagedRun_ > maxDamagedRun_) return ForegroundStep::Failed;
            ++replaced_;
            debugLog("!!! fg picture %lld cannot be decoded: the last good picture takes its place",
                     static_cast<long long>(pictureNumber_));
            return ForegroundStep::SamePicture;
        }
        // The end of the foreground (or a failure that ends it as ever). Damage that
        // lasts to the end is a foreground that stopped decoding, unless it is only the
        // last picture (a file cut short in its last packet). A picture placed by its
        // time lasts as long as the file says.
        if (damagedRun_ >= 2) return ForegroundStep::Failed;
        ended_ = true;
        if (placing_ == Placing::ByTime && hasShown_ && shown_->pkt_duration > 0 &&
            origin_ != AV_NOPTS_VALUE) {
            const int64_t end = timestampOf(*shown_) + shown_->pkt_duration;
            const int64_t second = std::max<int64_t>(2, (rateNum_ + rateDen_ - 1) / rateDen_);
            endSlot_ = originIndex_ + av_rescale_q_rnd(end - origin_, timeBase_,
                                                       AVRational{rateDen_, rateNum_}, AV_ROUND_NEAR_INF);
            endSlot_ = std::min(endSlot_, index + 10 * second);
        }
    }
    if (ended_ && index < endSlot_) {
        ++repeated_;
        return ForegroundStep::SamePicture;
    }
    return ForegroundStep::Ended;
}
