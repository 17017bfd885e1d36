// Feeds arbitrary bytes to the record-file reader, as a hand-edited, cut or
// foreign CSV file would. The reader must not crash, must never hold more
// points than the capture arrays take, and must keep its three columns the
// same length and channel 2's column within the lines it read.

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
    const auto record = tramilo::csv::readRecord(bytes);
    if (!record) return 0;
    require(!record->time.empty());
    require(record->time.size() <= tramilo::csv::kRecordCapacity);
    require(record->value1.size() == record->time.size());
    require(record->value2.size() == record->time.size());
    require(record->channel2Column >= 2 && record->channel2Column <= record->lastColumn);
    require(bytes.substr(0, 5) == "Temps");
    return 0;
}
