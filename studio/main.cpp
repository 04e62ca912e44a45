// vexa-studio: the desktop application over the Vexa_Toolbox library. It needs an X
// display (the library paints the job's preview with Xlib), so it runs Qt on xcb.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vexa_Toolbox.h"
#include "displayCheck.h"
#include "mainWindow.h"

#ifndef VEXA_STUDIO_VERSION
// Must be a string literal, since QStringLiteral below needs one.
#define VEXA_STUDIO_VERSION "0"
#endif

namespace {

void printHelp() {
    std::printf(
        "Usage: vexa-studio [FOREGROUND [BACKGROUND [OVERLAY]]]\n"
        "\n"
        "Opens a window to tune the key of FOREGROUND, a movie shot in front of a green or\n"
        "blue screen, over BACKGROUND (a movie or still image) with OVERLAY on top, and to\n"
        "composite the whole movie with a preview, progress and cancel. The last session's\n"
        "settings come back, and its inputs where no file is given in their place.\n"
        "\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the program's and the library's versions and exit\n"
        "\n"
        "Keys: Ctrl+O open the foreground, Ctrl+R run, Esc cancel, Ctrl+S save a preset,\n"
        "Ctrl+L load a preset, Ctrl+Shift+C copy the equivalent vexa-composite command.\n"
        "It needs an X display (DISPLAY); on Wayland it runs through XWayland.\n");
}

}  // namespace

// Reads the arguments, checks the display, and only then creates Qt's application and the window.
// Help and version return 0 before the display check, so they work without one; bad usage or an
// unreachable display returns 2.
int main(int argc, char** argv) {
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        // Arguments are taken left to right and the first decisive one ends the program: "--help
        // --bogus" prints the help, "--bogus --help" returns 2.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vexa-studio %s (Vexa_Toolbox %s, Qt %s)\n", VEXA_STUDIO_VERSION, vexaVersion(), qVersion());
            return 0;
        }
        // A lone "-" passes as a file name. Anything longer that starts with a dash is refused,
        // Qt's own options included, so a file named -a.mov has to be given as ./-a.mov.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "vexa-studio: unknown option '%s'\nTry 'vexa-studio --help'.\n", argv[i]);
            return 2;
        }
        files << QString::fromLocal8Bit(argv[i]);
    }
    // Counted after the loop, so that --help still answers when too many files are given.
    if (files.size() > 3) {
        std::fprintf(stderr, "vexa-studio: too many files: give FOREGROUND [BACKGROUND [OVERLAY]]\n");
        return 2;
    }
    std::string why;
    if (!xDisplayReachable(why)) {
        std::fprintf(stderr, "vexa-studio: %s\n", why.c_str());
        return 2;
    }
    // The job's preview is an X11 window: Qt must run on X too.
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // Qt chooses its platform plugin in this constructor, so the variable above has to be set by
    // now.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vexa"));
    QApplication::setApplicationName(QStringLiteral("vexa-studio"));
    QApplication::setApplicationVersion(QStringLiteral(VEXA_STUDIO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vexa-studio"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vexa-studio")));

    // Declared after app and so destroyed before it: widgets need a living QApplication.
    MainWindow window;
    // The order on the command line is kept: foreground, background, overlay.
    if (!files.isEmpty()) window.openInputs(files);
    window.show();
    return app.exec();
}
