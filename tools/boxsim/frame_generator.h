#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/sample_frame.h"

namespace tramilo::boxsim {

enum class Signal { Sine, Counter, Constant, Step };

// What a box with a steady input reads, unless told otherwise: mid-scale of
// its 10-bit converter, where the sine is centred too.
inline constexpr std::uint16_t kDefaultConstantReading = 512;

// Which way round the box puts its frames: the serial line sends the sync byte
// last, the network server first.
enum class WireForm { Serial, Network };

// What a damaged frame carries where the sync byte belongs.
inline constexpr std::uint8_t kDamagedSync = 0xAA;

// The shape of each channel while the box sends its periodic test signal
// (Signal::Sine): the default sines, or a square or triangle wave, for checking
// what is measured on it.
enum class WaveShape { kSine, kSquare, kTriangle };

// One channel's wave, in counts of the box's 10-bit converter; what falls
// outside 0…1023 is clipped there, as the converter would.
struct ChannelWave {
    double frequencyHz = 1.0;
    double amplitude = 400.0;  // from the offset to a peak
    double offset = 512.0;
    double duty = 0.5;  // square: the share of each period at the high level
};

// Channel 1 and channel 2 as the box has always sent them: 1 Hz and 5 Hz sines
// of 400 counts around mid-scale.
inline constexpr std::array<ChannelWave, 2> kDefaultWaves{ChannelWave{1.0}, ChannelWave{5.0}};

struct GeneratorSettings {
    // How far the box's clock moves from one frame to the next, in box µs.
    double stampStepUs = 500.0;
    std::uint32_t startTimeUs = 0;
    Signal signal = Signal::Sine;
    // Signal::Constant: both channels read this, every frame.
    std::uint16_t constantReading = kDefaultConstantReading;
    // Signal::Sine: the shape, and each channel's frequency, size and level.
    WaveShape shape = WaveShape::kSine;
    std::array<ChannelWave, 2> waves = kDefaultWaves;
    // Every n-th frame (counting from 1) gets a bad sync byte; 0 never.
    std::uint64_t damageSyncEvery = 0;
    // After this many frames the box resets and its clock starts again; 0 never.
    std::uint64_t restartAfter = 0;
};

// The box itself: what its n-th frame since power-up carries. Everything is a
// pure function of n, so frames can be produced in any order and the time
// stamps never drift however long the box runs.
class FrameGenerator {
public:
    FrameGenerator(const GeneratorSettings& settings, WireForm form);

    RawSample sample(std::uint64_t n) const;
    std::uint32_t timeStamp(std::uint64_t n) const;
    bool syncDamaged(std::uint64_t n) const;

    // Writes frame n, SampleFrame::kSize bytes.
    void encode(std::uint64_t n, std::uint8_t* out) const;

    WireForm form() const { return form_; }
    std::size_t syncOffset() const;

private:
    GeneratorSettings settings_;
    WireForm form_;
};

// The sine test signal, as a function of the box's time stamp alone so that a
// receiver can recompute it from what it got.
std::uint16_t sineReading(double frequencyHz, std::uint32_t timeUs);

// The step test signal: a square wave between kStepLow and kStepHigh, up at
// 1 s and down at 3 s of every 4 s of box time, through a first-order filter
// of time constant tauS, in its periodic steady state; rounded to a whole
// reading, and a function of the time stamp alone, as the sine is.
inline constexpr double kStepLow = 112.0;
inline constexpr double kStepHigh = 912.0;
inline constexpr double kStepPeriodS = 4.0;
inline constexpr double kStepUpS = 1.0;
inline constexpr double kChannel1StepTauS = 0.1;
inline constexpr double kChannel2StepTauS = 0.25;
double stepResponse(double tauS, double timeS);
std::uint16_t stepReading(double tauS, std::uint32_t timeUs);
// A channel's reading at a time stamp: the sine starts at its middle going up,
// the triangle too, and the square at the start of its high part.
std::uint16_t waveReading(WaveShape shape, const ChannelWave& wave, std::uint32_t timeUs);

}  // namespace tramilo::boxsim
