#pragma once

#include <filesystem>
#include <string>

namespace tramilo {

// Tramilo keeps config.ini and the user's exports in its current folder. A
// start from the applications menu has no meaningful one (often "/" or the
// installation folder), so that start asks for a folder of the user's own.
inline constexpr const char* kWorkingFolderName = "Tramilo";

struct WorkingFolder {
    std::filesystem::path path;
    // Empty on success; otherwise, in French, what went wrong and with what.
    std::string error;

    bool ok() const { return error.empty(); }
};

// Makes home/Tramilo when it is missing and makes it the current folder. On
// failure the current folder stays as it was.
WorkingFolder enterWorkingFolder(const std::filesystem::path& home);

}  // namespace tramilo
