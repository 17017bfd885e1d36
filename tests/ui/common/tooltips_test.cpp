// Every control of every window says what it does: a tooltip for the eye,
// read out by a screen reader as the control's description.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>
#include <qcustomplot.h>

#include <fstream>
#include <functional>
#include <memory>

#include "ui/common/help_window.h"
#include "ui/common/up_down_control.h"
#include "ui/link/choice_config.h"
#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "ui/main/about_dlg.h"
#include "ui/main/main_window.h"
#include "ui/processing/processing_window.h"
#include "ui/settings/param_dlg.h"
#include "ui/viewer/record_viewer.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

using WindowMaker = std::function<std::unique_ptr<QWidget>(const QString& folder)>;

// What a person acts on or reads a measure from; labels and the parts of
// Qt's own compound widgets (a list's edit, a scroll bar) are not among them.
bool isControl(QWidget* w)
{
    // Leaves out what sits directly inside a list, such as the line edit of an editable one, which
    // the QLineEdit test below would otherwise count as a control of its own.
    if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget())) return false;
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextBrowser*>(w) || qobject_cast<QProgressBar*>(w) ||
           qobject_cast<QCustomPlot*>(w) || qobject_cast<UpDownControl*>(w);
}

}  // namespace

// Needed for the makers to be stored in a test column and fetched again.
Q_DECLARE_METATYPE(WindowMaker)

class TooltipsTest : public QObject {
    Q_OBJECT
private slots:
    void everyControlSaysWhatItDoes_data();
    void everyControlSaysWhatItDoes();
};

// Rows hold functions and not windows, so that a window is built when its own row runs and is gone
// before the next one.
void TooltipsTest::everyControlSaysWhatItDoes_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("Vesko") << WindowMaker([](const QString&) {
        return std::make_unique<CTramiloDlg>(nullptr, [](QMessageBox::Icon, const QString&) {});
    });
    QTest::newRow("Traitement des acquisitions")
        << WindowMaker([](const QString&) { return std::make_unique<CDialogData>(ProcessingSource{}); });
    QTest::newRow("Enregistrement") << WindowMaker([](const QString& folder) {
        const QString file = folder + QStringLiteral("/mesure.csv");
        // Two samples, 0.0005 s apart, under a heading line that names the time and two data
        // columns.
        std::ofstream(file.toStdString()) << "Temps [s]; Data1 [V]; Data2 [V]\r\n0.0; 1.0; 2.0\r\n0.0005; 1.5; 2.5\r\n";
        const SettingsSet s;
        auto viewer =
            std::make_unique<CRecordViewer>(file, s.channel1, s.channel2, s.display, [](const QString&) {});
        // The controls are looked at soon after the maker returns, so the event loop runs here
        // until the viewer reports its file loaded, or the spy's default wait of 5 seconds is
        // over.
        QSignalSpy loaded(viewer.get(), &CRecordViewer::loaded);
        loaded.wait();
        return viewer;
    });
    QTest::newRow("Paramètres des données") << WindowMaker([](const QString&) {
        // Static, so that the settings are still there once the maker has returned and the dialog
        // is in use.
        static SettingsSet s;
        return std::make_unique<CParamDlg>(s);
    });
    QTest::newRow("Choix de la source") << WindowMaker([](const QString&) { return std::make_unique<ChoiceConfig>(); });
    QTest::newRow("Paramètres série") << WindowMaker([](const QString&) {
        static LinkSettings link;
        return std::make_unique<SerialLink>(link);
    });
    QTest::newRow("Paramètres réseaux") << WindowMaker([](const QString&) {
        static LinkSettings link;
        return std::make_unique<NetworkLink>(link);
    });
    QTest::newRow("About Tramilo") << WindowMaker([](const QString&) { return std::make_unique<CAboutDlg>(); });
    QTest::newRow("Aide") << WindowMaker([](const QString&) {
        auto help = std::make_unique<HelpWindow>();
        help->showSection(QString());
        return help;
    });
}

void TooltipsTest::everyControlSaysWhatItDoes()
{
    QFETCH(WindowMaker, make);
    // Declared before the window and so removed after it: the viewer's file lies in this folder.
    WorkingFolder folder;
    std::unique_ptr<QWidget> window = make(folder.path());
    window->show();

    QStringList silent;
    int controls = 0;
    // The search goes through nested children too, and does not ask whether they are visible, so a
    // control hidden at the start needs its words as well.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!isControl(w)) continue;
        ++controls;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        // Both texts are required, the tooltip and the description a screen reader gets. Failures
        // are gathered so that one run names them all, by object name where there is no accessible
        // name.
        if (w->toolTip().isEmpty() || !iface || iface->text(QAccessible::Description).isEmpty())
            silent << (name.isEmpty() ? w->objectName() : name);
    }
    // Without this, a window in which no control was recognised would pass with nothing checked.
    QVERIFY(controls > 0);
    QVERIFY2(silent.isEmpty(), qPrintable("without a word on what they do: " + silent.join(QStringLiteral(", "))));
}

QTEST_MAIN(TooltipsTest)
#include "tooltips_test.moc"
