// The record viewer's model without its window: the gestures the window
// hands over (cursors shown, hidden, dragged; "Traiter"; "Exporter la
// sélection") and the state they leave, and the loading's hand-off from its
// thread to the window's.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "protocol/box.h"
#include "record/csv_format.h"
#include "viewer/record_viewer_model.h"

namespace tramilo {
namespace {

// 30 000 samples 500 µs apart, with a gap of 2 s after the 20 000th: sample i
// is at i × 0.0005 s before the gap and 2 s later after it (the last at 16.9995 s).
constexpr std::size_t kSamples = 30'000;
constexpr std::size_t kBeforeGap = 20'000;

Record gappedRecord(std::size_t n = kSamples)
{
    std::vector<double> t(n), a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) * 0.0005 + (i >= kBeforeGap ? 2.0 : 0.0);
        a[i] = static_cast<double>((i * 37) % 1001) - 500.0;
        b[i] = static_cast<double>(i % 7) * 0.5;
    }
    ChannelSettings c1, c2;
    c1.name = L"Tension";
    c1.unit = L"V";
    c2.name = L"Courant";
    c2.unit = L"mA";
    return Record(std::move(t), std::move(a), std::move(b), c1, c2);
}

// Hands the window's thread what the loading thread left, as the window does
// on each news, until the loading is over.
class Window {
public:
    explicit Window(RecordViewerModel& model) : model_(model) {}

    void open(RecordOpener opener)
    {
        model_.startLoading(std::move(opener), {}, {}, [this] {
            const std::lock_guard lock(mutex_);
            ++calls_;
            news_ = true;
            wake_.notify_one();
        });
    }
    // The next news, taken; false if none came within a few seconds.
    bool takeNext(RecordViewerModel::News& out)
    {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::seconds(10), [this] { return news_; })) return false;
        news_ = false;
        lock.unlock();
        out = model_.takeNews();
        return true;
    }
    bool untilFinished()
    {
        RecordViewerModel::News news;
        while (takeNext(news))
            if (news.finished) return true;
        return false;
    }
    int calls()
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    RecordViewerModel& model_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool news_ = false;
    int calls_ = 0;
};

RecordOpener inMemory(std::shared_ptr<const RecordSamples> samples)
{
    return [samples](const RecordReadOptions&, const PartialRecordWatch&) {
        OpenedRecord opened;
        opened.samples = samples;
        return opened;
    };
}

struct GestureRow {
    const char* name;
    std::function<void(RecordViewerModel&)> gestures;
    bool shown;
    std::size_t cursor1, cursor2;  // the samples the cursors stand on
    double viewLower;              // where the time axis starts when "Traiter" comes
    std::size_t processingStart;
};

class Gestures : public ::testing::TestWithParam<GestureRow> {};

