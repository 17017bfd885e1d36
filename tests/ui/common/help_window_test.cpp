// The user guide inside the program: F1 and the "?" button of each window open
// it at that window's section, and every link of the guide leads somewhere.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>

#include "ui/common/help_access.h"
#include "ui/common/help_window.h"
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

// The visible windows a screen reader announces as the guide.
QList<QWidget*> helpWindowsShown()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (w->isVisible() && iface && iface->text(QAccessible::Name) == QStringLiteral("Aide")) found << w;
    }
    return found;
}

// The block of `document` that holds the anchor `name`, invalid when none does.
QTextBlock anchorBlock(const QTextDocument& document, const QString& name)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name)) return block;
    return {};
}

// Every window of the program that has a section of its own in the guide,
// with that section.
QList<std::tuple<const char*, WindowMaker, const char*>> windowsWithASection()
{
    const auto quiet = [](QMessageBox::Icon, const QString&) {};
    return {
        {"main window",
         [quiet](const QString&) { return std::make_unique<CTramiloDlg>(nullptr, quiet); },
         "fenetre-principale"},
        {"processing", [](const QString&) { return std::make_unique<CDialogData>(ProcessingSource{}); }, "traitement"},
        {"viewer",
         [](const QString& folder) {
             const QString file = folder + QStringLiteral("/mesure.csv");
             std::ofstream(file.toStdString()) << "Temps [s]; Data1 [V]; Data2 [V]\r\n0.0; 1.0; 2.0\r\n";
             const SettingsSet s;
             return std::make_unique<CRecordViewer>(file, s.channel1, s.channel2, s.display,
                                                    [](const QString&) {});
         },
         "visionneuse"},
        {"parameters",
         [](const QString&) {
             static SettingsSet s;
             return std::make_unique<CParamDlg>(s);
         },
         "parametres"},
        {"source choice", [](const QString&) { return std::make_unique<ChoiceConfig>(); }, "choix-source"},
        {"serial link",
         [](const QString&) {
             static LinkSettings link;
             return std::make_unique<SerialLink>(link);
         },
         "liaison-serie"},
        {"network link",
         [](const QString&) {
             static LinkSettings link;
             return std::make_unique<NetworkLink>(link);
         },
         "liaison-reseau"},
    };
}

// The guide as the help window holds it.
std::unique_ptr<HelpWindow> guideShown()
{
    auto help = std::make_unique<HelpWindow>();
    help->showSection(QString());
    return help;
}

}  // namespace

Q_DECLARE_METATYPE(WindowMaker)

class HelpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensAtTheWindowsSection_data();
    void opensAtTheWindowsSection();
    void everySectionIsInTheGuide_data();
    void everySectionIsInTheGuide();
    void everyLinkOfTheGuideResolves();
    void followedLinkTakesTheCursorToItsSection();
    void everyWindowIsAnnouncedAsAWindow();
};

void HelpWindowTest::opensAtTheWindowsSection_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::addColumn<bool>("byKey");  // F1, or the "?" button pressed as a screen reader does
    QTest::addColumn<QString>("section");

    for (const auto& [name, make, section] : windowsWithASection()) {
        QTest::addRow("%s, F1", name) << make << true << QString(section);
        QTest::addRow("%s, ?", name) << make << false << QString(section);
    }
}

void HelpWindowTest::opensAtTheWindowsSection()
{
    QFETCH(WindowMaker, make);
    QFETCH(bool, byKey);
    QFETCH(QString, section);
    WorkingFolder folder;
    std::unique_ptr<QWidget> window = make(folder.path());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(helpWindowsShown().isEmpty());

    // Asked twice, from the window each time, the guide opens once; read
    // elsewhere in between, it comes back to the section.
    for (int asked = 0; asked < 2; ++asked) {
        for (QWidget* open : helpWindowsShown())
            if (auto* help = qobject_cast<HelpWindow*>(open)) help->browser()->verticalScrollBar()->setValue(0);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (byKey) {
            QTest::keyClick(window.get(), Qt::Key_F1);
        } else {
            auto* button = control<QAbstractButton>(*window, QStringLiteral("Aide"));
            QVERIFY(button);
            QCOMPARE(button->toolTip(), QStringLiteral("Aide (F1)"));
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface && iface->actionInterface());
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // A screen reader's press animates the click, which lands a moment later.
            QTRY_COMPARE(clicked.count(), 1);
        }
        QCOMPARE(helpWindowsShown().size(), 1);
    }
    const QList<QWidget*> shown = helpWindowsShown();
    auto* help = qobject_cast<HelpWindow*>(shown.front());
    QVERIFY(help);
    QTextBrowser* browser = help->browser();
    QCOMPARE(browser->source().fragment(), section);
    // Scrolled to the section: its heading is the first line in view, unless
    // the guide ends before it can be.
    const QTextBlock heading = anchorBlock(*browser->document(), section);
    QVERIFY2(heading.isValid(), qPrintable(section));
    QScrollBar* scroll = browser->verticalScrollBar();
    QVERIFY(scroll->value() > 0);
    if (scroll->value() < scroll->maximum())
        QCOMPARE(browser->cursorForPosition(QPoint(4, 4)).block().blockNumber(), heading.blockNumber());
    // A screen reader reads from the text cursor: it stands at the heading too.
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(browser);
    QVERIFY(text && text->textInterface());
    QCOMPARE(browser->document()->findBlock(text->textInterface()->cursorPosition()).blockNumber(),
             heading.blockNumber());

    // Escape closes the guide, not the window it was opened from.
    // In front, where the keys go.
    QTRY_COMPARE(QApplication::activeWindow(), help);
    QTest::keyClick(help, Qt::Key_Escape);
    QVERIFY(helpWindowsShown().isEmpty());
    QVERIFY(window->isVisible());
}

