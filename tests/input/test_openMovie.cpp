// Both opens of a movie: statuses and their lines, stream choice, working sizes, the
// report lines, the file-only protocol, release on every path.
#include <gtest/gtest.h>

#include "input/myMovie.h"
#include "tests/input/movieTestSupport.h"

using namespace vexatest;
using movietest::MovieTest;

namespace {

// Opens small generated clips through openMovie (the job open) and openMovieForImage (the preview
// open), then checks the returned status, the movie's public fields and the lines collected by
// debugLines. A result of 0 means the movie can be read; the failures tested are -2 for a file
// that does not open, -4 for no video stream, -5 for no decoder and -7 for an unusable working
// size. After a good open, pictures are pulled with getNextFrame or movietest::readToEnd, which
// shows that the chosen stream really decodes. The last test needs no movie and calls
// frameThreadCount directly.
class OpenMovie : public MovieTest {};

// Both opens return the same status, and only the wording tells them apart: the preview's line
// starts with "*** ". hasLine is given the two texts separately, so dropping either message fails
// the test.
TEST_F(OpenMovie, MissingFileFailsWithItsLine) {
    {
        myMovie m;
        EXPECT_EQ(m.openMovie("nothing_here.mov", 0, 0, "fg"), -2);
        myMovie image;
        EXPECT_EQ(image.openMovieForImage("nothing_here.mov", 0, 0), -2);
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "Couldn't open file: nothing_here.mov"));
    EXPECT_TRUE(hasLine(lines, "*** Couldn't open file: nothing_here.mov"));
}

// Names that FFmpeg would read through other protocols are refused; the pattern of an
// image sequence and an explicit file: name still open.
TEST_F(OpenMovie, OnlyTheFileProtocolOpens) {
    // The clip has to exist before the loop. The concat: and subfile names point at this real
    // file, so their refusal comes from the protocol and not from a missing file.
    movietest::makeVideo("a.mp4", 64, 48, 2);
    for (const char* name :
         {"http://127.0.0.1:9/a.mp4", "concat:a.mp4|a.mp4", "subfile,,start,0,end,0,,:a.mp4", "pipe:0"}) {
        myMovie m;
        EXPECT_EQ(m.openMovie(name, 0, 0, "fg"), -2) << name;
        EXPECT_TRUE(hasLine(debugLines(), std::string("Couldn't open file: ") + name)) << name;
    }
    myMovie explicitFile;
    EXPECT_EQ(explicitFile.openMovie("file:a.mp4", 0, 0, "fg"), 0);

    // The pattern writes img001.png to img003.png. Opening the same pattern must then count as one
    // movie of three pictures, so the file-only rule must not reject a name merely because no file
    // is literally called that.
    ffmpeg("-f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 3 img%03d.png");
    myMovie sequence;
    ASSERT_EQ(sequence.openMovie("img%03d.png", 0, 0, "bg"), 0);
    EXPECT_EQ(movietest::readToEnd(sequence).frames, 3);
}

// A sound-only file opens as a container, so this failure comes later than -2 and has its own
// status. Both opens need a video stream; unlike missing sound, its absence is fatal.
TEST_F(OpenMovie, FileWithoutVideoFails) {
    ffmpeg("-f lavfi -i sine=sample_rate=8000 -t 0.2 tone.wav");
    {
        myMovie m;
        EXPECT_EQ(m.openMovie("tone.wav", 0, 0, "fg"), -4);
        myMovie image;
        EXPECT_EQ(image.openMovieForImage("tone.wav", 0, 0), -4);
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "Did not find a video stream in file: tone.wav"));
    EXPECT_TRUE(hasLine(lines, "*** Did not find a video stream in file: tone.wav"));
}

