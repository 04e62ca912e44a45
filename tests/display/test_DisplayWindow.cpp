// DisplayWindow painting into real X windows, read back with XGetImage.

// gtest before Xlib, whose macros (None, Bool) collide with it.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "display/DisplayWindow.h"
#include "display/placePicture.h"
#include "input/myMovie.h"
#include "platform/gdiplus/GdiObjects.h"
#include "tests/display/xTestHost.h"
#include "tests/support/debugLogTest.h"
#include "tests/support/testSupport.h"
#include "toolbox/debugLog.h"

using namespace vexatest;

namespace {
// Paints through DisplayWindow into windows on a private X server, then reads the server's pixels
// back and compares them with colours worked out here. Most tests use a 402 x 402 window, whose
// canvas is 400 x 400 and starts at (1, 1), so canvas (x, y) is read at (x + 1, y + 1). Panel,
// window background, text box and test picture have different colours, so a pixel shows what was
// painted there last. Other tests take the window or the display away and check the empty canvas,
// the status and the log lines. The null-handle and unreachable-display tests need no X server.
constexpr uint32_t kPanel = 0xFF203040;     // what the host asks the panel to show
constexpr uint32_t kBackground = 0xFF00FF;  // the window's own background: "never painted"
constexpr uint32_t kBox = 0x9B9B80;

// An A, R, G, B picture whose every pixel tells where it came from.
struct TestPicture {
    int width, height;
    std::vector<uint8_t> pixels;
    // Red grows with the column and green with the row, each from 0 to 255 across the picture. The
    // divisions by w - 1 and h - 1 need both sides to be at least 2.
    TestPicture(int w, int h, int bpp = 4) : width(w), height(h), pixels(static_cast<size_t>(w) * h * bpp) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * bpp];
                const uint8_t r = static_cast<uint8_t>(x * 255 / (w - 1));
                const uint8_t g = static_cast<uint8_t>(y * 255 / (h - 1));
                const uint8_t b = 0x40;
                if (bpp == 4) p[0] = 0xFF, p[1] = r, p[2] = g, p[3] = b;
                // With 2 or 1 bytes per pixel neither branch runs and the bytes stay zero. That is
                // enough for those sizes, since the expected yellow does not come from the source.
                if (bpp == 3) p[0] = r, p[1] = g, p[2] = b;
            }
    }
    // Describes the pixels without copying them, so the TestPicture must outlive the buffer. bpp
    // has to be the value given to the constructor, or byteSize and stride no longer match the
    // vector.
    ImageBuffer buffer(int bpp = 4) const {
        ImageBuffer b;
        b.width = width;
        b.height = height;
        b.bytesPerPixel = bpp;
        b.byteSize = bpp * width * height;
        b.stride = bpp * width;
        b.pixels = pixels.data();
        return b;
    }
    // Repeats the constructor's formulas instead of reading the bytes, so it serves the 3 and 4
    // byte pictures alike. The result is 0xRRGGBB without alpha, as the host returns pixels: in a
    // 640 x 480 picture, (638, 478) gives 0xFEFE40.
    uint32_t rgbAt(int x, int y) const {
        return (static_cast<uint32_t>(x * 255 / (width - 1)) << 16) |
               (static_cast<uint32_t>(y * 255 / (height - 1)) << 8) | 0x40;
    }
};

class DisplayWindowTest : public testing::Test {
protected:
    // Skipping here keeps the test body from running, so the tests can use host and its display
    // without asking again.
    void SetUp() override {
        if (!host.ready()) GTEST_SKIP() << host.whyNotReady();
        setDebugSwitch(true);
    }
    // gtest calls this after a skipped SetUp as well, so both calls also run when the switch was
    // never turned on.
    void TearDown() override {
        closeDebugFile();
        setDebugSwitch(false);
    }
    uint32_t at(int x, int y) { return host.pixel(window, x, y); }
    // Finds the text's colour while leaving room for blended glyph edges. The box and panel have
    // too little blue, the test picture has only 0x40, and the window background has full red, so
    // none of them counts as text.
    bool isBlue(uint32_t rgb) {
        return (rgb & 0xFF) > 0xC0 && (rgb >> 16) < 0x40 && ((rgb >> 8) & 0xFF) < 0x40;
    }
    // Takes window coordinates, with x1 and y1 exclusive. It grabs and indexes a full 402 x 402
    // window, so it fits windows of that size only.
    bool hasBlueIn(int x0, int y0, int x1, int y1) {
        const auto pixels = host.grab(window, 402, 402);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (isBlue(pixels[y * 402 + x])) return true;
        return false;
    }

