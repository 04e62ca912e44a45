// The movie toolbox layer: calls refused before the start, handles, track edits,
// image description properties and the file layout of a small movie.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/quicktime/ImageCompression.h"
#include "platform/quicktime/Movies.h"
#include "platform/quicktime/QTML.h"
#include "tests/support/testSupport.h"

using namespace vexatest;

TEST(MovieToolbox, MovieAndCompressionCallsNeedTheToolboxStarted) {
    ASSERT_FALSE(qtMoviesStarted());
    Handle ref = nullptr;
    OSType type = 0;
    CFStringRef path = CFStringCreateWithCString(nullptr, "x.mov", kCFStringEncodingASCII);
    EXPECT_EQ(QTNewDataReferenceFromFullPathCFString(path, kQTWindowsPathStyle, 0, &ref, &type),
              qtmlUninitialized);
    CFRelease(path);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    char name[] = "x.mov";
    char* data = name;
    EXPECT_EQ(CreateMovieStorage(&data, AliasDataHandlerSubType, 0, 0, 0, &dh, &movie), qtmlUninitialized);
    EXPECT_EQ(NewMovieTrack(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), qtmlUninitialized);
    ICMCompressionSessionRef session = nullptr;
    ICMEncodedFrameOutputRecord out{};
    EXPECT_EQ(
        ICMCompressionSessionCreate(nullptr, 64, 48, kH264CodecType, 250, nullptr, nullptr, &out, &session),
        kICMUninitializedErr);
    EXPECT_EQ(session, nullptr);
    EXPECT_FALSE(fileExists("x.mov"));
}

TEST(MovieToolbox, HandlesGrowAndKeepTheirBytes) {
    Handle h = NewHandle(4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    std::memcpy(*h, "abcd", 4);
    SetHandleSize(h, 36);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 36);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    SetHandleSize(nullptr, 4);
    EXPECT_EQ(MemError(), nilHandleErr);
    DisposeHandle(h);
}

namespace {
// A started toolbox and a movie in a temporary directory.
class TrackEdits : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitializeQTML(0), 0);
        ASSERT_EQ(EnterMovies(), 0);
        CFStringRef path = CFStringCreateWithCString(nullptr, "edits.mov", kCFStringEncodingASCII);
        Handle ref = nullptr;
        OSType type = 0;
        ASSERT_EQ(QTNewDataReferenceFromFullPathCFString(path, kQTWindowsPathStyle, 0, &ref, &type), 0);
        CFRelease(path);
        ASSERT_EQ(
            CreateMovieStorage(ref, type, fourCC("TVOD"), smCurrentScript,
                               createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &dh, &movie),
            0);
        DisposeHandle(ref);
        desc = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(sizeof(SoundDescription)));
        (*desc)->descSize = 36;
        (*desc)->dataFormat = fourCC("raw ");
        (*desc)->numChannels = 1;
        (*desc)->sampleSize = 8;
        (*desc)->sampleRate = 600u << 16;
        track = NewMovieTrack(movie, 0, 0, 0x100);
        media = NewTrackMedia(track, SoundMediaType, 600, nullptr, 0);
        ASSERT_NE(media, nullptr);
    }
    void TearDown() override {
        DisposeHandle(reinterpret_cast<Handle>(desc));
        DisposeTrackMedia(media);
        DisposeMovieTrack(track);
        CloseMovieStorage(dh);
        DisposeMovie(movie);
        ExitMovies();
        TerminateQTML();
    }
    OSErr addSamples(long n) {
        std::vector<uint8_t> bytes(size_t(n), 0x80);
        char* p = reinterpret_cast<char*>(bytes.data());
        return AddMediaSample(media, &p, 0, n, 1, reinterpret_cast<SampleDescriptionHandle>(desc), n, 0,
                              nullptr);
    }
    ScopedWorkDir dir;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    SoundDescriptionHandle desc = nullptr;
};
}  // namespace

TEST_F(TrackEdits, SamplesNeedAnOpenEditSession) {
    EXPECT_EQ(addSamples(10), mediaEditErr);
    ASSERT_EQ(BeginMediaEdits(media), 0);
    EXPECT_EQ(addSamples(10), 0);
    EXPECT_EQ(EndMediaEdits(media), 0);
    EXPECT_EQ(EndMediaEdits(media), mediaEditErr);
    EXPECT_EQ(GetMediaDuration(media), 10);
}

TEST_F(TrackEdits, InsertAndDeleteSegments) {
    ASSERT_EQ(BeginMediaEdits(media), 0);
    ASSERT_EQ(addSamples(600), 0);
    ASSERT_EQ(EndMediaEdits(media), 0);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, fixed1), 0);
    EXPECT_EQ(GetTrackDuration(track), 600);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 601, fixed1), badEditList);  // past the media
    EXPECT_EQ(DeleteTrackSegment(track, 100, 200), 0);
    EXPECT_EQ(GetTrackDuration(track), 400);
    EXPECT_EQ(DeleteTrackSegment(track, 300, 1000), 0);  // clipped to the end
    EXPECT_EQ(GetTrackDuration(track), 300);
    EXPECT_EQ(InsertMediaIntoTrack(track, 500, 0, 100, fixed1), 0);  // after a gap
    EXPECT_EQ(GetTrackDuration(track), 600);
    EXPECT_EQ(AddMovieToStorage(movie, dh), 0);
    const std::string file = readFile("edits.mov");
    // Three segments and the empty one of the gap: media times 0, 300, -1, 0.
    const auto at = file.find("elst");
    ASSERT_NE(at, std::string::npos);
    const auto u32 = [&](size_t i) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + at + 4 + i;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    ASSERT_EQ(u32(4), 4u);
    const uint32_t expected[4][2] = {{100, 0}, {200, 300}, {200, 0xFFFFFFFF}, {100, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u32(8 + 12 * i), expected[i][0]) << i;
        EXPECT_EQ(u32(12 + 12 * i), expected[i][1]) << i;
    }
}

TEST(MovieToolbox, ImageDescriptionGammaIsStoredAsAnExtension) {
    ImageDescriptionHandle desc = qt::detail::newImageDescription(kH264CodecType, 64, 48, "H.264", {});
    ASSERT_NE(desc, nullptr);
    Fixed value = 0;
    EXPECT_EQ(ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_GammaLevel, 4, &value, nullptr),
              kQTPropertyNotSupportedErr);
    const Fixed gamma = 0x00030000;
    EXPECT_EQ(ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_GammaLevel, 4, &gamma),
              0);
    EXPECT_EQ(ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_GammaLevel, 4, &value, nullptr),
              0);
    EXPECT_EQ(value, gamma);
    EXPECT_EQ((*desc)->idSize, 86 + 12);
    EXPECT_EQ(ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription,
                                             kICMImageDescriptionPropertyID_DisplayWidth, 4, &value, nullptr),
              0);
    EXPECT_EQ(value, 64 << 16);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}
