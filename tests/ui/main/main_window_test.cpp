// The main window without a box: start-up from config.ini, the states of the
// controls, the channel controls, the About box and the ways out.

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <qcustomplot.h>
#include <fstream>
#include <vector>

#include "ui/common/help_window.h"
#include "ui/main/about_dlg.h"
#include "ui/main/tramilo_app.h"
#include "ui/viewer/record_viewer.h"
#include "ui/common/color_swatch.h"
#include "ui/common/up_down_control.h"
#include "settings/config_file.h"
#include "ui/settings/param_dlg.h"
#include "support/assistive_tech.h"
#include "support/fifo_without_writer.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

// QTest::addColumn and QFETCH need these enums known to Qt's meta-type system, since
// linkStatus_data carries them as columns. The macro specialises a Qt template, so it has to stand
// outside any namespace, with the enums named in full.
Q_DECLARE_METATYPE(tramilo::LinkState)
Q_DECLARE_METATYPE(tramilo::SourceKind)

namespace {

// The name is relative, so the file lands in the current folder. A test therefore makes its
// WorkingFolder first, then calls this, and builds its MainWindow last, because the settings are
// read while the window is constructed.
void writeConfig(const SettingsSet& settings) { SaveConfig("config.ini", settings); }

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for its
// namesake, which then runs once per row and reads the columns with QFETCH. A test that opens a
// window declares a WorkingFolder before its MainWindow: the window starts in a folder of its own,
// and, being destroyed in reverse order, it goes before the folder does. Controls are looked up by
// their French names, so renaming one in the window breaks its tests here.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsFromConfig_data();
    void startsFromConfig();
    void startsWithDefaultsWhenConfigIsNotAFile();
    void channelColoursReachAxesAndGrids();
    void linkStatus_data();
    void linkStatus();
    void iconButtons_data();
    void iconButtons();
    void gaugesSayWhatTheyMeasure_data();
    void gaugesSayWhatTheyMeasure();
    void channelEdits_data();
    void channelEdits();
    void channelEditsTakeTextFromAssistiveTech_data();
    void channelEditsTakeTextFromAssistiveTech();
    void listsAnnouncedByTheirNames_data();
    void listsAnnouncedByTheirNames();
    void colourSwatch_data();
    void colourSwatch();
    void channelCheckBoxes();
    void everyToggleActsOnItsToggleAction();
    void recordFileArgumentsKeepTheBytesOfTheirNames_data();
    void recordFileArgumentsKeepTheBytesOfTheirNames();
    void aRecordNamedInAnotherEncodingOpens();
    void about();
    void closing_data();
    void closing();
    void paramDialogAppliesWhenItCloses_data();
    void paramDialogAppliesWhenItCloses();
    void loadedResolutionIsShown_data();
    void loadedResolutionIsShown();
    void addedControlsFoundAndDrivenByAssistiveTech_data();
    void addedControlsFoundAndDrivenByAssistiveTech();
};

// The resolution is stored in half milliseconds: 20 is shown as "10". The history holds 8000 /
// resolution samples, cut to a whole number, so 20 gives 400 and 30 gives 266. The default row
// fits this too: 50 ms is 100 units, hence 80. Spin position 0 means either 1 ms or a resolution
// that is not in the list; the text, "1" or empty, tells the two apart.
void MainWindowTest::startsFromConfig_data()
{
    QTest::addColumn<bool>("writeFile");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("resolutionText");
    QTest::addColumn<int>("spinPosition");
    QTest::addColumn<int>("capacity");

    QTest::newRow("no config.ini: defaults") << false << 0 << "50" << 5 << 80;
    QTest::newRow("1 ms") << true << 2 << "1" << 0 << 4000;
    QTest::newRow("10 ms") << true << 20 << "10" << 3 << 400;
    QTest::newRow("200 ms") << true << 400 << "200" << 7 << 20;
    QTest::newRow("500 ms is not offered") << true << 1000 << "" << 0 << 8;
    QTest::newRow("a resolution off the table") << true << 30 << "" << 0 << 266;
}

