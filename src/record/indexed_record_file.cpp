/*
 * Opens a record file through an index of its sample blocks and parses a block only when it is
 * asked for. Both ways in, open and withIndex, run openFile, then put the index in place, then
 * call finish, which reads the header and parses block 0. That order matters: the header's length
 * and the blocks' offsets come from the index. From then on readBlock works from the open
 * descriptor, the index and the header text kept in memory.
 */
#include "record/indexed_record_file.h"

#include <cmath>


namespace tramilo {

IndexedRecordFile::Opened IndexedRecordFile::openFile(const std::string& path, const RecordReadOptions& options,
                                                      std::unique_ptr<IndexedRecordFile>& r)
{
    Opened opened;
    r.reset(new IndexedRecordFile);
    r->file_ = openRegularFile(path);
    if (!r->file_.ok()) {
        opened.problem.kind = r->file_.notRegular ? RecordFileProblem::Kind::kNotRegularFile
                                                  : RecordFileProblem::Kind::kCannotRead;
        opened.problem.errorNumber = r->file_.errorNumber;
        // A null r is how both callers learn of the failure; the reason travels in opened.problem.
        r.reset();
        return opened;
    }
    // Only the channel settings are copied: the caller's progress and cancel do not follow into
    // the block reads.
    r->conversion_.channel1 = options.channel1;
    r->conversion_.channel2 = options.channel2;
    // A block is small: one thread parses it where it stands.
    r->conversion_.threads = 1;
    return opened;
}

IndexedRecordFile::Opened IndexedRecordFile::open(const std::string& path, const RecordReadOptions& options,
                                                  const IndexBuildWatch& watch)
{
    std::unique_ptr<IndexedRecordFile> r;
    Opened opened = openFile(path, options, r);
    if (!r) return opened;
    const int fd = r->file_.handle.get();
    const std::string beside = indexPathBeside(path);
    const std::string cached = indexPathInCache(path);
    // The lookup gets the descriptor and size of the file already open, the one whose blocks are
    // read later.
    LoadedIndex found = loadIndex(beside, fd, r->file_.size, options);
    if (!found.ok()) found = loadIndex(cached, fd, r->file_.size, options);
    if (found.ok()) {
        r->index_ = std::move(found.index);
        opened.indexFound = true;
    } else {
        BuiltIndex built = buildIndex(path, options, watch);
        if (!built.ok()) {
            opened.problem = built.problem;
            return opened;
        }
        // Without a place to keep it the index still serves this opening.
        if (!saveIndex(built.index, beside).empty()) saveIndex(built.index, cached);
        // Moved last, since both saves above still read it.
        r->index_ = std::move(built.index);
    }
    return finish(std::move(r), std::move(opened));
}

IndexedRecordFile::Opened IndexedRecordFile::withIndex(const std::string& path, RecordIndex index,
                                                       const RecordReadOptions& options)
{
    std::unique_ptr<IndexedRecordFile> r;
    Opened opened = openFile(path, options, r);
    if (!r) return opened;
    r->index_ = std::move(index);
    return finish(std::move(r), std::move(opened));
}

IndexedRecordFile::Opened IndexedRecordFile::finish(std::unique_ptr<IndexedRecordFile> r, Opened opened)
{
    const int fd = r->file_.handle.get();
    r->header_.resize(static_cast<std::size_t>(r->index_.dataBegin));
    const RecordFileResult first = [&] {
        if (readFileAt(fd, 0, r->header_.data(), r->header_.size()) != static_cast<long long>(r->header_.size()))
            return RecordFileResult{};
        return r->parse(0);
    }();
    if (!first.ok()) {
        // The index vouched for these bytes: they changed since.
        opened.problem.kind = RecordFileProblem::Kind::kFileChanged;
        return opened;
    }
    r->channel1_ = first.record.channel1();
    r->channel2_ = first.record.channel2();
    opened.file = std::move(r);
    return opened;
}

// Glues the kept header in front of the block's bytes, so the record reader sees a small complete
// file and needs no block mode. With a header of 40 bytes and a block from 1000 to 5000, the text
// is 4040 bytes and the block lands at 40. Nothing checks b: it must be a block of the index.
RecordFileResult IndexedRecordFile::parse(std::size_t b) const
{
    std::string text = header_;
    const auto bytes = static_cast<std::size_t>(index_.blockEnd(b) - index_.blockOffset[b]);
    text.resize(header_.size() + bytes);
    if (readFileAt(file_.handle.get(), index_.blockOffset[b], text.data() + header_.size(), bytes) !=
        static_cast<long long>(bytes)) {
        RecordFileResult changed;
        changed.problem.kind = RecordFileProblem::Kind::kFileChanged;
        return changed;
    }
    return readRecordText(text, conversion_);
}

bool IndexedRecordFile::readBlock(std::size_t b, Record& out) const
{
    RecordFileResult lines = parse(b);
    // The last block may be short: were blocks 1000 samples and the record 2500, block 2 would
    // have to give 500. A b past the end would wrap the unsigned subtraction.
    const std::uint64_t count =
        std::min<std::uint64_t>(RecordIndex::kBlockSamples, index_.samples - b * RecordIndex::kBlockSamples);
    // On failure out is left as it was.
    if (!lines.ok() || lines.record.size() != count) return false;
    out = std::move(lines.record);
    // The other form's times need no shift and are kept as parsed.
    if (index_.form == RecordFileForm::kRaw) {
        // A raw block's stamps start again from 0 here: in whole microseconds
        // from the record's start, as the whole reading divides them.
        const auto start = std::llround(index_.blockFirstTime[b] * 1e6);
        // With a block starting at 4.000004 s, a stamp of 0.001 s becomes (4000004 + 1000) / 1e6 =
        // 4.001004. The sum is made in integers, so only the division rounds.
        for (double& t : out.time()) t = static_cast<double>(start + std::llround(t * 1e6)) / 1e6;
    }
    return true;
}

}  // namespace tramilo
