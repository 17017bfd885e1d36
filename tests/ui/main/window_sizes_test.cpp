// Every window fits a 1366×768 laptop screen at its smallest, can be made
// larger and gives the extra room to its charts, and opens again where the
// user left it. On a smaller screen, a window too large for it scrolls, every
// control still within reach of the keyboard and of a screen reader.

#include <QDialog>
#include <QAccessible>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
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

// Windows placed within `room`, as the program places them, for as long as
// this lives; whatever a check decides, the next test meets them as built.
class PlacedWithin {
public:
    explicit PlacedWithin(QRect room)
    {
        userSettings().clear();
        setWindowRoom(room);
        setWindowPlacementKept(true);
    }
    ~PlacedWithin()
    {
        setWindowPlacementKept(false);
        setWindowRoom(QRect());
        userSettings().clear();
    }
    PlacedWithin(const PlacedWithin&) = delete;
    PlacedWithin& operator=(const PlacedWithin&) = delete;
};

// What a screen reader meets walking down from the window: each named
// element with its role, and whether it shows.
QStringList accessibleElements(QWidget& window)
{
    QStringList found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node) return;
        const QString name = node->text(QAccessible::Name);
        if (!name.isEmpty())
            found << QStringLiteral("%1 (role %2%3)")
                         .arg(name)
                         .arg(node->role())
                         .arg(node->state().invisible ? QStringLiteral(", hidden") : QString());
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&window));
    return found;
}

// The controls Tab stops at, in the window's own focus chain.
QList<QWidget*> tabStops(QWidget& window)
{
    QList<QWidget*> stops;
    for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(&window) &&
            !w->focusProxy())
            stops << w;
    }
    return stops;
}

// A control as a failed check names it.
QString named(QWidget* w) { return w->objectName() + QLatin1Char('/') + w->accessibleName(); }

// The controls Tab stops at, in order.
QStringList stopNames(QWidget& window)
{
    QStringList names;
    for (QWidget* w : tabStops(window)) names << named(w);
    return names;
}

// Counts the presses of `key` that reach `window` itself.
class KeyWatch : public QObject {
public:
    KeyWatch(QWidget& window, int key, int& count) : window_(window), key_(key), count_(count)
    {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == key_)
            ++count_;
        return false;
    }

private:
    QWidget& window_;
    int key_;
    int& count_;
};

// Whether `w` shows as much of itself as the scroll areas it lies in can
// show: all of it, or the whole view where it is larger.
bool inView(QWidget* w, QWidget& window)
{
    QRect view = window.rect();
    for (QWidget* a = w->parentWidget(); a && a != &window; a = a->parentWidget())
        view &= QRect(a->mapTo(&window, QPoint()), a->size());
    const QRect whole(w->mapTo(&window, QPoint()), w->size());
    const QRect shown = whole & view;
    return shown.width() == std::min(whole.width(), view.width()) &&
           shown.height() == std::min(whole.height(), view.height());
}

// The scroll area holding the whole of `window`, if it has one.
QScrollArea* wholeScroller(QWidget& window)
{
    QLayout* layout = window.layout();
    return layout && layout->count() == 1 ? qobject_cast<QScrollArea*>(layout->itemAt(0)->widget()) : nullptr;
}

// A screen's room for windows, a 32-pixel panel along its bottom.
QRect screenRoom(int width, int height) { return QRect(0, 0, width, height - 32); }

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
    void windowTooLargeAtItsSmallestScrolls_data();
    void windowTooLargeAtItsSmallestScrolls();
    void smallScreenKeepsEveryControlWithinReach_data();
    void smallScreenKeepsEveryControlWithinReach();

private:
    std::vector<std::pair<const char*, WindowMaker>> windows();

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