void MainWindowTest::startsFromConfig()
{
    QFETCH(bool, writeFile);
    QFETCH(int, resolution);
    QFETCH(QString, resolutionText);
    QFETCH(int, spinPosition);
    QFETCH(int, capacity);

    WorkingFolder folder;
    if (writeFile) {
        SettingsSet settings;
        settings.display.resolution = resolution;
        settings.channel1.name = L"Tension";
        writeConfig(settings);
    }
    // The window reads config.ini as it is built, so the file has to be written by now. In the row
    // without a file, the folder is left empty and the resolution column goes unused.
    MainWindow w;

    if (writeFile) {
        QVERIFY(w.messages.empty());
        QCOMPARE(control<QLineEdit>(*w.dlg, "Nom donnée 1")->text(), QString("Tension"));
    } else {
        // Comparing the whole list proves that there was exactly one message. A failed QCOMPARE
        // leaves the test, so front() below is reached with an element to return.
        QCOMPARE(w.messageTexts(), QStringList{"Fichier config.ini non trouvé."});
        QCOMPARE(w.messages.front().icon, QMessageBox::Warning);
        QCOMPARE(control<QLineEdit>(*w.dlg, "Nom donnée 1")->text(), QString("Data1"));
    }
    QCOMPARE(control<QLineEdit>(*w.dlg, "Nom donnée 2")->text(), QString("Data2"));
    QCOMPARE(control<QLineEdit>(*w.dlg, "Résolution (ms)")->text(), resolutionText);
    QCOMPARE(control<UpDownControl>(*w.dlg, "Résolution d'affichage")->position(), spinPosition);
    QCOMPARE(w.dlg->history().capacity(), capacity);
    QCOMPARE(control<QLineEdit>(*w.dlg, "Valeur donnée 1")->text(), QString("0.000000"));
    QCOMPARE(control<QLineEdit>(*w.dlg, "Valeur donnée 2")->text(), QString("0.000000"));
    // The time axis keeps its width of 4 whatever the resolution, even for the values the list
    // does not offer: 8000 half milliseconds are 4 seconds, so the history capacity varies and the
    // span does not.
    QCOMPARE(w.dlg->chart()->xAxis->range(), QCPRange(0.0, 4.0));
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, so a window that
// opened config.ini without looking at its type would freeze at start-up. The window must
// recognise the FIFO, leave it unread, warn once and go on with the defaults.
void MainWindowTest::startsWithDefaultsWhenConfigIsNotAFile()
{
    WorkingFolder folder;
    // Let go after a while if the window waits on it, so that the test fails rather than hangs.
    FifoWithoutWriter fifo(QFile::encodeName(folder.file("config.ini")).toStdString());
    QVERIFY(fifo.made());
    MainWindow w;
    // Asked before the messages are compared: once the FIFO has let a waiting reader go, the
    // window would come up after all, and this check is what reveals that it had been held.
    QVERIFY(!fifo.readerWasStuck());
    QCOMPARE(w.messageTexts(), QStringList{"config.ini n'est pas un fichier ordinaire (tube, périphérique ou "
                                           "dossier) : il n'a pas été lu."});
    QCOMPARE(w.messages.front().icon, QMessageBox::Warning);
    QCOMPARE(control<QLineEdit>(*w.dlg, "Nom donnée 1")->text(), QString("Data1"));
}

// Follows two channel colours from config.ini to the axis, its labels, its grid, the curve and the
// swatch. The grid takes half of each component, rounded down: 255, 128, 64 becomes 127, 64, 32,
// and the 31 of channel 2 becomes 15. The odd components would show a change in the rounding.
void MainWindowTest::channelColoursReachAxesAndGrids()
{
    WorkingFolder folder;
    SettingsSet settings;
    settings.channel1.color = rgb(255, 128, 64);
    settings.channel1.unit = L"V";
    settings.channel1.axisMin = -5.0;
    settings.channel1.axisMax = 5.0;
    settings.channel2.color = rgb(10, 200, 31);
    settings.channel2.unit = L"mA";
    writeConfig(settings);
    MainWindow w;
    QCustomPlot* chart = w.dlg->chart();

    // Channel 1 belongs to the left axis and graph 0, channel 2 to the right axis and graph 1. The
    // table ties each graph to its axis, so exchanged axes fail on the colour, the unit or the
    // valueAxis check below.
    const struct {
        QCPAxis* axis;
        QCPGraph* series;
        QColor color, grid;
        QString unit;
    } expected[] = {
        {chart->yAxis, chart->graph(0), QColor(255, 128, 64), QColor(127, 64, 32), "V"},
        {chart->yAxis2, chart->graph(1), QColor(10, 200, 31), QColor(5, 100, 15), "mA"},
    };
    for (const auto& e : expected) {
        QCOMPARE(e.axis->basePen().color(), e.color);
        QCOMPARE(e.axis->tickLabelColor(), e.color);
        QCOMPARE(e.axis->labelColor(), e.color);
        QCOMPARE(e.axis->grid()->pen().color(), e.grid);
        QVERIFY(e.axis->grid()->visible());
        QCOMPARE(e.axis->label(), e.unit);
        QCOMPARE(e.series->pen().color(), e.color);
        QCOMPARE(e.series->pen().width(), 1);
        QCOMPARE(e.series->valueAxis(), e.axis);
    }
    QCOMPARE(chart->yAxis->range(), QCPRange(-5.0, 5.0));
    QCOMPARE(control<ColorSwatch>(*w.dlg, "Couleur donnée 1")->color(), QColor(255, 128, 64));
    QCOMPARE(control<ColorSwatch>(*w.dlg, "Couleur donnée 2")->color(), QColor(10, 200, 31));
}

// Connecter is enabled unless nothing is configured. Start and the resolution control need a
// connected link, paused or not; One needs it paused and RAZ needs it running. The icons show what
// a click would do next: play while paused, pause while running, the unplugging icon while
// connected.
void MainWindowTest::linkStatus_data()
{
    QTest::addColumn<LinkState>("state");
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("connectEnabled");
    QTest::addColumn<QString>("connectIcon");
    QTest::addColumn<QString>("lamp");
    QTest::addColumn<bool>("startEnabled");
    QTest::addColumn<QString>("startIcon");
    QTest::addColumn<bool>("razEnabled");
    QTest::addColumn<bool>("oneEnabled");
    QTest::addColumn<bool>("spinEnabled");

    // These texts hold the default endpoints, because linkStatus copies them from a window started
    // without config.ini. A change of the defaults has to be repeated here. The tabs and line ends
    // are compared exactly, and the TCP text ends with a newline where the serial one does not.
    const QString serial = "Configuré par liaison Série :\tPort : COM3\n\t\t\tVitesse : 250000 Bauds";
    const QString tcp = "Configuré par liaison TCP/IP :\tIP Serveur : 192.168.1.177\n\t\t\tPort : 5005\n";
    const QString connect = ":/icons/plug_connect.svg", disconnect = ":/icons/plug_disconnect.svg";
    const QString red = ":/icons/lamp_red.svg", green = ":/icons/lamp_green.svg";
    const QString play = ":/icons/play.svg", pause = ":/icons/pause.svg";

    // A link that is not connected is always shown paused, whatever the flag said.
    QTest::newRow("not configured") << LinkState::NotConfigured << SourceKind::Serial << false << "Non configuré"
                                    << false << connect << red << false << play << false << false << false;
    QTest::newRow("configured, serial") << LinkState::Configured << SourceKind::Serial << false << serial << true
                                        << connect << red << false << play << false << false << false;
    QTest::newRow("configured, TCP") << LinkState::Configured << SourceKind::Tcp << true << tcp << true << connect
                                     << red << false << play << false << false << false;
    QTest::newRow("connected, paused") << LinkState::Connected << SourceKind::Tcp << true << tcp << true
                                       << disconnect << green << true << play << false << true << true;
    QTest::newRow("connected, running") << LinkState::Connected << SourceKind::Serial << false << serial << true
                                        << disconnect << green << true << pause << true << false << true;
}

void MainWindowTest::linkStatus()
{
    QFETCH(LinkState, state);
    QFETCH(SourceKind, kind);
    QFETCH(bool, paused);
    QFETCH(QString, status);
    QFETCH(bool, connectEnabled);
    QFETCH(QString, connectIcon);
    QFETCH(QString, lamp);
    QFETCH(bool, startEnabled);
    QFETCH(QString, startIcon);
    QFETCH(bool, razEnabled);
    QFETCH(bool, oneEnabled);
    QFETCH(bool, spinEnabled);

    WorkingFolder folder;
    MainWindow w;
    // How each state shows; the session is reached in these states in the live window test.
    LinkView view;
    // The view is filled by hand and given straight to the window, so no link is opened. The
    // endpoints come from the window's own settings, which are the defaults in an empty folder.
    view.state = state;
    view.kind = kind;
    view.paused = paused;
    view.endpoints = w.dlg->settings.link;
    w.dlg->showLinkStatus(view);

    QCOMPARE(control<QPlainTextEdit>(*w.dlg, "Statut de la liaison")->toPlainText(), status);
    QCOMPARE(w.button("Connecter")->isEnabled(), connectEnabled);
    QVERIFY(showsIcon(w.button("Connecter")->icon(), connectIcon));
    const QLabel* lampLabel = control<QLabel>(*w.dlg, "Voyant de liaison");
    QVERIFY(lampLabel);
    // The lamp is a picture in a label, so it is compared pixel by pixel with the icon drawn at 64
    // by 32. A lamp shown at another size fails here even with the right icon.
    QCOMPARE(lampLabel->pixmap().toImage(), QIcon(lamp).pixmap(QSize(64, 32)).toImage());
    QCOMPARE(w.button("Start")->isEnabled(), startEnabled);
    QVERIFY(showsIcon(w.button("Start")->icon(), startIcon));
    QCOMPARE(w.button("RAZ")->isEnabled(), razEnabled);
    QCOMPARE(w.button("One")->isEnabled(), oneEnabled);
    QCOMPARE(control<UpDownControl>(*w.dlg, "Résolution d'affichage")->isEnabled(), spinEnabled);
    // The flag kept by the window is checked as well as the icons: the "configured, serial" row
    // passes paused as false, and link.paused must still read true.
    if (state != LinkState::Connected) QVERIFY(w.dlg->link.paused);
    // These answer in every state.
    for (const char* name : {"Configurer", "Save Current", "Param", "Quitter"})
        QVERIFY2(w.button(name)->isEnabled(), name);
}

void MainWindowTest::iconButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::newRow("Connecter") << "Connecter" << ":/icons/plug_connect.svg";
    QTest::newRow("Start") << "Start" << ":/icons/play.svg";
    QTest::newRow("One") << "One" << ":/icons/single_sweep.svg";
    QTest::newRow("RAZ") << "RAZ" << ":/icons/reset.svg";
    QTest::newRow("Save Current") << "Save Current" << ":/icons/record.svg";
    QTest::newRow("Param") << "Param" << ":/icons/gear.svg";
}

