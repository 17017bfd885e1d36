/*
 * Turns a one-line description such as "sine:f=50,amp=1" into a voltage that can be asked for at a
 * given moment. Parsing splits the text into a kind and a map of KEY=VALUE items, takes out the
 * keys that kind knows, and refuses whatever is left. A signal of kind "file" also has its bytes
 * fetched through a FileReader and turned into samples. Failures come back as false or a null
 * pointer with the reason in the error string. Once parsed, voltsAt computes the voltage from the
 * time alone and keeps nothing between calls.
 */
#include "avrbox/input_signal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/regular_file.h"

namespace tramilo::avrbox {
namespace {

// The whole text must be one finite number. from_chars stops at the first character it cannot use,
// so "1.5V" is refused by the end check, though value may already hold 1.5. It also reads "inf"
// and "nan", hence isfinite, and takes no leading space or '+'.
bool parseNumber(std::string_view text, double& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

bool readVoltageFile(const std::string& path, std::string& bytes, std::string& error)
{
    RegularFile file = openRegularFile(path);
    if (!file.ok()) {
        error = file.notRegular ? path + " is not a regular file"
                                : path + ": " + std::string(std::strerror(file.errorNumber));
        return false;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory.
    if (file.size > kMaxFileBytes) {
        error = path + " is too large for a signal (more than " + std::to_string(kMaxFileBytes) + " bytes)";
        return false;
    }
    bytes.assign(static_cast<std::size_t>(file.size), '\0');
    const long long n = readFileAt(file.handle.get(), 0, bytes.data(), bytes.size());
    if (n < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A file that shrank since it was opened gives what is left.
    bytes.resize(static_cast<std::size_t>(n));
    return true;
}

// Reads one voltage a line. Voltages are appended to out, and both the limit and the final
// emptiness test look at out as a whole, so it must come in empty. After a failure it keeps those
// read before the bad line.
bool parseVoltages(std::string_view text, const std::string& name, std::vector<double>& out, std::string& error)
{
    std::size_t lineNumber = 0;
    for (std::size_t from = 0; from < text.size();) {
        // A last line without a newline ends at the text's end; from then goes past it and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        ++lineNumber;
        // A comment may follow a voltage or fill its line. Lines left blank are skipped but still
        // counted, so the number in an error matches the file.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (line.empty()) continue;
        double v = 0;
        if (!parseNumber(line, v)) {
            error = name + " line " + std::to_string(lineNumber) + ": not a voltage: '" +
                    std::string(line.substr(0, 40)) + "'";
            return false;
        }
        // Tested before the push, so exactly kMaxFileSamples voltages are accepted.
        if (out.size() == kMaxFileSamples) {
            error = name + " holds more than " + std::to_string(kMaxFileSamples) + " voltages";
            return false;
        }
        out.push_back(v);
    }
    if (out.empty()) {
        error = name + " holds no voltage";
        return false;
    }
    return true;
}

double InputSignal::voltsAt(double seconds) const
{
    switch (kind_) {
    case Kind::Constant: return offset_;
    case Kind::Sine: return offset_ + amplitude_ * std::sin(2 * std::numbers::pi * frequencyHz_ * seconds + phaseRad_);
    case Kind::Square: {
        const double cycle = seconds * frequencyHz_;
        // High for the first half of the cycle, low for the second: at 2 Hz and 0.3 s, cycle is
        // 0.6 and the result is offset_ - amplitude_.
        return cycle - std::floor(cycle) < 0.5 ? offset_ + amplitude_ : offset_ - amplitude_;
    }
    case Kind::Triangle: {
        const double cycle = seconds * frequencyHz_;
        const double x = cycle - std::floor(cycle);  // 0..1
        const double rise = x < 0.5 ? 2 * x : 2 - 2 * x;  // 0..1..0
        // Starts at the lowest voltage and peaks half a cycle later. With offset 2.5 and amplitude
        // 1, a quarter cycle gives rise 0.5, so 2.5 - 1 + 1 = 2.5.
        return offset_ - amplitude_ + 2 * amplitude_ * rise;
    }
    case Kind::File: {
        // Holds a sample until the next is due and starts over after the last: at 1000 samples a
        // second with 3 samples, 0.0045 s gives i = 4 and sample 1. Times below zero give sample
        // 0. The modulo needs at least one sample, which parseVoltages ensures.
        const auto i = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds * rate_)));
        return samples_[static_cast<std::size_t>(i % samples_.size())];
    }
    }
    return 0;
}

std::unique_ptr<InputSignal> InputSignal::parse(const std::string& text, std::string& error)
{
    return parse(text, error, readVoltageFile);
}

std::unique_ptr<InputSignal> InputSignal::parse(const std::string& text, std::string& error,
                                                const FileReader& readFile)
{
    const auto colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    std::map<std::string, std::string, std::less<>> values;
    if (colon != std::string::npos) {
        const std::string rest = text.substr(colon + 1);
        // With <=, an empty item after the colon or a trailing comma is still visited and refused:
        // "sine:" and "constant:v=1," both fail.
        for (std::size_t from = 0; from <= rest.size();) {
            const std::size_t comma = std::min(rest.find(',', from), rest.size());
            const std::string item = rest.substr(from, comma - from);
            from = comma + 1;
            // Splits at the first '=', so a value may itself contain '='. It cannot contain a
            // comma, which ends the item.
            const auto eq = item.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "'" + item + "' is not KEY=VALUE in signal '" + text + "'";
                return nullptr;
            }
            if (!values.emplace(item.substr(0, eq), item.substr(eq + 1)).second) {
                error = "'" + item.substr(0, eq) + "' given twice in signal '" + text + "'";
                return nullptr;
            }
        }
    }

