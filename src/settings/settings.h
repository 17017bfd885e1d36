#pragma once

#include <cstdint>
#include <string>

#include "protocol/box.h"

namespace tramilo {

// Colours are 0x00BBGGRR everywhere (red in the low byte), as the files write them.
using Color = std::uint32_t;

constexpr Color rgb(int r, int g, int b)
{
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int redOf(Color c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }

// Where the box is reached. The link state and the kind of source are never stored here.
struct LinkSettings {
    // 192.168.1.177, first octet most significant: the usual address of an Arduino Ethernet shield.
    std::uint32_t serverIp = 0xC0A801B1u;
    std::int32_t serverPort = 5005;
    std::int32_t baudRate = 250000;
    std::int32_t comPort = 3;
};

struct ChannelSettings {
    std::wstring name = L"Data";
    std::wstring unit = L"[]";
    double gain = 1.0;
    double offset = 0.0;
    double axisMin = 0.0;
    double axisMax = 1023.0;
    std::int32_t penWidth = 1;
    Color color = 0;

    // A raw reading in the channel's physical unit.
    double convert(std::uint16_t raw) const { return (static_cast<double>(raw) - offset) * gain; }
};

struct DisplaySettings {
    // The live chart divides its window of a capture by the resolution: a
    // settings file may not set less than one sample per point, nor the
    // whole window.
    static constexpr std::int32_t kMinResolution = 1;
    static constexpr std::int32_t kMaxResolution = kCaptureSamples - 1;

    std::int32_t resolution = 100;  // samples of the box's period per live point
    Color axisColor = rgb(200, 200, 200);
    Color bkgdTopColor = rgb(0, 0, 0);
    Color bkgdBottomColor = rgb(80, 80, 80);
};

// The records the main window starts from, before config.ini is read.
struct SettingsSet {
    LinkSettings link;
    ChannelSettings channel1 = mainChannel(L"Data1", rgb(240, 240, 40));
    ChannelSettings channel2 = mainChannel(L"Data2", rgb(240, 40, 240));
    DisplaySettings display;

    static ChannelSettings mainChannel(const wchar_t* name, Color color)
    {
        ChannelSettings c;
        c.name = name;
        c.color = color;
        return c;
    }
};

}  // namespace tramilo
