#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace tramilo {

enum class TriggerMode : std::int32_t { None = 0, Normal = 1, Auto = 2 };
enum class TriggerEdge : std::int32_t { Rising = 0, Falling = 1 };

// How the live chart is started on an event: which channel, which way it
// crosses which level, and how much of the sweep lies before the event. The
// user keeps these from one run to the next, apart from config.ini.
struct TriggerSettings {
    // The shares of a sweep that may be shown before the event, in percent.
    static constexpr std::int32_t kPositions[] = {0, 10, 25, 50};

    TriggerMode mode = TriggerMode::None;
    std::int32_t source = 1;  // channel 1 or 2
    TriggerEdge edge = TriggerEdge::Rising;
    double level = 512.0;  // in the source channel's unit
    std::int32_t positionPercent = 10;

    friend bool operator==(const TriggerSettings&, const TriggerSettings&) = default;
};

// The band a signal must leave on the far side of the level before a new
// crossing counts: 1 % of the channel's Min–Max range, so that noise riding
// on a slow edge does not start a sweep at each wiggle.
inline double triggerHysteresis(const ChannelSettings& channel)
{
    const double span = std::fabs(channel.axisMax - channel.axisMin);
    return std::isfinite(span) ? 0.01 * span : 0.0;
}

// A level typed by the user: the number, or why it is refused (in French, as
// the window shows it).
struct LevelText {
    std::optional<double> level;
    std::string refusal;
};
LevelText parseTriggerLevel(std::string_view text);

}  // namespace tramilo
