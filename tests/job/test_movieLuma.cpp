// The movie's Y fitted to its 4:2:0 chroma, asked for through the extended host API:
// decoded by ffmpeg, sharp colour edges come out closer to the composite than with each
// pixel's own Y, and the picture is otherwise the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vexa_Toolbox.h"
#include "tests/job/jobTestSupport.h"
#include "tests/support/testSupport.h"

using namespace vexatest;

namespace {

double meanSquaredError(const Picture& a, const Picture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    return sum / double(a.rgb.size());
}

TEST(MovieLuma, FittedLumaBringsColourEdgesCloserToTheComposite) {
    ScopedWorkDir dir;
    const std::string fg = dir.file("fg.mov"), bg = dir.file("bg.mov");
    // Colour only (no key): the composite is the foreground's picture. Red, green and blue
    // boxes on odd offsets, so that their edges cut through 2 x 2 blocks; 4:4:4 at a high
    // quality, so that the foreground itself has sharp colour edges.
    ffmpeg("-f lavfi -i color=c=0x20B040:s=96x64:r=25 -vf "
           "drawbox=x=11:y=7:w=31:h=21:c=0xD02030:t=fill,drawbox=x=45:y=29:w=27:h=25:c=0x3040E0:t=fill,"
           "drawbox=x=21:y=35:w=13:h=19:c=0xF0E020:t=fill -frames:v 3 -pix_fmt yuv444p -c:v libx264 -crf 4 " +
           fg);
    ffmpeg("-f lavfi -i color=c=0x808080:s=96x64:r=25 -frames:v 3 -pix_fmt yuv420p -c:v libx264 -crf 12 " + bg);
    const std::vector<Picture> source = decodePictures(fg);
    ASSERT_EQ(source.size(), 3u);
    CompositeJob j = jobFor(fg, bg);
    j.debugOn = 0;
    KeySettings settings = neutralSettings();
    settings.colorOnly = 1;
    double error[2] = {0, 0};
    for (const int luma : {VEXA_LUMA_OWN, VEXA_LUMA_FITTED}) {
        SCOPED_TRACE(luma);
        VexaJobOptions options;
        vexaInitJobOptions(&options);
        options.luma = luma;
        options.crf = 4;
        const std::string path = dir.file(luma == VEXA_LUMA_OWN ? "own.mov" : "fitted.mov");
        options.outputPath = path.c_str();
        ASSERT_NE(std::string(vexaRunJob(&j, &settings, &options)), "") << vexaLastError();
        const std::vector<Picture> written = decodePictures(path);
        ASSERT_EQ(written.size(), source.size());
        for (size_t f = 0; f < written.size(); ++f) error[luma] += meanSquaredError(written[f], source[f]);
        // Inside the boxes, where no colour edge is near, both are the box's colour.
        for (const Picture& p : written) EXPECT_NEAR(p.mean(0, 16, 11, 36, 24), 0xD0, 4);
    }
    // Measured: 16 % less squared error (bound: 10 %).
    EXPECT_LT(error[VEXA_LUMA_FITTED], 0.9 * error[VEXA_LUMA_OWN])
        << error[VEXA_LUMA_FITTED] << " against " << error[VEXA_LUMA_OWN];
}

}  // namespace