// These buttons carry an icon in place of a text, so the tooltip is the one place where the
// caption can be seen. It must start with the caption and " : ", and the length test asks for at
// least one more character, so a caption without an explanation fails.
void MainWindowTest::iconButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    WorkingFolder folder;
    MainWindow w;
    QAbstractButton* b = w.button(name);
    QVERIFY(b);
    QVERIFY(b->text().isEmpty());
    // The caption, which the icon hides, then what the button does.
    QVERIFY2(b->toolTip().startsWith(name + " : ") && b->toolTip().size() > name.size() + 3,
             qPrintable(b->toolTip()));
    // Qt draws SVG icons through a plugin and gives a null pixmap when it is absent. Checking that
    // first gives a message about the missing support instead of a puzzling icon mismatch on the
    // next line.
    QVERIFY2(!QIcon(icon).pixmap(24).isNull(), "the SVG icons cannot be drawn (Qt's SVG support missing?)");
    QVERIFY(showsIcon(b->icon(), icon));
}

// The measures column holds a fragment that the description must contain, so the wording around it
// may change. The name, by contrast, is compared whole.
void MainWindowTest::gaugesSayWhatTheyMeasure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("measures");
    QTest::newRow("Link") << "Link" << "octets reçus du boîtier qui attendent d'être lus";
    QTest::newRow("Buf") << "Buf" << "échantillons reçus pas encore tracés";
}

