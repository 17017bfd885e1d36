#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avrbox/input_signal.h"

namespace tramilo::avrbox {

inline constexpr std::uint32_t kCpuHz = 16'000'000;
// An Uno's bootloader waits about a second after the reset that opening the
// port causes before it starts the sketch.
inline constexpr std::uint32_t kDefaultResetDelayMs = 1000;
// Where --start-near-wrap puts the box's clock: 2 s before it wraps.
inline constexpr std::uint32_t kNearWrapStartUs = 0xFFFFFFFFu - 2'000'000u + 1u;

struct Options {
    std::string elfPath;
    std::string linkPath;
    std::string ch1Text = "sine:f=10,amp=2,offset=2.5";
    std::string ch2Text = "triangle:f=2,amp=2,offset=2.5";
    std::shared_ptr<const InputSignal> ch1;
    std::shared_ptr<const InputSignal> ch2;
    std::uint32_t resetDelayMs = kDefaultResetDelayMs;
    bool startNearWrap = false;
    // Simulated seconds per second of the wall clock; 1 is real time.
    double speed = 1.0;
    std::string adcLogPath;
    double durationS = 0;  // 0: until stopped
};

struct CommandLine {
    Options options;
    bool showHelp = false;
    std::string error;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string helpText();

}  // namespace tramilo::avrbox
