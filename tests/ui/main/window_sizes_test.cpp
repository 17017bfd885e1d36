// Every window fits a 1366×768 laptop screen at its smallest, can be made
// larger and gives the extra room to its charts, and opens again where the
// user left it.

#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <fstream>
#include <functional>
#include <memory>

#include "ui/common/help_window.h"
#include "ui/common/user_settings.h"
#include "ui/common/window_placement.h"
#include "ui/link/network_link_dialog.h"
#include "ui/link/serial_link_dialog.h"
#include "ui/main/main_window.h"
#include "ui/processing/processing_chart.h"
#include "ui/processing/processing_window.h"
#include "ui/settings/param_dlg.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_viewer.h"

using namespace tramilo;

namespace {

// A window together with the charts that should take its extra room.
struct Shown {
    std::unique_ptr<QWidget> window;
    std::vector<QWidget*> charts;
};
using WindowMaker = std::function<Shown()>;

// The laptop screen, and what a window manager's title bar and borders add.
constexpr QSize kLaptop{1366, 768};
constexpr QSize kFrame{16, 40};

void quiet(QMessageBox::Icon, const QString&) {}

}  // namespace

Q_DECLARE_METATYPE(WindowMaker)

class WindowSizesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowFitsALaptopAndGrowsItsCharts_data();
    void windowFitsALaptopAndGrowsItsCharts();
    void placementIsKeptForTheUser();
    void tooLargeWindowIsFittedToItsScreen_data();
    void tooLargeWindowIsFittedToItsScreen();

private:
    QTemporaryDir dir_;
    QString record_;
    LinkSettings link_;
    SettingsSet settings_;
};

void WindowSizesTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());  // the main window reads and writes config.ini here
    record_ = dir_.filePath("r.csv");
    std::ofstream out(record_.toStdString());
    out << "Temps [s];Data1 [V];Data2 [V]\n";
    for (int i = 0; i < 100; ++i) out << i * 0.0005 << ";" << i << ";" << -i << "\n";
}

void WindowSizesTest::windowFitsALaptopAndGrowsItsCharts_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::newRow("main") << WindowMaker([] {
        auto w = std::make_unique<CTramiloDlg>(nullptr, quiet);
        std::vector<QWidget*> charts{w->findChild<QCustomPlot*>("chart")};
        return Shown{std::move(w), charts};
    });
    QTest::newRow("processing") << WindowMaker([] {
        auto w = std::make_unique<CDialogData>(ProcessingSource{});
        std::vector<QWidget*> charts{w->chart(1), w->chart(2)};
        return Shown{std::move(w), charts};
    });
    QTest::newRow("viewer") << WindowMaker([this] {
        auto w = std::make_unique<CRecordViewer>(record_, settings_.channel1, settings_.channel2, settings_.display,
                                                 [](const QString& text) { qWarning() << text; });
        std::vector<QWidget*> charts{w->chart(1), w->chart(2)};
        return Shown{std::move(w), charts};
    });
    QTest::newRow("serial") << WindowMaker([this] { return Shown{std::make_unique<SerialLink>(link_), {}}; });
    QTest::newRow("network") << WindowMaker([this] { return Shown{std::make_unique<NetworkLink>(link_), {}}; });
    QTest::newRow("parameters") << WindowMaker([this] { return Shown{std::make_unique<CParamDlg>(settings_), {}}; });
    QTest::newRow("help") << WindowMaker([] { return Shown{std::make_unique<HelpWindow>(), {}}; });
}

void WindowSizesTest::windowFitsALaptopAndGrowsItsCharts()
{
    QFETCH(WindowMaker, make);
    Shown shown = make();
    QWidget& window = *shown.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The layout's smallest size is what the window can be made down to.
    const QSize smallest = window.minimumSize().expandedTo(window.minimumSizeHint());
    QVERIFY2(smallest.width() + kFrame.width() <= kLaptop.width() &&
                 smallest.height() + kFrame.height() <= kLaptop.height(),
             qPrintable(QStringLiteral("%1×%2").arg(smallest.width()).arg(smallest.height())));

    // From the size it asks for: below it, a layout first gives room back to every control.
    window.resize(window.sizeHint().expandedTo(smallest));
    QCoreApplication::processEvents();
    const QSize larger = window.size() + QSize(300, 200);
    QVERIFY(window.maximumWidth() >= larger.width() && window.maximumHeight() >= larger.height());
    std::vector<QSize> before;
    for (QWidget* chart : shown.charts) before.push_back(chart->size());
    window.resize(larger);
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), larger);
    for (std::size_t k = 0; k < shown.charts.size(); ++k) {
        const QSize after = shown.charts[k]->size();
        // The extra height is shared among the charts; all of the width goes to each.
        QCOMPARE(after.width(), before[k].width() + 300);
        QVERIFY2(after.height() >= before[k].height() + 200 / static_cast<int>(shown.charts.size()) - 2,
                 qPrintable(QStringLiteral("chart %1: %2 → %3 high")
                                .arg(k + 1)
                                .arg(before[k].height())
                                .arg(after.height())));
    }
}

void WindowSizesTest::placementIsKeptForTheUser()
{
    userSettings().clear();
    setWindowPlacementKept(true);
    const QRect left(40, 30, 760, 480);
    {
        CParamDlg dialog(settings_);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setGeometry(left);
        QCoreApplication::processEvents();
        dialog.hide();
    }
    {
        CParamDlg dialog(settings_);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.geometry(), left);
        dialog.hide();
    }
    // Each window has its own place: the serial dialog opens at its own size.
    {
        SerialLink dialog(link_);
        const QSize own = dialog.sizeHint();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), own);
    }
    setWindowPlacementKept(false);
    userSettings().clear();
}

void WindowSizesTest::tooLargeWindowIsFittedToItsScreen_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    // The laptop's screen less a 32-pixel panel at the bottom; title bar 32, borders 4.
    QTest::newRow("fits: left alone") << QRect(100, 50, 808, 690) << QSize(700, 600) << QRect(100, 50, 808, 690);
    QTest::newRow("too tall: shrunk into the room")
        << QRect(0, 0, 808, 781) << QSize(700, 650) << QRect(279, 32, 808, 700);
    QTest::newRow("larger than the screen at its smallest: title bar in view")
        << QRect(0, 0, 1500, 900) << QSize(1400, 800) << QRect(4, 32, 1400, 800);
}

void WindowSizesTest::tooLargeWindowIsFittedToItsScreen()
{
    QFETCH(QRect, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    QCOMPARE(fittedGeometry(wanted, minimum, QSize(8, 36), QRect(0, 0, 1366, 736)), fitted);
}

QTEST_MAIN(WindowSizesTest)
#include "window_sizes_test.moc"
