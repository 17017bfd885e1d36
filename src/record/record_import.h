#pragma once

#include "record/byte_source.h"
#include "record/record_file_reader.h"

namespace tramilo::detail {

// The reader's import mode (RecordReadMode::kImport), on the calling thread:
// a 4-second record is read in a few milliseconds, and its grammar, where a
// line may go on after a ';' on the next, does not split into pieces.
RecordFileResult readImport(const ByteSource& source, const RecordReadOptions& options);

}  // namespace tramilo::detail
