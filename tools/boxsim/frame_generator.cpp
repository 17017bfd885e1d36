#include "boxsim/frame_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "protocol/counter_pattern.h"

namespace tramilo::boxsim {
namespace {

constexpr double kWrap = 4294967296.0;  // the box's 32-bit µs clock

}  // namespace

std::uint16_t sineReading(double frequencyHz, std::uint32_t timeUs)
{
    return waveReading(WaveShape::kSine, ChannelWave{frequencyHz}, timeUs);
}

std::uint16_t waveReading(WaveShape shape, const ChannelWave& wave, std::uint32_t timeUs)
{
    const double t = static_cast<double>(timeUs) / 1e6;
    const double cycles = wave.frequencyHz * t;
    const double phase = cycles - std::floor(cycles);  // 0 to 1 within the period
    double unit = 0.0;                                 // -1 to 1
    switch (shape) {
    case WaveShape::kSine: unit = std::sin(2.0 * std::numbers::pi * wave.frequencyHz * t); break;
    case WaveShape::kSquare: unit = phase < wave.duty ? 1.0 : -1.0; break;
    case WaveShape::kTriangle:
        unit = phase < 0.25 ? 4.0 * phase : phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0;
        break;
    }
    const double v = std::round(wave.offset + wave.amplitude * unit);
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1023.0));
}

double stepResponse(double tauS, double timeS)
{
    // Each half period starts where the last one ended: the levels at the
    // edges of the steady state, v_up = low + (high − low)·a/(1 + a) with a
    // the decay over half a period, and v_down its mirror.
    const double half = kStepPeriodS / 2.0;
    const double a = std::exp(-half / tauS);
    const double swing = kStepHigh - kStepLow;
    const double atUp = kStepLow + swing * a / (1.0 + a);
    const double atDown = kStepHigh - swing * a / (1.0 + a);
    const double phase = std::fmod(std::fmod(timeS - kStepUpS, kStepPeriodS) + kStepPeriodS, kStepPeriodS);
    if (phase < half) return kStepHigh + (atUp - kStepHigh) * std::exp(-phase / tauS);
    return kStepLow + (atDown - kStepLow) * std::exp(-(phase - half) / tauS);
}

std::uint16_t stepReading(double tauS, std::uint32_t timeUs)
{
    const double v = std::round(stepResponse(tauS, static_cast<double>(timeUs) / 1e6));
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1023.0));
}

FrameGenerator::FrameGenerator(const GeneratorSettings& settings, WireForm form)
    : settings_(settings), form_(form)
{
}

std::uint32_t FrameGenerator::timeStamp(std::uint64_t n) const
{
    // A reset box counts its frames from zero again; the jump back happens once.
    std::uint64_t sinceReset = n;
    if (settings_.restartAfter != 0 && n >= settings_.restartAfter) sinceReset = n - settings_.restartAfter;

    // From the frame number every time, never by adding steps up: a fractional
    // step would otherwise leave a rounding error that grows with the run.
    const double elapsed = std::round(static_cast<double>(sinceReset) * settings_.stampStepUs);
    const auto offset = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::fmod(elapsed, kWrap)));
    return settings_.startTimeUs + offset;  // u32 arithmetic wraps as the box's clock does
}

RawSample FrameGenerator::sample(std::uint64_t n) const
{
    RawSample s;
    s.timeUs = timeStamp(n);
    switch (settings_.signal) {
    case Signal::Counter:
        s.raw1 = counter_pattern::ch1(static_cast<std::uint32_t>(n));
        s.raw2 = counter_pattern::ch2(static_cast<std::uint32_t>(n));
        break;
    case Signal::Constant:
        s.raw1 = settings_.constantReading;
        s.raw2 = settings_.constantReading;
        break;
    case Signal::Sine:
        s.raw1 = waveReading(settings_.shape, settings_.waves[0], s.timeUs);
        s.raw2 = waveReading(settings_.shape, settings_.waves[1], s.timeUs);
        break;
    case Signal::Step:
        s.raw1 = stepReading(kChannel1StepTauS, s.timeUs);
        s.raw2 = stepReading(kChannel2StepTauS, s.timeUs);
        break;
    }
    return s;
}

bool FrameGenerator::syncDamaged(std::uint64_t n) const
{
    return settings_.damageSyncEvery != 0 && (n + 1) % settings_.damageSyncEvery == 0;
}

std::size_t FrameGenerator::syncOffset() const
{
    return form_ == WireForm::Serial ? SampleFrame::kSerialSyncOffset : SampleFrame::kNetworkSyncOffset;
}

void FrameGenerator::encode(std::uint64_t n, std::uint8_t* out) const
{
    const RawSample s = sample(n);
    if (form_ == WireForm::Serial)
        SampleFrame::encodeSerial(s, out);
    else
        SampleFrame::encodeNetwork(s, out);
    if (syncDamaged(n)) out[syncOffset()] = kDamagedSync;
}

}  // namespace tramilo::boxsim
