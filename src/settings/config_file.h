#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace tramilo {

// The settings file ("config.ini" and the files of the channel-parameters
// dialog) is the one the Windows program reads and writes: fixed formatted
// lines out, and a forgiving, order-dependent scanner in, so that files from
// either program load the same in the other.

// What LoadConfig made of a file.
enum class ConfigLoad {
    kLoaded,
    kCannotOpen,      // missing, not readable, or failing as it was read
    kNotRegularFile,  // a FIFO, a device, a folder: refused before it could block or never end
};

// Reads the file at `path` into `settings`. When it cannot be opened or read,
// or is not a regular file, no setting changes; telling the user is the
// caller's business (describeConfigLoad). Contents are never refused: what
// the scanner does not recognise is skipped and the settings concerned keep
// their values.
ConfigLoad LoadConfig(const std::filesystem::path& path, SettingsSet& settings);

// What the user reads, in French, when LoadConfig did not load the file
// named `shownName`; empty when it did.
std::string describeConfigLoad(ConfigLoad result, const std::string& shownName);

// Writes `settings` to `path`, creating or replacing the file. The new file
// takes the place of the old one in one step, so an interrupted write never
// leaves a partial file; a file that cannot be written is left as it was,
// and nothing is reported.
void SaveConfig(const std::filesystem::path& path, const SettingsSet& settings);

// The bytes SaveConfig writes.
std::string formatConfig(const SettingsSet& settings);

// Scans the bytes of a settings file into `settings`, as LoadConfig does.
void parseConfig(std::string_view bytes, SettingsSet& settings);

}  // namespace tramilo
