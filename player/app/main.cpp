// Quillet's entry point: the application object runs the main dialog.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include "player/app/PlayerApp.h"
#include "version/Version.h"

namespace {

// The text ends with a newline, so the manual line printed after it starts on a line of its own.
constexpr char kUsage[] =
    "usage: quillet [TRACK]\n"
    "Plays a CD+G karaoke track (.cdg with its audio beside it, .zip or .bin).\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillet %s\n", quillet::kVersion);
        return 0;
    }
    // These checks apply only when the option is the sole argument; with more arguments everything
    // goes to the player.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        // A QCoreApplication exists while HelpPath runs, and it needs no display, unlike
        // QApplication.
        const QCoreApplication core(argc, argv);
        std::printf("%sThe manual: %s\n", kUsage, qPrintable(CPlayerApp::HelpPath()));
        return 0;
    }
    QApplication application(argc, argv);
    CPlayerApp app;
    QStringList args = QCoreApplication::arguments();
    // The program name is taken off, so InitInstance sees only the user's arguments. A fallback
    // name covers an empty list.
    const QString strProgram = args.isEmpty() ? QStringLiteral("quillet") : args.takeFirst();
    app.InitInstance(strProgram, args);
    app.Run();
    // ExitInstance's result becomes the process exit status.
    return app.ExitInstance();
}
