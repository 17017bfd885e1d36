// tramilo-screenshots: opens each window of Tramilo in the state a user sees
// most, and saves a picture of it, to look at under a high scale factor or a
// dark palette. Run on a real display (or Xvfb), for example
//
//   xvfb-run -a -s "-screen 0 2560x1600x24" env QT_SCALE_FACTOR=2 tramilo-screenshots --dark --out shots
//
// With --placed the windows are placed within the screen as the program
// places them: on a small screen, a window too large for it scrolls.
//
// The live window is fed by the box simulator over TCP; the serial link
// dialog tests a port that cannot be opened (a device file nobody may read),
// which shows its longest message to an ordinary user.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "ui/common/help_access.h"
#include "ui/common/help_window.h"
#include "ui/common/window_placement.h"
#include "ui/main/about_dlg.h"
#include "ui/main/main_window.h"
#include "support/sine_record.h"
#include "ui/settings/param_dlg.h"
#include "ui/link/choice_config.h"
#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "ui/processing/processing_window.h"

namespace {

using namespace tramilo;

constexpr std::uint32_t kLoopback = 0x7F000001u;

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class T>
T* control(QWidget& root, const QString& name)
{
    for (T* w : root.findChildren<T*>())
        if (w->accessibleName() == name || w->objectName() == name) return w;
    return nullptr;
}

// Presses "Test" and waits for the test, which runs in the background, so
// that the picture shows its end.
template <class Dialog>
void runLinkTest(Dialog& dialog)
{
    auto* test = control<QPushButton>(dialog, QStringLiteral("testButton"));
    if (!test) return;
    test->click();
    for (int waited = 0; dialog.testing() && waited < 10000; waited += 20) settle(20);
}

// The usual dark palette of the Fusion style, as dark desktop themes give it.
QPalette darkPalette()
{
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, window.lighter(150));
    p.setColor(QPalette::Midlight, window.lighter(125));
    p.setColor(QPalette::Mid, window.darker(130));
    p.setColor(QPalette::Dark, window.darker(200));
    p.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    return p;
}

// A ring that went round more than once: 8000 sine samples, the oldest midway.
ProcessingSource sineRecord(const SettingsSet& settings)
{
    ProcessingSource source;
    source.channel1 = settings.channel1;
    source.channel2 = settings.channel2;
    source.display = settings.display;
    test::fillWithSineRing(source);
    return source;
}

// The box simulator on a TCP port of its choosing, stopped with the object.
class SimulatedBox {
public:
    bool start()
    {
        process_.start(QStringLiteral(TRAMILO_BOXSIM_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
        if (!process_.waitForReadyRead(5000)) return false;
        // "tcp 127.0.0.1 PORT"
        const QStringList where = QString::fromLatin1(process_.readLine()).trimmed().split(QLatin1Char(' '));
        port_ = where.size() == 3 ? static_cast<std::uint16_t>(where[2].toUInt()) : 0;
        return port_ != 0;
    }
    ~SimulatedBox()
    {
        process_.kill();
        process_.waitForFinished();
    }
    std::uint16_t port() const { return port_; }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

class Shooter {
public:
    explicit Shooter(QString dir) : dir_(std::move(dir)) {}

    void shoot(QWidget& window, const QString& name)
    {
        window.show();
        settle(400);
        const QString file = QDir(dir_).filePath(name + QStringLiteral(".png"));
        if (window.grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
        } else {
            std::fprintf(stderr, "tramilo-screenshots: cannot write %s\n", qPrintable(file));
            failed_ = true;
        }
        window.hide();
    }

    bool failed() const { return failed_; }

private:
    QString dir_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString out = QStringLiteral(".");
    bool placed = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--dark")) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setPalette(darkPalette());
        } else if (arg == QLatin1String("--font-size") && i + 1 < argc) {
            // A desktop set to larger text: fonts grow, pixel sizes do not.
            QFont font = QApplication::font();
            font.setPointSizeF(QString::fromLocal8Bit(argv[++i]).toDouble());
            QApplication::setFont(font);
        } else if (arg == QLatin1String("--placed")) {
            placed = true;
        } else if (arg == QLatin1String("--out") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: tramilo-screenshots [--dark] [--font-size POINTS] [--placed] [--out DIR]\n");
            return 2;
        }
    }
    QDir().mkpath(out);
    out = QDir(out).absolutePath();
    Shooter shooter(out);

    // config.ini is read from and written to the current folder: a scratch one.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    if (placed) {
        // The places the windows are left in go to the scratch folder, not to the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
        setWindowPlacementKept(true);
    }

