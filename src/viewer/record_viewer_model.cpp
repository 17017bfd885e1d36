/*
 * Opens a record on a loading thread, then answers for the window what to draw, where the cursors
 * stand and what to hand over or export. The thread leaves its pictures and its result under
 * pendingMutex_; takeNews() moves them into partial_ and data_, which the other methods read
 * without a lock, so they belong on the window's thread. Cursors are kept as sample indices, from
 * which readouts, capture and export all start.
 */
#include "viewer/record_viewer_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/cursor_placement.h"
#include "protocol/box.h"
#include "record/csv_format.h"

namespace tramilo {

RecordOpener openerOfFile(std::string path, std::uint64_t indexFromBytes)
{
    return [path = std::move(path), indexFromBytes](const RecordReadOptions& options,
                                                    const PartialRecordWatch& partial) {
        return openRecordForViewing(path, options, indexFromBytes, partial);
    };
}

void RecordViewerModel::stopLoading()
{
    cancel_ = true;
    // The thread's callbacks use `this`, so it must have ended before the members go. Nothing is
    // joined when no loading began or takeNews() has already joined it.
    if (loader_.joinable()) loader_.join();
}

void RecordViewerModel::startLoading(RecordOpener opener, const ChannelSettings& channel1,
                                     const ChannelSettings& channel2, std::function<void()> news)
{
    RecordReadOptions options;
    options.channel1 = channel1;
    options.channel2 = channel2;
    options.cancel = &cancel_;
    // Tells the window once; it takes everything waiting at once.
    auto tell = [this, news](auto&& leave) {
        // The flag stays set until takeNews() clears it, so three deliveries in a row make one
        // call. `news` runs outside the lock, so the window's thread can take the news meanwhile.
        bool wasWaiting = false;
        {
            const std::lock_guard lock(pendingMutex_);
            leave();
            wasWaiting = std::exchange(newsWaiting_, true);
        }
        if (!wasWaiting && news) news();
    };
    // loader_ must not hold an unjoined thread here: assigning over one ends the program.
    loader_ = std::thread([this, opener = std::move(opener), options = std::move(options), tell]() mutable {
        options.progress = [this, &tell](double fraction) {
            // 0.4567 becomes 456, and 0.4569 after it tells nothing new. The empty step just
            // raises the flag, since the number travels in the atomic.
            const int permille = static_cast<int>(fraction * kProgressSteps);
            if (permille_.exchange(permille) != permille) tell([] {});
        };
        PartialRecordWatch partial;
        partial.soFar = [this, &tell](std::shared_ptr<const RecordSamples> soFar) {
            tell([&] { pendingPartial_ = std::move(soFar); });
        };
        auto opened = std::make_unique<OpenedRecord>(opener(options, partial));
        tell([&] { pendingOpened_ = std::move(opened); });
    });
}

RecordViewerModel::News RecordViewerModel::takeNews()
{
    News news;
    std::shared_ptr<const RecordSamples> soFar;
    std::unique_ptr<OpenedRecord> opened;
    {
        // The flag is cleared before permille_ is read below, so progress made after that read
        // brings another call.
        const std::lock_guard lock(pendingMutex_);
        soFar.swap(pendingPartial_);
        opened.swap(pendingOpened_);
        newsWaiting_ = false;
    }
    news.permille = permille_.load();
    // A picture of the part read never replaces the whole record.
    if (!data_ && soFar && soFar->size() > 0) {
        news.previous = std::exchange(partial_, std::move(soFar));
        news.newPicture = true;
    }
    if (opened) {
        // The result is the thread's last delivery, so this waits for little more than the `news`
        // call that follows it. A `news` that waited for the window's thread would deadlock here.
        if (loader_.joinable()) loader_.join();
        news.finished = true;
        problem_ = opened->problem;
        cutLine_ = opened->cutLine;
        data_ = std::move(opened->samples);
        if (data_) {
            // When a picture and the whole record arrive together, `previous` already holds what
            // was shown before, and the newer picture is dropped undrawn. If the opening failed,
            // partial_ stays and is still shown.
            if (!news.previous) news.previous = std::move(partial_);
            partial_.reset();
        }
    }
    return news;
}

const Record& RecordViewerModel::record() const
{
    static const Record none;
    const auto* whole = dynamic_cast<const ViewedRecord*>(data_.get());
    return whole ? whole->record() : none;
}

RecordViewerModel::Span RecordViewerModel::timeSpan(const RecordSamples& samples)
{
    // Needs at least one sample, as size() - 1 would wrap. A lone sample at 3.0 gives 2.5 to 3.5.
    Span span{samples.time(0), samples.time(samples.size() - 1)};
    // A single instant still needs a span to be drawn across.
    if (!(span.upper > span.lower)) {
        span.lower -= 0.5;
        span.upper += 0.5;
    }
    return span;
}

RecordViewerModel::Span RecordViewerModel::valueSpan(const RecordSamples& samples, int k)
{
    // The top of the pyramid is the whole channel: its extremes at no cost.
    const SpanSums all = samples.pyramid(k).statistics(0, samples.size());
    // Each end scaled before the difference: values near ±1e308 would make the span infinite.
    const double margin = all.max > all.min ? all.max * kValueMargin - all.min * kValueMargin
                                            : std::max(std::abs(all.max) * kValueMargin, 1.0);
    return {all.min - margin, all.max + margin};
}

bool RecordViewerModel::showCursors(bool shown, double viewLower, double viewUpper)
{
    if (!data_ || shown == cursorsShown_) return false;
    cursorsShown_ = shown;
    if (shown) {
        const CursorPlacement at = cursorsWithin(viewLower, viewUpper);
        placeCursor(1, at.first);
        placeCursor(2, at.second);
    }
    return true;
}

std::size_t RecordViewerModel::nearestSample(double t) const
{
    const std::size_t n = data_ ? data_->size() : 0;
    if (n == 0) return 0;
    // This is the first sample at or after t, so the nearest is this one or the one before.
    // Between samples at 1.0 and 2.0, t = 1.5 takes 1.0.
    const std::size_t at = data_->lowerBound(t, 0, n);
    if (at == 0) return 0;
    if (at == n) return n - 1;
    return t - data_->time(at - 1) <= data_->time(at) - t ? at - 1 : at;
}

void RecordViewerModel::placeCursor(int k, double t)
{
    if (!data_) return;
    cursorIndex_[static_cast<std::size_t>(k - 1)] = nearestSample(t);
}

double RecordViewerModel::cursorTime(int k) const { return data_ ? data_->time(cursorIndex(k)) : 0.0; }

RecordViewerModel::Readouts RecordViewerModel::readouts() const
{
    Readouts r;
    if (!cursorsShown_ || !data_) return r;
    r.shown = true;
    const std::size_t i1 = cursorIndex_[0], i2 = cursorIndex_[1];
    r.t1 = data_->time(i1);
    r.t2 = data_->time(i2);
    r.dt = std::abs(r.t2 - r.t1);
    // Cursors may be crossed: indices 7 and 3 give [3, 8), five samples.
    const std::size_t from = std::min(i1, i2), to = std::max(i1, i2) + 1;
    for (int k = 1; k <= 2; ++k) {
        ChannelReadouts& c = r.channel[static_cast<std::size_t>(k - 1)];
        c.y1 = data_->value(k, i1);
        c.y2 = data_->value(k, i2);
        c.dy = std::abs(c.y2 - c.y1);
        c.span = data_->pyramid(k).statistics(from, to);
    }
    return r;
}

std::size_t RecordViewerModel::processingStart(double viewLower) const
{
    const std::size_t n = data_ ? data_->size() : 0;
    std::size_t wanted = cursorIndex_[0];
    if (!cursorsShown_) wanted = n ? std::min(data_->lowerBound(viewLower, 0, n), n - 1) : 0;
    // Capped at n so that the subtraction below cannot wrap: a record shorter than a capture
    // starts at 0.
    const std::size_t capture = std::min<std::size_t>(kCaptureSamples, n);
    return std::min(wanted, n - capture);
}

Record RecordViewerModel::processingCapture(double viewLower) const
{
    if (!data_) return {};
    const std::size_t first = processingStart(viewLower);
    return data_->slice(first, first + kCaptureSamples);
}

bool RecordViewerModel::exportSelection(const std::function<bool(std::string_view piece)>& write) const
{
    if (!canExport()) return false;
    const std::size_t from = std::min(cursorIndex_[0], cursorIndex_[1]);
    const std::size_t to = std::max(cursorIndex_[0], cursorIndex_[1]) + 1;
    std::string block = csv::plainHeader(data_->channel(1), data_->channel(2));
    block.reserve(kExportBlock + 256);
    bool written = true;
    auto flush = [&] {
        if (!block.empty()) written = written && write(block);
        block.clear();
    };
    // A piece of the selection at a time: an hour's selection of a day's
    // record is never held whole.
    for (std::size_t at = from; at < to && written; at += kExportSamples) {
        const Record piece = data_->slice(at, std::min(to, at + kExportSamples));
        for (std::size_t i = 0; i < piece.size(); ++i) {
            csv::appendPlainLine(block, piece.time()[i], piece.value1()[i], piece.value2()[i]);
            if (block.size() >= kExportBlock) flush();
        }
    }
    flush();
    // Asked last, since a change shows when samples are read again, which the slices above do.
    return written && !data_->fileChanged();
}

bool RecordViewerModel::takeFileChangedNotice()
{
    if (!data_ || !data_->fileChanged() || toldFileChanged_) return false;
    toldFileChanged_ = true;
    return true;
}

}  // namespace tramilo