// A gauge's name is a short caption; what it measures is told to the eye and
// to a screen reader alike.
void MainWindowTest::gaugesSayWhatTheyMeasure()
{
    QFETCH(QString, name);
    QFETCH(QString, measures);
    WorkingFolder folder;
    MainWindow w;
    auto* gauge = control<QProgressBar>(*w.dlg, name);
    QVERIFY(gauge);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(gauge);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), name);
    const QString description = iface->text(QAccessible::Description);
    QVERIFY2(description.contains(measures), qPrintable(description));
    // Tooltip and accessible description must be the same string; a text changed in one place
    // alone fails here.
    QCOMPARE(gauge->toolTip(), description);
}

// A double quote is refused as it is typed and the keys around it still count: Co"urant leaves
// Courant, and "A" in quotes leaves A.
void MainWindowTest::channelEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("name 1") << "Nom donnée 1" << "Tension" << "Tension";
    QTest::newRow("name 2, a quote refused") << "Nom donnée 2" << "Co\"urant" << "Courant";
    QTest::newRow("unit 1") << "Unité donnée 1" << "mV" << "mV";
    QTest::newRow("unit 2, a quote refused") << "Unité donnée 2" << "\"A\"" << "A";
}

void MainWindowTest::channelEdits()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    WorkingFolder folder;
    MainWindow w;
    QLineEdit* field = control<QLineEdit>(*w.dlg, edit);
    QVERIFY(field);
    const bool isName = edit.startsWith("Nom");
    const int n = edit.endsWith('1') ? 1 : 2;
    // A reference, not a copy: the loop below reads it after each key to see what the window has
    // just written into its settings.
    ChannelSettings& ch = n == 1 ? w.dlg->settings.channel1 : w.dlg->settings.channel2;
    QCustomPlot* chart = w.dlg->chart();
    const auto shown = [&] {
        // A channel's name is shown as the name of its graph, while its unit is the label of its
        // axis, left for channel 1 and right for channel 2. Graphs count from 0, hence n - 1.
        return isName ? chart->graph(n - 1)->name() : (n == 1 ? chart->yAxis : chart->yAxis2)->label();
    };

    // Clears the default text first, so that sofar, which starts empty, matches the field from the
    // first character on.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QString sofar;
    for (const QChar c : typed) {
        QTest::keyClicks(field, QString(c));
        // A quote leaves sofar as it was, so the two comparisons below then prove that the refused
        // key changed neither the settings nor the chart. For "A" in quotes, the expected values
        // run: empty, A, A.
        if (c != '"') sofar += c;
        // Every keystroke reaches the settings and the chart at once.
        QCOMPARE(QString::fromStdWString(isName ? ch.name : ch.unit), sofar);
        QCOMPARE(shown(), sofar);
    }
    QCOMPARE(field->text(), kept);
    QCOMPARE(sofar, kept);
}

// The same fields filled without any key press. For the insertion, the default Data2 is split at
// position 2: "Da", then x"y with its quote dropped, then "ta2", which gives Daxyta2.
void MainWindowTest::channelEditsTakeTextFromAssistiveTech_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("route");  // replace, insert (at 2) or value
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    QTest::newRow("name 1 replaced") << "Nom donnée 1" << "replace" << "Tension" << "Tension";
    QTest::newRow("unit 2 replaced, quotes dropped") << "Unité donnée 2" << "replace" << "\"mA\"" << "mA";
    QTest::newRow("name 2, a quote inserted") << "Nom donnée 2" << "insert" << "x\"y" << "Daxyta2";
    QTest::newRow("unit 1 set as its value") << "Unité donnée 1" << "value" << "mV" << "mV";
}

// Text from assistive technology arrives whole and sends no key events, so a filter placed on the
// keyboard would not see it. All three routes must drop the quotes the same way and still update
// both the settings and the chart.
void MainWindowTest::channelEditsTakeTextFromAssistiveTech()
{
    QFETCH(QString, edit);
    QFETCH(QString, route);
    QFETCH(QString, text);
    QFETCH(QString, kept);

    WorkingFolder folder;
    MainWindow w;
    QLineEdit* field = control<QLineEdit>(*w.dlg, edit);
    QVERIFY(field);
    const bool isName = edit.startsWith("Nom");
    const int n = edit.endsWith('1') ? 1 : 2;
    const ChannelSettings& ch = n == 1 ? w.dlg->settings.channel1 : w.dlg->settings.channel2;
    QCustomPlot* chart = w.dlg->chart();

    if (route == "replace") {
        QVERIFY(replaceTextByAction(field, text));
    } else if (route == "insert") {
        QVERIFY(insertTextByAction(field, 2, text));
    } else {
        // Any route other than "replace" and "insert" ends here, so a misspelt route in the table
        // is tested as a value.
        QAccessible::queryAccessibleInterface(field)->setText(QAccessible::Value, text);
    }

    QCOMPARE(field->text(), kept);
    QCOMPARE(QString::fromStdWString(isName ? ch.name : ch.unit), kept);
    QCOMPARE(isName ? chart->graph(n - 1)->name() : (n == 1 ? chart->yAxis : chart->yAxis2)->label(), kept);
}