// Whatever the gestures, the readouts are those of a full reading of the
// samples between the cursors, and the export holds exactly them.
TEST_P(Gestures, LeaveTheCursorsAndTheReadoutsWhereTheyBelong)
{
    const Record record = gappedRecord();
    RecordViewerModel model;
    Window window(model);
    window.open(inMemory(viewedRecordOf(record)));
    ASSERT_TRUE(window.untilFinished());
    ASSERT_TRUE(model.loaded());

    GetParam().gestures(model);

    EXPECT_EQ(model.cursorsShown(), GetParam().shown);
    EXPECT_EQ(model.canExport(), GetParam().shown);
    const RecordViewerModel::Readouts r = model.readouts();
    EXPECT_EQ(r.shown, GetParam().shown);
    const std::size_t start = model.processingStart(GetParam().viewLower);
    EXPECT_EQ(start, GetParam().processingStart);
    const Record capture = model.processingCapture(GetParam().viewLower);
    ASSERT_EQ(capture.size(), std::size_t(kCaptureSamples));
    EXPECT_EQ(capture.time()[0], record.time()[start]);
    EXPECT_EQ(capture.value2()[kCaptureSamples - 1], record.value2()[start + kCaptureSamples - 1]);
    if (!GetParam().shown) {
        EXPECT_FALSE(model.exportSelection([](std::string_view) { return true; }));
        return;
    }

    const std::size_t i1 = GetParam().cursor1, i2 = GetParam().cursor2;
    EXPECT_EQ(model.cursorIndex(1), i1);
    EXPECT_EQ(model.cursorIndex(2), i2);
    EXPECT_EQ(model.cursorTime(1), record.time()[i1]);
    EXPECT_EQ(r.t1, record.time()[i1]);
    EXPECT_EQ(r.t2, record.time()[i2]);
    EXPECT_EQ(r.dt, std::abs(record.time()[i1] - record.time()[i2]));
    const std::size_t from = std::min(i1, i2), to = std::max(i1, i2) + 1;
    for (int k = 1; k <= 2; ++k) {
        const std::span<const double> y = record.value(k);
        const RecordViewerModel::ChannelReadouts& c = r.channel[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(c.y1, y[i1]);
        EXPECT_EQ(c.y2, y[i2]);
        EXPECT_EQ(c.dy, std::abs(y[i1] - y[i2]));
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += y[i];
        EXPECT_EQ(c.span.count, to - from);
        EXPECT_EQ(c.span.min, *std::min_element(y.begin() + from, y.begin() + to));
        EXPECT_EQ(c.span.max, *std::max_element(y.begin() + from, y.begin() + to));
        EXPECT_NEAR(c.span.mean(), sum / static_cast<double>(to - from), 1e-9);
    }

    std::string exported;
    ASSERT_TRUE(model.exportSelection([&](std::string_view piece) {
        exported += piece;
        return true;
    }));
    std::string expected = csv::plainHeader(record.channel1(), record.channel2());
    for (std::size_t i = from; i < to; ++i)
        csv::appendPlainLine(expected, record.time()[i], record.value1()[i], record.value2()[i]);
    EXPECT_EQ(exported, expected);
}

void show(RecordViewerModel& m, double lower, double upper) { m.showCursors(true, lower, upper); }

INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    ::testing::Values(
        GestureRow{"NothingDone", [](RecordViewerModel&) {}, false, 0, 0, 0.0, 0},
        GestureRow{"NoCursorsTraiterTakesTheViewsFirstSample", [](RecordViewerModel&) {}, false, 0, 0, 5.0, 10'000},
        GestureRow{"NoCursorsAViewAfterTheEndGivesTheLast8000", [](RecordViewerModel&) {}, false, 0, 0, 100.0,
                   kSamples - kCaptureSamples},
        // ⅛ and ⅞ of 0..16 s: 2 s and 14 s, 12 s on the record's time after the gap.
        GestureRow{"CursorsShownAtAnEighthOfTheView", [](RecordViewerModel& m) { show(m, 0.0, 16.0); }, true, 4'000,
                   24'000, 0.0, 4'000},
        GestureRow{"ShownAgainTheyStay",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.placeCursor(1, 3.0);
                       EXPECT_FALSE(m.showCursors(true, 5.0, 6.0));
                   },
                   true, 6'000, 24'000, 0.0, 6'000},
        GestureRow{"HiddenThenShownTheyComeBackInTheView",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       EXPECT_TRUE(m.showCursors(false, 0.0, 16.0));
                       show(m, 4.0, 8.0);
                   },
                   true, 9'000, 15'000, 0.0, 9'000},
        GestureRow{"HiddenTraiterTakesTheView",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.showCursors(false, 0.0, 16.0);
                   },
                   false, 0, 0, 1.0, 2'000},
        GestureRow{"Cursor2BeforeCursor1", [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.placeCursor(1, 9.0);
                       m.placeCursor(2, 0.5);
                   },
                   true, 18'000, 1'000, 0.0, 18'000},
        // Snapped to the nearer of the samples either side of the gap (9.9995 s and 12 s).
        GestureRow{"InTheGapNearerItsStart",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.placeCursor(1, 10.9);
                       m.placeCursor(2, 11.1);
                   },
                   true, kBeforeGap - 1, kBeforeGap, 0.0, kBeforeGap - 1},
        GestureRow{"BeyondEitherEnd",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.placeCursor(1, -5.0);
                       m.placeCursor(2, 1e9);
                   },
                   true, 0, kSamples - 1, 0.0, 0},
        GestureRow{"Cursor1NearTheEndTraiterMovesBackSo8000Follow",
                   [](RecordViewerModel& m) {
                       show(m, 0.0, 16.0);
                       m.placeCursor(1, 16.0);
                   },
                   true, 28'000, 24'000, 0.0, kSamples - kCaptureSamples}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordViewerModel, BeforeTheRecordIsLoadedGesturesChangeNothing)
{
    RecordViewerModel model;
    EXPECT_FALSE(model.showCursors(true, 0.0, 10.0));
    model.placeCursor(1, 3.0);
    EXPECT_FALSE(model.cursorsShown());
    EXPECT_EQ(model.cursorIndex(1), 0u);
    EXPECT_FALSE(model.readouts().shown);
    EXPECT_FALSE(model.canExport());
    EXPECT_EQ(model.processingCapture(0.0).size(), 0u);
}

// An export a piece at a time: the pieces join into the whole selection,
// and a piece refused stops it.
TEST(RecordViewerModel, ExportsInPiecesAndStopsAtTheFirstRefused)
{
    const std::size_t n = 3 * RecordViewerModel::kExportSamples;
    const Record record = gappedRecord(n);
    RecordViewerModel model;
    Window window(model);
    window.open(inMemory(viewedRecordOf(record)));
    ASSERT_TRUE(window.untilFinished());
    model.showCursors(true, 0.0, 1.0);
    model.placeCursor(1, 0.0);
    model.placeCursor(2, 1e9);

    std::vector<std::size_t> pieces;
    std::string whole;
    ASSERT_TRUE(model.exportSelection([&](std::string_view piece) {
        pieces.push_back(piece.size());
        whole += piece;
        return true;
    }));
    EXPECT_GT(pieces.size(), 1u);
    for (const std::size_t size : pieces) EXPECT_LE(size, RecordViewerModel::kExportBlock + 256);
    std::string expected = csv::plainHeader(record.channel1(), record.channel2());
    for (std::size_t i = 0; i < n; ++i)
        csv::appendPlainLine(expected, record.time()[i], record.value1()[i], record.value2()[i]);
    EXPECT_EQ(whole, expected);

    int asked = 0;
    EXPECT_FALSE(model.exportSelection([&](std::string_view) { return ++asked, false; }));
    EXPECT_EQ(asked, 1);
}

// Pictures of the part read cross to the window's thread one at a time: the
// newest waits, the older ones go; the record, once there, replaces them.
TEST(RecordViewerModel, OnlyTheNewestPictureWaitsAndTheRecordReplacesIt)
{
    const auto whole = viewedRecordOf(gappedRecord());
    auto part1 = viewedRecordOf(gappedRecord(1000));
    auto part2 = viewedRecordOf(gappedRecord(2000));
    const std::weak_ptr<const RecordSamples> first = part1;
    std::binary_semaphore pictured(0), goOn(0);
    RecordViewerModel model;
    Window window(model);
    window.open([&](const RecordReadOptions& options, const PartialRecordWatch& partial) {
        options.progress(0.25);
        partial.soFar(std::move(part1));
        partial.soFar(std::move(part2));
        options.progress(0.5);
        pictured.release();
        goOn.acquire();
        OpenedRecord opened;
        opened.samples = whole;
        return opened;
    });
    ASSERT_TRUE(pictured.try_acquire_for(std::chrono::seconds(10)));
    // Everything left so far crossed with one call.
    EXPECT_EQ(window.calls(), 1);
    RecordViewerModel::News news;
    ASSERT_TRUE(window.takeNext(news));
    EXPECT_TRUE(news.newPicture);
    EXPECT_FALSE(news.finished);
    EXPECT_EQ(news.permille, 500);
    EXPECT_FALSE(model.loaded());
    ASSERT_NE(model.shown(), nullptr);
    EXPECT_EQ(model.shown()->size(), 2000u);
    EXPECT_TRUE(first.expired()) << "a picture never shown is not kept";

    goOn.release();
    ASSERT_TRUE(window.takeNext(news));
    EXPECT_TRUE(news.finished);
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.shown(), whole.get());
    EXPECT_EQ(model.samples(), whole.get());
    // The picture the charts drew from lives until the window lets the news go.
    ASSERT_NE(news.previous, nullptr);
    EXPECT_EQ(news.previous->size(), 2000u);
}