    ScopedWorkDir dir;
    // Built anew for each test before SetUp, so DISPLAY already names the private server when a
    // test constructs its DisplayWindow.
    XTestHost host;
    Window window = 0;
};

// The painter's lines when there is nothing to paint into; no display needed.
class DisplayWindowLog : public DebugLogTest {};

// Checks every canvas pixel below the text box against the nearest source pixel.
void expectPictureAt(XTestHost& host, Window window, const TestPicture& picture, int fromRow) {
    const auto pixels = host.grab(window, 402, 402);
    const PictureFit fit = fitPicture(400, 400, picture.width, picture.height);
    int wrong = 0;
    for (int y = fromRow; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            // One offset serves both sides: with yOff 50 the picture takes rows 50 to 349.
            const bool inside = y >= fit.yOff && y < 400 - fit.yOff && x >= fit.xOff && x < 400 - fit.xOff;
            uint32_t want = kPanel & 0xFFFFFF;
            if (inside) {
                // Multiplies before dividing and then truncates. For a 480 high picture with yOff
                // 50, canvas row 349 gives 480 * 299 / 300 = 478.4, so source row 478.
                const int row = static_cast<int>(static_cast<double>(picture.height) * (y - fit.yOff) /
                                                 (400 - 2 * fit.yOff));
                const int col = static_cast<int>(static_cast<double>(picture.width) * (x - fit.xOff) /
                                                 (400 - 2 * fit.xOff));
                want = picture.rgbAt(col, row);
            }
            const uint32_t got = pixels[(y + 1) * 402 + (x + 1)];
            // Every wrong pixel is counted but only the first five are printed, since a shifted
            // picture could otherwise report up to 160000 failures.
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "canvas " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
}
}  // namespace

TEST_F(DisplayWindowTest, ConstructorMeasuresTheWindowAndLogs) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    EXPECT_EQ(display.hWnd, window);
    EXPECT_EQ(display.argbValue, kPanel);
    EXPECT_EQ(display.width, 400);
    EXPECT_EQ(display.height, 400);
    EXPECT_EQ(display.bytesPerPixel, 4);
    ASSERT_NE(display.pixs, nullptr);
    ASSERT_NE(display.graphics, nullptr);
    // The canvas starts in the panel colour (B, G, R, A).
    EXPECT_EQ(display.pixs[0], 0x40);
    EXPECT_EQ(display.pixs[1], 0x30);
    EXPECT_EQ(display.pixs[2], 0x20);
    EXPECT_EQ(display.pixs[3], 0xFF);
    char line[256];
    std::snprintf(
        line, sizeof line,
        "Creating a DisplayWidnow object, Window handle: %lu, argb value: ff203040, width: 400, height: "
        "400, pixs: %" PRIxPTR,
        window, reinterpret_cast<uintptr_t>(display.pixs));
    // The line holds the window id and the canvas address of this run, so it has to be built from
    // the live object and cannot be a fixed string.
    EXPECT_TRUE(hasLine(debugLines(), line)) << line;
}