// The window column picks what listsAnnouncedByTheirNames opens: "param" and "about" build a
// dialog, any other word means the main window. An empty list of names states that the dialog has
// no lists to announce.
void MainWindowTest::listsAnnouncedByTheirNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("names");

    // A list added to one of these windows must come with its name.
    QTest::newRow("Vesko") << "main"
                           << QStringList{"Mode de déclenchement", "Source du déclenchement", "Front",
                                          "Position du déclenchement"};
    QTest::newRow("Paramètres des données") << "param" << QStringList{};
    QTest::newRow("About Tramilo") << "about" << QStringList{};
}

void MainWindowTest::listsAnnouncedByTheirNames()
{
    QFETCH(QString, window);
    QFETCH(QStringList, names);

    WorkingFolder folder;
    MainWindow w;
    // Declared after w so that it is destroyed first, while the main window passed to its
    // constructor still exists. It stays null when the main window itself is examined.
    std::unique_ptr<QDialog> dialog;
    if (window == "param") dialog = std::make_unique<CParamDlg>(w.dlg->settings, w.dlg.get());
    else if (window == "about") dialog = std::make_unique<CAboutDlg>(w.dlg.get());
    QWidget& shown = dialog ? static_cast<QWidget&>(*dialog) : static_cast<QWidget&>(*w.dlg);
    // show() returns at once, unlike exec(), so the lists can be examined while the dialog is open
    // without a modal loop to break out of.
    shown.show();

    const QString faults = listsNotAnnounced(shown, names);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

// Roles travel as int, a type Qt Test can already store and print. An empty action means that
// nothing is checked about actions for that row, not that the control must offer none.
void MainWindowTest::addedControlsFoundAndDrivenByAssistiveTech_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("action");  // what a screen reader offers to do with it, if anything

    // Qt presents a checkable button as a check box, which AT-SPI announces as a
    // toggle; with no link there is nothing to record, and it says so.
    QTest::newRow("record toggle") << "Enregistrer" << int(QAccessible::CheckBox) << false << QString();
    QTest::newRow("recording duration") << "Durée d'enregistrement" << int(QAccessible::StaticText) << true
                                        << QString();
    QTest::newRow("open a recording") << "Ouvrir un enregistrement" << int(QAccessible::Button) << true
                                      << QAccessibleActionInterface::pressAction();
    QTest::newRow("trigger level") << "Niveau de déclenchement" << int(QAccessible::EditableText) << true << QString();
    QTest::newRow("trigger state") << "État du déclenchement" << int(QAccessible::StaticText) << true << QString();
}

// The controls added beside the live chart, found the way a screen reader
// finds them: by the name and role their accessibility interface reports,
// with the action it would offer.
void MainWindowTest::addedControlsFoundAndDrivenByAssistiveTech()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(bool, enabled);
    QFETCH(QString, action);

    WorkingFolder folder;
    MainWindow w;
    QList<QAccessibleInterface*> found;
    for (QWidget* child : w.dlg->findChildren<QWidget*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        if (iface && iface->text(QAccessible::Name) == name) found << iface;
    }
    // Exactly one: a second widget reporting the same name would leave a screen reader's user
    // unable to tell them apart, and fails just as a missing one does. It also guarantees an
    // element for the front() calls below.
    QCOMPARE(found.size(), 1);
    QCOMPARE(int(found.front()->role()), role);
    QCOMPARE(!found.front()->state().disabled, enabled);
    if (!action.isEmpty()) {
        QAccessibleActionInterface* actions = found.front()->actionInterface();
        QVERIFY(actions);
        QVERIFY2(actions->actionNames().contains(action), qPrintable(actions->actionNames().join(", ")));
    }
}

// In the cancelled rows, the expected colours are the channels' defaults, so changing a default
// means changing it here. The chosen colour of those rows, 1, 2, 3, must not turn up anywhere.
void MainWindowTest::colourSwatch_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QColor>("chosen");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("channel 1, a colour chosen") << 1 << QColor(255, 128, 64) << true << QColor(255, 128, 64);
    QTest::newRow("channel 2, a colour chosen") << 2 << QColor(10, 200, 31) << true << QColor(10, 200, 31);
    // Cancel keeps the channel's colour, whatever the chooser showed.
    QTest::newRow("channel 1, cancelled") << 1 << QColor(1, 2, 3) << false << QColor(240, 240, 40);
    QTest::newRow("channel 2, cancelled") << 2 << QColor(1, 2, 3) << false << QColor(240, 40, 240);
}

