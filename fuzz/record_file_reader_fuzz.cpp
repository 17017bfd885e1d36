// Feeds arbitrary bytes to the record file reader, as a cut, damaged or
// foreign recording or export would, in both of its modes: the viewer's and
// the processing window's import. The first byte is not part of the file: its
// low bit chooses the mode, the rest how a second reading goes, in chunks of 1
// to 32 bytes and, in the viewer mode, in 1 to 4 pieces side by side. Both
// readings must agree in every respect, since neither the edges of the chunks
// nor those of the pieces may change what a file gives. A record that comes
// back must hold finite values at times that rise; the import must hold no
// more than a capture and end early only with something to say.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/record_file_reader.h"

namespace {

using Kind = tramilo::RecordFileProblem::Kind;

void require(bool condition)
{
    if (!condition) std::abort();
}

void requireSameProblem(const tramilo::RecordFileProblem& a, const tramilo::RecordFileProblem& b)
{
    require(a.kind == b.kind);
    require(a.line == b.line);
    require(a.column == b.column);
    require(a.columns == b.columns);
}

void requireSame(const tramilo::RecordFileResult& a, const tramilo::RecordFileResult& b)
{
    require(a.form == b.form);
    requireSameProblem(a.problem, b.problem);
    requireSameProblem(a.stop, b.stop);
    require(a.cut == b.cut && a.cutLine == b.cutLine);
    require(a.columns == b.columns && a.channel2Column == b.channel2Column);
    require(a.record.size() == b.record.size());
    for (std::size_t i = 0; i < a.record.size(); ++i) {
        require(a.record.time()[i] == b.record.time()[i]);
        require(a.record.value1()[i] == b.record.value1()[i]);
        require(a.record.value2()[i] == b.record.value2()[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool import = (data[0] & 1) != 0;
    tramilo::RecordReadOptions whole;
    whole.mode = import ? tramilo::RecordReadMode::kImport : tramilo::RecordReadMode::kViewer;
    whole.threads = 1;
    tramilo::RecordReadOptions shaped = whole;
    shaped.chunkBytes = 1 + ((data[0] >> 1) & 0x1F);
    shaped.threads = 1 + (data[0] >> 6);

    const tramilo::RecordFileResult first = tramilo::readRecordText(bytes, whole);
    requireSame(first, tramilo::readRecordText(bytes, shaped));
    require(first.ok() == !first.record.empty());
    require(first.ok() || !first.endedEarly());
    if (first.ok()) require(first.channel2Column >= 2 && first.channel2Column < first.columns);
    if (import) {
        require(first.record.size() <= tramilo::kImportCapacity);
        if (first.ok()) require(first.form == tramilo::RecordFileForm::kCsv);
        require(first.endedEarly() == !tramilo::describeEarlyEnd(first).empty());
    } else {
        require(first.stop.kind == Kind::kNone);
    }
    for (std::size_t i = 0; i < first.record.size(); ++i) {
        require(std::isfinite(first.record.time()[i]));
        require(std::isfinite(first.record.value1()[i]) && std::isfinite(first.record.value2()[i]));
        require(i == 0 || first.record.time()[i] > first.record.time()[i - 1]);
    }
    return 0;
}