TEST_F(DisplayWindowTest, WideAndTallPicturesFitWithTheirProportions) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    const TestPicture wide(640, 480);
    display.ShowImage(wide.buffer(), 50, 150, 300);
    // Rows 50 ... 349 of the canvas, which sits at (1, 1) of the window.
    EXPECT_EQ(at(1 + 0, 1 + 50), wide.rgbAt(0, 0));
    EXPECT_EQ(at(1 + 399, 1 + 349), wide.rgbAt(638, 478));  // trunc(640 * 399 / 400), trunc(480 * 299 / 300)
    EXPECT_EQ(at(1 + 200, 1 + 49), kPanel & 0xFFFFFF);
    EXPECT_EQ(at(1 + 200, 1 + 350), kPanel & 0xFFFFFF);
    EXPECT_EQ(at(0, 200), kBackground);  // the border is not the canvas's
    // Starting at row 30 leaves out the text box but still checks the panel-coloured rows 30 to 49
    // above the picture.
    expectPictureAt(host, window, wide, 30);

    const TestPicture tall(320, 480);
    // No clearPanel in between, so this also shows that ShowImage writes only the fitted area. The
    // tall picture is 266.67 columns wide in theory; its margin of 66.67 is truncated to 66, which
    // leaves 268 columns.
    display.ShowImage(tall.buffer(), 50, 150, 300);
    // Columns 66 ... 333; the wide picture's rows outside them stay as they were.
    EXPECT_EQ(at(1 + 66, 1 + 399), tall.rgbAt(0, 478));
    EXPECT_EQ(at(1 + 333, 1 + 399), tall.rgbAt(318, 478));  // trunc(320 * 267 / 268)
    // Canvas (65, 200) is just left of the tall picture, so it still shows the wide one: column
    // 640 * 65 / 400 = 104, row 480 * 150 / 300 = 240.
    EXPECT_EQ(at(1 + 65, 1 + 200),
              wide.rgbAt(static_cast<int>(640.0 * 65 / 400), static_cast<int>(480.0 * 150 / 300)));
    // Column 334 is right of the tall picture and row 380 is below the wide one, so neither has
    // touched this pixel.
    EXPECT_EQ(at(1 + 334, 1 + 380), kPanel & 0xFFFFFF);
}

TEST_F(DisplayWindowTest, ThreeBytesPaintOpaqueOtherSizesYellow) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    const TestPicture rgb(400, 400, 3);
    display.ShowImage(rgb.buffer(3), 0, 1, 0);
    expectPictureAt(host, window, rgb, 40);
    // The window's pixels are read without alpha, so opacity can only be checked in the canvas
    // memory. ASSERT stops at the first bad pixel.
    for (int i = 0; i < 400 * 400; ++i) ASSERT_EQ(display.pixs[4 * i + 3], 0xFF) << i;

    for (int bpp : {2, 1}) {
        const TestPicture small(200, 100, bpp);
        display.ShowImage(small.buffer(bpp), 0, 1, 0);
        // A 200 x 100 picture is doubled to 400 x 200, so yOff is 100 and the yellow runs from
        // canvas row 100 to row 299. These two points are its opposite corners.
        EXPECT_EQ(at(1 + 0, 1 + 100), 0xFFFF00u) << bpp;
        EXPECT_EQ(at(1 + 399, 1 + 299), 0xFFFF00u) << bpp;
        EXPECT_EQ(display.pixs[(100 * 400) * 4 + 3], 0xFF);
    }
}

TEST_F(DisplayWindowTest, TextBoxesInTheirColours) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    display.showWorkingMessage();
    EXPECT_EQ(at(21, 11), kBox);
    // The window background still shows beside the box, so the working message paints its box
    // alone and not the rest of the canvas.
    EXPECT_EQ(at(19, 11), kBackground);  // the box starts at (20, 10)
    EXPECT_EQ(at(21, 9), kBackground);
    EXPECT_TRUE(hasBlueIn(20, 10, 220, 28));

    const TestPicture picture(400, 400);
    display.ShowImage(picture.buffer(), 50, 150, 300);
    EXPECT_EQ(at(21, 11), kBox);
    EXPECT_TRUE(hasBlueIn(20, 10, 320, 28));
    EXPECT_EQ(at(1 + 200, 1 + 200), picture.rgbAt(200, 200));
}

TEST_F(DisplayWindowTest, ClearPanelPaintsTheBorderInThePanelColour) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    display.showWorkingMessage();
    clearPanel(display);
    EXPECT_EQ(at(21, 11), kPanel & 0xFFFFFF);  // the working message is gone
    const TestPicture picture(400, 400);
    // A square picture fills the whole canvas, which leaves the one-pixel border as the only place
    // where clearPanel's colour can still be seen.
    display.ShowImage(picture.buffer(), 33, 1, 3);
    for (auto [x, y] : {std::pair{0, 0}, {401, 0}, {0, 401}, {401, 401}, {0, 200}, {200, 401}})
        EXPECT_EQ(at(x, y), kPanel & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(at(1, 1), picture.rgbAt(0, 0));
    EXPECT_EQ(at(400, 400), picture.rgbAt(399, 399));
    EXPECT_EQ(display.graphics->lastStatus, Ok);

    // Screenshot for a person to look at.
    const std::string artefacts = std::string(VEXA_BINARY_DIR) + "/test_artefacts";
    std::filesystem::create_directories(artefacts);
    EXPECT_TRUE(host.screenshot(window, artefacts + "/display_window.png"));
}