std::vector<std::pair<const char*, WindowMaker>> WindowSizesTest::windows()
{
    return {
        {"main",
         [] {
             auto w = std::make_unique<CTramiloDlg>(nullptr, quiet);
             std::vector<QWidget*> charts{w->findChild<QCustomPlot*>("chart")};
             return Shown{std::move(w), charts};
         }},
        {"processing",
         [] {
             auto w = std::make_unique<CDialogData>(ProcessingSource{});
             std::vector<QWidget*> charts{w->chart(1), w->chart(2)};
             return Shown{std::move(w), charts};
         }},
        {"viewer",
         [this] {
             auto w = std::make_unique<CRecordViewer>(record_, settings_.channel1, settings_.channel2,
                                                      settings_.display,
                                                      [](const QString& text) { qWarning() << text; });
             std::vector<QWidget*> charts{w->chart(1), w->chart(2)};
             return Shown{std::move(w), charts};
         }},
        {"serial", [this] { return Shown{std::make_unique<SerialLink>(link_), {}}; }},
        {"network", [this] { return Shown{std::make_unique<NetworkLink>(link_), {}}; }},
        {"parameters", [this] { return Shown{std::make_unique<CParamDlg>(settings_), {}}; }},
        {"help", [] { return Shown{std::make_unique<HelpWindow>(), {}}; }},
    };
}

void WindowSizesTest::windowFitsALaptopAndGrowsItsCharts_data()
{
    QTest::addColumn<WindowMaker>("make");
    for (const auto& [name, make] : windows()) QTest::newRow(name) << make;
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

void WindowSizesTest::windowTooLargeAtItsSmallestScrolls_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("placed");
    QTest::addColumn<bool>("scrolled");
    // The laptop's room as above: 1358×700 inside the frame, from (4, 32); scroll bars 14 pixels.
    QTest::newRow("fits at its smallest: shrunk as before")
        << QRect(0, 0, 808, 781) << QSize(700, 650) << QRect(279, 32, 808, 700) << false;
    QTest::newRow("just fits at its smallest") << QRect(0, 0, 1400, 800) << QSize(1358, 700)
                                               << QRect(4, 32, 1358, 700) << false;
    QTest::newRow("too tall: as high as the room, a bar wider")
        << QRect(0, 0, 900, 760) << QSize(900, 719) << QRect(226, 32, 914, 700) << true;
    QTest::newRow("too wide: as wide as the room, a bar higher")
        << QRect(0, 0, 1500, 400) << QSize(1400, 380) << QRect(4, 175, 1358, 414) << true;
    QTest::newRow("too wide, and the bar makes it too tall")
        << QRect(0, 0, 1500, 695) << QSize(1400, 690) << QRect(4, 32, 1358, 700) << true;
    QTest::newRow("too large both ways: the whole room")
        << QRect(0, 0, 1600, 900) << QSize(1500, 800) << QRect(4, 32, 1358, 700) << true;
}

void WindowSizesTest::windowTooLargeAtItsSmallestScrolls()
{
    QFETCH(QRect, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, placed);
    QFETCH(bool, scrolled);
    const WindowFit fit = fittedOrScrolled(wanted, minimum, QSize(8, 36), QRect(0, 0, 1366, 736), 14);
    QCOMPARE(fit.geometry, placed);
    QCOMPARE(fit.scrolled, scrolled);
}

void WindowSizesTest::smallScreenKeepsEveryControlWithinReach_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::addColumn<QRect>("room");
    QTest::addColumn<bool>("scrolls");
    const struct {
        const char* name;
        QRect room;
        bool small;
    } screens[] = {{"netbook 1024×600", screenRoom(1024, 600), true},
                   {"projector 1280×720", screenRoom(1280, 720), true},
                   {"desktop 1920×1080", screenRoom(1920, 1080), false}};
    for (const auto& screen : screens) {
        for (const auto& [name, make] : windows()) {
            // At their smallest, the main and processing windows are taller than either small screen's room.
            const bool tall = QByteArray(name) == "main" || QByteArray(name) == "processing";
            QTest::addRow("%s on a %s", name, screen.name) << make << screen.room << (screen.small && tall);
        }
    }
}