void HelpWindowTest::everySectionIsInTheGuide_data()
{
    QTest::addColumn<QString>("section");
    for (const QLatin1String section :
         {help_section::kMainWindow, help_section::kSourceChoice, help_section::kSerialLink,
          help_section::kNetworkLink, help_section::kParameters, help_section::kProcessing, help_section::kViewer})
        QTest::newRow(section.data()) << QString(section);
}

// The sections F1 opens at, the link dialogs' among them, are anchors of the guide.
void HelpWindowTest::everySectionIsInTheGuide()
{
    QFETCH(QString, section);
    const std::unique_ptr<HelpWindow> help = guideShown();
    QVERIFY(anchorBlock(*help->browser()->document(), section).isValid());
}

// Every link of the guide leads to an anchor of the guide or to a resource of
// the program, and every picture is there: the guide is read without a
// network, in the program and installed as a file.
void HelpWindowTest::everyLinkOfTheGuideResolves()
{
    const std::unique_ptr<HelpWindow> help = guideShown();
    QTextBrowser* browser = help->browser();
    const QTextDocument& document = *browser->document();
    QVERIFY2(!document.toPlainText().isEmpty(), "the guide is not among the program's resources");
    const QUrl guide = HelpWindow::guideUrl();

    QStringList links, faults;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString target = format.anchorHref();
            if (format.isImageFormat()) target = format.toImageFormat().name();
            if (target.isEmpty()) continue;
            links << target;
            const QUrl url = browser->source().resolved(QUrl(target));
            if (url.adjusted(QUrl::RemoveFragment) == guide) {
                if (url.hasFragment() && !anchorBlock(document, url.fragment()).isValid())
                    faults << target + QStringLiteral(": no such section");
            } else if (url.scheme() == QLatin1String("qrc")) {
                if (!QFile::exists(QLatin1Char(':') + url.path())) faults << target + QStringLiteral(": no such file");
            } else {
                faults << target + QStringLiteral(": leads outside the guide");
            }
        }
    }
    QVERIFY(!links.isEmpty());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

// A link followed inside the guide moves the reading cursor to where it leads.
void HelpWindowTest::followedLinkTakesTheCursorToItsSection()
{
    const std::unique_ptr<HelpWindow> help = guideShown();
    QTextBrowser* browser = help->browser();
    QCOMPARE(browser->textCursor().position(), 0);
    const QString section = QString(help_section::kViewer);
    browser->setSource(QUrl(QLatin1Char('#') + section));
    QCOMPARE(help->section(), section);
    QTRY_COMPARE(browser->textCursor().block().blockNumber(), anchorBlock(*browser->document(), section).blockNumber());
    help->showSection(QString());
    QCOMPARE(browser->textCursor().position(), 0);
}

// Every top-level window of the program, as a screen reader is told of it:
// a window or a dialog, never the "filler" of a plain widget, which is not
// announced as a window at all.
void HelpWindowTest::everyWindowIsAnnouncedAsAWindow()
{
    QList<std::pair<QString, WindowMaker>> windows;
    for (const auto& [name, make, section] : windowsWithASection()) windows.append({QString::fromLatin1(name), make});
    windows.append({QStringLiteral("help"), [](const QString&) { return std::unique_ptr<QWidget>(guideShown()); }});
    windows.append({QStringLiteral("about"), [](const QString&) { return std::make_unique<CAboutDlg>(); }});

    WorkingFolder folder;
    QStringList fillers;
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> window = make(folder.path());
        window->show();
        QVERIFY(window->isWindow());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window.get());
        QVERIFY2(iface, qPrintable(name));
        const QAccessible::Role role = iface->role();
        qInfo("%s: %s, role %s", qPrintable(name), qPrintable(iface->text(QAccessible::Name)),
              role == QAccessible::Window ? "window" : role == QAccessible::Dialog ? "dialog" : "other");
        if (role != QAccessible::Window && role != QAccessible::Dialog)
            fillers << QStringLiteral("%1 (role %2)").arg(name).arg(static_cast<int>(role));
    }
    QVERIFY2(fillers.isEmpty(), qPrintable(fillers.join(QStringLiteral(", "))));
}

QTEST_MAIN(HelpWindowTest)
#include "help_window_test.moc"
