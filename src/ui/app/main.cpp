// qrnplayer: the desktop application. Files, folders and card images named on the command line
// are opened as if they had been dropped on the window (the desktop entry passes them so).
#include <SDL_hints.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <string>
#include <vector>

#include "ui/app/PlayerApplication.h"

int main(int argc, char** argv) {
    // SDL leaves the process's signals to the application.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QRNPlayer"));
    QApplication::setApplicationVersion(QStringLiteral(QRN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("qrnplayer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays, maps and backs up the recordings of a car video recorder: a recorder card (a "
                       "removable drive or a card image), recording files or folders of them."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("paths"),
                                 QStringLiteral("Recordings, folders or card images to open."),
                                 QStringLiteral("[paths...]"));
    parser.process(application);

    std::vector<std::string> paths;
    for (const QString& path : parser.positionalArguments()) paths.push_back(path.toStdString());
    qrn::ui::PlayerApplication player;
    player.Start(paths);
    return QApplication::exec();
}
