#include "record/recording_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

namespace tramilo::record {
namespace {

// Far more recordings than anyone starts within one second; past that the
// folder is not behaving as a folder should.
constexpr int kMaxAttempts = 10000;

}  // namespace

std::string recordingFileName(const std::tm& localTime, int attempt)
{
    char name[64];
    const int stamped = std::snprintf(name, sizeof name, "enregistrement-%04d%02d%02d-%02d%02d%02d",
                                      localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                                      localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string text(name, static_cast<std::size_t>(stamped));
    if (attempt > 1) text += "-" + std::to_string(attempt);
    text += ".csv";
    return text;
}

CreatedFile createRecordingFile(const std::filesystem::path& folder, const std::tm& localTime)
{
    CreatedFile created;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        created.path = folder / recordingFileName(localTime, attempt);
        created.fd = ::open(created.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (created.fd >= 0) {
            created.errorNumber = 0;
            return created;
        }
        created.errorNumber = errno;
        if (created.errorNumber != EEXIST) break;
    }
    // The name of the first try: the one the user would look for.
    created.path = folder / recordingFileName(localTime);
    return created;
}

}  // namespace tramilo::record