    auto signal = std::make_unique<InputSignal>();
    // Takes a number from the values; a missing one keeps the default.
    auto number = [&](const char* key, double& out, bool required) {
        const auto it = values.find(key);
        if (it == values.end()) {
            if (required) error = "signal '" + text + "' needs " + key + "=";
            return !required;
        }
        if (!parseNumber(it->second, out)) {
            error = std::string(key) + "=" + it->second + " is not a number in signal '" + text + "'";
            return false;
        }
        // Taken keys leave the map, so what remains at the end is what this kind does not know.
        values.erase(it);
        return true;
    };

    bool ok = true;
    if (kind == "sine" || kind == "square" || kind == "triangle") {
        signal->kind_ = kind == "sine" ? Kind::Sine : kind == "square" ? Kind::Square : Kind::Triangle;
        double phaseDeg = 0;
        // The chain stops at the first failure, keeping its message. Phase is taken for a sine
        // only, so a square or triangle given one is refused as having an unknown key.
        ok = number("f", signal->frequencyHz_, true) && number("amp", signal->amplitude_, true) &&
             number("offset", signal->offset_, false) && (kind != "sine" || number("phase", phaseDeg, false));
        signal->phaseRad_ = phaseDeg * std::numbers::pi / 180;
        if (ok && (signal->frequencyHz_ < 0 || signal->frequencyHz_ > 1e6)) {
            error = "f must lie between 0 and 1 MHz in signal '" + text + "'";
            ok = false;
        }
        // Each form adds up to twice the amplitude to the offset on the way;
        // beyond a double it gives inf or nan, which the ADC has no code for.
        if (ok && !std::isfinite(std::abs(signal->offset_) + 2 * std::abs(signal->amplitude_))) {
            error = "amp and offset are too large in signal '" + text + "'";
            ok = false;
        }
    } else if (kind == "constant") {
        signal->kind_ = Kind::Constant;
        ok = number("v", signal->offset_, true);
    } else if (kind == "file") {
        signal->kind_ = Kind::File;
        const auto path = values.find("path");
        if (path == values.end() || path->second.empty()) {
            error = "signal '" + text + "' needs path=";
            return nullptr;
        }
        const std::string file = path->second;
        values.erase(path);
        ok = number("rate", signal->rate_, false);
        if (ok && !(signal->rate_ > 0 && signal->rate_ <= 1e7)) {
            error = "rate must lie above 0 and at most 10 MHz in signal '" + text + "'";
            ok = false;
        }
        std::string bytes;
        // The file is read only once the rate has passed, and an earlier error is not overwritten.
        ok = ok && readFile(file, bytes, error) && parseVoltages(bytes, file, signal->samples_, error);
    } else {
        error = "unknown signal '" + kind + "' (sine, square, triangle, constant or file)";
        return nullptr;
    }
    if (!ok) return nullptr;
    // Names the first leftover key in alphabetical order, for instance 'f' in "constant:v=1,f=2".
    if (!values.empty()) {
        error = "signal '" + kind + "' has no '" + values.begin()->first + "'";
        return nullptr;
    }
    return signal;
}

}  // namespace tramilo::avrbox
