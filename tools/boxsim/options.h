#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boxsim/byte_stream_shaper.h"
#include "boxsim/frame_generator.h"

namespace tramilo::boxsim {

inline constexpr std::uint64_t kDefaultSeed = 20240501;
// Where --sync-in-timestamp starts the box's clock: time stamp bytes 2 and 3 are
// 'U' for the first 65 ms and byte 3 for the first 16 s.
inline constexpr std::uint32_t kSyncLookalikeStartUs = 0x55550000u;
// The box's own period; flood mode still stamps its frames this far apart.
inline constexpr double kNominalPeriodUs = 500.0;
// How long the serial box stays quiet after a reader opens its device, as an
// Arduino does while it restarts; short, so that the demo stays quick.
inline constexpr std::uint32_t kDefaultResetDelayMs = 300;

struct Options {
    enum class Mode { Tcp, Pty };

    Mode mode = Mode::Tcp;
    std::string host = "127.0.0.1";
    std::uint16_t port = 5005;
    std::string linkPath;
    // --pty: a reader that opens the device restarts the box, which sends
    // nothing from before; frames made while no reader has it open are lost.
    // keepBacklog is the old way: the box never restarts and the device holds
    // what was sent while nobody had it open, up to its buffer.
    std::uint32_t resetDelayMs = kDefaultResetDelayMs;
    bool keepBacklog = false;

    double periodUs = kNominalPeriodUs;  // 0: flood
    double timeScale = 1.0;
    std::optional<std::uint32_t> startTimeUs;
    Signal signal = Signal::Sine;
    std::uint16_t constantReading = kDefaultConstantReading;

    std::size_t split = 0;
    std::size_t startMidFrame = 0;
    std::uint64_t damageSyncEvery = 0;
    std::uint64_t garbageEvery = 0;
    std::size_t garbageBytes = 3;
    bool syncInTimestamp = false;
    bool firstByteNotU = false;
    std::optional<std::uint64_t> closeAfter;
    std::optional<std::uint64_t> silentAfter;
    std::uint64_t restartAfter = 0;

    std::optional<double> durationS;
    std::uint64_t seed = kDefaultSeed;

    // --signal square or triangle, and each channel's --frequency, --amplitude,
    // --offset and --duty: the periodic test signal, sine unless told otherwise.
    WaveShape shape = WaveShape::kSine;
    std::array<ChannelWave, 2> waves = kDefaultWaves;

    bool flood() const { return periodUs == 0.0; }
    WireForm form() const { return mode == Mode::Pty ? WireForm::Serial : WireForm::Network; }
    GeneratorSettings generatorSettings() const;
    ShaperSettings shaperSettings() const;
};

struct CommandLine {
    Options options;
    bool showHelp = false;
    std::string error;  // empty when the command line is good
};

// args without the program name.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);
CommandLine parseCommandLine(int argc, const char* const* argv);

std::string helpText();

}  // namespace tramilo::boxsim