// An AVI whose four-character code names AVS2, a codec this FFmpeg knows but cannot decode.
TEST_F(OpenMovie, CodecWithoutDecoderFailsWithItsName) {
    movietest::makeVideo("m.avi", 64, 48, 2, "-c:v mpeg4");
    // Both tags are four characters long, so the swap leaves the file's layout and sizes as they
    // were. The container still opens and a video stream is still found, which is what carries the
    // open past -2 and -4 to the decoder lookup.
    movietest::replaceTag("m.avi", "FMP4", "AVS2");
    {
        myMovie m;
        EXPECT_EQ(m.openMovie("m.avi", 0, 0, "fg"), -5);
        myMovie image;
        // A valid panel size is passed here, and the result is still the decoder's -5. The
        // preview's line also differs from the job's by a closing "!" as well as the leading "***
        // ".
        EXPECT_EQ(image.openMovieForImage("m.avi", 400, 300), -5);
    }
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "Unsupported video codec: avs2"));
    EXPECT_TRUE(hasLine(lines, "*** Unsupported video codec: avs2!"));
}

TEST_F(OpenMovie, UnusableWorkingSizeFailsWithALine) {
    movietest::makeVideo("a.mp4", 64, 48, 1);
    // The first three pairs have a side below 1, the last three are too large. {0, 10} and {10, 0}
    // show that a single zero is an error, while 0, 0 elsewhere means the movie's own size.
    // {16385, 2} is only 32770 pixels, so it fails on the side limit alone. For {2147483647,
    // 2147483647} the byte count at 4 bytes a pixel would not even fit a signed 64-bit integer.
    const int sizes[][2] = {{-5, 10}, {0, 10}, {10, 0}, {70000, 70000}, {2147483647, 2147483647}, {16385, 2}};
    for (const auto& s : sizes) {
        myMovie m;  // destroyed without a close: what the open made is released
        EXPECT_EQ(m.openMovie("a.mp4", s[0], s[1], "bg"), -7) << s[0] << "x" << s[1];
        const std::string size = std::to_string(s[0]) + " x " + std::to_string(s[1]);
        // The expected text follows the reason: with both sides positive the size is over the
        // limit and the line names the file, otherwise the line says that the size is not usable
        // at all.
        EXPECT_TRUE(s[0] > 0 && s[1] > 0
                        ? hasLine(debugLines(), "*** The background 'a.mp4' would need a working frame of " +
                                                    size +
                                                    " pixels, above the limit of 16384 pixels a side and "
                                                    "268435456 pixels in all")
                        : hasLine(debugLines(), "Working frame of " + size +
                                                    " pixels is not usable (each side 1 or more, at most "
                                                    "2147483647 bytes)"))
            << size;
    }
}

// A 1 GiB working frame is made and filled; the job's memory is the host's business.
TEST_F(OpenMovie, VeryLargeWorkingFrameWorks) {
    ffmpeg("-f lavfi -i testsrc2=size=32x24 -frames:v 1 still.png");
    myMovie m;
    // 16384 x 16384 lies exactly on both limits: the longest side allowed and 268435456 pixels in
    // all. At 4 bytes a pixel that is 1073741824 bytes, so the limits are inclusive.
    ASSERT_EQ(m.openMovie("still.png", 16384, 16384, "bg"), 0);
    EXPECT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    // This is the last pixel of the buffer. An offset cut short on the way to 1 GiB would show up
    // here first.
    const auto corner = movietest::pixelAt(m, 16383, 16383);
    EXPECT_EQ(corner.a, 255);
}