void MainWindowTest::colourSwatch()
{
    QFETCH(int, channel);
    QFETCH(QColor, chosen);
    QFETCH(bool, accept);
    QFETCH(QColor, expected);

    WorkingFolder folder;
    MainWindow w;
    ColorSwatch* swatch = control<ColorSwatch>(*w.dlg, QString("Couleur donnée %1").arg(channel));
    QVERIFY(swatch);

    QColor offered;
    // Set up before the click, because the click opens a modal dialog and returns after it has
    // closed. If some other modal window appears, it is closed so that the test can go on; offered
    // then stays an invalid colour and the comparison with black fails.
    whenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Read before setCurrentColor replaces it: this is the colour the chooser opened with.
        offered = dialog->currentColor();
        dialog->setCurrentColor(chosen);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(swatch, Qt::LeftButton);

    // The chooser starts from black for both channels, not from the channel's present colour.
    QCOMPARE(offered, QColor(Qt::black));
    const Color stored = channel == 1 ? w.dlg->settings.channel1.color : w.dlg->settings.channel2.color;
    QCOMPARE(stored, rgb(expected.red(), expected.green(), expected.blue()));
    QCOMPARE(swatch->color(), expected);
    QCPAxis* axis = channel == 1 ? w.dlg->chart()->yAxis : w.dlg->chart()->yAxis2;
    QCOMPARE(axis->basePen().color(), expected);
    QCOMPARE(axis->grid()->pen().color(), QColor(expected.red() / 2, expected.green() / 2, expected.blue() / 2));
    QCOMPARE(w.dlg->chart()->graph(channel - 1)->pen().color(), expected);
}

// Hides and shows one curve at a time with real clicks. The second click puts the curve back, so
// channel 2 starts its turn with both curves visible.
void MainWindowTest::channelCheckBoxes()
{
    WorkingFolder folder;
    MainWindow w;
    QCustomPlot* chart = w.dlg->chart();
    for (int n : {1, 2}) {
        QCheckBox* box = control<QCheckBox>(*w.dlg, QString("Afficher donnée %1").arg(n));
        QVERIFY(box);
        QVERIFY(box->isChecked());
        QVERIFY(chart->graph(n - 1)->visible());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!chart->graph(n - 1)->visible());
        // 2 - n is the index of the other channel's graph: 1 for channel 1 and 0 for channel 2.
        // Hiding one curve must leave the other alone.
        QVERIFY(chart->graph(2 - n)->visible());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(chart->graph(n - 1)->visible());
    }
}

// Every checkable control of the window, each driven by the toggle action
// that assistive technology offers (no click): the control must act on the
// change of its state, never on a click alone. "Enregistrer" needs a box and
// is driven in the recording window test; a checkable control added later
// fails here until it gets its row.
void MainWindowTest::everyToggleActsOnItsToggleAction()
{
    WorkingFolder folder;
    MainWindow w;
    QStringList checkable;
    // Takes the accessible name, or the button's text when that name is empty, so a checkable
    // button without either still adds an entry and upsets the comparison.
    for (QAbstractButton* b : w.dlg->findChildren<QAbstractButton*>())
        if (b->isCheckable()) checkable << b->accessibleName() + (b->accessibleName().isEmpty() ? b->text() : "");
    // Sorted so that the order in which the widgets were created does not matter. The expected
    // list has to be kept in the same order.
    checkable.sort();
    QCOMPARE(checkable, (QStringList{"Afficher donnée 1", "Afficher donnée 2", "Détection de crête", "Enregistrer"}));

    QCustomPlot* chart = w.dlg->chart();
    for (int n : {1, 2}) {
        QCheckBox* box = control<QCheckBox>(*w.dlg, QString("Afficher donnée %1").arg(n));
        QVERIFY(toggleByAction(box));
        QVERIFY(!box->isChecked());
        QVERIFY(!chart->graph(n - 1)->visible());
        QVERIFY(toggleByAction(box));
        QVERIFY(chart->graph(n - 1)->visible());
    }

    // Peak detection follows the link at once, the chart gets its bands, and
    // the choice is the user's next time too.
    QCheckBox* peaks = control<QCheckBox>(*w.dlg, "Détection de crête");
    QVERIFY(toggleByAction(peaks));
    QVERIFY(w.dlg->session().peakDetection());
    // Two graphs and one band for each channel make 4; without peak detection the count goes back
    // to 2, so the bands are removed and not merely hidden.
    QCOMPARE(chart->plottableCount(), 4);
    {
        // A second window in the same folder starts while the first is still open. It finds the
        // choice already made, so the toggle itself must have stored it rather than the closing of
        // the window. The window called after checks the same for switching it off.
        MainWindow next;
        QVERIFY(control<QCheckBox>(*next.dlg, "Détection de crête")->isChecked());
        QVERIFY(next.dlg->session().peakDetection());
    }
    QVERIFY(toggleByAction(peaks));
    QVERIFY(!w.dlg->session().peakDetection());
    QCOMPARE(chart->plottableCount(), 2);
    MainWindow after;
    QVERIFY(!control<QCheckBox>(*after.dlg, "Détection de crête")->isChecked());
}

