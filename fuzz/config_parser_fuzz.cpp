// Feeds arbitrary bytes to the settings-file scanner, as a hand-edited or
// damaged config.ini would. The scanner must not crash, must leave values the
// program can use, and what the writer then makes of them must read back to a
// fixed point.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/config_file.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkChannel(const tramilo::ChannelSettings& channel)
{
    require(std::isfinite(channel.gain));
    require(std::isfinite(channel.offset));
    require(std::isfinite(channel.axisMin));
    require(std::isfinite(channel.axisMax));
    // A quoted value ends at a double quote, so none can be inside.
    require(channel.name.find(L'"') == std::wstring::npos);
    require(channel.unit.find(L'"') == std::wstring::npos);
}

void checkUsable(const tramilo::SettingsSet& settings)
{
    checkChannel(settings.channel1);
    checkChannel(settings.channel2);
    require(settings.display.resolution >= tramilo::DisplaySettings::kMinResolution);
    require(settings.display.resolution <= tramilo::DisplaySettings::kMaxResolution);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    tramilo::SettingsSet settings;
    tramilo::parseConfig(bytes, settings);
    checkUsable(settings);

    // Writing keeps six decimals and a resolution in whole samples, so one
    // write-and-read may still round a value; after that, nothing moves.
    const std::string first = tramilo::formatConfig(settings);
    tramilo::SettingsSet once;
    tramilo::parseConfig(first, once);
    checkUsable(once);
    const std::string second = tramilo::formatConfig(once);
    tramilo::SettingsSet twice;
    tramilo::parseConfig(second, twice);
    require(tramilo::formatConfig(twice) == second);
    return 0;
}
