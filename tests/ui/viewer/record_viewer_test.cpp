// The record viewer driven as a person uses it: opening files good and bad,
// zooming and moving with the mouse, the cursors and their measurements,
// "Traiter" and "Exporter la sélection", the time axis, and the way in from
// the main window.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "record/csv_format.h"
#include "record/record_file_reader.h"
#include "record/record_index.h"
#include "ui/processing/processing_window.h"
#include "ui/viewer/envelope_band.h"
#include "ui/viewer/record_chart.h"
#include "ui/viewer/record_time_ticker.h"
#include "ui/viewer/record_viewer.h"
#include "viewer/record_viewer_model.h"
#include "support/assistive_tech.h"
#include "support/chart_gestures.h"
#include "support/file_size_limit.h"
#include "support/fifo_without_writer.h"
#include "support/window_driver.h"

using namespace tramilo;
using namespace tramilo::test;

namespace {

// Seconds between two samples that writeCsv writes, so sample i stands at i * kStep and a second
// holds 2000 samples. The expected indexes in the tests follow from it: 1.5 s is sample 3000.
// writeUneven takes multiples of it.
constexpr double kStep = 0.0005;
// The colour of channel 1's trace, which nothing else on a chart has.
const QColor kInk(0, 255, 0);

// Sets name and unit alone; colour, gain and offset keep the values a fresh ChannelSettings has,
// which is why convertsARawRecordWithTheMainWindowsSettings adds gain and offset afterwards.
ChannelSettings channel(const wchar_t* name, const wchar_t* unit)
{
    ChannelSettings c;
    c.name = name;
    c.unit = unit;
    return c;
}

// A CSV recording of n samples, 500 µs apart, with values from the two functions of the index.
void writeCsv(const QString& path, std::size_t n, const std::function<double(std::size_t)>& value1,
              const std::function<double(std::size_t)>& value2)
{
    // The C file functions take the name in the file system's own bytes, which encodeName gives.
    // QVERIFY and QCOMPARE return from the function they stand in: a failure here marks the test
    // as failed and ends this helper, and the caller carries on from there.
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(out);
    std::string text = csv::plainHeader(channel(L"Tension", L"V"), channel(L"Courant", L"mA"));
    for (std::size_t i = 0; i < n; ++i) {
        csv::appendPlainLine(text, static_cast<double>(i) * kStep, value1(i), value2(i));
        // The text goes out in pieces of a little over 4 MiB (4 << 20 bytes), so that the million
        // samples of the spike test are never held in memory as one string. The size is looked at
        // after a line is added, so a line is never split between two pieces by a reader of this
        // loop's text.
        if (text.size() > (4u << 20)) {
            QCOMPARE(std::fwrite(text.data(), 1, text.size(), out), text.size());
            text.clear();
        }
    }
    // What is left after the last full piece; for a short record this is the whole text, header
    // included, and for n = 0 the header alone.
    QCOMPARE(std::fwrite(text.data(), 1, text.size(), out), text.size());
    // fclose writes out what the C library still buffers, so a failed write may show only in its
    // result. The file must be complete here, since callers open a viewer on it next.
    QCOMPARE(std::fclose(out), 0);
}

// WriteOnly empties a file that already exists, so rows of one test can reuse a name. The QFile
// closes as it goes out of scope, which puts the bytes in the file before the caller opens it.
void writeText(const QString& path, const std::string& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

// A sine of amplitude 100 with a period of about 628 samples, plus a sawtooth of 0 to 6 that
// repeats every 7 samples: the values stay between -100 and 106, and the sawtooth keeps the curve
// from being smooth at full resolution.
double ramp1(std::size_t i) { return std::sin(static_cast<double>(i) * 0.01) * 100.0 + static_cast<double>(i % 7); }
// Climbs by 0.25 a sample from -40 to 209.75, then starts again every 1000 samples (0.5 s). The
// values are multiples of 0.25, which a double holds exactly.
double ramp2(std::size_t i) { return static_cast<double>(i % 1000) * 0.25 - 40.0; }

// Gives the trace the one colour the pixel tests look for. Viewer uses it for channel 1 by
// default, so inkedColumns and highestInk work on chart 1 without further setup.
ChannelSettings inked()
{
    ChannelSettings c;
    c.color = rgb(kInk.red(), kInk.green(), kInk.blue());
    return c;
}

// Opens the record through its index, whatever its size.
RecordOpener throughItsIndex(const QString& path) { return openerOfFile(QFile::encodeName(path).toStdString(), 0); }

// Opens the record through its index, showing each picture of the part read
// as soon as it is made; afterEach runs on the loading thread once each is on
// its way to the window (a test steps the loading with it).
RecordOpener pictureByPicture(const QString& path, std::function<void()> afterEach)
{
    // The returned opener outlives this call, so it holds the encoded path and afterEach by value.
    // The watch built inside refers to partial and afterEach by reference, which holds for as long
    // as openRecordForViewing runs.
    return [file = QFile::encodeName(path).toStdString(), afterEach](const RecordReadOptions& options,
                                                                     const PartialRecordWatch& partial) {
        PartialRecordWatch each;
        // The caller's own interval is dropped and zero put in its place; its soFar is still the
        // one that gets the samples.
        each.every = std::chrono::milliseconds(0);
        each.soFar = [&partial, &afterEach](std::shared_ptr<const RecordSamples> soFar) {
            // The picture is handed on before afterEach runs. A test that blocks in afterEach
            // therefore stops the loading with that picture already delivered; the other way
            // round, the test would wait for a picture that is never sent.
            partial.soFar(std::move(soFar));
            afterEach();
        };
        return openRecordForViewing(file, options, 0, each);
    };
}

// A viewer with its messages caught.
struct Viewer {
    // Passes an empty opener on, which leaves the way of reading to the window. Tests that want to
    // steer the loading use the other constructor.
    explicit Viewer(const QString& path, ChannelSettings c1 = inked(), ChannelSettings c2 = {})
        : Viewer(path, {}, c1, c2)
    {
    }
    // The message callback captures this, so a Viewer has to stay where it was built: moving or
    // copying it would leave the window writing to the old object's list. The window has no
    // parent, and the unique_ptr is its one owner.
    Viewer(const QString& path, RecordOpener opener, ChannelSettings c1 = inked(), ChannelSettings c2 = {})
        : window(std::make_unique<CRecordViewer>(
              QFile::encodeName(path), c1, c2, DisplaySettings{}, [this](const QString& text) { messages << text; },
              nullptr, std::move(opener)))
    {
        // A known starting size keeps the number of pixel columns in the same region from test to
        // test, and the time spans in the data rows are chosen for it. The window is shown because
        // visibility, mouse gestures and grabbed pixels are all tested on it.
        window->resize(1400, 800);
        window->show();
    }
    // Runs the event loop while it waits, which the window needs to take in what the loading
    // thread sends. It gives false after 20 s, also for a file that was refused; tests that expect
    // a refusal wait for the message instead.
    bool waitLoaded() { return QTest::qWaitFor([this] { return window->isLoaded(); }, 20000); }
    QLineEdit* readout(const QString& name) { return control<QLineEdit>(*window, name); }
    double value(const QString& name) { return readout(name)->text().toDouble(); }
    QPushButton* button(const QString& name) { return control<QPushButton>(*window, name); }

    // Declared before window and so destroyed after it: a message sent while the window closes
    // still finds its list.
    QStringList messages;
    std::unique_ptr<CRecordViewer> window;
};

// A point halfway up the plot, at the given fraction of its width. With the plot's left edge at 60
// and a width of 1000, 0.3 gives x = 360. A fraction of 1 would land one pixel past the right
// edge, since a QRect ends at left + width - 1.
QPoint inPlot(RecordChart* chart, double fraction)
{
    const QRect r = chart->axisRect()->rect();
    return QPoint(r.left() + static_cast<int>(fraction * r.width()), r.center().y());
}

// The top of what the trace holds for drawing, in either of its two forms: joined samples or one
// envelope a column. Columns without samples hold NaN and are passed over. The trace is worked out
// when the chart replots, so callers that change the range replot first. With nothing to draw the
// result stays at -1e300.
double highestDrawn(RecordChart* chart)
{
    double top = -1e300;
    for (const QPointF& p : chart->trace()->samples()) top = std::max(top, p.y());
    for (const Envelope& e : chart->trace()->columns())
        if (!std::isnan(e.max)) top = std::max(top, e.max);
    return top;
}

// The chart as it shows on the screen, and which of its plot's pixel columns
// hold a pixel of the trace's colour. The value axis's line covers the plot's
// first column: that one is never told inked.
QImage picture(RecordChart* chart)
{
    // An immediate replot draws now instead of queueing, so the grab shows the ranges just set.
    // RGB32 has no transparency, which lets a pixel be compared with kInk as it is.
    chart->replot(QCustomPlot::rpImmediateRefresh);
    return chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::vector<bool> inkedColumns(RecordChart* chart)
{
    const QImage shown = picture(chart);
    const QRect plot = chart->axisRect()->rect();
    // Indexed from the plot's left edge: entry 0 is the column under the axis line and stays
    // false, as the loop starts one pixel further right.
    std::vector<bool> inked(static_cast<std::size_t>(plot.width()), false);
    // The inner loop stops at the first inked pixel of a column. Without that condition the next
    // row would overwrite the true with its own result. The colour must match exactly, so a pixel
    // blended with the background does not count.
    for (int x = plot.left() + 1; x <= plot.right(); ++x)
        for (int y = plot.top(); y <= plot.bottom() && !inked[static_cast<std::size_t>(x - plot.left())]; ++y)
            inked[static_cast<std::size_t>(x - plot.left())] = shown.pixelColor(x, y) == kInk;
    return inked;
}

// The highest pixel of the trace's colour in the plot.
QPoint highestInk(RecordChart* chart)
{
    const QImage shown = picture(chart);
    const QRect plot = chart->axisRect()->rect();
    // Rows are searched from the top down, since pixel y grows downwards, and each from left to
    // right: the result is the leftmost inked pixel of the highest inked row.
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left() + 1; x <= plot.right(); ++x)
            if (shown.pixelColor(x, y) == kInk) return QPoint(x, y);
    // Without ink the y of -1 lies above the whole plot. The check at the end of the spike test,
    // which wants the ink low down, therefore fails when no trace is drawn at all.
    return QPoint(-1, -1);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data twin once
// for each row of it. One object serves the whole run, so what it holds passes from row to row and
// from test to test.
class RecordViewerTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, which lets a large file written for a test's first row
    // serve its later rows. All tests share the folder, so each one needs file names of its own.
    QTemporaryDir dir_;
    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    void everyControlHasItsName_data();
    void everyControlHasItsName();
    void opensACsvRecordWhole();
    void convertsARawRecordWithTheMainWindowsSettings();
    void aDamagedFileOpensNothingAndSaysWhy_data();
    void aDamagedFileOpensNothingAndSaysWhy();
    void whatIsNotAFileIsRefusedAtOnce_data();
    void whatIsNotAFileIsRefusedAtOnce();
    void namesAtTheLongestKeepTheWindowWithinTheScreen();
    void aCutFileOpensItsWholeLinesAndSaysSo();
    void aCancelledLoadOpensNothing();
    void aSpikeIsDrawnAtEveryZoom_data();
    void aSpikeIsDrawnAtEveryZoom();
    void eachColumnShowsTheTrueEnvelopeOfItsTimes_data();
    void eachColumnShowsTheTrueEnvelopeOfItsTimes();
    void aGapShowsOnlyWhenItIsLong_data();
    void aGapShowsOnlyWhenItIsLong();
    void theWheelZoomsTimeAroundThePointerOnBothCharts();
    void aDragMovesAlongTime();
    void aRectangleZooms_data();
    void aRectangleZooms();
    void theCursorsMeasureTheSpanAtFullResolution();
    void aCursorFollowsTheMouse();
    void gesturesOfTheRecordChart_data();
    void gesturesOfTheRecordChart();
    void aTimeStandsAtOneXOnBothCharts();
    void traiterHandsOver8000ConsecutiveSamples_data();
    void traiterHandsOver8000ConsecutiveSamples();
    void theSelectionIsExportedAsCsv();
    void anIndexedOpeningMeasuresAndExportsAsTheWholeReading();
    void aRecordBeingIndexedShowsWhatIsReadSoFar();
    void aViewMovedWhileARecordIsIndexedStays();
    void aFullDiskKeepsTheOldExportAndSaysWhy();
    void assistiveTechMeetsAWindowAndDrivesItsCursors();
    void valuesNearTheLimitsOfADoubleFitTheAxes();
    void theTimeAxisReadsAsClockOrSeconds_data();
    void theTimeAxisReadsAsClockOrSeconds();
    void theMainWindowOpensTheViewer();
};

void RecordViewerTest::everyControlHasItsName_data()
{
    // One row for each control, so that a missing name is reported by itself. The names hold
    // accents and Greek letters, hence fromUtf8.
    QTest::addColumn<QString>("name");
    for (const char* name : {"Graphique enregistrement 1", "Graphique enregistrement 2", "Tout afficher", "Curseurs",
                             "Traiter", "Exporter la sélection", "Quitter", "t1", "t2", "Δt", "Progression"})
        QTest::newRow(name) << QString::fromUtf8(name);
    // Each channel has its own set of readouts, told apart by the number at the end: "Y2 1" is
    // channel 1 at cursor 2. Nine roles for two channels make 18 rows, which with the 11 names
    // above gives 29.
    for (int k = 1; k <= 2; ++k) {
        for (const char* role : {"Y1", "Y2", "ΔY", "Min", "Max", "Moyenne", "RMS", "Crête à crête", "Échantillons"}) {
            const QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(role)).arg(k);
            QTest::newRow(name.toUtf8().constData()) << name;
        }
    }
}

// The controls are looked up after loading, when the progress bar is already hidden; the
// "Progression" row therefore also needs a hidden control to keep its name.
void RecordViewerTest::everyControlHasItsName()
{
    QFETCH(QString, name);
    writeCsv(file("names.csv"), 100, ramp1, ramp2);
    Viewer v(file("names.csv"));
    QVERIFY(v.waitLoaded());
    QVERIFY2(control<QWidget>(*v.window, name), qPrintable(name));
}

void RecordViewerTest::opensACsvRecordWhole()
{
    writeCsv(file("whole.csv"), 50'000, ramp1, ramp2);
    Viewer v(file("whole.csv"));
    // Title and modality are checked before the loading is waited for: the title comes from the
    // file name and is there from the start.
    QCOMPARE(v.window->windowTitle(), QStringLiteral("Enregistrement - whole.csv"));
    QVERIFY(!v.window->isModal());
    QVERIFY(v.waitLoaded());
    QVERIFY(v.messages.isEmpty());
    const Record& r = v.window->record();
    QCOMPARE(r.size(), std::size_t{50'000});
    // The settings given to the viewer carry no name or unit here, so "Tension" and "mA" can come
    // only from the file's header.
    QCOMPARE(r.channel1().name, std::wstring(L"Tension"));
    QCOMPARE(v.window->chart(2)->yAxis->label(), QStringLiteral("mA"));
    // The whole record in view, on both charts.
    for (int k = 1; k <= 2; ++k) {
        // The view fits the record exactly, with no margin on either side: from 0 to the last
        // sample, number 49,999 at 24.9995 s.
        QCOMPARE(v.window->chart(k)->xAxis->range().lower, 0.0);
        QCOMPARE(v.window->chart(k)->xAxis->range().upper, r.time().back());
    }
    QVERIFY(!control<QWidget>(*v.window, QStringLiteral("Progression"))->isVisible());
}

void RecordViewerTest::convertsARawRecordWithTheMainWindowsSettings()
{
    // A time counter of 32 bits goes back to 0 after 4294967295. The first time is 296 µs before
    // that point and the second 200 µs after it, so the reader has to see the smaller number as a
    // wrap and not as a step back in time.
    writeText(file("raw.csv"), "timeUs;raw1;raw2\r\n4294967000;100;7\r\n200;612;8\r\n");
    ChannelSettings c1 = channel(L"Data1", L"V");
    c1.gain = 0.5;
    c1.offset = 100.0;
    Viewer v(file("raw.csv"), c1, channel(L"Data2", L"[]"));
    QVERIFY(v.waitLoaded());
    // The conversion takes the offset off before it applies the gain: (612 - 100) * 0.5 = 256. The
    // other order, 612 * 0.5 - 100, would give 206. Channel 2 keeps the default settings, under
    // which the raw 8 stays 8.
    const Record& r = v.window->record();
    QCOMPARE(r.size(), std::size_t{2});
    QCOMPARE(r.time()[1], 0.000496);  // 200 µs after the wrap, 296 µs before it
    QCOMPARE(r.value1()[1], 256.0);
    QCOMPARE(r.value2()[1], 8.0);
}

void RecordViewerTest::aDamagedFileOpensNothingAndSaysWhy_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");
    QTest::newRow("not a record") << QByteArray("Bonjour\r\n1; 2; 3\r\n")
                                  << QStringLiteral("Ligne 1 : un en-tête « Temps [s]; nom [unité]; nom [unité] » ou "
                                                    "« timeUs;raw1;raw2 » est attendu.");
    // "1x" begins like a number, but the whole field has to be one. The good line before it is not
    // opened either: a damaged line refuses the record, while a cut last line, in
    // aCutFileOpensItsWholeLinesAndSaysSo, does not.
    QTest::newRow("corrupt line") << QByteArray("Temps [s]; a [V]; b [V]\r\n0; 1; 2\r\n0.5; 1x; 2\r\n")
                                  << QStringLiteral("Ligne 3, colonne 2 : un nombre est attendu.");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Le fichier est vide.");
    QTest::newRow("CR-only line ends") << QByteArray("Temps [s]; a [V]; b [V]\r0; 1; 2\r0.5; 1; 2\r")
                                       << QStringLiteral("Les fins de ligne de ce fichier (CR seul) ne sont pas "
                                                         "reconnues.");
    // 1 << 20 is 1,048,576 letters, far over the limit. The message gives the limit and leaves the
    // name out, so it stays short however long the name is.
    QTest::newRow("name of a megabyte")
        << QByteArray("Temps [s]; " + QByteArray(1 << 20, 'n') + " [V]; b [V]\r\n0; 1; 2\r\n0.5; 1; 2\r\n")
        << QStringLiteral("Ligne 1 : un nom ou une unité de voie de plus de 256 caractères n'est pas accepté.");
    QTest::newRow("times that never change")
        << QByteArray("Temps [s]; a [V]; b [V]\r\n2; 1; 2\r\n2; 3; 4\r\n2; 5; 6\r\n")
        << QStringLiteral("Ligne 3 : un temps plus grand que celui de la ligne précédente est attendu.");
}

void RecordViewerTest::namesAtTheLongestKeepTheWindowWithinTheScreen()
{
    // Names and units of the longest the header takes, in the widest letter.
    const std::string name(csv::kMaxNameLength, 'W');
    // The same length is used four times, for both names and both units, so that each place where
    // the window shows them is stretched at once.
    writeText(file("wide.csv"),
              "Temps [s]; " + name + " [" + name + "]; " + name + " [" + name + "]\r\n0; 1; 2\r\n0.5; 1; 2\r\n");
    Viewer v(file("wide.csv"));
    QVERIFY(v.waitLoaded());
    // The longest length is itself still accepted and the name is kept whole in the record; it is
    // the window that has to cope with it.
    QCOMPARE(v.window->record().channel1().name.size(), csv::kMaxNameLength);
    // minimumSizeHint is the width below which the layout would not let the window shrink. A label
    // that demanded room for its full text would push it far past this bound.
    QVERIFY(v.window->minimumSizeHint().width() <= 1366);
}

void RecordViewerTest::whatIsNotAFileIsRefusedAtOnce_data()
{
    // Two things that never come to an end for a plain reader: opening a FIFO for reading blocks
    // until a writer appears, and /dev/zero gives bytes for ever.
    QTest::addColumn<bool>("fifo");  // otherwise a link to /dev/zero
    QTest::newRow("fifo without writer") << true;
    QTest::newRow("link to /dev/zero") << false;
}

void RecordViewerTest::whatIsNotAFileIsRefusedAtOnce()
{
    QFETCH(bool, fifo);
    const QString path = file(fifo ? "fifo.csv" : "zero.csv");
    // Neither a FIFO nor a link can be made under a name already in use. Where nothing is there,
    // remove just gives false, which is of no interest here.
    QFile::remove(path);
    // A viewer that waits on the FIFO is let go after a while, so that the test fails rather than hangs.
    std::unique_ptr<FifoWithoutWriter> noWriter;
    // noWriter is declared before the viewer and so destroyed after it, which keeps the FIFO in
    // place for as long as the window may be using it.
    if (fifo) {
        noWriter = std::make_unique<FifoWithoutWriter>(QFile::encodeName(path).toStdString());
        QVERIFY(noWriter->made());
    } else {
        QVERIFY(QFile::link("/dev/zero", path));
    }
    Viewer v(path);
    // The refusal arrives through the event loop, so the check is repeated until it holds. It
    // wants exactly one message: a second one would fail it too.
    QTRY_COMPARE(v.messages, QStringList{QStringLiteral("Ce n'est pas un fichier ordinaire (tube, périphérique ou "
                                                        "dossier) : rien n'a été lu.")});
    // The message alone would not show that the refusal came at once: a reader first stuck on the
    // FIFO and then let go could end with the same text.
    if (noWriter) QVERIFY(!noWriter->readerWasStuck());
    QVERIFY(!v.window->isLoaded());
    QVERIFY(!v.window->isVisible());
}

void RecordViewerTest::aDamagedFileOpensNothingAndSaysWhy()
{
    // The content travels as a QByteArray, so that lone CRs and the zero-length row reach the file
    // byte for byte.
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    writeText(file("damaged.csv"), content.toStdString());
    Viewer v(file("damaged.csv"));
    QTRY_COMPARE(v.messages, QStringList{told});
    // A refused file must leave no window behind: the viewer was shown while it read and has to
    // hide itself again.
    QVERIFY(!v.window->isLoaded());
    QVERIFY(!v.window->isVisible());
}

void RecordViewerTest::aCutFileOpensItsWholeLinesAndSaysSo()
{
    writeText(file("cut.csv"), "Temps [s]; a [V]; b [V]\r\n0; 1; 2\r\n0.5; 1; 2\r\n1; 1; 2\r\n1.5; 3");
    Viewer v(file("cut.csv"));
    QVERIFY(v.waitLoaded());
    // Here both things happen, a loaded record and a message. They need not come in the same turn
    // of the event loop, hence the repeated check after waitLoaded.
    QTRY_COMPARE(v.messages, QStringList{QStringLiteral("Le fichier est coupé dans sa ligne 5 : les 3 lignes de "
                                                        "données entières avant elle sont ouvertes.")});
    QCOMPARE(v.window->record().size(), std::size_t{3});
    QVERIFY(v.window->isVisible());
}

void RecordViewerTest::aCancelledLoadOpensNothing()
{
    writeCsv(file("long.csv"), 300'000, ramp1, ramp2);
    // The reading starts once "Annuler" has come, so that it is still to do
    // then however fast the machine; the reader itself must see it and stop.
    const RecordOpener read = openerOfFile(QFile::encodeName(file("long.csv")).toStdString());
    // Waits on the loading thread for the cancel flag and then calls the real reader with the flag
    // set. The limit of 20 s ends the wait when the click never sets it; the record then loads and
    // the test fails instead of hanging.
    Viewer v(file("long.csv"), [read](const RecordReadOptions& options, const PartialRecordWatch& partial) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!options.cancel->load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return read(options, partial);
    });
    // Found by the text it shows. The pointer stays null when there is no such button, which the
    // check after the loop catches before the click uses it.
    QPushButton* cancel = nullptr;
    for (QPushButton* b : v.window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Annuler")) cancel = b;
    QVERIFY(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The window closes once the reader has noticed the flag and returned, which takes a few turns
    // of the event loop. Giving up is the user's own choice, so no message may follow.
    QTRY_VERIFY(!v.window->isVisible());
    QVERIFY(!v.window->isLoaded());
    QVERIFY(v.messages.isEmpty());
}

void RecordViewerTest::aSpikeIsDrawnAtEveryZoom_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // The width of the window in pixels, not of the plot. Even at 2400, a view of the whole record
    // puts more than 400 samples into each column, and the spike is just one of them.
    QTest::addColumn<int>("width");
    // The spike is sample 654321 of a million, at t = 327.1605 s.
    QTest::newRow("whole record, wide") << 0.0 << 500.0 << 2400;
    QTest::newRow("whole record, narrow") << 0.0 << 500.0 << 500;
    QTest::newRow("a minute") << 300.0 << 360.0 << 1400;
    QTest::newRow("a second") << 326.9 << 327.9 << 1400;
    QTest::newRow("ten samples") << 327.158 << 327.163 << 1400;
    // The view begins on the spike's own time, so the left edge has to count as inside the view;
    // the last row asks the same of the right edge.
    QTest::newRow("at the left edge") << 327.1605 << 337.0 << 1400;
    // The spike lies 0.8 ms inside the view, and a column covers about 7 ms or more here, so it
    // falls within the first column without being its first instant.
    QTest::newRow("a column from the left edge") << 327.1597 << 337.0 << 1400;
    QTest::newRow("at the right edge") << 320.0 << 327.1605 << 1400;
}

void RecordViewerTest::aSpikeIsDrawnAtEveryZoom()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, width);
    // The file of a million samples is written for the first row only; the later rows find it in
    // dir_, which outlives them.
    static bool written = false;
    const auto spike = [](std::size_t i) { return i == 654'321 ? 1000.0 : 0.0; };
    if (!written) writeCsv(file("spike.csv"), 1'000'000, spike, ramp2);
    written = true;
    Viewer v(file("spike.csv"));
    v.window->resize(width, 700);
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(1);
    // Setting the range does not yet rebuild the trace; the immediate replot does, so that
    // highestDrawn looks at this view and not the one before.
    chart->xAxis->setRange(from, to);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(highestDrawn(chart), 1000.0);
    // One envelope a pixel column, or at most two samples a column (with one beyond each edge).
    if (chart->trace()->showsSamples())
        QVERIFY(chart->trace()->samples().size() <= 2 * chart->axisRect()->width() + 2);
    else
        QCOMPARE(chart->trace()->columns().size(), static_cast<std::size_t>(chart->axisRect()->width()));
    // And on the screen: the trace reaches the spike's height, right above
    // its time, unless the value axis's line covers it.
    const QPoint top = highestInk(chart);
    if (chart->xAxis->coordToPixel(327.1605) < chart->axisRect()->left() + 1) return;
    // Drawn and computed positions may differ by the rounding to whole pixels, hence one pixel of
    // tolerance each way.
    QVERIFY2(std::abs(top.y() - chart->yAxis->coordToPixel(1000.0)) <= 1.0, qPrintable(QString::number(top.y())));
    QVERIFY2(std::abs(top.x() - chart->xAxis->coordToPixel(327.1605)) <= 1.0, qPrintable(QString::number(top.x())));

    // Just past it, nothing of it shows.
    chart->xAxis->setRange(327.2, 400.0);
    // The sample next to this view's left edge, which may be drawn with it, is at 327.1995 s, well
    // after the spike at 327.1605 s. The spike can show here only if the trace still holds data of
    // the view before.
    chart->replot(QCustomPlot::rpImmediateRefresh);
    QVERIFY(highestDrawn(chart) < 1000.0);
    // The value axis has not moved, so 1000 is still at the top. Pixel y grows downwards, so the
    // highest ink must have a larger y than the middle value; the flat line at 0 has to be there
    // for that.
    QVERIFY(highestInk(chart).y() > chart->yAxis->coordToPixel(500.0));
}

// Samples not evenly spaced, as from a box that stopped sending now and
// then: a gap of 12 s after about 23.8 s, gaps of 0.75 s every 5000 samples
// (5 s) and hiccups of 6 ms (a column or two at 3.5 s a plot) every 1000.
void writeUneven(const QString& path)
{
    std::string text = csv::plainHeader(channel(L"a", L"V"), channel(L"b", L"V"));
    double t = 0.0;
    for (std::size_t i = 0; i < 200'000; ++i) {
        csv::appendPlainLine(text, t, std::sin(static_cast<double>(i) * 0.37) * 50.0 + static_cast<double>(i % 11),
                             0.0);
        // The time moves on after the line is written, so a gap follows sample i. The order of the
        // cases matters: 20,000 is a multiple of 5,000 and of 1,000 as well, so the longest gap is
        // asked for first. The ordinary steps are 0.5, 1 and 1.5 ms in turn, 1 ms on average.
        t += i == 20'000 ? 12.0
             : i % 5'000 == 0 ? 0.75
             : i % 1'000 == 0 ? 0.006
                              : kStep * static_cast<double>(1 + i % 3);
    }
    writeText(path, text);
}

void RecordViewerTest::eachColumnShowsTheTrueEnvelopeOfItsTimes_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // A negative start stands for the view as the window opened it; the test then sets no range.
    QTest::newRow("whole record") << -1.0 << -1.0;
    QTest::newRow("across the long gap") << 5.0 << 40.0;
    QTest::newRow("hiccups of a column or two") << 7.0 << 10.5;
    // No sample lies in this view. Zero is few, so the test takes its first branch and wants just
    // two points, the samples on either side of the gap, whose join crosses the view.
    QTest::newRow("inside the long gap") << 25.0 << 35.0;
    QTest::newRow("a few hundred samples") << 1.0 << 1.4;
}

void RecordViewerTest::eachColumnShowsTheTrueEnvelopeOfItsTimes()
{
    QFETCH(double, from);
    QFETCH(double, to);
    static bool written = false;
    // Written once for all rows, like the spike's file.
    if (!written) writeUneven(file("uneven.csv"));
    written = true;
    Viewer v(file("uneven.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(1);
    if (from >= 0) chart->xAxis->setRange(from, to);
    chart->replot(QCustomPlot::rpImmediateRefresh);

    const Record& r = v.window->record();
    const QCPRange range = chart->xAxis->range();
    const EnvelopeBand* band = chart->trace();
    // i0 is the first sample at or after the left edge and i1 one past the last sample at or
    // before the right edge. A sample right on either edge is counted, and i1 - i0 is the number
    // in view.
    const std::size_t i0 = std::lower_bound(r.time().begin(), r.time().end(), range.lower) - r.time().begin();
    const std::size_t i1 = std::upper_bound(r.time().begin(), r.time().end(), range.upper) - r.time().begin();

    // Up to two samples a pixel column the chart joins the samples themselves, the limit included;
    // above that it draws envelopes. The rule is worked out here from the record alone, so a chart
    // that chooses the other form fails.
    if (i1 - i0 <= 2 * static_cast<std::size_t>(chart->axisRect()->width())) {
        // Few samples in view: they are joined themselves, with one beyond each side.
        QVERIFY(band->showsSamples());
        // The extra sample on each side lets the line run to the edges of the plot instead of
        // ending at the outermost sample in view. At either end of the record there is none, so
        // the bounds stop at 0 and r.size().
        const std::size_t first = i0 > 0 ? i0 - 1 : 0, last = std::min(i1 + 1, r.size());
        QCOMPARE(static_cast<std::size_t>(band->samples().size()), last - first);
        for (std::size_t i = first; i < last; ++i)
            QCOMPARE(band->samples()[static_cast<int>(i - first)], QPointF(r.time()[i], r.value1()[i]));
        // The rest of the test is about columns, which this form does not have.
        return;
    }
    QVERIFY(!band->showsSamples());
    const std::vector<Envelope>& columns = band->columns();
    QCOMPARE(columns.size(), static_cast<std::size_t>(chart->axisRect()->width()));
    QCOMPARE(band->columnLower(), range.lower);
    const double width = band->columnWidth();
    // Counts the columns that hold samples, so that a view with next to nothing in it cannot pass.
    std::size_t filled = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Computed as the chart does, to the last bit: a sample may sit right on an edge.
        const auto first = std::lower_bound(r.time().begin(), r.time().end(),
                                            range.lower + width * static_cast<double>(c));
        // The last column ends with the view, a sample right on its edge included.
        const auto last = c + 1 < columns.size()
                              ? std::lower_bound(first, r.time().end(), range.lower + width * static_cast<double>(c + 1))
                              : std::upper_bound(first, r.time().end(), range.upper);
        // A column without a sample must say so with NaN. A 0 or a neighbour's value would draw
        // something where nothing was recorded.
        if (first == last) {
            QVERIFY(std::isnan(columns[c].min) && std::isnan(columns[c].max));
            continue;
        }
        // The times give the column's samples, and the same offsets into the values give their
        // true lowest and highest. This looks at each sample, which is what the chart's quicker
        // way has to agree with.
        const auto [lo, hi] = std::minmax_element(r.value1().begin() + (first - r.time().begin()),
                                                  r.value1().begin() + (last - r.time().begin()));
        QCOMPARE(columns[c].min, *lo);
        QCOMPARE(columns[c].max, *hi);
        ++filled;
    }
    QVERIFY(filled > 10);
}

void RecordViewerTest::aGapShowsOnlyWhenItIsLong_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("longGaps");
    QTest::newRow("the gaps of 0.75 s and 12 s") << 5.0 << 40.0 << true;
    QTest::newRow("hiccups of a column or two") << 7.0 << 10.5 << false;
}

void RecordViewerTest::aGapShowsOnlyWhenItIsLong()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, longGaps);
    // Written for both rows, each of which needs the full file.
    writeUneven(file("gaps.csv"));
    Viewer v(file("gaps.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(1);
    chart->xAxis->setRange(from, to);
    // Goes through picture, which replots, so the range just set is the one on the screen.
    const std::vector<bool> inked = inkedColumns(chart);

    // Which columns hold samples, from the record's times alone.
    const std::span<const double> time = v.window->record().time();
    const std::size_t n = inked.size();
    const double width = (to - from) / static_cast<double>(n);
    std::vector<bool> holds(n);
    // Each column takes the times from its left edge up to, but not including, its right edge.
    // lower_bound finds the first sample from the left edge on, and it belongs to the column if it
    // comes before the right edge.
    for (std::size_t c = 0; c < n; ++c) {
        const auto at = std::lower_bound(time.begin(), time.end(), from + width * static_cast<double>(c));
        holds[c] = at != time.end() && *at < from + width * static_cast<double>(c + 1);
    }
    std::size_t bridged = 0, left = 0;
    // Starts at 1, as inkedColumns never reports column 0.
    for (std::size_t c = 1; c < n; ++c) {
        if (holds[c]) {
            QVERIFY2(inked[c], qPrintable(QStringLiteral("column %1 holds samples").arg(c)));
            continue;
        }
        // Finds the end of the gap: the next column with samples, or n when the gap runs out of
        // the view. With columns 10 to 12 empty, end is 13 and the gap is 3 columns long.
        std::size_t end = c;
        while (end < n && !holds[end]) ++end;
        // Between two columns with samples, a short gap is bridged; a long one left empty.
        const bool bridge = holds[c - 1] && end < n && end - c < EnvelopeBand::kGapColumns;
        // Checks the gap's columns with the outer loop's own counter, as one verdict holds for the
        // whole gap.
        for (; c < end; ++c) {
            QVERIFY2(inked[c] == bridge, qPrintable(QStringLiteral("column %1 in a gap").arg(c)));
            ++(bridge ? bridged : left);
        }
        // The inner loop leaves c on end, and the outer loop is about to add one. Stepping back
        // keeps that column in the check: after a gap of columns 10 to 12, c goes from 13 to 12
        // and then to 13 again.
        --c;
    }
    // What the row is there for must be in view, or it proves nothing.
    if (longGaps)
        QVERIFY(left > 100);
    else
        QVERIFY(bridged > 0 && left == 0);
}

void RecordViewerTest::theWheelZoomsTimeAroundThePointerOnBothCharts()
{
    writeCsv(file("wheel.csv"), 20'000, ramp1, ramp2);
    Viewer v(file("wheel.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(2);
    // Off the centre on purpose: a zoom around the middle of the plot would move the time under
    // this point and be found out.
    const QPoint at = inPlot(chart, 0.3);
    const double under = chart->xAxis->pixelToCoord(at.x());
    const QCPRange before = chart->xAxis->range();
    const double valueSpan = chart->yAxis->range().size();

    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
    // sendEvent delivers it before it returns, so the ranges can be read right after.
    QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);

    const QCPRange after = chart->xAxis->range();
    QVERIFY(after.size() < before.size() * 0.95);
    // The time under the pointer may shift by a thousandth of the old span, about one pixel, and
    // no more.
    QVERIFY(std::abs(chart->xAxis->pixelToCoord(at.x()) - under) < before.size() * 1e-3);
    // The wheel acts on time alone, and on both charts, whichever one it was turned over.
    QCOMPARE(chart->yAxis->range().size(), valueSpan);
    QCOMPARE(v.window->chart(1)->xAxis->range(), after);

    QTest::mouseClick(v.button(QStringLiteral("Tout afficher")), Qt::LeftButton);
    // The button has to bring back the very range the window opened with.
    QCOMPARE(v.window->chart(1)->xAxis->range(), before);
}

void RecordViewerTest::aDragMovesAlongTime()
{
    writeCsv(file("drag.csv"), 20'000, ramp1, ramp2);
    Viewer v(file("drag.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(1);
    // A view in the middle of the 10 s record leaves time on both sides to move to.
    chart->xAxis->setRange(4.0, 6.0);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QPoint from = inPlot(chart, 0.6), to = inPlot(chart, 0.4);
    // Taken before the drag, since the drag changes the axis, and from the actual pixels, since
    // inPlot cuts off fractions. Dragging left by a fifth of the plot moves this 2 s view about
    // 0.4 s later.
    const double shift = chart->xAxis->pixelToCoord(from.x()) - chart->xAxis->pixelToCoord(to.x());

    QTest::mousePress(chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, to);

    QVERIFY(std::abs(chart->xAxis->range().lower - (4.0 + shift)) < 1e-9);
    // The span must stay at 2 s: the view moves and does not zoom.
    QVERIFY(std::abs(chart->xAxis->range().size() - 2.0) < 1e-9);
    QCOMPARE(v.window->chart(2)->xAxis->range(), chart->xAxis->range());
}

void RecordViewerTest::aRectangleZooms_data()
{
    // Buttons and modifiers travel as plain int, a type Qt Test can store without registration,
    // and are cast back in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl and the left button") << int(Qt::LeftButton) << int(Qt::ControlModifier);
    QTest::newRow("the right button") << int(Qt::RightButton) << int(Qt::NoModifier);
}

void RecordViewerTest::aRectangleZooms()
{
    QFETCH(int, button);
    QFETCH(int, modifiers);
    writeCsv(file("rect.csv"), 20'000, ramp1, ramp2);
    Viewer v(file("rect.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(2);
    const QRect plot = chart->axisRect()->rect();
    // a is the upper left corner and b the lower right one. Pixel y grows downwards, so the lower
    // value y1 comes from b and the higher y2 from a.
    const QPoint a(plot.left() + plot.width() / 4, plot.top() + plot.height() / 4);
    const QPoint b(plot.left() + plot.width() / 2, plot.top() + plot.height() / 2);
    const double t1 = chart->xAxis->pixelToCoord(a.x()), t2 = chart->xAxis->pixelToCoord(b.x());
    const double y1 = chart->yAxis->pixelToCoord(b.y()), y2 = chart->yAxis->pixelToCoord(a.y());

    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    const auto keys = static_cast<Qt::KeyboardModifiers>(modifiers);
    QTest::mousePress(chart, mouseButton, keys, a);
    QTest::mouseMove(chart, b);
    QTest::mouseRelease(chart, mouseButton, keys, b);

    // The time one pixel stands for, taken from the rectangle itself. The new time range may miss
    // the corners by that much; the value range is allowed a tenth of the rectangle's height.
    const double pixel = (t2 - t1) / (b.x() - a.x());
    QVERIFY(std::abs(chart->xAxis->range().lower - t1) <= pixel);
    QVERIFY(std::abs(chart->xAxis->range().upper - t2) <= pixel);
    QVERIFY(std::abs(chart->yAxis->range().lower - y1) <= (y2 - y1) / 10);
    QVERIFY(std::abs(chart->yAxis->range().upper - y2) <= (y2 - y1) / 10);
    QCOMPARE(v.window->chart(1)->xAxis->range(), chart->xAxis->range());
}

void RecordViewerTest::theCursorsMeasureTheSpanAtFullResolution()
{
    constexpr std::size_t n = 300'000;
    writeCsv(file("measure.csv"), n, ramp1, ramp2);
    Viewer v(file("measure.csv"));
    QVERIFY(v.waitLoaded());
    // Without cursors there is no selection, so the export button is enabled along with them and
    // not before.
    QVERIFY(!v.button(QStringLiteral("Exporter la sélection"))->isEnabled());
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    QVERIFY(v.window->cursorsShown());
    QVERIFY(v.button(QStringLiteral("Exporter la sélection"))->isEnabled());

    // Cursor 2 before cursor 1: the span is the same.
    v.window->placeCursor(1, 101.2345);
    // A cursor settles on the nearest sample. 3.0001 s is 6000.2 steps, which gives sample 6,000
    // at 3.0 s, and t2 then shows that sample's time and not the one asked for.
    v.window->placeCursor(2, 3.0001);
    const Record& r = v.window->record();
    const std::size_t i1 = v.window->cursorIndex(1), i2 = v.window->cursorIndex(2);
    QCOMPARE(i1, std::size_t{202'469});  // the sample nearest to 101.2345 s
    QCOMPARE(i2, std::size_t{6'000});
    QCOMPARE(v.value("t1"), r.time()[i1]);
    QCOMPARE(v.value("t2"), r.time()[i2]);
    QCOMPARE(v.value("Δt"), std::abs(r.time()[i1] - r.time()[i2]));

    for (int k = 1; k <= 2; ++k) {
        const std::span<const double> y = r.value(k);
        // The span is summed up here sample by sample, both cursors' samples included: 202,469 -
        // 6,000 + 1 = 196,470 of them. The readouts have to match this, whatever the zoom of the
        // charts.
        double lo = y[i2], hi = y[i2], sum = 0, squares = 0;
        for (std::size_t i = i2; i <= i1; ++i) {
            lo = std::min(lo, y[i]);
            hi = std::max(hi, y[i]);
            sum += y[i];
            squares += y[i] * y[i];
        }
        const double count = static_cast<double>(i1 - i2 + 1);
        const QString m = QStringLiteral(" %1").arg(k);
        // For results of a calculation: a relative difference of 1e-9, or an absolute one where
        // the value is below 1. Sums of many doubles depend a little on the order of adding. Min,
        // Max and the cursor values are samples themselves and are compared directly.
        auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); };
        QCOMPARE(v.value("Y1" + m), y[i1]);
        QCOMPARE(v.value("Y2" + m), y[i2]);
        QVERIFY(near(v.value("ΔY" + m), std::abs(y[i1] - y[i2])));
        QCOMPARE(v.value("Min" + m), lo);
        QCOMPARE(v.value("Max" + m), hi);
        QVERIFY(near(v.value("Moyenne" + m), sum / count));
        QVERIFY(near(v.value("RMS" + m), std::sqrt(squares / count)));
        QVERIFY(near(v.value("Crête à crête" + m), hi - lo));
        QCOMPARE(v.value("Échantillons" + m), count);
    }

    // A second click hides the cursors, and the readouts go blank instead of keeping figures for a
    // span no longer marked.
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    QVERIFY(v.readout("t1")->text().isEmpty());
    QVERIFY(v.readout("Min 2")->text().isEmpty());
}

void RecordViewerTest::aCursorFollowsTheMouse()
{
    writeCsv(file("follow.csv"), 20'000, ramp1, ramp2);
    Viewer v(file("follow.csv"));
    QVERIFY(v.waitLoaded());
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    RecordChart* chart = v.window->chart(2);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange view = chart->xAxis->range();
    // A point on cursor 1's line, halfway up the plot. The cut to a whole pixel puts it less than
    // a pixel from the line, so the press has to take the line within a small distance.
    const QPoint grab(static_cast<int>(chart->xAxis->coordToPixel(chart->cursorTime(1))), inPlot(chart, 0).y());
    const QPoint to = inPlot(chart, 0.5);

    QTest::mousePress(chart, Qt::LeftButton, {}, grab);
    QTest::mouseMove(chart, to);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, to);

    const double t = v.window->record().time()[v.window->cursorIndex(1)];
    // The cursor ends on a sample near the mouse, so its time may differ from the pointer's by a
    // part of a step.
    QVERIFY(std::abs(t - chart->xAxis->pixelToCoord(to.x())) <= kStep);
    QCOMPARE(v.value("t1"), t);
    // The chart that was not touched shows the moved cursor as well.
    QCOMPARE(v.window->chart(1)->cursorTime(1), t);
    // Taking a cursor is not a drag of the view.
    QCOMPARE(chart->xAxis->range(), view);
}

namespace {

using ChartGesture = std::function<void(RecordChart*)>;

// The inverse of pixelToCoord, rounded to the nearest pixel: a gesture aimed at a time and a value
// lands within half a pixel of them.
QPoint pixelAt(RecordChart* chart, double t, double y)
{
    return QPoint(qRound(chart->xAxis->coordToPixel(t)), qRound(chart->yAxis->coordToPixel(y)));
}

// The last sample's time of the 20 000 the rows open.
constexpr double kRecordEnd = 19'999 * kStep;

}  // namespace

// Lets addColumn and QFETCH carry the gesture itself in a row. The macro has to stand outside any
// namespace, which is why it comes between the helpers and the rows.
Q_DECLARE_METATYPE(ChartGesture)

// The gestures every chart of the program shares, on a chart of the viewer,
// with the cursors at 3 s and 7 s when shown.
void RecordViewerTest::gesturesOfTheRecordChart_data()
{
    QTest::addColumn<bool>("cursors");
    QTest::addColumn<ChartGesture>("gesture");
    QTest::addColumn<QCPRange>("time");
    QTest::addColumn<QCPRange>("value");  // empty: as before the gesture
    QTest::addColumn<double>("cursor1");
    // An empty range from 0 to 0 that no chart could show, so it can mark the rows whose value
    // axis must stay as it was.
    const QCPRange same;

    QTest::newRow("double click after a wheel and a rectangle: as \"Tout afficher\"")
        << false
        << ChartGesture([](RecordChart* c) {
               // Three notches in and a rectangle that changes both axes, then the double click. A
               // reset that forgot the value axis would leave it at the rectangle's 0 to 100.
               wheelOn(c, pixelAt(c, 2.0, 0), 360);
               dragOn(c, Qt::RightButton, {}, pixelAt(c, 1.5, 100), pixelAt(c, 2.5, 0));
               QTest::mouseDClick(c, Qt::LeftButton, {}, pixelAt(c, 2.0, 50));
           })
        << QCPRange(0, kRecordEnd) << same << 3.0;
    // One notch back divides the span by 0.85 and keeps t = 5 in place: from 5 - 5 / 0.85 = -0.88
    // s to about 10.88 s. The view may thus reach past both ends of the record.
    QTest::newRow("wheel back at t = 5")
        << false << ChartGesture([](RecordChart* c) { wheelOn(c, pixelAt(c, 5.0, 0), -120); })
        << QCPRange(5.0 - 5.0 / 0.85, 5.0 + (kRecordEnd - 5.0) / 0.85) << same << 3.0;
    // The press at 5 s is 2 s away from either cursor, so it takes the view. Moving from 5 s to 4
    // s shows 1 s later, and the upward part of the drag leaves the values alone.
    QTest::newRow("cursors shown: a drag beside the lines pans")
        << true
        << ChartGesture(
               [](RecordChart* c) { dragOn(c, Qt::LeftButton, {}, pixelAt(c, 5.0, 0), pixelAt(c, 4.0, 100)); })
        << QCPRange(1.0, kRecordEnd + 1.0) << same << 3.0;
    // The same button and a similar path as in the row before; what differs is the press on cursor
    // 1's line at 3 s.
    QTest::newRow("cursors shown: a drag on cursor 1 moves it, not the view")
        << true
        << ChartGesture(
               [](RecordChart* c) { dragOn(c, Qt::LeftButton, {}, pixelAt(c, 3.0, 0), pixelAt(c, 5.0, 100)); })
        << QCPRange(0, kRecordEnd) << same << 5.0;
    QTest::newRow("cursors shown: Ctrl+drag beside the lines zooms a rectangle")
        << true
        << ChartGesture([](RecordChart* c) {
               // From the upper left (4 s, 100) to the lower right (6 s, 0): both axes take the
               // rectangle's sides, and the cursors keep their places.
               dragOn(c, Qt::LeftButton, Qt::ControlModifier, pixelAt(c, 4.0, 100), pixelAt(c, 6.0, 0));
           })
        << QCPRange(4.0, 6.0) << QCPRange(0, 100) << 3.0;
    // Ctrl leaves the lines alone, so the rectangle may start on one.
    QTest::newRow("cursors shown: Ctrl+drag from cursor 1 zooms a rectangle")
        << true
        << ChartGesture([](RecordChart* c) {
               dragOn(c, Qt::LeftButton, Qt::ControlModifier, pixelAt(c, 3.0, 100), pixelAt(c, 6.0, 0));
           })
        << QCPRange(3.0, 6.0) << QCPRange(0, 100) << 3.0;
}

void RecordViewerTest::gesturesOfTheRecordChart()
{
    QFETCH(bool, cursors);
    QFETCH(ChartGesture, gesture);
    QFETCH(QCPRange, time);
    QFETCH(QCPRange, value);
    QFETCH(double, cursor1);
    writeCsv(file("gestures.csv"), 20'000, ramp1, ramp2);
    Viewer v(file("gestures.csv"));
    QVERIFY(v.waitLoaded());
    RecordChart* chart = v.window->chart(2);
    if (cursors) QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    // The cursors are placed even in the rows that do not show them, so that each row can check
    // where cursor 1 ends.
    v.window->placeCursor(1, 3.0);
    v.window->placeCursor(2, 7.0);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    // Noted before the gesture, as are the sizes of a pixel below: the gesture changes the ranges
    // they come from.
    const QCPRange valueBefore = chart->yAxis->range(), otherValue = v.window->chart(1)->yAxis->range();
    const double pxTime = chart->xAxis->range().size() / chart->axisRect()->width();
    const double pxValue = valueBefore.size() / chart->axisRect()->height();

    gesture(chart);

    const QCPRange x = chart->xAxis->range(), y = chart->yAxis->range();
    // An empty text means that the range is within tolerance; otherwise it tells how far off it
    // is, which the failure then prints.
    const QString timeOff = offByPixels("time", x, time, pxTime);
    QVERIFY2(timeOff.isEmpty(), qPrintable(timeOff));
    if (value == QCPRange())
        QCOMPARE(y, valueBefore);
    else
        QVERIFY2(offByPixels("value", y, value, pxValue).isEmpty(), qPrintable(offByPixels("value", y, value, pxValue)));
    // Time is shared, so the other chart has the same range to the last bit; values are not, so
    // its value axis must not have moved.
    QCOMPARE(v.window->chart(1)->xAxis->range(), x);
    QCOMPARE(v.window->chart(1)->yAxis->range(), otherValue);
    // The tolerance is the coarser of a pixel, by which a mouse can miss, and a step, by which the
    // cursor settles on a sample.
    QVERIFY(std::abs(v.window->record().time()[v.window->cursorIndex(1)] - cursor1) <= std::max(pxTime, kStep));
}

void RecordViewerTest::aTimeStandsAtOneXOnBothCharts()
{
    // Value labels of very different widths: "-1000000" against "0.5".
    writeCsv(file("widths.csv"), 20'000, [](std::size_t i) { return -1e6 * static_cast<double>(i % 3); },
             [](std::size_t i) { return 0.5 * static_cast<double>(i % 2); });
    Viewer v(file("widths.csv"));
    QVERIFY(v.waitLoaded());
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    // The pixel at which chart k draws cursor 1. The position depends on where the plot begins,
    // and so on the room the value labels take.
    auto x = [&](int k) { return v.window->chart(k)->xAxis->coordToPixel(v.window->chart(k)->cursorTime(1)); };
    // The charts may line up their plots a little after loading, hence the repeated check; the
    // cursor's position is compared once that holds.
    QTRY_COMPARE(v.window->chart(1)->axisRect()->left(), v.window->chart(2)->axisRect()->left());
    QCOMPARE(x(1), x(2));
    QCOMPARE(v.window->chart(1)->axisRect()->width(), v.window->chart(2)->axisRect()->width());
}

void RecordViewerTest::traiterHandsOver8000ConsecutiveSamples_data()
{
    QTest::addColumn<bool>("cursors");
    QTest::addColumn<double>("viewFrom");
    QTest::addColumn<double>("cursor1");
    QTest::addColumn<int>("start");
    // 30000 samples, 15 s.
    QTest::newRow("whole view, no cursors") << false << -1.0 << 0.0 << 0;
    // Without cursors the samples start at the left edge of the view: 5 s / 0.0005 s = 10,000.
    QTest::newRow("view from 5 s, no cursors") << false << 5.0 << 0.0 << 10'000;
    QTest::newRow("cursor 1 at 1.5 s") << true << -1.0 << 1.5 << 3'000;
    // Cursor 2 is at 2 s in these rows. The start is cursor 1's sample, 9 s or 18,000, and not the
    // earlier of the two.
    QTest::newRow("cursor 1 after cursor 2") << true << -1.0 << 9.0 << 18'000;
    // 14 s is sample 28,000, with 2,000 left after it. To hand over 8,000 all the same, the start
    // moves back to 30,000 - 8,000 = 22,000.
    QTest::newRow("cursor 1 near the end") << true << -1.0 << 14.0 << 22'000;
}

void RecordViewerTest::traiterHandsOver8000ConsecutiveSamples()
{
    QFETCH(bool, cursors);
    QFETCH(double, viewFrom);
    QFETCH(double, cursor1);
    QFETCH(int, start);
    static bool written = false;
    if (!written) writeCsv(file("process.csv"), 30'000, ramp1, ramp2);
    written = true;
    Viewer v(file("process.csv"));
    QVERIFY(v.waitLoaded());
    // Two seconds of view hold about 4,000 samples, fewer than are handed over: the view gives the
    // start and not the length.
    if (viewFrom >= 0) v.window->chart(1)->xAxis->setRange(viewFrom, viewFrom + 2.0);
    if (cursors) {
        QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
        v.window->placeCursor(2, 2.0);
        v.window->placeCursor(1, cursor1);
    }
    QTest::mouseClick(v.button(QStringLiteral("Traiter")), Qt::LeftButton);

    // The processing window is a child of the viewer, and one click must open exactly one.
    const QList<CDialogData*> opened = v.window->findChildren<CDialogData*>();
    QCOMPARE(opened.size(), 1);
    CDialogData* processing = opened.front();
    QVERIFY(processing->isVisible());
    QVERIFY(!processing->isModal());
    const Record& shown = processing->record();
    const Record& whole = v.window->record();
    QCOMPARE(shown.size(), std::size_t{8000});
    // Sample by sample, so that a skipped or repeated one shows up wherever it lies; the times
    // have to be those of the whole record and not begin again at 0.
    for (std::size_t j = 0; j < 8000; ++j) {
        const std::size_t i = static_cast<std::size_t>(start) + j;
        QCOMPARE(shown.time()[j], whole.time()[i]);
        QCOMPARE(shown.value1()[j], whole.value1()[i]);
        QCOMPARE(shown.value2()[j], whole.value2()[i]);
    }
    QCOMPARE(shown.channel2().name, std::wstring(L"Courant"));
}

void RecordViewerTest::theSelectionIsExportedAsCsv()
{
    writeCsv(file("export-source.csv"), 5'000, ramp1, ramp2);
    Viewer v(file("export-source.csv"));
    QVERIFY(v.waitLoaded());
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    // 0.175 s is sample 350 and 0.05 s sample 100. The cursors are in reverse order, and both ends
    // belong to the selection: 350 - 100 + 1 = 251 samples.
    v.window->placeCursor(1, 0.175);
    v.window->placeCursor(2, 0.05);
    const QString target = file("selection.csv");
    // Has to be arranged before the click: the file dialog opens during the click, which does not
    // return until the dialog is answered.
    chooseInNextFileDialog(target);
    QTest::mouseClick(v.button(QStringLiteral("Exporter la sélection")), Qt::LeftButton);

    // Read back with the program's own reader, so the export must be a record that can be opened
    // again, with names, units and times as they were.
    const RecordFileResult back = readRecordFile(QFile::encodeName(target).toStdString(), {});
    QVERIFY2(back.ok(), describeProblem(back.problem).c_str());
    QCOMPARE(back.form, RecordFileForm::kCsv);
    const Record& whole = v.window->record();
    QCOMPARE(back.record.size(), std::size_t{251});
    for (std::size_t j = 0; j < back.record.size(); ++j) {
        QCOMPARE(back.record.time()[j], whole.time()[100 + j]);
        QCOMPARE(back.record.value1()[j], whole.value1()[100 + j]);
        QCOMPARE(back.record.value2()[j], whole.value2()[100 + j]);
    }
    QCOMPARE(back.record.channel1().name, std::wstring(L"Tension"));
    QCOMPARE(back.record.channel2().unit, std::wstring(L"mA"));
    QVERIFY(v.messages.isEmpty());
}

// A long record opens through its index: the readouts and the exported
// selection are those of the whole reading, to the last digit.
void RecordViewerTest::anIndexedOpeningMeasuresAndExportsAsTheWholeReading()
{
    writeCsv(file("indexed.csv"), 300'000, ramp1, ramp2);
    // Opened the ordinary way, to give the figures that the second viewer must reproduce.
    Viewer whole(file("indexed.csv"));
    QVERIFY(whole.waitLoaded());
    Viewer indexed(file("indexed.csv"), throughItsIndex(file("indexed.csv")));
    QVERIFY(indexed.waitLoaded());
    // An empty record here is what shows that this viewer really took the other path; otherwise
    // the test would compare one way of opening with itself.
    QVERIFY2(indexed.window->record().empty(), "the indexed opening holds no whole record");
    QVERIFY(QFile::exists(file("indexed.csv") + QStringLiteral(".index")));

    const QStringList names{"t1", "t2", "Δt", "Y1 1", "Y2 2", "ΔY 1", "Min 1", "Max 2", "Moyenne 1", "Moyenne 2",
                            "RMS 1", "RMS 2", "Crête à crête 2", "Échantillons 1"};
    const QString targets[2] = {file("whole-selection.csv"), file("indexed-selection.csv")};
    Viewer* viewers[2] = {&whole, &indexed};
    for (int w = 0; w < 2; ++w) {
        Viewer& v = *viewers[w];
        QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
        v.window->placeCursor(1, 101.2345);
        v.window->placeCursor(2, 3.0001);
        chooseInNextFileDialog(targets[w]);
        QTest::mouseClick(v.button(QStringLiteral("Exporter la sélection")), Qt::LeftButton);
        QVERIFY(v.messages.isEmpty());
    }
    // The texts are compared and not the numbers, so a difference in the last digit shown counts.
    for (const QString& name : names) QCOMPARE(indexed.readout(name)->text(), whole.readout(name)->text());
    QFile a(targets[0]), b(targets[1]);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray exported = a.readAll();
    // The span is 196,470 samples long, well over a megabyte of text. Without this check two
    // exports that were both cut short would count as equal.
    QVERIFY(exported.size() > 1'000'000);
    QVERIFY(exported == b.readAll());
}

// A long record without an index shows the part already indexed while the
// rest is read, the window answering meanwhile; once read, it shows what an
// opening with the index shows. The loading stops at its first picture until
// the test has looked at it.
void RecordViewerTest::aRecordBeingIndexedShowsWhatIsReadSoFar()
{
    constexpr std::size_t kSamples = 300'000;
    writeCsv(file("being-indexed.csv"), kSamples, ramp1, ramp2);
    // Starts at zero, so the first acquire stops the loading thread. It is declared before the
    // viewer, as held is, and so outlives the window whose loading uses both.
    std::binary_semaphore step(0);
    // Written by the test and read by the loading thread, hence atomic. Once it is false, later
    // pictures no longer wait.
    std::atomic<bool> held{true};
    auto release = [&] {
        // exchange gives true to the first call alone, so the semaphore is released once at most;
        // a binary semaphore may not be raised above 1.
        if (held.exchange(false)) step.release();
    };
    Viewer v(file("being-indexed.csv"), pictureByPicture(file("being-indexed.csv"), [&] {
                 if (held) step.acquire();
             }));
    const bool pictured = QTest::qWaitFor([&] { return v.window->shown() != nullptr; }, 20000);
    // QVERIFY leaves the test at once when it fails, so a loading thread that may be waiting is
    // let go before it.
    if (!pictured) release();
    QVERIFY(pictured);

    // Looked at while the loading is held, so no newer part can take its place during the checks.
    const RecordSamples* part = v.window->shown();
    QVERIFY(!v.window->isLoaded());
    QVERIFY2(part->size() > 0 && part->size() < kSamples, qPrintable(QString::number(part->size())));
    // What is shown ends on a block boundary: the part read is published in whole blocks.
    QCOMPARE(part->size() % RecordIndex::kBlockSamples, std::size_t{0});
    auto* progress = control<QProgressBar>(*v.window, QStringLiteral("Progression"));
    // The bar runs to 1000. Strictly between its ends means that the loading is under way, neither
    // unstarted nor done.
    QVERIFY(progress->isVisible() && progress->value() > 0 && progress->value() < 1000);
    QVERIFY(v.button(QStringLiteral("Annuler"))->isEnabled());
    for (int k = 1; k <= 2; ++k) {
        RecordChart* c = v.window->chart(k);
        // The time axis spans what is read, the charts draw its envelope.
        QCOMPARE(c->xAxis->range().lower, 0.0);
        QCOMPARE(c->xAxis->range().upper, part->time(part->size() - 1));
        picture(c);
        QVERIFY(!c->trace()->columns().empty());
        // The highest value among the samples read so far, which the highest column has to reach.
        // A chart that left some of them out could miss it.
        const SpanSums read = part->pyramid(k).statistics(0, part->size());
        double top = -1e300;
        for (const Envelope& e : c->trace()->columns())
            if (!std::isnan(e.max)) top = std::max(top, e.max);
        QCOMPARE(top, read.max);
    }

    release();
    QVERIFY(v.waitLoaded());
    // From now on what the window shows is the complete set and no longer a part.
    QCOMPARE(v.window->shown(), v.window->samples());
    QCOMPARE(v.window->samples()->size(), kSamples);
    // The first viewer has left its index beside the file; this one starts from it, so building an
    // index and finding one are compared on the same data.
    Viewer again(file("being-indexed.csv"), throughItsIndex(file("being-indexed.csv")));
    QVERIFY(again.waitLoaded());
    for (int k = 1; k <= 2; ++k) {
        RecordChart* built = v.window->chart(k);
        RecordChart* found = again.window->chart(k);
        QCOMPARE(built->xAxis->range().lower, found->xAxis->range().lower);
        QCOMPARE(built->xAxis->range().upper, found->xAxis->range().upper);
        QCOMPARE(built->yAxis->range().lower, found->yAxis->range().lower);
        QCOMPARE(built->yAxis->range().upper, found->yAxis->range().upper);
        // The window opened from its index has only just hidden its progress bar.
        QTRY_COMPARE(found->height(), built->height());
        // Both are drawn after their heights agree: envelopes are one a pixel column, so plots of
        // different sizes could not be compared column by column.
        picture(built);
        picture(found);
        QCOMPARE(built->axisRect()->rect(), found->axisRect()->rect());
        const auto& a = built->trace()->columns();
        const auto& b = found->trace()->columns();
        QCOMPARE(a.size(), b.size());
        QVERIFY(!a.empty());
        // Exact equality, with one exception: an empty column holds NaN, which is not equal to
        // itself, so two NaNs are accepted as the same.
        for (std::size_t c = 0; c < a.size(); ++c) {
            QVERIFY2(a[c].min == b[c].min || (std::isnan(a[c].min) && std::isnan(b[c].min)), qPrintable(QString::number(c)));
            QVERIFY2(a[c].max == b[c].max || (std::isnan(a[c].max) && std::isnan(b[c].max)), qPrintable(QString::number(c)));
        }
    }
    QVERIFY(v.messages.isEmpty() && again.messages.isEmpty());
}

// Values at the limits of a double are numbers all the same: the value axis
// spans as far as the chart can draw, instead of refusing an infinite span and
// staying where it was.

void RecordViewerTest::aViewMovedWhileARecordIsIndexedStays()
{
    constexpr std::size_t kSamples = 300'000;
    writeCsv(file("moved-while-indexed.csv"), kSamples, ramp1, ramp2);
    // Each picture of the part read waits here until the test lets the next one come.
    std::counting_semaphore<64> step(0);
    std::atomic<bool> held{true};
    // Ends the stepping for good: held goes false first, so later pictures do not wait, and then
    // the one that may be waiting is let through. It runs again as the test ends and then does
    // nothing.
    auto releaseAll = [&] {
        if (held.exchange(false)) step.release(64);
    };
    Viewer v(file("moved-while-indexed.csv"), pictureByPicture(file("moved-while-indexed.csv"), [&] {
                 if (held) step.acquire();
             }));
    // Whatever fails below, the reading is let go before the window is.
    const std::unique_ptr<void, std::function<void(void*)>> letGo(&held, [&](void*) { releaseAll(); });
    QVERIFY(QTest::qWaitFor([&] { return v.window->shown() != nullptr; }, 20000));

    // The size is copied, since shown() gives another part as soon as the loading goes on.
    const std::size_t firstPart = v.window->shown()->size();
    RecordChart* c = v.window->chart(2);
    // Three notches in around the middle of the view, done while the loading thread waits, so no
    // new picture can arrive between the zoom and the noting of its ranges.
    wheelOn(c, pixelAt(c, c->xAxis->range().center(), c->yAxis->range().center()), 360);
    const QCPRange zoomed = c->xAxis->range(), values = c->yAxis->range();
    // One permit lets the loading go on to its next picture, where it stops again.
    step.release();
    QVERIFY(QTest::qWaitFor([&] { return v.window->shown()->size() > firstPart; }, 20000));
    // The larger part has arrived, but the view a user has chosen is kept, on the chart not
    // touched as well.
    for (int k = 1; k <= 2; ++k) QCOMPARE(v.window->chart(k)->xAxis->range(), zoomed);
    QCOMPARE(c->yAxis->range(), values);

    // A double click goes back to the whole of what is read by now.
    const RecordSamples* part = v.window->shown();
    QTest::mouseDClick(c, Qt::LeftButton, {}, pixelAt(c, zoomed.center(), values.center()));
    // Ends at the last sample read by now, which is later than where the first part ended.
    QCOMPARE(c->xAxis->range().upper, part->time(part->size() - 1));

    releaseAll();
    QVERIFY(v.waitLoaded());
}
void RecordViewerTest::valuesNearTheLimitsOfADoubleFitTheAxes()
{
    // Each value is finite, but channel 1's span is 2e308, more than the largest double of about
    // 1.8e308, and so infinite when subtracted. Channel 2 has a single huge value, at sample 500,
    // over a floor of 1.
    writeCsv(
        file("huge.csv"), 1'000, [](std::size_t i) { return i % 2 ? 1e308 : -1e308; },
        [](std::size_t i) { return i == 500 ? 1.7e308 : 1.0; });
    Viewer v(file("huge.csv"));
    QVERIFY(v.waitLoaded());
    for (int k = 1; k <= 2; ++k) {
        const QCPRange shown = v.window->chart(k)->yAxis->range();
        QVERIFY2(QCPRange::validRange(shown.lower, shown.upper), qPrintable(QString::number(k)));
        // QCustomPlot takes no range that reaches 1e250, so above 1e249 the axis goes nearly as
        // far as it can.
        QVERIFY2(shown.upper > 1e249, qPrintable(QString::number(shown.upper)));
    }
    QVERIFY(v.window->chart(1)->yAxis->range().lower < -1e249);
    // Channel 2's floor of 1 stays on the chart under its one huge value.
    QVERIFY(v.window->chart(2)->yAxis->range().lower <= 1.0);
    QVERIFY(v.messages.isEmpty());
}

// As a screen reader meets the viewer: a window, whose "Curseurs" toggle
// shows and hides the cursors as a click does.
void RecordViewerTest::assistiveTechMeetsAWindowAndDrivesItsCursors()
{
    writeCsv(file("assistive.csv"), 5'000, ramp1, ramp2);
    Viewer v(file("assistive.csv"));
    QVERIFY(v.waitLoaded());
    // Qt keeps this interface and owns it, so the test does not delete it.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(v.window.get());
    // The role is compared as a plain number, which QCOMPARE can print when it fails.
    QCOMPARE(int(window->role()), int(QAccessible::Window));
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Enregistrement - assistive.csv"));

    QPushButton* cursors = v.button(QStringLiteral("Curseurs"));
    // Goes through the button's accessible action with no mouse involved. The checks after it make
    // sure that this path has all the effects of a click: lines, button state, export and
    // readouts.
    QVERIFY(toggleByAction(cursors));
    QVERIFY(v.window->cursorsShown());
    QVERIFY(cursors->isChecked());
    QVERIFY(v.button(QStringLiteral("Exporter la sélection"))->isEnabled());
    QVERIFY(!v.readout("t1")->text().isEmpty());
    QVERIFY(toggleByAction(cursors));
    QVERIFY(!v.window->cursorsShown());
    QVERIFY(!cursors->isChecked());
    QVERIFY(v.readout("t1")->text().isEmpty());
}

// A disk that fills during the export: the file of that name stays as it was,
// nothing half-written lies beside it, and the message says which file and why.
void RecordViewerTest::aFullDiskKeepsTheOldExportAndSaysWhy()
{
    // A folder apart from dir_, so that the listing at the end can hold nothing but the export.
    QTemporaryDir out;
    writeCsv(file("full-source.csv"), 5'000, ramp1, ramp2);
    Viewer v(file("full-source.csv"));
    QVERIFY(v.waitLoaded());
    QTest::mouseClick(v.button(QStringLiteral("Curseurs")), Qt::LeftButton);
    const QString target = out.filePath("selection.csv");
    // Known bytes under the target's name: they serve to bring up the question about replacing and
    // to tell afterwards that the file was not touched.
    writeText(target, "un export d'avant\r\n");
    chooseInNextFileDialog(target);
    // The file dialog asks whether the old file may be replaced: yes.
    QTimer replace;
    // The click below does not return while the dialogs are open, but their event loop still runs
    // timers. The question is therefore looked for every 10 ms from inside it.
    replace.setInterval(10);
    QObject::connect(&replace, &QTimer::timeout, [&replace] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // While the file dialog itself is in front, the cast gives null and the timer just tries
        // again.
        if (!box || !box->button(QMessageBox::Yes)) return;
        // Stopped before the click, so that no further tick can press the button of a later
        // message box.
        replace.stop();
        box->button(QMessageBox::Yes)->click();
    });
    replace.start();
    // Set after the source and the old export are written, since it bounds files at 1000 bytes. A
    // write beyond that fails with EFBIG, which takes the place of the error of a full disk.
    FileSizeLimit full(1000);
    QVERIFY(full.ok());
    QTest::mouseClick(v.button(QStringLiteral("Exporter la sélection")), Qt::LeftButton);
    // Lifted before the checks, so that whatever the test run writes from here on is not bounded
    // too.
    full.lift();

    // The message names the whole path and gives the system's own words for the error, built here
    // in the same way because they depend on the machine's language.
    QCOMPARE(v.messages, QStringList{QStringLiteral("Le fichier ne peut pas être enregistré.\n« %1 » : %2")
                                         .arg(target, QString::fromLocal8Bit(std::strerror(EFBIG)))});
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("un export d'avant\r\n"));
    // Hidden files are listed too, as a temporary file may well have a name with a leading dot.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"selection.csv"});
}

void RecordViewerTest::theTimeAxisReadsAsClockOrSeconds_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("oneTick");
    // The clock form goes with the length of the view and not with how late it is: ten minutes
    // read as h:mm:ss, while ten milliseconds an hour in read in seconds.
    QTest::newRow("two hours") << 0.0 << 7200.0 << QStringLiteral("Temps [h:mm:ss]") << QStringLiteral("1:00:00");
    // 3960 s is one hour and six minutes, so it has to appear as 1:06:00.
    QTest::newRow("ten minutes late") << 3700.0 << 4300.0 << QStringLiteral("Temps [h:mm:ss]")
                                      << QStringLiteral("1:06:00");
    QTest::newRow("ten seconds") << 0.0 << 10.0 << QStringLiteral("Temps [s]") << QStringLiteral("4");
    QTest::newRow("ten milliseconds an hour in") << 3600.0 << 3600.01 << QStringLiteral("Temps [s]")
                                                 << QStringLiteral("3600.004");
    QTest::newRow("a millisecond") << 1.0 << 1.001 << QStringLiteral("Temps [s]") << QStringLiteral("1.0004");
}

void RecordViewerTest::theTimeAxisReadsAsClockOrSeconds()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, label);
    QFETCH(QString, oneTick);
    // The ticker works without a chart: generate takes a range and fills the ticks and their
    // labels.
    RecordTimeTicker ticker;
    QVector<double> ticks;
    QVector<QString> labels;
    // Six digits in the 'g' format would turn 3600.004 into 3600. The row that expects 3600.004
    // thus asks the ticker to choose its own number of decimals.
    ticker.generate(QCPRange(from, to), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    QVERIFY2(labels.contains(oneTick), qPrintable(QStringList(labels.begin(), labels.end()).join(QLatin1Char(' '))));
    QCOMPARE(RecordTimeTicker::axisLabel(QCPRange(from, to)), label);
    // Every label of one axis in the same form: as many decimals, or all clock times.
    const qsizetype dot = oneTick.indexOf(QLatin1Char('.'));
    // In seconds, the characters from the point to the end are counted: 4 for "3600.004". Without
    // a point indexOf gives -1, so the count is the length plus one, and that matches only when
    // the other label has no point either.
    for (const QString& l : labels) {
        if (label.contains(QStringLiteral("h:mm:ss")))
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$")).match(l).hasMatch(), qPrintable(l));
        else
            QCOMPARE(l.size() - l.indexOf(QLatin1Char('.')), dot < 0 ? l.size() + 1 : oneTick.size() - dot);
    }
}

void RecordViewerTest::theMainWindowOpensTheViewer()
{
    // Declared before the main window, and so still there when the window and its viewers go.
    WorkingFolder folder;
    writeCsv(folder.file("mesure.csv"), 1'000, ramp1, ramp2);
    MainWindow main;
    QAbstractButton* open = main.button(QStringLiteral("Ouvrir un enregistrement"));
    QVERIFY(open);
    QCOMPARE(open->toolTip(), QStringLiteral("Ouvrir un enregistrement (Ctrl+O)"));
    QCOMPARE(open->shortcut(), QKeySequence(QKeySequence::Open));

    // Arranged before the click, which opens the dialog and returns once the file is chosen. The
    // viewer exists by then, and its loading is waited for separately.
    chooseInNextFileDialog(folder.file("mesure.csv"));
    QTest::mouseClick(open, Qt::LeftButton);
    QList<CRecordViewer*> viewers = main.dlg->findChildren<CRecordViewer*>();
    QCOMPARE(viewers.size(), 1);
    QCOMPARE(viewers.front()->windowTitle(), QStringLiteral("Enregistrement - mesure.csv"));
    QCOMPARE(viewers.front()->windowModality(), Qt::NonModal);
    QVERIFY(viewers.front()->isVisible());
    QTRY_VERIFY(viewers.front()->isLoaded());

    // The way a stopped recording will come: straight to the file, beside the first.
    main.dlg->openRecordViewer(folder.file("mesure.csv"));
    // The same file may be open twice: the second viewer stands beside the first and does not
    // replace it.
    QCOMPARE(main.dlg->findChildren<CRecordViewer*>().size(), 2);
    // Its messages reach the main window's hook; the viewer closes and goes.
    main.messages.clear();
    writeText(folder.file("mauvais.csv"), "rien\r\n");
    main.dlg->openRecordViewer(folder.file("mauvais.csv"));
    QTRY_COMPARE(main.messageTexts().size(), 1);
    QVERIFY(main.messageTexts().front().startsWith(QStringLiteral("Ligne 1 :")));
    // The refused viewer was the third. It has to be destroyed and not merely hidden, or the main
    // window would gather dead ones; that happens through the event loop, hence the repeated
    // check.
    QTRY_COMPARE(main.dlg->findChildren<CRecordViewer*>().size(), 2);
}

QTEST_MAIN(RecordViewerTest)
#include "record_viewer_test.moc"