TEST_F(DisplayWindowTest, ShowProgressPaintsTheWorkingFrameWithTheTruncatedPercentage) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    const TestPicture picture(320, 240);
    // The movie is only described here; it is never opened or destroyed.
    alignas(myMovie) unsigned char storage[sizeof(myMovie)];
    // Placement new into raw storage means no destructor runs at the end of the scope. rgbBuffer
    // below points into picture's vector, which stays the owner of those bytes.
    myMovie* movie = new (storage) myMovie;
    movie->workingW = picture.width;
    movie->workingH = picture.height;
    movie->bytesPerPixel = 4;
    movie->rgbBuffer = const_cast<uint8_t*>(picture.pixels.data());

    // The picture is 400 x 300 on the canvas and starts at canvas row 50, so the top 40 window
    // rows hold only text box and panel. Comparing them compares the text.
    auto textRows = [&] {
        auto all = host.grab(window, 402, 402);
        return std::vector<uint32_t>(all.begin(), all.begin() + 40 * 402);
    };
    clearPanel(display);
    // 2 of 3 frames is 66.67 percent. The caption must equal the one painted for 66, and the
    // comparison with 67 proves that a different percentage would be noticed.
    showProgress(display, 2, 3, *movie);
    expectPictureAt(host, window, picture, 40);
    const auto shown = textRows();
    clearPanel(display);
    display.ShowImage(picture.buffer(), 66, 2, 3);
    EXPECT_EQ(textRows(), shown);
    clearPanel(display);
    display.ShowImage(picture.buffer(), 67, 2, 3);
    EXPECT_NE(textRows(), shown);
}

TEST_F(DisplayWindowTest, WindowThatNeverExistedGivesAnEmptyCanvas) {
    // This id, 67108863 in the log, names no window, although the display itself can be opened.
    // The paint calls further down must return without a canvas to work on.
    DisplayWindow display(0x3FFFFFF, kPanel);
    EXPECT_EQ(display.width, 0);
    EXPECT_EQ(display.height, 0);
    EXPECT_EQ(display.pixs, nullptr);
    EXPECT_EQ(display.graphics, nullptr);
    display.showWorkingMessage();
    const TestPicture picture(64, 48);
    display.ShowImage(picture.buffer(), 10, 1, 10);
    clearPanel(display);
    const auto lines = debugLines();
    EXPECT_TRUE(
        hasLineContaining(lines, "*** DisplayWindow(): cannot read the rectangle of window 67108863"));
    EXPECT_TRUE(hasLineContaining(lines,
                                  "Creating a DisplayWidnow object, Window handle: 67108863, argb value: "
                                  "ff203040, width: 0, height: 0, pixs: 0"));
}

TEST_F(DisplayWindowTest, TinyWindowGivesAnEmptyCanvas) {
    // Taking the border off both sides would leave -1 by 0, and both sizes are expected as 0.
    // clearPanel still reaches the window itself, as the last check shows.
    window = host.makeWindow(1, 2, kBackground);
    DisplayWindow display(window, kPanel);
    EXPECT_EQ(display.width, 0);
    EXPECT_EQ(display.height, 0);
    const TestPicture picture(64, 48);
    display.ShowImage(picture.buffer(), 10, 1, 10);
    clearPanel(display);
    EXPECT_EQ(at(0, 1), kPanel & 0xFFFFFF);
}

TEST_F(DisplayWindowTest, BadPictureDescriptionIsRefusedAndTheRestPainted) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    const TestPicture picture(64, 48);
    ImageBuffer tooSmall = picture.buffer();
    tooSmall.byteSize -= 1;
    ImageBuffer noPixels = picture.buffer();
    noPixels.pixels = nullptr;
    ImageBuffer empty = picture.buffer();
    empty.height = 0;
    // Each description breaks one rule: a byte short of 64 * 48 * 4 = 12288, no pixels, no rows.
    // Only the first can log 12287 bytes, so that line is expected exactly once.
    for (const ImageBuffer& bad : {tooSmall, noPixels, empty}) display.ShowImage(bad, 0, 1, 0);
    EXPECT_EQ(at(1 + 200, 1 + 200), kPanel & 0xFFFFFF);  // the canvas as it was
    EXPECT_EQ(at(21, 11), kBox);
    EXPECT_EQ(countLines(debugLines(),
                         "*** DisplayWindow.ShowImage(): no picture to paint (64 x 48, 4 bytes per "
                         "pixel, 12287 bytes)"),
              1);
}

