// Feeds arbitrary bytes to the record-file reader, as a hand-edited, cut or
// foreign CSV file would. The reader must not crash, must never hold more
// points than the capture arrays take, must keep its three columns the same
// length and channel 2's column within the lines it read, must give only
// finite numbers and rising times, and must say why when it gives nothing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "record/csv_record.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto loaded = tramilo::csv::readRecord(bytes);
    const auto& record = loaded.record;
    if (!record) {
        require(loaded.problem.kind != tramilo::RecordFileProblem::Kind::kNone);
        return 0;
    }
    require(loaded.problem.kind == tramilo::RecordFileProblem::Kind::kNone);
    require(!record->time.empty());
    require(record->time.size() <= tramilo::csv::kRecordCapacity);
    require(record->value1.size() == record->time.size());
    require(record->value2.size() == record->time.size());
    require(record->channel2Column >= 2 && record->channel2Column <= record->lastColumn);
    require(bytes.substr(0, 5) == "Temps");
    for (std::size_t i = 0; i < record->time.size(); ++i) {
        require(std::isfinite(record->time[i]) && std::isfinite(record->value1[i]) && std::isfinite(record->value2[i]));
        require(i == 0 || record->time[i] > record->time[i - 1]);
    }
    return 0;
}