// The names are bytes from end to end. A relative one is put behind the folder passed in, an
// absolute one stays as it is, and a word starting with a dash is dropped until "--" has been
// seen. In the Latin-1 literal the dot ends the \xE9 escape; a hexadecimal digit there would be
// read as part of it.
void MainWindowTest::recordFileArgumentsKeepTheBytesOfTheirNames_data()
{
    QTest::addColumn<QByteArrayList>("arguments");  // after the program's name
    QTest::addColumn<QByteArrayList>("records");
    QTest::newRow("relative and absolute") << QByteArrayList{"a.csv", "/data/b.csv"}
                                           << QByteArrayList{"/here/a.csv", "/data/b.csv"};
    // Latin-1 "café" is no UTF-8: made text, it would name another file.
    QTest::newRow("a Latin-1 name") << QByteArrayList{"caf\xE9.csv"} << QByteArrayList{"/here/caf\xE9.csv"};
    QTest::newRow("options left out") << QByteArrayList{"--home-folder", "x.csv"} << QByteArrayList{"/here/x.csv"};
    QTest::newRow("after --, a name") << QByteArrayList{"--", "-odd.csv"} << QByteArrayList{"/here/-odd.csv"};
}

void MainWindowTest::recordFileArgumentsKeepTheBytesOfTheirNames()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, records);
    // Built like the argv of main, with the program's name first. The pointers are borrowed from
    // arguments, which must stay alive and unchanged until the call returns.
    std::vector<const char*> argv{"tramilo"};
    for (const QByteArray& a : arguments) argv.push_back(a.constData());
    QCOMPARE(recordFileArguments(static_cast<int>(argv.size()), argv.data(), "/here"), records);
}

void MainWindowTest::aRecordNamedInAnotherEncodingOpens()
{
    WorkingFolder folder;
    // Put together as bytes and never decoded to a QString, since a lone E9 byte is not valid
    // UTF-8 and would not survive the round trip.
    const QByteArray name = QFile::encodeName(folder.path()) + "/caf\xE9.csv";
    {
        // The inner block closes the stream, so the record is complete on disk before the window
        // opens it. Binary mode keeps the \r\n line ends as written.
        std::ofstream out(name.toStdString(), std::ios::binary);
        out << "Temps [s]; a [V]; b [V]\r\n0.000000; 1.000000; 2.000000\r\n0.000500; 3.000000; 4.000000\r\n";
    }
    MainWindow w;
    w.messages.clear();  // "config.ini" not found, in a fresh working folder
    w.dlg->openRecordFile(name);
    CRecordViewer* viewer = w.dlg->findChild<CRecordViewer*>();
    QVERIFY(viewer);
    // Polls for up to 5 seconds while the event loop runs, so the record need not be loaded by the
    // time openRecordFile returns.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isLoaded(), 5000);
    // Two samples for three lines: the heading is not counted.
    QCOMPARE(viewer->record().size(), std::size_t{2});
    QVERIFY(w.messages.empty());
}

// F1 opens the guide now (help_window_test); the About box stays in the
// window's menu, with the version, the licence and a way to the guide.
void MainWindowTest::about()
{
    WorkingFolder folder;
    MainWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));

    QString title, version, licence;
    // The texts are copied out while the box is open, for checking after it has gone. Following
    // the guide link is also what ends the box; without that link it is closed directly, so that
    // trigger() below can return.
    whenModalOpens([&](QWidget* modal) {
        title = modal->windowTitle();
        if (auto* text = modal->findChild<QLabel*>("text")) version = text->text();
        if (auto* label = modal->findChild<QLabel*>("licence")) licence = label->text();
        // Followed as a user does, by the link's own signal.
        QLabel* guide = control<QLabel>(*modal, "Guide de l'utilisateur");
        if (guide)
            emit guide->linkActivated(QStringLiteral("guide"));
        else
            modal->close();
    });
    QCOMPARE(w.dlg->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* entry = nullptr;
    for (QAction* a : w.dlg->actions())
        if (a->text() == "&About Tramilo...") entry = a;
    QVERIFY(entry);
    // The entry must not claim a key of its own, which leaves F1 to the guide.
    QVERIFY(entry->shortcut().isEmpty());
    // Returns once the box has closed, so the strings filled in by the lambda can be compared from
    // here on.
    entry->trigger();
    QCOMPARE(title, QString("About Tramilo"));
    QCOMPARE(version, QString("Tramilo " TRAMILO_VERSION));
    QVERIFY2(licence.contains("GNU GPL version 3 ou ultérieure"), qPrintable(licence));
    // The box has gone and the guide has opened from the top, beside the window.
    QVERIFY(!QApplication::activeModalWidget());
    auto* help = w.dlg->findChild<HelpWindow*>();
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->section(), QString());
    QVERIFY(w.dlg->isVisible());
}

// Three ways out accept and save the settings; Escape alone rejects and leaves no file behind.
void MainWindowTest::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    QTest::newRow("Quitter") << "Quitter" << true;
    QTest::newRow("Enter") << "Enter" << true;
    QTest::newRow("close box") << "close box" << true;
    QTest::newRow("Escape") << "Escape" << false;
}

void MainWindowTest::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, written);

    WorkingFolder folder;
    MainWindow w;
    // Focus and key presses need an active window, and the window system may take a while to grant
    // that.
    QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
    QLineEdit* name = control<QLineEdit>(*w.dlg, "Nom donnée 1");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Pression");

    if (how == "Quitter")
        QTest::mouseClick(w.button("Quitter"), Qt::LeftButton);
    else if (how == "Enter")
        QTest::keyClick(name, Qt::Key_Return);
    else if (how == "close box")
        QVERIFY(w.dlg->close());
    else
        QTest::keyClick(name, Qt::Key_Escape);

    // Return and Escape were sent to the name field, so they must pass through it to reach the
    // dialog.
    QVERIFY(!w.dlg->isVisible());
    // The close box counts as accepting here, whereas a plain QDialog rejects when it is closed
    // that way.
    QCOMPARE(w.dlg->result(), written ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // The folder started without config.ini, so its presence now shows that this way out wrote it,
    // and its absence that Escape did not.
    QCOMPARE(QFile::exists(folder.file("config.ini")), written);
    if (written) {
        SettingsSet saved;
        QCOMPARE(LoadConfig("config.ini", saved), ConfigLoad::kLoaded);
        QCOMPARE(QString::fromStdWString(saved.channel1.name), QString("Pression"));
    }
}