TEST_F(OpenMovie, JobOpenWithoutSoundReportsTheMovie) {
    movietest::makeVideo("a.mp4", 64, 48, 5);
    myMovie m;
    ASSERT_EQ(m.openMovie("a.mp4", 0, 0, "fgxx"), 0);
    // The label keeps three characters of the four given, and the report lines below use the
    // shortened form.
    EXPECT_STREQ(m.label, "fgx");
    EXPECT_EQ(m.videoStream, 0);
    EXPECT_EQ(m.audioStream, -1);
    EXPECT_EQ(m.pAudioCodecCtx, nullptr);
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.sampleRate, 0);
    EXPECT_EQ(m.sampleType, 0);
    EXPECT_EQ(m.audioBuf, nullptr);
    EXPECT_EQ(m.audioBufSize, 0);
    EXPECT_EQ(m.workingW, 64);
    EXPECT_EQ(m.workingH, 48);
    EXPECT_EQ(m.displayW, 64);
    EXPECT_EQ(m.displayH, 48);
    // pFrameRGB owns no pixels of its own here: its plane points at rgbBuffer, so whatever is
    // scaled into the frame is directly what readers of rgbBuffer see. The row length is 4 * 64 =
    // 256 bytes without padding, which lets other tests treat the buffer as one tightly packed
    // block.
    EXPECT_EQ(m.pFrameRGB->data[0], m.rgbBuffer);
    EXPECT_EQ(m.pFrameRGB->linesize[0], 4 * 64);
    // The scaler is not made by the open. bytesPerPixel stays 0 and pSwsCtx stays null until a
    // picture has been read, after which bytesPerPixel is 4, so neither may be relied on straight
    // after opening.
    EXPECT_EQ(m.bytesPerPixel, 0);
    EXPECT_EQ(m.pSwsCtx, nullptr);
    const auto totals = movietest::readToEnd(m);
    EXPECT_EQ(totals.frames, 5);
    EXPECT_EQ(totals.soundBytes, 0);
    EXPECT_EQ(m.bytesPerPixel, 4);
    m.closeMovie();  // the destructor after a close does nothing more

    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "Did not find an audio stream in file: a.mp4"));
    EXPECT_FALSE(hasLineContaining(lines, "Audio Codec"));
    EXPECT_FALSE(hasLineContaining(lines, "audio type"));
    EXPECT_TRUE(hasLine(lines, "Video Codec fgx: h264, id: 27, tag: 828601953, type: 0"));
    EXPECT_TRUE(hasLine(lines, "*X*X*X*X*X*X*X* pFOrmatCtx filename: a.mp4"));
    EXPECT_TRUE(hasLine(lines, "*X*X*X*X*X*X*X* interlaced_frame: 0"));
    EXPECT_TRUE(hasLineContaining(lines, "*X*X*X*X*X*X*X* pFormatCtx file_size: "));
    EXPECT_TRUE(hasLine(lines, "       *X*X*X*X*X*X*X* SAMPLE_ASPECT_RATIO: 1/1, W/H: 64/48"));
    EXPECT_TRUE(hasLine(lines, "Movie just opened:"));
    EXPECT_TRUE(hasLine(lines, "\tMovie: a.mp4"));
    EXPECT_TRUE(hasLine(lines, "\tStream Frame Rate: 25"));
    // The figures agree with each other: 5 pictures at 25 a second last 0.2 seconds, and 0.2 *
    // 12800 units a second gives 2560, or 512 units a picture.
    EXPECT_TRUE(hasLine(lines, "\tduration: 2560 Stream Time Base units(0.2 secs)"));
    EXPECT_TRUE(hasLine(lines, "\tstream time base: 1/12800"));
    EXPECT_TRUE(hasLine(lines, "\tnumber of frames: 5"));
    EXPECT_TRUE(hasLine(lines, "\tNative W: 64, Native H: 48, Working W: 64, Working H: 48"));
}

