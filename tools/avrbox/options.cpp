/*
 * Turns the command line into settings ready to run, a request for help or an error text.
 * parseCommandLine walks the arguments once, checking numbers through two strict parsers, and
 * builds the two input signals only after that. The first problem ends the parse, so a caller has
 * to look at error before it uses showHelp or the options.
 */
#include "avrbox/options.h"

#include <charconv>
#include <cmath>

namespace tramilo::avrbox {
namespace {

// The whole text must be a number: "1.5x" stops from_chars before the end and is refused, as is
// empty text. from_chars also accepts "inf" and "nan", hence the isfinite check.
bool parseDouble(const std::string& text, double& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out);
}

// from_chars takes no minus sign for an unsigned type, so "-1" is refused instead of wrapping;
// 4294967296 is refused as out of range.
bool parseUnsigned(const std::string& text, std::uint32_t& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

// The defaults quoted here are typed out, not taken from Options, so a change in options.h has to
// be repeated here.
std::string helpText()
{
    return "usage: tramilo-avrbox [options] FIRMWARE.elf\n"
           "Runs the box's firmware on a simulated ATmega328P at 16 MHz, its serial\n"
           "line on a pseudo-terminal; prints \"pty DEVICE\" once ready. A reader that\n"
           "opens the device restarts the board, as an Uno's DTR line does.\n"
           "  --link PATH          a symbolic link PATH to the device\n"
           "  --ch1 SIGNAL         voltage on A0 (default sine:f=10,amp=2,offset=2.5)\n"
           "  --ch2 SIGNAL         voltage on A1 (default triangle:f=2,amp=2,offset=2.5)\n"
           "                       SIGNAL: sine:f=HZ,amp=V[,offset=V][,phase=DEG]\n"
           "                               square:f=HZ,amp=V[,offset=V]  triangle:f=HZ,amp=V[,offset=V]\n"
           "                               constant:v=V  file:path=FILE[,rate=PER_S] (one voltage a line)\n"
           "  --start-near-wrap    start the box's clock 2 s before its 32-bit wrap\n"
           "  --reset-delay-ms MS  quiet time after a reset, as the bootloader waits (default 1000)\n"
           "  --speed X            simulated seconds per second (default 1: real time)\n"
           "  --adc-log FILE       write each conversion the firmware starts: cycle, input, volts\n"
           "  --seconds S          stop after S seconds\n"
           "  --help\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    Options& o = result.options;
    auto fail = [&](std::string why) {
        result.error = std::move(why);
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not see it as an argument of its own; a value
        // may therefore start with '-'.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            // Parsing goes on, so a bad argument after --help still ends in an error.
            result.showHelp = true;
        } else if (a == "--link") {
            if (!value(o.linkPath) || o.linkPath.empty()) return fail("--link needs a path");
        } else if (a == "--ch1") {
            if (!value(o.ch1Text)) return fail("--ch1 needs a signal");
        } else if (a == "--ch2") {
            if (!value(o.ch2Text)) return fail("--ch2 needs a signal");
        } else if (a == "--start-near-wrap") {
            o.startNearWrap = true;
        } else if (a == "--reset-delay-ms") {
            if (!value(v) || !parseUnsigned(v, o.resetDelayMs) || o.resetDelayMs > 60000)
                return fail("--reset-delay-ms needs a number of ms up to 60000");
        } else if (a == "--speed") {
            if (!value(v) || !parseDouble(v, o.speed) || !(o.speed >= 0.01 && o.speed <= 1000))
                return fail("--speed needs a number from 0.01 to 1000");
        } else if (a == "--adc-log") {
            if (!value(o.adcLogPath) || o.adcLogPath.empty()) return fail("--adc-log needs a file");
        } else if (a == "--seconds") {
            if (!value(v) || !parseDouble(v, o.durationS) || o.durationS <= 0)
                return fail("--seconds needs a positive number");
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (o.elfPath.empty()) {
            o.elfPath = a;
        } else {
            return fail("one firmware only: " + a);
        }
    }
    // Help needs no firmware, so this comes before the check for one.
    if (result.showHelp) return result;
    if (o.elfPath.empty()) return fail("no firmware given (the ELF of firmware/tramilo_box)");
    std::string why;
    // Parsed after the loop so that the defaults take the same path as given texts, and of a
    // repeated --ch1 only the last text counts.
    std::shared_ptr<const InputSignal> ch1 = InputSignal::parse(o.ch1Text, why);
    if (!ch1) return fail("--ch1: " + why);
    std::shared_ptr<const InputSignal> ch2 = InputSignal::parse(o.ch2Text, why);
    if (!ch2) return fail("--ch2: " + why);
    o.ch1 = std::move(ch1);
    o.ch2 = std::move(ch2);
    return result;
}

}  // namespace tramilo::avrbox
