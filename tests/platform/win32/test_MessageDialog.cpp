// The X11 message dialog: pressed by a user (xdotool), closed by the window manager's
// delete request, dropped with its display, and skipped without a display.

// gtest before Xlib, whose macros (None, Bool) collide with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/MessageBox.h"
#include "platform/win32/MessageDialog.h"
#include "tests/display/xTestHost.h"
#include "tests/support/testSupport.h"

using namespace vexatest;

namespace {
// The dialog's window id once it is mapped, or 0 after 20 s.
Window waitForDialog(const std::string& title) {
    const std::string id =
        capture("timeout 20 xdotool search --sync --onlyvisible --name '^" + title + "$' | head -1");
    return static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
}

class MessageDialog : public testing::Test {
protected:
    void SetUp() override {
        if (!host.ready()) GTEST_SKIP() << host.whyNotReady();
        if (run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    }
    XTestHost host;
};
}  // namespace

TEST_F(MessageDialog, ReturnKeyPressesOk) {
    std::thread user([] {
        const Window dialog = waitForDialog("QuickTime Error");
        if (dialog != 0) run("xdotool key --window " + std::to_string(dialog) + " Return");
    });
    EXPECT_TRUE(win32::showMessageDialog("A QuickTime error has occured.\n ()", "QuickTime Error"));
    user.join();
}

TEST_F(MessageDialog, ClickOnOkReturnsAndAClickBesideItDoesNot) {
    Display* display = host.display();
    std::thread user([display] {
        const Window dialog = waitForDialog("Click Test");
        if (dialog == 0) return;
        XWindowAttributes a{};
        XGetWindowAttributes(display, dialog, &a);
        const std::string id = std::to_string(dialog);
        // Beside the button first: the dialog must still be there afterwards.
        run("xdotool mousemove --window " + id + " 3 3 click 1");
        run("sleep 0.2");
        if (waitForDialog("Click Test") != dialog) return;
        const int x = a.width / 2;
        const int y = a.height - win32::kDialogButtonBottomMargin - win32::kDialogButtonHeight / 2;
        run("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
    });
    EXPECT_TRUE(win32::showMessageDialog("Press OK.", "Click Test"));
    user.join();
}

TEST_F(MessageDialog, WindowManagerCloseEndsIt) {
    Display* display = host.display();
    std::thread user([display] {
        const Window dialog = waitForDialog("Close Test");
        if (dialog == 0) return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = dialog;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, dialog, False, NoEventMask, &event);
        XSync(display, False);
    });
    EXPECT_TRUE(win32::showMessageDialog("Close me.", "Close Test"));
    user.join();
}

TEST_F(MessageDialog, DisplayThatGoesAwayEndsItWithoutEndingTheProcess) {
    std::thread user([this] {
        if (waitForDialog("Gone Test") != 0) host.killServer();
    });
    EXPECT_TRUE(win32::showMessageDialog("The server will go.", "Gone Test"));
    user.join();
}

TEST(MessageDialogWithoutDisplay, ReturnsAtOnceAndMessageBoxWritesToStandardError) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(win32::showMessageDialog("text", "caption"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"A QuickTime error has occured.\n ()", u"QuickTime Error", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QuickTime Error: A QuickTime error has occured.\n ()\n");
}