TEST_F(OpenMovie, ImageOpenReportsTheMovie) {
    movietest::makeVideo("a.mp4", 64, 48, 5);
    // This clip does carry sound. The silent fields checked below therefore come from the preview
    // open ignoring it, not from there being nothing to find.
    movietest::makeVideo("tone.mov", 64, 48, 5, "-c:v libx264 -c:a pcm_s16le -shortest",
                         "-f lavfi -i sine=sample_rate=48000");
    myMovie m;
    ASSERT_EQ(m.openMovieForImage("tone.mov", 0, 0), 0);
    EXPECT_STREQ(m.label, "");
    EXPECT_EQ(m.audioStream, -1);  // the preview never has sound
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.audioBuf, nullptr);
    const auto lines = debugLines();
    // The gap before the colon is the empty label: the preview open takes no label argument.
    EXPECT_TRUE(hasLine(lines, "Video Codec : h264, id: 27, tag: 828601953, type: 0"));
    // The pairs are printed width first. A panel of 0, 0 leaves the frame at the movie's own size.
    EXPECT_TRUE(hasLine(lines, "===== Movie HW: 64, 48, Panel HW: 0, 0, Frame HW: 64, 48"));
    EXPECT_TRUE(hasLine(lines, "Movie just opened (for image):"));
    EXPECT_TRUE(
        hasLine(lines, "Movie: tone.mov, Frame Rate: 25, duration: 2560 (0.2 secs), number of frames: 5"));
    EXPECT_TRUE(hasLine(lines, "Native W: 64, Native H: 48, Working W: 64, Working H: 48"));
    // The preview does not report sound as missing either, since it says nothing about audio
    // streams.
    EXPECT_FALSE(hasLineContaining(lines, "audio stream"));
}

// The job's working size of a 720 x 480 movie with narrow, square and ignored pixel aspects.
TEST_F(OpenMovie, JobWorkingSizeAppliesThePixelAspect) {
    struct Case {
        const char* sar;
        // For 10/11 without a request the width stays 720 and the height grows to 480 * 11 / 10 =
        // 528, so no columns are lost. A request of 300 x 400 is taken as it is, and the pixel
        // aspect no longer matters.
        int reqW, reqH, w, h;
    } cases[] = {{"10/11", 0, 0, 720, 528}, {"1/1", 0, 0, 720, 480}, {"10/11", 300, 400, 300, 400}};
    for (const auto& c : cases) {
        const std::string name = std::string("sar") + std::to_string(&c - cases) + ".mp4";
        ffmpeg(std::string("-f lavfi -i testsrc2=size=720x480 -frames:v 1 -vf setsar=") + c.sar +
               " -c:v libx264 -preset ultrafast " + name);
        myMovie m;
        ASSERT_EQ(m.openMovie(name.c_str(), c.reqW, c.reqH, "fg"), 0);
        EXPECT_EQ(m.workingW, c.w) << c.sar;
        EXPECT_EQ(m.workingH, c.h) << c.sar;
        // In the job open the display size equals the working size, even when a size was
        // requested. The preview open keeps the two apart.
        EXPECT_EQ(m.displayW, c.w);
        EXPECT_EQ(m.displayH, c.h);
    }
    EXPECT_TRUE(hasLine(debugLines(), "       *X*X*X*X*X*X*X* SAMPLE_ASPECT_RATIO: 10/11, W/H: 720/480"));
}

TEST_F(OpenMovie, ImageWorkingSizeFitsThePanel) {
    movietest::makeVideo("a.mp4", 640, 480, 1);
    // Each row is the panel followed by the expected frame. The 4:3 picture is limited by the
    // width in 400 x 400 (400 * 3 / 4 = 300) and by the height in 800 x 300 (300 * 4 / 3 = 400).
    // The display size stays 640 x 480 whatever the panel.
    const int cases[][4] = {
        {400, 400, 400, 300}, {800, 300, 400, 300}, {640, 480, 640, 480}, {0, 0, 640, 480}};
    for (const auto& c : cases) {
        myMovie m;
        ASSERT_EQ(m.openMovieForImage("a.mp4", c[0], c[1]), 0);
        EXPECT_EQ(m.workingW, c[2]) << c[0] << "x" << c[1];
        EXPECT_EQ(m.workingH, c[3]) << c[0] << "x" << c[1];
        EXPECT_EQ(m.displayW, 640);
        EXPECT_EQ(m.displayH, 480);
        EXPECT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    }
    EXPECT_TRUE(hasLine(debugLines(), "===== Movie HW: 640, 480, Panel HW: 800, 300, Frame HW: 400, 300"));

    ffmpeg("-f lavfi -i testsrc2=size=640x480 -frames:v 1 -vf setsar=2/1 -c:v libx264 wide.mp4");
    myMovie wide;
    ASSERT_EQ(wide.openMovieForImage("wide.mp4", 400, 400), 0);
    EXPECT_EQ(wide.workingW, 400);  // the 2:1 aspect is not used for the fit
    EXPECT_EQ(wide.workingH, 300);
    // The pixel aspect does reach the display size: 640 * 2 / 1 = 1280.
    EXPECT_EQ(wide.displayW, 1280);
    EXPECT_EQ(wide.displayH, 480);
}

