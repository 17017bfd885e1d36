#pragma once

#include "settings/settings.h"

namespace tramilo::test {

// A channel in mV with the conversion and colour a test wants to see carried along.
inline ChannelSettings channelSettings(const wchar_t* name, double gain, double offset, Color color)
{
    ChannelSettings c;
    c.name = name;
    c.unit = L"mV";
    c.gain = gain;
    c.offset = offset;
    c.color = color;
    return c;
}

}  // namespace tramilo::test
