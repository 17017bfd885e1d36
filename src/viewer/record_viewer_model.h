#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "analysis/envelope_pyramid.h"
#include "record/record.h"
#include "record/record_file_reader.h"
#include "settings/settings.h"
#include "viewer/indexed_record.h"
#include "viewer/record_samples.h"

namespace tramilo {

// How the viewer opens its record, on its loading thread: options carry the
// conversion, the progress and the cancel flag; partial takes pictures of the
// part already indexed. A test may hand over its own.
using RecordOpener = std::function<OpenedRecord(const RecordReadOptions& options, const PartialRecordWatch& partial)>;

// The file at `path`, read whole below `indexFromBytes` and through its index
// from that size on (openRecordForViewing).
RecordOpener openerOfFile(std::string path, std::uint64_t indexFromBytes = kIndexedFromBytes);

// The record viewer without its window: the loading and what crosses from its
// thread, the two cursors snapped to samples, what the readouts show, where
// "Traiter" starts and what "Exporter la sélection" writes. The window draws
// what is here and hands over the user's gestures; times are the record's
// seconds.
class RecordViewerModel {
public:
    // An export is written in pieces of this size, so an hour's selection never doubles in memory.
    static constexpr std::size_t kExportBlock = 4u << 20;
    static constexpr std::size_t kExportSamples = 1u << 16;
    static constexpr int kProgressSteps = 1000;
    // The record is drawn a little inside the value axis, so its extremes do not sit on the frame.
    static constexpr double kValueMargin = 0.05;

    RecordViewerModel() = default;
    ~RecordViewerModel() { stopLoading(); }
    RecordViewerModel(const RecordViewerModel&) = delete;
    RecordViewerModel& operator=(const RecordViewerModel&) = delete;

    // Opens the record on a thread of its own. `news` is called on that thread
    // whenever something waits for takeNews(): at most once until it is taken.
    void startLoading(RecordOpener opener, const ChannelSettings& channel1, const ChannelSettings& channel2,
                      std::function<void()> news);
    // The loading stops as soon as it can, and opens nothing.
    void cancelLoading() { cancel_ = true; }
    // Cancels the loading and waits for its thread: `news` is called no more.
    void stopLoading();

    // What the loading thread left since the last call; on the window's thread.
    struct News {
        int permille = 0;            // how far the reading has got, of kProgressSteps
        bool newPicture = false;     // shown() is a newer picture of the part read
        bool finished = false;       // the loading is over: loaded(), or problem() says why not
        // What shown() was before: kept alive until whatever drew from it has let it go.
        std::shared_ptr<const RecordSamples> previous;
    };
    News takeNews();

    bool loaded() const { return static_cast<bool>(data_); }
    // Once finished without a record: why (kCancelled when the user cancelled).
    const RecordFileProblem& problem() const { return problem_; }
    // The record ends inside this line, left out; 0 when it does not.
    std::size_t cutLine() const { return cutLine_; }
    // The record once loaded; nothing before.
    const RecordSamples* samples() const { return data_.get(); }
    // The record read whole; empty until then, and for a record opened through its index.
    const Record& record() const;
    // What the charts draw: the record once loaded, before that the part
    // already indexed, or nothing.
    const RecordSamples* shown() const { return data_ ? data_.get() : partial_.get(); }

    // Times of the first and last sample, a second apart at least when there
    // is a single instant; and channel k's values with a margin around them.
    struct Span {
        double lower = 0.0, upper = 0.0;
    };
    static Span timeSpan(const RecordSamples& samples);
    static Span valueSpan(const RecordSamples& samples, int k);

    // The cursors, once the record is loaded.
    bool cursorsShown() const { return cursorsShown_; }
    // Shows the cursors at ⅛ and ⅞ of the time in view, or hides them. False
    // when nothing changed (no record yet, or already so).
    bool showCursors(bool shown, double viewLower, double viewUpper);
    // Puts cursor k (1 or 2) on the sample nearest to time t.
    void placeCursor(int k, double t);
    std::size_t cursorIndex(int k) const { return cursorIndex_[static_cast<std::size_t>(k - 1)]; }
    double cursorTime(int k) const;
    // The sample nearest to t, the earlier of two as near.
    std::size_t nearestSample(double t) const;

    // What the readouts show, with the cursors shown.
    struct ChannelReadouts {
        double y1 = 0.0, y2 = 0.0, dy = 0.0;
        SpanSums span;  // of the samples between the cursors, theirs included
    };
    struct Readouts {
        bool shown = false;  // nothing to show: the cursors are hidden
        double t1 = 0.0, t2 = 0.0, dt = 0.0;
        std::array<ChannelReadouts, 2> channel{};
    };
    Readouts readouts() const;

    // "Exporter la sélection" needs the cursors.
    bool canExport() const { return loaded() && cursorsShown_; }
    // The first of the samples "Traiter" hands over: cursor 1's, or the first
    // in view without cursors, moved back so that a whole capture follows it.
    std::size_t processingStart(double viewLower) const;
    // The samples "Traiter" hands over.
    Record processingCapture(double viewLower) const;
    // The selection as a CSV export, a piece at a time to `write`, which says
    // whether it took it. False when a piece was not taken or the file changed
    // under the record meanwhile.
    bool exportSelection(const std::function<bool(std::string_view piece)>& write) const;

    // True once, the first time the record's file is seen to have changed.
    bool takeFileChangedNotice();

private:
    std::shared_ptr<const RecordSamples> data_;
    std::shared_ptr<const RecordSamples> partial_;
    RecordFileProblem problem_;
    std::size_t cutLine_ = 0;
    bool toldFileChanged_ = false;

    bool cursorsShown_ = false;
    std::array<std::size_t, 2> cursorIndex_{};

    // What the loading thread leaves for the window's: the newest picture of
    // the part read (one at most, so a window that lags lets the older ones
    // go) and, at the end, what was opened.
    std::mutex pendingMutex_;
    std::shared_ptr<const RecordSamples> pendingPartial_;
    std::unique_ptr<OpenedRecord> pendingOpened_;
    bool newsWaiting_ = false;
    std::atomic<int> permille_{0};
    std::atomic<bool> cancel_{false};
    std::thread loader_;
};

}  // namespace tramilo