void MainWindowTest::paramDialogAppliesWhenItCloses_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("OK") << true;
    QTest::newRow("Escape") << false;
}

// The same edits are made in both rows. With OK they reach the chart and the settings; with Escape
// the chart keeps its defaults: 0 to 1023, Data1 and "[]".
void MainWindowTest::paramDialogAppliesWhenItCloses()
{
    QFETCH(bool, pressOk);
    WorkingFolder folder;
    MainWindow w;
    QCustomPlot* chart = w.dlg->chart();
    bool sawDialog = false;
    whenModalOpens([&](QWidget* dialog) {
        sawDialog = true;
        const struct {
            const char* field;
            const char* text;
        } edits[] = {{"Nom donnée 1", "Tension"}, {"Min donnée 1", "-2.5"}, {"Max donnée 1", "7"},
                     {"Unité donnée 2", "mA"}};
        for (const auto& e : edits) {
            auto* field = control<QLineEdit>(*dialog, e.field);
            QVERIFY(field);
            // Selecting everything makes the typed text replace the present value instead of being
            // inserted into it.
            field->selectAll();
            QTest::keyClicks(field, e.text);
        }
        if (pressOk)
            QTest::mouseClick(control<QAbstractButton>(*dialog, "OK"), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(w.button("Param"), Qt::LeftButton);
    // Needed above all for the Escape row, which expects unchanged values and would pass just as
    // well if no dialog had opened.
    QVERIFY(sawDialog);

    if (pressOk) {
        QCOMPARE(chart->yAxis->range(), QCPRange(-2.5, 7.0));
        QCOMPARE(chart->graph(0)->name(), QString("Tension"));
        QCOMPARE(chart->yAxis2->label(), QString("mA"));
        QVERIFY(w.dlg->settings.channel1.name == L"Tension");
    } else {
        QCOMPARE(chart->yAxis->range(), QCPRange(0.0, 1023.0));
        QCOMPARE(chart->graph(0)->name(), QString("Data1"));
        QCOMPARE(chart->yAxis2->label(), QString("[]"));
    }
}

// Both resolutions are in half milliseconds, so 400 is shown as "200". The Escape row expects the
// loaded value all the same: loading a configuration takes effect at once, unlike the fields typed
// into this dialog, which Escape discards.
void MainWindowTest::loadedResolutionIsShown_data()
{
    QTest::addColumn<int>("resolution");  // at start-up
    QTest::addColumn<int>("loaded");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spinPosition");

    QTest::newRow("1 ms, then 10 ms, OK") << 2 << 20 << true << "10" << 3;
    QTest::newRow("10 ms, then 200 ms, Escape") << 20 << 400 << false << "200" << 7;
    QTest::newRow("200 ms, then 1 ms") << 400 << 2 << true << "1" << 0;
    // As at start-up: a resolution the list does not offer shows nothing.
    QTest::newRow("10 ms, then one off the list") << 20 << 30 << true << "" << 0;
}

void MainWindowTest::loadedResolutionIsShown()
{
    QFETCH(int, resolution);
    QFETCH(int, loaded);
    QFETCH(bool, pressOk);
    QFETCH(QString, text);
    QFETCH(int, spinPosition);

    WorkingFolder folder;
    SettingsSet start;
    start.display.resolution = resolution;
    writeConfig(start);
    SettingsSet other;
    other.display.resolution = loaded;
    // Saved under another name, so the window still starts from config.ini with the first
    // resolution and meets this one when it is loaded through the dialog.
    SaveConfig(folder.file("other.ini").toStdString(), other);
    MainWindow w;

    bool sawDialog = false;
    whenModalOpens([&](QWidget* dialog) {
        sawDialog = true;
        // Has to come before the click on "Charger config", which opens the file dialog that this
        // call is to answer.
        chooseInNextFileDialog(folder.file("other.ini"));
        QTest::mouseClick(control<QAbstractButton>(*dialog, "Charger config"), Qt::LeftButton);
        if (pressOk)
            QTest::mouseClick(control<QAbstractButton>(*dialog, "OK"), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(w.button("Param"), Qt::LeftButton);
    QVERIFY(sawDialog);

    // Both parts are checked, since they can differ: 30 is kept in the settings although the list
    // does not offer it, while the text goes empty and the control returns to 0.
    QCOMPARE(w.dlg->settings.display.resolution, loaded);
    QCOMPARE(control<QLineEdit>(*w.dlg, "Résolution (ms)")->text(), text);
    QCOMPARE(control<UpDownControl>(*w.dlg, "Résolution d'affichage")->position(), spinPosition);
}

// Supplies main(), with the application object that widgets need, and runs the slots. As the
// Q_OBJECT class is defined in a .cpp file, its moc output has to be included after it, or the
// meta-object would be missing at link time.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
