#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tramilo {

// The windows a spectrum may be taken through, in the order of the window list.
enum class SpectrumWindow { kRectangular, kHann, kHamming, kBlackmanHarris };

// The window's `out.size()` coefficients, in the periodic form (the point
// after the last would start the window again), which is the one whose
// spectral leakage the usual tables give.
void windowCoefficients(SpectrumWindow window, std::span<double> out);

// Frequency of bin k of a spectrum of n points taken `sampleRate` apart.
inline double binFrequency(std::size_t k, std::size_t n, double sampleRate)
{
    return n > 0 ? static_cast<double>(k) * sampleRate / static_cast<double>(n) : 0.0;
}

// Single-sided amplitude spectrum through FFTW: n real points give n / 2 + 1
// bins, from 0 to half the sampling rate. The amplitudes are divided by the
// window's sum rather than by n, so that a sine centred on a bin reads its
// own amplitude whatever the window, and a constant reads its value at 0 Hz.
//
// A plan is made once for each length met and kept with its buffers, as the
// views come in a few lengths only. FFTW's planner is not thread-safe: an
// object is for one thread, and all of them for the same one (the window's).
class amplitudeSpectrum {
public:
    amplitudeSpectrum();
    ~amplitudeSpectrum();
    amplitudeSpectrum(const amplitudeSpectrum&) = delete;
    amplitudeSpectrum& operator=(const amplitudeSpectrum&) = delete;

    // The amplitudes of y through the window, valid until the next call.
    std::span<const double> compute(std::span<const double> y, SpectrumWindow window);

    // How many lengths have a plan: each is planned once.
    std::size_t plannedLengths() const { return plans_.size(); }

private:
    struct Plan;
    Plan& planFor(std::size_t n);

    std::map<std::size_t, std::unique_ptr<Plan>> plans_;
    std::vector<double> amplitude_;
};

// The lowest level a spectrum is shown at, in dB of the channel's unit: an
// amplitude of 1e-10, under any reading of the box (one step of its 16 bits
// at any sensible gain) and above the transform's rounding.
inline constexpr double kDecibelFloor = -200.0;

// 20 log10 of each amplitude. Zero has no logarithm: amplitudes are taken no
// lower than 1e-10 of the largest (-200 dB under it), so that a line still
// shows, and no value goes below kDecibelFloor, so that silence reads as the
// floor rather than as the smallest double (-6153 dB).
void toDecibels(std::span<const double> amplitude, std::span<double> out);

// The frequency of the highest peak of an amplitude spectrum of n points
// taken through `window`: the highest bin above its left neighbour and not
// below its right one. The search starts past the main lobe of 0 Hz (1 bin
// without a window, 2 for Hann and Hamming, 4 for Blackman-Harris), where a
// constant's own leakage would otherwise pass for a peak. The peak is placed
// between the bins from its bin and their two neighbours: by the ratio of the
// two highest without a window (exact for the sinc of a lone tone), by a
// parabola through their logarithms through a window (within 2 % of a bin).
// Empty when no bin rises, or none by more than rounding: a peak 200 dB
// under the largest bin is not one (a constant, silence).
std::optional<double> peakFrequency(std::span<const double> amplitude, std::size_t n, double sampleRate,
                                    SpectrumWindow window);

}  // namespace tramilo
