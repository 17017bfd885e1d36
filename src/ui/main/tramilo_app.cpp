#include "ui/main/tramilo_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/working_folder.h"
#include "ui/common/window_placement.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_translations.h"

namespace tramilo {
namespace {

// The program is its main window: an ordinary top-level window, and the
// process ends when it closes.
class CTramiloApp : public QApplication {
public:
    CTramiloApp(int& argc, char** argv) : QApplication(argc, argv) {}

    // Always false: once the window has closed there is nothing left to run.
    // Each record named on the command line opens in a viewer once the main
    // window shows, as from its own "Ouvrir un enregistrement".
    bool InitInstance(const QList<QByteArray>& records)
    {
        setWindowPlacementKept(true);
        CTramiloDlg dlg;
        setWindowIcon(dlg.windowIcon());
        if (!records.isEmpty()) {
            QTimer::singleShot(0, &dlg, [&dlg, records] {
                for (const QByteArray& fileName : records) dlg.openRecordFile(fileName);
            });
        }
        // The viewers are the window's own and end with it.
        setQuitOnLastWindowClosed(false);
        QObject::connect(&dlg, &CTramiloDlg::left, this, &QCoreApplication::quit, Qt::QueuedConnection);
        dlg.show();
        exec();
        return false;
    }
};

// --help and --version answer on the terminal and open no window, so they
// must work where there is no display at all (over ssh, in a package check).
bool asksForTextOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

}  // namespace

QList<QByteArray> recordFileArguments(int argc, const char* const* argv, const QByteArray& currentFolder)
{
    QList<QByteArray> names;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith('-') && argument.size() > 1) continue;
        names << (argument.startsWith('/') ? argument : currentFolder + '/' + argument);
    }
    return names;
}

int runTramilo(int& argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tramilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRAMILO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Acquisition et analyse des deux signaux analogiques du boîtier d'acquisition.\n"
                       "Tramilo lit et écrit config.ini dans le dossier courant."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption homeFolder(
        QStringLiteral("home-folder"),
        QStringLiteral("Travailler dans ~/%1 (créé au besoin) au lieu du dossier courant.")
            .arg(QString::fromLatin1(kWorkingFolderName)));
    parser.addOption(homeFolder);
    parser.addPositionalArgument(
        QStringLiteral("fichier"),
        QStringLiteral("Enregistrement à ouvrir : export CSV ou sortie de tramilo-record --raw."),
        QStringLiteral("[fichier...]"));

    if (asksForTextOnly(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        installQtTranslations(textOnly);
        parser.process(textOnly);  // prints the text and ends the process
    }

    CTramiloApp app(argc, argv);
    installQtTranslations(app);
    // Lets the desktop match the windows with tramilo.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tramilo"));
    parser.process(app);
    // Named from where the program was started, before --home-folder moves it elsewhere.
    const QList<QByteArray> records =
        recordFileArguments(argc, argv, QByteArray::fromStdString(std::filesystem::current_path().native()));

    if (parser.isSet(homeFolder)) {
        const WorkingFolder folder =
            enterWorkingFolder(QFile::encodeName(QDir::homePath()).toStdString());
        if (!folder.ok()) {
            // Started from a menu, nobody reads the terminal: the box is what the user sees.
            std::fprintf(stderr, "tramilo: %s\n", folder.error.c_str());
            QMessageBox::critical(nullptr, QStringLiteral("Tramilo"), QString::fromStdString(folder.error));
            return 1;
        }
    }
    app.InitInstance(records);
    return 0;
}

}  // namespace tramilo