void WindowSizesTest::smallScreenKeepsEveryControlWithinReach()
{
    QFETCH(WindowMaker, make);
    QFETCH(QRect, room);
    QFETCH(bool, scrolls);
    // Shown once it has all it shows: the viewer, once its record is read.
    auto settle = [](QWidget& window) {
        if (auto* viewer = qobject_cast<CRecordViewer*>(&window)) {
            QSignalSpy loaded(viewer, &CRecordViewer::loaded);
            if (!loaded.wait()) return false;
        }
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    };

    // The window as built, to hold the placed one against.
    Shown built = make();
    QVERIFY(settle(*built.window));
    const QStringList elements = accessibleElements(*built.window);
    const QStringList builtStops = stopNames(*built.window);
    const QSize builtSize = built.window->size();
    const qsizetype builtScrollers = built.window->findChildren<QScrollArea*>().size();
    const QSize roomy = builtSize + QSize(300, 200);
    built.window->resize(roomy);
    QCoreApplication::processEvents();
    std::vector<QSize> builtCharts;
    for (QWidget* chart : built.charts) builtCharts.push_back(chart->size());
    built.window.reset();

    PlacedWithin placing(room);
    Shown placed = make();
    QWidget& window = *placed.window;
    QVERIFY(settle(window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Where a window that fits goes is the window manager's choice, made on the real screen.
    const QRect framed = window.frameGeometry();
    QVERIFY2(scrolls ? room.contains(framed) : framed.width() <= room.width() && framed.height() <= room.height(),
             qPrintable(QStringLiteral("%1,%2 %3×%4 with its frame")
                            .arg(framed.x())
                            .arg(framed.y())
                            .arg(framed.width())
                            .arg(framed.height())));
    QScrollArea* scroller = wholeScroller(window);
    QCOMPARE(scroller != nullptr, scrolls);
    QCOMPARE(window.findChildren<QScrollArea*>().size(), builtScrollers + (scrolls ? 1 : 0));
    if (room.width() >= 1920) QCOMPARE(window.size(), builtSize);

    // A screen reader still meets every control, named and cast as before.
    QStringList reached = accessibleElements(window);
    for (const QString& element : elements) QVERIFY2(reached.removeOne(element), qPrintable(element));

    // The keyboard reaches every control in the same order, and each comes into view as it takes the focus.
    QCOMPARE(stopNames(window), builtStops);
    const QList<QWidget*> stops = tabStops(window);
    QVERIFY(!stops.isEmpty());
    QSet<QWidget*> met;
    stops.front()->setFocus(Qt::TabFocusReason);
    // The guide's links take Tab stops of their own within it.
    for (int press = 0; press < 500 && met.size() < stops.size(); ++press) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused && window.isAncestorOf(focused));
        QVERIFY2(inView(focused, window), qPrintable(named(focused)));
        met.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (QWidget* stop : stops) QVERIFY2(met.contains(stop), qPrintable(named(stop)));

    if (scroller) {
        // A mnemonic or the program gives the focus without Tab: the control comes into view all the same.
        for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
            (*it)->setFocus(Qt::ShortcutFocusReason);
            QVERIFY2(inView(*it, window), qPrintable(named(*it)));
        }
        // Page keys a control leaves go on to the window, as they did: the view does not take them.
        int reachedWindow = 0;
        KeyWatch watch(window, Qt::Key_PageDown, reachedWindow);
        QPushButton* button = window.findChild<QPushButton*>();
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_PageDown);
        QCOMPARE(reachedWindow, 1);
    }

    // With room enough, the window is as built: nothing scrolls, its charts take the extra room.
    window.resize(roomy);
    QCoreApplication::processEvents();
    if (scroller) {
        QVERIFY(!scroller->verticalScrollBar()->isVisible());
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
    }
    for (std::size_t k = 0; k < placed.charts.size(); ++k) QCOMPARE(placed.charts[k]->size(), builtCharts[k]);
}

QTEST_MAIN(WindowSizesTest)
#include "window_sizes_test.moc"
