// GetWindowRect for X11 windows.

// gtest before Xlib, whose macros (None, Bool) collide with it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/LastError.h"
#include "platform/win32/WindowRect.h"
#include "tests/display/xTestHost.h"

using namespace vexatest;

TEST(GetWindowRect, OuterRectangleWithTheBorder) {
    XTestHost host;
    if (!host.ready()) GTEST_SKIP() << host.whyNotReady();
    const Window window = host.makeWindow(300, 200, 0xFFFFFF, 40, 30, 3);
    RECT rect;
    ASSERT_NE(GetWindowRect(window, &rect), 0);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 30);
    EXPECT_EQ(rect.right - rect.left, 306);
    EXPECT_EQ(rect.bottom - rect.top, 206);

    RECT untouched{1, 2, 3, 4};
    EXPECT_EQ(GetWindowRect(0x3FFFFFF, &untouched), 0);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(untouched.right, 3);
    host.destroyWindow(window);
    EXPECT_EQ(GetWindowRect(window, &rect), 0);
    EXPECT_EQ(GetWindowRect(0, &rect), 0);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINVAL));
}

TEST(GetWindowRect, NoDisplayFails) {
    unsetenv("DISPLAY");
    RECT rect;
    EXPECT_EQ(GetWindowRect(12345, &rect), 0);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENODEV));
}
