/*
 * Turns the recorder's command line into a checked set of options, or into a help request or the
 * reason for a refusal. One pass over the words checks each value by itself and notes which
 * options were seen; the rules between options, such as one source and one length, are tested
 * after the pass. The first error ends the work, and the options may then be half filled, so a
 * caller reads the outcome before anything else.
 */
#include "record/record_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/serial_port_table.h"

namespace tramilo::record {
namespace {

// Longest recording asked in seconds; far beyond any real use, and its
// microseconds still fit easily in 64 bits.
constexpr double kMaxSeconds = 1e9;

// Succeeds only if the number fills the whole text: "12x" fails because parsing stops before the
// end. Requiring a leading digit refuses a minus sign, which from_chars would accept for signed
// types. A number too large for T fails too and leaves value untouched.
template <typename T>
bool parseWhole(std::string_view text, T& value)
{
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Writes to the options only once both address and port have passed.
bool parseEndpoint(std::string_view text, RecordOptions& o)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    // inet_pton needs a terminated string, which a piece of a string_view is not.
    const std::string host(text.substr(0, colon));
    in_addr address{};
    // Only the dotted decimal form: the settings hold an address, never a name.
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    unsigned port = 0;
    if (!parseWhole(text.substr(colon + 1), port) || port == 0 || port > 65535) return false;
    o.serverIp = ntohl(address.s_addr);
    o.serverPort = static_cast<std::int32_t>(port);
    return true;
}

bool allDigits(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv)
{
    ParsedCommandLine result;
    RecordOptions& o = result.options;
    // Returns a copy of the result, so a check can refuse and leave in one statement.
    auto bad = [&](std::string why) {
        result.outcome = ParsedCommandLine::Outcome::Bad;
        result.error = std::move(why);
        return result;
    };

    // The fields alone cannot tell whether an option was given: a baud rate of 250000 may be the
    // default or the user's.
    bool haveTcp = false, haveSerial = false, haveBaud = false, haveFrames = false, haveSeconds = false,
         haveConfig = false, haveOutput = false, haveIndex = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes effect at its turn: an error in an earlier word wins, later words are not looked
        // at.
        if (arg == "--help" || arg == "-h") {
            result.outcome = ParsedCommandLine::Outcome::Help;
            return result;
        }
        if (arg == "--raw") {
            o.raw = true;
            continue;
        }

        // Every other option takes a value, as the next word or after '='.
        std::string_view name = arg;
        std::string_view value;
        bool inlineValue = false;
        // Splits at the first '=', so "--config=a=b" names the file "a=b". The short "-o" has no
        // such form: "-o=x" is an unknown argument.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // The last branch of the chain below takes whatever is left as -o, so a new option needs
        // both an entry here and a branch of its own.
        const bool known = name == "--tcp" || name == "--serial" || name == "--baud" || name == "--frames" ||
                           name == "--seconds" || name == "--config" || name == "-o" ||
                           name == "--index";
        if (!known) return bad("unknown argument '" + std::string(arg) + "'");
        // Tests the flag, not an empty value: "--config=" is refused below instead of swallowing
        // the next word.
        if (!inlineValue) {
            if (i + 1 >= argc) return bad(std::string(name) + " needs a value");
            value = argv[++i];
        }

        auto once = [&](bool& seen) {
            const bool first = !seen;
            seen = true;
            return first;
        };
        if (name == "--tcp") {
            if (!once(haveTcp)) return bad("--tcp given twice");
            if (!parseEndpoint(value, o))
                return bad("--tcp wants a dotted IPv4 address and a port 1-65535, as 192.168.1.177:5005");
        } else if (name == "--serial") {
            if (!once(haveSerial)) return bad("--serial given twice");
            // Digits alone always mean a port number, so one out of range is an error, never a
            // path.
            if (allDigits(value)) {
                int n = -1;
                if (!parseWhole(value, n) || n >= kSerialPortCount)
                    return bad("--serial wants a port number 0-" + std::to_string(kSerialPortCount - 1) +
                               " or a device path");
                o.serialNumber = n;
            } else if (value.empty()) {
                return bad("--serial wants a port number or a device path");
            } else {
                o.serialPath = std::string(value);
            }
        } else if (name == "--baud") {
            if (!once(haveBaud)) return bad("--baud given twice");
            if (!parseWhole(value, o.baudRate) || o.baudRate <= 0) return bad("--baud wants a positive rate");
        } else if (name == "--frames") {
            if (!once(haveFrames)) return bad("--frames given twice");
            if (!parseWhole(value, o.frames) || o.frames == 0) return bad("--frames wants a count of 1 or more");
        } else if (name == "--seconds") {
            if (!once(haveSeconds)) return bad("--seconds given twice");
            double s = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
            // Written as !(s > 0) to refuse "nan" as well; "inf" falls to the upper limit.
            if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || !(s > 0) ||
                s > kMaxSeconds)
                return bad("--seconds wants a duration above 0");
            // Rounds up so that a tiny duration never becomes 0: 0.0000001 s is 0.1 µs and gives
            // 1.
            o.durationUs = static_cast<std::uint64_t>(std::ceil(s * 1e6));
        } else if (name == "--config") {
            if (!once(haveConfig)) return bad("--config given twice");
            if (value.empty()) return bad("--config wants a file");
            o.configPath = std::string(value);
        } else if (name == "--index") {
            if (!once(haveIndex)) return bad("--index given twice");
            if (value.empty()) return bad("--index wants a record file");
            o.indexRecord = std::string(value);
        } else {
            if (!once(haveOutput)) return bad("-o given twice");
            if (value.empty()) return bad("-o wants a file");
            o.outputPath = std::string(value);
        }
    }

    // Comes before the source and length checks, which an index request could not pass.
    if (haveIndex) {
        if (haveTcp || haveSerial || haveBaud || haveFrames || haveSeconds || haveConfig || haveOutput || o.raw)
            return bad("--index FILE takes no other option");
        result.outcome = ParsedCommandLine::Outcome::Run;
        return result;
    }
    // Equal flags mean neither or both were given; the next line works likewise.
    if (haveTcp == haveSerial) return bad("give one source: --tcp HOST:PORT or --serial PORT");
    if (haveFrames == haveSeconds) return bad("give one length: --frames N or --seconds S");
    if (o.raw && haveConfig) return bad("--raw writes raw readings; --config applies to converted ones");
    if (haveBaud && !haveSerial) return bad("--baud applies to --serial only");
    o.source = haveTcp ? RecordOptions::Source::Tcp : RecordOptions::Source::Serial;
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}

}  // namespace tramilo::record