    // A box serves one reader at a time: one for the live window, one for
    // the network dialog's test.
    SimulatedBox liveBox, testedBox;
    if (!liveBox.start() || !testedBox.start()) {
        std::fprintf(stderr, "tramilo-screenshots: the box simulator did not start (%s)\n", TRAMILO_BOXSIM_PATH);
        return 1;
    }

    CTramiloDlg live(nullptr, [](QMessageBox::Icon, const QString&) {});
    ChosenLink chosen{SourceKind::Tcp, live.settings.link};
    chosen.endpoints.serverIp = kLoopback;
    chosen.endpoints.serverPort = liveBox.port();
    live.useLink(chosen);
    live.show();
    live.onConnect();
    settle(1500);  // the box's first sample, and a moment of its signal
    shooter.shoot(live, QStringLiteral("main-window"));
    live.show();

    // A recording under way, then the name of its file once stopped.
    for (QAbstractButton* record : live.findChildren<QAbstractButton*>()) {
        if (record->accessibleName() != QStringLiteral("Enregistrer")) continue;
        record->click();
        settle(1500);
        shooter.shoot(live, QStringLiteral("main-window-recording"));
        record->click();
        settle(200);
        shooter.shoot(live, QStringLiteral("main-window-recorded"));
        live.show();
    }

    {
        CParamDlg param(live.settings, &live);
        shooter.shoot(param, QStringLiteral("parameters"));
    }
    {
        ChoiceConfig choice(&live);
        shooter.shoot(choice, QStringLiteral("source-choice"));
    }
    {
        // A device file that only its owner may open.
        const QString device = QDir(work.path()).filePath(QStringLiteral("ttyLocked"));
        QFile(device).open(QIODevice::WriteOnly);
        QFile::setPermissions(device, QFileDevice::Permissions());
        QDir(work.path()).mkdir(QStringLiteral("ports"));
        QFile::link(device, QDir(work.path()).filePath(QStringLiteral("ports/COM3")));
        qputenv("TRAMILO_PORT_DIR", QFile::encodeName(QDir(work.path()).filePath(QStringLiteral("ports"))));
        LinkSettings settings = live.settings.link;
        settings.comPort = 3;
        SerialLink serial(settings, &live);
        serial.show();
        settle(200);
        runLinkTest(serial);
        shooter.shoot(serial, QStringLiteral("serial-link"));
    }
    {
        LinkSettings settings = live.settings.link;
        settings.serverPort = testedBox.port();
        NetworkLink network(settings, &live);
        network.show();
        settle(200);
        runLinkTest(network);
        shooter.shoot(network, QStringLiteral("network-link"));
    }
    {
        CDialogData processing(sineRecord(live.settings), &live);
        processing.show();
        settle(300);
        for (int k : {1, 2}) {
            if (auto* filter = control<QCheckBox>(processing, QStringLiteral("Filtre passe-bas %1").arg(k)))
                filter->setChecked(true);
            if (auto* cursor = control<QAbstractButton>(processing, QStringLiteral("Cursor %1").arg(k)))
                cursor->click();
        }
        shooter.shoot(processing, QStringLiteral("processing"));
        // The lower chart's spectrum in decibels, its cursors reading frequencies.
        if (auto* spectrum = control<QCheckBox>(processing, QStringLiteral("Spectre 2"))) spectrum->setChecked(true);
        if (auto* decibels = control<QCheckBox>(processing, QStringLiteral("Échelle dB 2"))) decibels->setChecked(true);
        shooter.shoot(processing, QStringLiteral("processing-spectrum"));
    }
    {
        CRecup progress(&live);
        progress.setProgress(SampleRing::kSlots * 6 / 10);
        shooter.shoot(progress, QStringLiteral("progress"));
    }
    {
        CAboutDlg about(&live);
        shooter.shoot(about, QStringLiteral("about"));
    }
    {
        // The guide as F1 opens it from the main window.
        HelpWindow* help = openHelp(&live, help_section::kMainWindow);
        shooter.shoot(*help, QStringLiteral("help"));
        help->close();
    }

    live.onQuit();
    return shooter.failed() ? 1 : 0;
}