TEST_F(OpenMovie, SeveralVideoStreamsUseTheFirst) {
    // The two streams differ in size, so the working size of 64 x 48 identifies the one that was
    // picked. Each has 3 pictures; a total of 3 and not 6 shows that the other stream's packets
    // are skipped while reading.
    ffmpeg(
        "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i testsrc2=size=96x32:rate=25 -frames:v 3 "
        "-map 0:v -map 1:v -c:v libx264 -preset ultrafast two.mkv");
    myMovie m;
    ASSERT_EQ(m.openMovie("two.mkv", 0, 0, "fg"), 0);
    EXPECT_EQ(m.videoStream, 0);
    EXPECT_EQ(m.workingW, 64);
    EXPECT_EQ(m.workingH, 48);
    EXPECT_EQ(movietest::readToEnd(m).frames, 3);
}

TEST_F(OpenMovie, StillImageIsAMovieOfOneFrame) {
    ffmpeg("-f lavfi -i testsrc2=size=40x30 -frames:v 1 still.png");
    myMovie m;
    ASSERT_EQ(m.openMovie("still.png", 0, 0, "bg"), 0);
    EXPECT_EQ(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    EXPECT_LT(m.getNextFrame(0, 0, 0, defaultFillColor), 0);
    EXPECT_LT(m.getNextFrame(0, 0, 0, defaultFillColor), 0);  // and stays at its end
}

TEST_F(OpenMovie, SoundThatCannotBeDecodedLeavesTheMovieSilent) {
    movietest::makeVideo("a.mov", 64, 48, 5, "-c:v mpeg4 -c:a pcm_s16le -ac 2 -shortest",
                         "-f lavfi -i sine=sample_rate=44100");
    movietest::replaceTag("a.mov", "sowt", "mhm1");  // MPEG-H 3D audio: no decoder here
    myMovie m;
    // Undecodable sound is not fatal, unlike undecodable video. Because channels and sampleRate
    // keep the stream's values, a caller must look at audioStream, not at those two, to learn
    // whether sound will come.
    ASSERT_EQ(m.openMovie("a.mov", 0, 0, "fg"), 0);
    EXPECT_EQ(m.audioStream, -1);
    EXPECT_EQ(m.pAudioCodecCtx, nullptr);
    EXPECT_EQ(m.channels, 2);  // the stream's values stay
    EXPECT_EQ(m.sampleRate, 44100);
    EXPECT_EQ(m.sampleType, 0);
    EXPECT_EQ(m.audioBuf, nullptr);
    const auto totals = movietest::readToEnd(m);
    EXPECT_EQ(totals.frames, 5);
    EXPECT_EQ(totals.soundBytes, 0);
    EXPECT_TRUE(hasLine(debugLines(), "Unsupported audio codec: mpegh_3d_audio!"));
}

}  // namespace

// Up to 2048 x 1080 the count is 4 and at 3840 x 2160 it is 8, in both cases no more than the
// cores: 8 becomes 6 on six cores. An unknown size of 0 x 0 is treated like a small picture.
TEST(DecoderThreads, FollowThePictureSizeAndTheCores) {
    struct Case {
        int w, h, cores, threads;
    } cases[] = {{1920, 1080, 15, 4}, {2048, 1080, 15, 4}, {3840, 2160, 15, 8}, {3840, 2160, 6, 6},
                 {1920, 1080, 2, 2},  {1920, 1080, 1, 1},  {0, 0, 8, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(frameThreadCount(c.w, c.h, c.cores), c.threads) << c.w << "x" << c.h << " on " << c.cores;
}