TEST_F(DisplayWindowTest, WindowDestroyedMidJobFailsQuietly) {
    window = host.makeWindow(402, 402, kBackground);
    DisplayWindow display(window, kPanel);
    display.showWorkingMessage();
    // destroyWindow waits for the server to carry it out, so the calls below are sure to meet a
    // window that no longer exists.
    host.destroyWindow(window);
    const TestPicture picture(640, 480);
    clearPanel(display);
    for (int frame = 1; frame <= 3; ++frame) display.ShowImage(picture.buffer(), frame, frame, 3);
    display.showWorkingMessage();
    ASSERT_NE(display.graphics, nullptr);
    EXPECT_EQ(display.graphics->lastStatus, Win32Error);
    EXPECT_TRUE(display.graphics->lost);
    const auto lines = debugLines();
    int gone = 0;
    // Several paint calls fail after the window has gone, but the loss may be logged only once,
    // not once per frame.
    for (const auto& l : lines) gone += l.find("the window is gone") != std::string::npos;
    EXPECT_EQ(gone, 1);
}

TEST_F(DisplayWindowTest, DisplayThatGoesAwayNeverEndsTheProcess) {
    window = host.makeWindow(402, 402, kBackground);
    {
        DisplayWindow display(window, kPanel);
        display.showWorkingMessage();
        host.killServer();
        const TestPicture picture(640, 480);
        clearPanel(display);
        display.ShowImage(picture.buffer(), 1, 1, 2);
        display.ShowImage(picture.buffer(), 2, 2, 2);
        EXPECT_EQ(display.graphics->lastStatus, Win32Error);
        EXPECT_TRUE(display.graphics->lost);
    }
    EXPECT_TRUE(hasLineContaining(debugLines(), "the X display connection was lost"));
}

TEST_F(DisplayWindowLog, NullHandleLogsAndPaintsNothing) {
    DisplayWindow display(0, kPanel);
    EXPECT_EQ(display.graphics, nullptr);
    EXPECT_EQ(display.pixs, nullptr);
    display.showWorkingMessage();
    const TestPicture picture(4, 4);
    display.ShowImage(picture.buffer(), 0, 1, 0);
    display.ShowImage(picture.buffer(), 0, 2, 0);
    clearPanel(display);
    const auto lines = debugLines();
    EXPECT_EQ(countLines(lines, "Attempting to initalize DisplayWindow() with a null window handle"), 1);
    EXPECT_EQ(countLines(lines,
                         "Attemption to DisplayWindow.showWorkingMessage() without first constructing with a "
                         "valid window handle"),
              1);
    EXPECT_EQ(countLines(lines,
                         "Attemption to DisplayWindow.ShowImage() without first constructing with a valid "
                         "window handle"),
              2);
    // One line from the constructor, one from showWorkingMessage and two from ShowImage make four,
    // so clearPanel has to stay silent on a null handle.
    EXPECT_EQ(lines.size(), 4u);
}

TEST_F(DisplayWindowLog, UnreachableDisplayGivesAnEmptyCanvas) {
    unsetenv("DISPLAY");
    // The handle is not null, so construction gets past the null check and fails at opening the
    // display, which gives a different log line.
    DisplayWindow display(12345, kPanel);
    EXPECT_EQ(display.graphics, nullptr);
    EXPECT_EQ(display.width, 0);
    display.showWorkingMessage();
    const TestPicture picture(64, 48);
    display.ShowImage(picture.buffer(), 10, 1, 10);
    clearPanel(display);
    const auto lines = debugLines();
    EXPECT_TRUE(hasLine(lines, "*** GdipCreateFromHWND: no X display can be opened for window 12345"));
    EXPECT_TRUE(
        hasLineContaining(lines,
                          "Creating a DisplayWidnow object, Window handle: 12345, argb value: ff203040, "
                          "width: 0, height: 0, pixs: 0"));
}
