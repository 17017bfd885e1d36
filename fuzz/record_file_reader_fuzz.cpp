// Feeds arbitrary bytes to the viewer's record file reader, as a cut, damaged
// or foreign recording would. The first byte is not part of the file: it
// chooses how a second reading goes, in chunks of 1 to 64 bytes and in 1 to
// 4 pieces side by side. Both readings must agree in every respect, since
// neither the edges of the chunks nor those of the pieces may change what a
// file gives, and a record that comes back must hold finite values at times
// that rise.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/record_file_reader.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

void requireSame(const tramilo::RecordFileResult& a, const tramilo::RecordFileResult& b)
{
    require(a.form == b.form);
    require(a.problem.kind == b.problem.kind);
    require(a.problem.line == b.problem.line);
    require(a.problem.column == b.problem.column);
    require(a.problem.columns == b.problem.columns);
    require(a.cut == b.cut && a.cutLine == b.cutLine);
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
    tramilo::RecordReadOptions whole;
    whole.threads = 1;
    tramilo::RecordReadOptions shaped;
    shaped.chunkBytes = 1 + (data[0] & 0x3F);
    shaped.threads = 1 + (data[0] >> 6);

    const tramilo::RecordFileResult first = tramilo::readRecordText(bytes, whole);
    requireSame(first, tramilo::readRecordText(bytes, shaped));
    require(first.ok() == !first.record.empty());
    for (std::size_t i = 0; i < first.record.size(); ++i) {
        require(std::isfinite(first.record.time()[i]));
        require(std::isfinite(first.record.value1()[i]) && std::isfinite(first.record.value2()[i]));
        require(i == 0 || first.record.time()[i] > first.record.time()[i - 1]);
    }
    return 0;
}
