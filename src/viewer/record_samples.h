#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <span>

#include "analysis/envelope_pyramid.h"
#include "record/record.h"
#include "record/record_file_reader.h"
#include "settings/settings.h"

namespace tramilo {

// A record as the viewer draws and measures it, wherever its samples are: in
// memory, or in the file behind an index. Times ascend.
class RecordSamples {
public:
    virtual ~RecordSamples() = default;

    virtual std::size_t size() const = 0;
    virtual const ChannelSettings& channel(int k) const = 0;
    virtual const EnvelopePyramid& pyramid(int k) const = 0;
    virtual double time(std::size_t i) const = 0;
    virtual double value(int k, std::size_t i) const = 0;
    // The first sample of [from, to) whose time is not below t, or `to`.
    virtual std::size_t lowerBound(double t, std::size_t from, std::size_t to) const = 0;
    // Where a pixel column of `perColumn` samples or so starts, for a column
    // starting at time t: lowerBound, unless the samples are far away and a
    // column holds many blocks of them, when a whole block goes to the column
    // its first sample falls in.
    virtual std::size_t columnEdge(double t, std::size_t from, std::size_t to, std::size_t /*perColumn*/) const
    {
        return lowerBound(t, from, to);
    }
    // Samples [first, last) of both channels, with the record's channel settings.
    virtual Record slice(std::size_t first, std::size_t last) const = 0;
    // A sample asked for could not be read again: the file changed since it was opened.
    virtual bool fileChanged() const { return false; }
};

// A record file read whole, with one pyramid per channel built on its
// columns. Never moved once built, since the pyramids read the columns where
// they are.
struct ViewedRecord : RecordSamples {
    RecordFileResult file;
    EnvelopePyramid pyramid1;
    EnvelopePyramid pyramid2;

    const Record& record() const { return file.record; }

    std::size_t size() const override { return record().size(); }
    const ChannelSettings& channel(int k) const override { return record().channel(k); }
    const EnvelopePyramid& pyramid(int k) const override { return k == 1 ? pyramid1 : pyramid2; }
    double time(std::size_t i) const override { return record().time()[i]; }
    double value(int k, std::size_t i) const override { return record().value(k)[i]; }
    std::size_t lowerBound(double t, std::size_t from, std::size_t to) const override;
    Record slice(std::size_t first, std::size_t last) const override;
};

// Reads a record file and builds its two pyramids, side by side: what the
// viewer's loading thread does with a file of moderate size, and what a
// benchmark times.
std::shared_ptr<ViewedRecord> loadViewedRecord(const std::string& path, const RecordReadOptions& options);

// A record already in memory, as the viewer shows it.
std::shared_ptr<ViewedRecord> viewedRecordOf(Record record);

}  // namespace tramilo