TEST(RecordViewerModel, AFailedOpeningLeavesItsProblem)
{
    RecordViewerModel model;
    Window window(model);
    window.open([](const RecordReadOptions&, const PartialRecordWatch&) {
        OpenedRecord opened;
        opened.problem.kind = RecordFileProblem::Kind::kNotRegularFile;
        return opened;
    });
    ASSERT_TRUE(window.untilFinished());
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.shown(), nullptr);
    EXPECT_EQ(model.problem().kind, RecordFileProblem::Kind::kNotRegularFile);
}

// "Annuler" reaches the opening, however long it would take, and so does the
// model's end: nothing keeps running after it.
TEST(RecordViewerModel, CancellingStopsTheOpening)
{
    for (const bool byEnd : {false, true}) {
        auto model = std::make_unique<RecordViewerModel>();
        Window window(*model);
        std::binary_semaphore started(0);
        std::atomic<bool> sawCancel{false};
        window.open([&](const RecordReadOptions& options, const PartialRecordWatch&) {
            started.release();
            OpenedRecord opened;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!options.cancel->load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            sawCancel = options.cancel->load();
            opened.problem.kind = sawCancel ? RecordFileProblem::Kind::kCancelled : RecordFileProblem::Kind::kNone;
            return opened;
        });
        ASSERT_TRUE(started.try_acquire_for(std::chrono::seconds(10)));
        if (byEnd) {
            model.reset();
            EXPECT_TRUE(sawCancel);
            continue;
        }
        model->cancelLoading();
        ASSERT_TRUE(window.untilFinished());
        EXPECT_FALSE(model->loaded());
        EXPECT_EQ(model->problem().kind, RecordFileProblem::Kind::kCancelled);
    }
}

}  // namespace
}  // namespace tramilo
