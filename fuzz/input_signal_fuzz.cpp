// Feeds arbitrary bytes to the signal parsing of tramilo-avrbox, as a mistyped
// --ch1/--ch2 or a damaged voltage file would. The bytes up to the first NUL
// are the signal's text (a command line holds no NUL), the rest the file a
// file signal names, whatever its path. Neither may crash the parser; a signal
// refused must say why, and one taken must give the board a finite voltage at
// any time its clock can reach, since the ADC turns it into a code.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "avrbox/input_signal.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

// From the first conversion to past the end of the simulated clock (2^64
// cycles at 16 MHz, some 1.15e12 s).
constexpr double kTimes[] = {0.0, 0.000123, 0.0005, 0.25, 0.5, 0.75, 1.0, 3600.0, 31'557'600.0, 1.15e12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = bytes.find('\0');
    const std::string text(bytes.substr(0, nul));
    const std::string_view file = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

    std::vector<double> voltages;
    std::string fileError;
    const bool fileOk = tramilo::avrbox::parseVoltages(file, "volts.txt", voltages, fileError);
    require(fileOk == fileError.empty());
    require(!fileOk || !voltages.empty());
    require(voltages.size() <= tramilo::avrbox::kMaxFileSamples);
    for (const double v : voltages) require(std::isfinite(v));

    bool fileRead = false;
    const auto readFile = [&](const std::string& path, std::string& out, std::string&) {
        require(!path.empty());
        fileRead = true;
        out.assign(file);
        return true;
    };
    std::string error;
    const auto signal = tramilo::avrbox::InputSignal::parse(text, error, readFile);
    require(!signal == !error.empty());
    if (!signal) return 0;
    for (const double t : kTimes) require(std::isfinite(signal->voltsAt(t)));
    if (signal->kind() == tramilo::avrbox::InputSignal::Kind::File) {
        // The file signal holds what the file alone gives, from its first voltage on.
        require(fileRead && fileOk);
        require(signal->voltsAt(0) == voltages.front());
    }
    return 0;
}
