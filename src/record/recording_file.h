#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace tramilo::record {

// A recording made from the main window is named after the moment it began,
// local time, "enregistrement-AAAAMMJJ-HHMMSS.csv"; a later one of the same
// second is "-2", "-3"... before ".csv". attempt counts from 1.
std::string recordingFileName(const std::tm& localTime, int attempt = 1);

struct CreatedFile {
    int fd = -1;  // open for writing; the caller closes it
    std::filesystem::path path;
    int errorNumber = 0;  // why no file could be made

    bool ok() const { return fd >= 0; }
};

// Makes a new, empty file in `folder` under the first free name of the
// sequence. An existing file is never opened, let alone overwritten: each
// name is tried with O_EXCL, so a file that another program makes between
// two tries is simply passed over.
CreatedFile createRecordingFile(const std::filesystem::path& folder, const std::tm& localTime);

}  // namespace tramilo::record
