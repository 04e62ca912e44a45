// The colour description a decoded picture declares: the matrix and range its
// conversion takes, and its chroma siting, for the enums' own values and for values a
// stream may declare that are none of them (decoders copy some unchecked). Under the
// sanitizer build a load of such a value as the enum stops the test.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "input/colourDetails.h"
#include "input/yuvToArgb.h"

namespace {

// A picture's description with raw field values, as a decoder may leave them.
struct Declared {
    AVFrame* frame = av_frame_alloc();
    Declared(int width, int height, int space, int range, int siting) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        std::memcpy(&frame->colorspace, &space, sizeof space);
        std::memcpy(&frame->color_range, &range, sizeof range);
        std::memcpy(&frame->chroma_location, &siting, sizeof siting);
    }
    ~Declared() { av_frame_free(&frame); }
};

TEST(ColourDetails, DeclaredValuesAndValuesOfNoEnum) {
    struct Case {
        const char* name;
        int width, space, range;
        int matrix, fullRange;
    };
    const Case cases[] = {
        {"BT.709 declared", 64, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, SWS_CS_ITU709, 0},
        {"BT.601 declared, full range", 1920, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, SWS_CS_ITU601, 1},
        {"unspecified, small", 64, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, SWS_CS_ITU601, -1},
        {"unspecified, HD", 1280, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, SWS_CS_ITU709, -1},
        // An MPEG-2 sequence display extension's matrix coefficients, 0 ... 255 unchecked.
        {"matrix 53, small", 64, 53, 99, SWS_CS_ITU601, -1},
        {"matrix 255, HD", 1920, 255, -7, SWS_CS_ITU709, -1},
    };
    for (const Case& c : cases) {
        const Declared d(c.width, 16, c.space, c.range, AVCHROMA_LOC_LEFT);
        const ColourDetails got = chooseColourDetails(d.frame);
        EXPECT_EQ(got.matrix, c.matrix) << c.name;
        EXPECT_EQ(got.fullRange, c.fullRange) << c.name;
    }
}

TEST(ColourDetails, ChromaSitingOfNoEnumIsTheDefault) {
    struct Case {
        int siting;
        bool centredH, centredV;
    };
    const Case cases[] = {
        {AVCHROMA_LOC_LEFT, false, true},
        {AVCHROMA_LOC_CENTER, true, true},
        {AVCHROMA_LOC_TOPLEFT, false, false},
        {99, false, true},
        {-3, false, true},
    };
    for (const Case& c : cases) {
        const Declared d(64, 16, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, c.siting);
        bool h = !c.centredH, v = !c.centredV;
        chromaSiting(d.frame, h, v);
        EXPECT_EQ(h, c.centredH) << c.siting;
        EXPECT_EQ(v, c.centredV) << c.siting;
    }
}

}  // namespace
