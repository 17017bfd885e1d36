/*
 * Turns command-line arguments into an Options object and turns that into the settings the frame
 * generator and the byte shaper work from. Parsing takes two stages: each argument is looked up in
 * a table, range-checked and stored at once, and only after the last one are the options checked
 * against each other, so their order on the line does not matter. The first problem ends the parse
 * and leaves its message in CommandLine::error, which a caller has to look at before using the
 * options. The help text is kept by hand at the end and repeats limits and defaults that are set
 * elsewhere.
 */
#include "boxsim/options.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tramilo::boxsim {
namespace {

// As an upper limit this adds no check of its own: parseUnsigned already refuses what overflows 64
// bits, so only the lower limit can still turn a number down.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Decimal, or hexadecimal with 0x (time stamps are easier to read in hex).
std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    int base = 10;
    // A bare "0x" is too short for this branch. It is read as decimal, stops at the x and is
    // refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end pointer must be
    // compared too: "12ms" would otherwise pass as 12. Signs are refused as well, since from_chars
    // takes no plus, and no minus for an unsigned type.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Independent of the locale: "0.5" always, whatever the user's desktop language.
std::optional<double> parseNumber(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan" as numbers. They are dropped here because a NaN would
    // slip through range checks written as "v <= lo or v > hi", both of which are false for it.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "V" for both channels or "V1,V2" for channel 1 and channel 2, each from lo
// to hi, or strictly between them when `open`.
std::optional<std::array<double, 2>> parseChannelPair(std::string_view text, double lo, double hi, bool open)
{
    const auto comma = text.find(',');
    // Without a comma, find gives npos and substr(0, npos) is the whole text, so "50" is read once
    // and serves both channels. "50,200" gives 50 and 200. "50," fails on its empty second half,
    // and "1,2,3" fails because "2,3" is not one number.
    const auto first = parseNumber(text.substr(0, comma));
    const auto second = comma == std::string_view::npos ? first : parseNumber(text.substr(comma + 1));
    const auto within = [&](double v) { return open ? v > lo && v < hi : v >= lo && v <= hi; };
    if (!first || !second || !within(*first) || !within(*second)) return std::nullopt;
    return std::array<double, 2>{*first, *second};
}

// Fills one CommandLine for one parse. It holds references into that object and owns only the
// flags below, so the object must outlive it, and a second run on the same Parser would still see
// the flags of the first.
class Parser {
public:
    explicit Parser(CommandLine& out) : out_(out), o_(out.options) {}

    bool run(const std::vector<std::string_view>& args);

private:
    bool apply(std::string_view name, std::string_view value);
    std::optional<bool> applyWave(std::string_view name, std::string_view value);
    bool checkCombinations();

    // Always returns false, so a caller can record the message and give up in one return
    // statement. In applyWave that false becomes a filled optional, meaning "handled, and wrong",
    // which is not the same as the empty one.
    bool fail(std::string message)
    {
        out_.error = std::move(message);
        return false;
    }

    // Leaves `into` untouched on failure. Both limits are included, and the message shows them in
    // decimal even when the user wrote hexadecimal.
    bool unsignedIn(std::string_view name, std::string_view text, std::uint64_t lo, std::uint64_t hi,
                    std::uint64_t& into)
    {
        const auto v = parseUnsigned(text);
        if (!v || *v < lo || *v > hi)
            return fail("--" + std::string(name) + " wants a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi) + ", not '" + std::string(text) + "'");
        into = *v;
        return true;
    }

    // The range check is done in 64 bits before the value is narrowed, so 65541 is refused as a
    // port instead of becoming 5. This holds only while `hi` fits in T, which each new call has to
    // see to.
    template <typename T>
    bool unsignedInto(std::string_view name, std::string_view text, std::uint64_t lo, std::uint64_t hi, T& into)
    {
        std::uint64_t v = 0;
        if (!unsignedIn(name, text, lo, hi, v)) return false;
        into = static_cast<T>(v);
        return true;
    }

    CommandLine& out_;
    Options& o_;
    // These record that an option was typed, which its value cannot show: "--reset-delay-ms 300"
    // equals the default, yet must still be refused without --pty. Options whose default can never
    // be typed, such as an empty link path or a zero --garbage-every, need no flag.
    bool waveGiven_ = false;
    bool dutyGiven_ = false;
    bool hostGiven_ = false;
    bool portGiven_ = false;
    bool garbageBytesGiven_ = false;
    bool resetDelayGiven_ = false;
    bool constantGiven_ = false;
};

// Tells Parser::run whether to fetch a value before apply sees the option.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

// Has to agree with apply and applyWave. A name handled there but absent here is refused as
// unknown, while a name listed here that neither handles is accepted and does nothing.
constexpr OptionSpec kOptions[] = {
    {"help", false},              {"pty", false},
    {"frequency", true},          {"amplitude", true},
    {"offset", true},             {"duty", true},
    {"host", true},               {"port", true},
    {"link", true},               {"reset-delay-ms", true},
    {"keep-backlog", false},      {"period-us", true},
    {"time-scale", true},         {"start-time-us", true},
    {"signal", true},             {"constant", true},
    {"split", true},              {"start-mid-frame", true},
    {"damage-sync-every", true},  {"garbage-every", true},
    {"garbage-bytes", true},      {"sync-in-timestamp", false},
    {"first-byte-not-u", false},  {"close-after", true},
    {"silent-after", true},       {"restart-after", true},
    {"duration", true},           {"seed", true},
};

// Matches whole names only, so "--freq" is not taken for "--frequency". The pointer leads into the
// constant table and stays valid; null means there is no such option.
const OptionSpec* findOption(std::string_view name)
{
    for (const auto& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// Goes through the arguments from left to right and stops at the first failure. An option given
// twice is applied twice, so the later value replaces the earlier one.
bool Parser::run(const std::vector<std::string_view>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h") arg = "--help";
        // There are no positional arguments, and a bare "--" is refused too instead of ending the
        // options.
        if (!arg.starts_with("--") || arg.size() == 2)
            return fail("unexpected argument '" + std::string(arg) + "'");
        arg.remove_prefix(2);

        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign only, so "--link=a=b" gives the path "a=b". With
        // "--port=" the value is present but empty, so the next argument is not taken in its
        // place, and the number check then refuses it.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const OptionSpec* option = findOption(name);
        if (option == nullptr) return fail("unknown option --" + std::string(name));
        if (option->takesValue && !value) {
            if (i + 1 >= args.size()) return fail("--" + std::string(name) + " needs a value");
            // Takes the next argument as it stands, even if it starts with a dash, and steps over
            // it. So "--offset -5" gets a message about the allowed range, not one about an
            // unexpected argument.
            value = args[++i];
        }
        if (!option->takesValue && value) return fail("--" + std::string(name) + " takes no value");
        if (!apply(name, value.value_or(std::string_view{}))) return false;
    }
    // Asking for help skips the combination checks, but the loop has still gone through the whole
    // line: "--help --bogus" is an error, not a help request.
    return out_.showHelp || checkCombinations();
}

// The periodic signal's shape and its channels' waves; nothing when `name` is
// none of them.
std::optional<bool> Parser::applyWave(std::string_view name, std::string_view value)
{
    // Three words of --signal share one Signal value and differ in shape only. The shape is set
    // for "sine" as well, so a later "--signal sine" undoes an earlier "--signal square". The
    // other signals fall through to the empty result and are handled by apply.
    if (name == "signal" && (value == "sine" || value == "square" || value == "triangle")) {
        o_.signal = Signal::Sine;
        o_.shape = value == "square"     ? WaveShape::kSquare
                   : value == "triangle" ? WaveShape::kTriangle
                                         : WaveShape::kSine;
        return true;
    }
    // One row for each option that takes a value per channel. The pointer to member says which
    // part of ChannelWave it sets, so a single loop body serves them all; `wants` completes the
    // error message and has to be kept in step with lo, hi and open.
    struct Field {
        std::string_view name;
        double lo, hi;
        bool open;
        double ChannelWave::*member;
        const char* wants;
    };
    // The duty limits are open because a share of 0 or 1 would leave the square wave flat. The
    // others include their limits; an amplitude of 0, for instance, gives a steady line at the
    // offset.
    static constexpr Field kFields[] = {
        {"frequency", 1e-3, 1e5, false, &ChannelWave::frequencyHz, "a frequency in Hz from 0.001 to 100000"},
        {"amplitude", 0.0, 2048.0, false, &ChannelWave::amplitude, "an amplitude in counts from 0 to 2048"},
        {"offset", 0.0, 1023.0, false, &ChannelWave::offset, "a level in counts from 0 to 1023"},
        {"duty", 0.0, 100.0, true, &ChannelWave::duty, "a percentage between 0 and 100"},
    };
    for (const Field& field : kFields) {
        if (name != field.name) continue;
        const auto pair = parseChannelPair(value, field.lo, field.hi, field.open);
        const bool isDuty = name == "duty";
        if (!pair)
            return fail("--" + std::string(name) + " wants " + field.wants +
                        ", or two of them (channel 1,channel 2), not '" + std::string(value) + "'");
        // The user gives duty as a percentage, but waveReading compares it with a phase from 0 to
        // 1, so "--duty 25,50" is stored as 0.25 and 0.5. The other values are stored as typed:
        // "--frequency 50,200" puts 50 in waves[0] and 200 in waves[1].
        for (std::size_t c = 0; c < 2; ++c) o_.waves[c].*field.member = isDuty ? (*pair)[c] / 100.0 : (*pair)[c];
        (isDuty ? dutyGiven_ : waveGiven_) = true;
        return true;
    }
    return std::nullopt;
}

// Stores one option whose name is already known to be in the table; false means fail has set the
// message. Text values are copied into strings in Options, so nothing stored there points back
// into the arguments.
bool Parser::apply(std::string_view name, std::string_view value)
{
    // The condition asks whether applyWave dealt with the name at all, and *handled is then its
    // verdict. Testing the verdict here instead would send a refused value on down the chain and
    // lose the failure.
    if (const auto handled = applyWave(name, value)) return *handled;
    if (name == "help") {
        out_.showHelp = true;
    } else if (name == "pty") {
        o_.mode = Options::Mode::Pty;
    } else if (name == "host") {
        if (value.empty()) return fail("--host needs an address");
        o_.host = value;
        hostGiven_ = true;
    } else if (name == "port") {
        // Set before the number is checked, which does no harm: a bad number ends the parse, and
        // the flags are read only after a complete one.
        portGiven_ = true;
        return unsignedInto(name, value, 0, 65535, o_.port);
    } else if (name == "link") {
        if (value.empty()) return fail("--link needs a path");
        o_.linkPath = value;
    } else if (name == "reset-delay-ms") {
        resetDelayGiven_ = true;
        return unsignedInto(name, value, 0, 60000, o_.resetDelayMs);
    } else if (name == "keep-backlog") {
        o_.keepBacklog = true;
    } else if (name == "period-us") {
        const auto v = parseNumber(value);
        // Zero is let through as a special value that Options::flood compares exactly. Anything
        // between 0 and 1 is refused, so 0.5 is an error and not a very fast box.
        if (!v || !(*v == 0.0 || (*v >= 1.0 && *v <= 1e7)))
            return fail("--period-us wants 0 (as fast as possible) or a number of µs from 1 to 10000000, not '" +
                        std::string(value) + "'");
        o_.periodUs = *v;
    } else if (name == "time-scale") {
        const auto v = parseNumber(value);
        if (!v || *v <= 0.0 || *v > 1e6)
            return fail("--time-scale wants a positive number up to 1000000, not '" + std::string(value) + "'");
        o_.timeScale = *v;
    } else if (name == "start-time-us") {
        // Read into a plain integer first, so that the optional is filled only by a good value.
        // Once filled it counts as given, even when it is 0.
        std::uint32_t start = 0;
        if (!unsignedInto(name, value, 0, std::numeric_limits<std::uint32_t>::max(), start)) return false;
        o_.startTimeUs = start;
    } else if (name == "signal") {
        if (value == "sine")
            o_.signal = Signal::Sine;
        else if (value == "counter")
            o_.signal = Signal::Counter;
        else if (value == "constant")
            o_.signal = Signal::Constant;
        else if (value == "step")
            o_.signal = Signal::Step;
        else
            return fail("--signal is sine, square, triangle, counter, constant or step, not '" + std::string(value) + "'");
    } else if (name == "constant") {
        constantGiven_ = true;
        // The limit is that of the 16-bit field, not of the 10-bit converter. A constant reading
        // goes into the frame without the clamp to 1023 that the waves get, so 40000 is sent as
        // 40000.
        return unsignedInto(name, value, 0, 65535, o_.constantReading);
    } else if (name == "split") {
        return unsignedInto(name, value, 1, 65536, o_.split);
    } else if (name == "start-mid-frame") {
        // The upper limit leaves at least one byte of the first frame to send.
        return unsignedInto(name, value, 1, SampleFrame::kSize - 1, o_.startMidFrame);
    } else if (name == "damage-sync-every") {
        // Starts at 1 because a stored 0 means "never" to the generator. With 1 each frame is
        // damaged, with 3 the frames numbered 2, 5, 8 and so on from zero.
        return unsignedInto(name, value, 1, kMaxU64, o_.damageSyncEvery);
    } else if (name == "garbage-every") {
        return unsignedInto(name, value, 1, kMaxU64, o_.garbageEvery);
    } else if (name == "garbage-bytes") {
        garbageBytesGiven_ = true;
        return unsignedInto(name, value, 1, 4096, o_.garbageBytes);
    } else if (name == "sync-in-timestamp") {
        o_.syncInTimestamp = true;
    } else if (name == "first-byte-not-u") {
        o_.firstByteNotU = true;
    } else if (name == "close-after") {
        // Here 0 is a real request, to stop before the first frame, so it cannot double as "off".
        // The optional keeps the two apart, as it does for --silent-after.
        std::uint64_t n = 0;
        if (!unsignedIn(name, value, 0, kMaxU64, n)) return false;
        o_.closeAfter = n;
    } else if (name == "silent-after") {
        std::uint64_t n = 0;
        if (!unsignedIn(name, value, 0, kMaxU64, n)) return false;
        o_.silentAfter = n;
    } else if (name == "restart-after") {
        // Refuses 0 for the same reason as --damage-sync-every: the generator reads it as "no
        // restart".
        return unsignedInto(name, value, 1, kMaxU64, o_.restartAfter);
    } else if (name == "duration") {
        const auto v = parseNumber(value);
        if (!v || *v <= 0.0 || *v > 1e9)
            return fail("--duration wants a positive number of seconds, not '" + std::string(value) + "'");
        o_.durationS = *v;
    } else if (name == "seed") {
        return unsignedInto(name, value, 0, kMaxU64, o_.seed);
    }
    // Reached by the branches that only store something; the ones that return early pass on the
    // result of their number check.
    return true;
}

// Needs the final state of all options, so it runs after the last argument: "--duty 30 --signal
// square" is as good as the other way round. Only the first conflict found is reported.
bool Parser::checkCombinations()
{
    // Signal::Sine stands for the square and triangle waves too, so this one comparison lets all
    // three through.
    if (waveGiven_ && o_.signal != Signal::Sine)
        return fail("--frequency, --amplitude and --offset go with --signal sine, square or triangle");
    // Both parts are needed. A shape left over from "--signal square --signal counter" is still
    // kSquare, and only the test of the signal then catches the duty.
    if (dutyGiven_ && (o_.signal != Signal::Sine || o_.shape != WaveShape::kSquare))
        return fail("--duty needs --signal square");
    if (o_.mode == Options::Mode::Pty && (hostGiven_ || portGiven_))
        return fail("--host and --port are for the network box; leave them out with --pty");
    // An empty path was refused in apply, so a path that is not empty means --link was given.
    if (o_.mode != Options::Mode::Pty && !o_.linkPath.empty()) return fail("--link only goes with --pty");
    if (o_.mode != Options::Mode::Pty && resetDelayGiven_) return fail("--reset-delay-ms only goes with --pty");
    if (o_.mode != Options::Mode::Pty && o_.keepBacklog) return fail("--keep-backlog only goes with --pty");
    if (o_.keepBacklog && resetDelayGiven_)
        return fail("--reset-delay-ms and --keep-backlog do not go together: a box that keeps a backlog never "
                    "restarts");
    // --garbage-every accepts nothing below 1, so 0 here can only mean it was left out. The
    // default of --garbage-bytes is not 0, which is why that option needs its flag.
    if (garbageBytesGiven_ && o_.garbageEvery == 0) return fail("--garbage-bytes needs --garbage-every");
    // Silently sending a sine when the user asked for a level would look like a working box.
    if (constantGiven_ && o_.signal != Signal::Constant) return fail("--constant needs --signal constant");
    return true;
}

}  // namespace

// Copies the fields for the frame contents whatever the signal is; the generator reads only those
// its signal uses. Hanging up, falling silent and the duration are in neither settings object and
// are read from Options itself.
GeneratorSettings Options::generatorSettings() const
{
    GeneratorSettings g;
    // The stamp step is box time, the period real time. A period of 450 µs at time scale 2 gives a
    // step of 900. In flood mode the period is 0, which would stamp all frames alike, so the
    // nominal 500 µs takes its place and the scale still applies.
    g.stampStepUs = (flood() ? kNominalPeriodUs : periodUs) * timeScale;
    // A start time the user gave wins, even 0. Without one, --sync-in-timestamp picks the
    // look-alike start, and otherwise the clock starts at 0.
    g.startTimeUs = startTimeUs.value_or(syncInTimestamp ? kSyncLookalikeStartUs : 0u);
    g.signal = signal;
    g.shape = shape;
    g.waves = waves;
    g.constantReading = constantReading;
    g.damageSyncEvery = damageSyncEvery;
    g.restartAfter = restartAfter;
    return g;
}

// Gathers what changes the byte stream around the frames. A zero in split, startMidFrame or
// garbageEvery is the default that stands when the option was not given, since the parser accepts
// none of them as 0.
ShaperSettings Options::shaperSettings() const
{
    ShaperSettings s;
    s.splitMax = split;
    s.startMidFrame = startMidFrame;
    s.firstSyncBad = firstByteNotU;
    s.garbageEvery = garbageEvery;
    s.garbageBytes = garbageBytes;
    s.seed = seed;
    return s;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& args)
{
    CommandLine result;
    // The returned bool can be dropped because a failure also leaves its message in result.error.
    // The options may then be half filled: what came before the bad argument has already been
    // stored.
    Parser(result).run(args);
    return result;
}

CommandLine parseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string_view> args;
    // Starts at 1 to skip the program name; with argc at 0 or 1 the list is empty and the defaults
    // stand. The views point into argv, which outlives the parse.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseCommandLine(args);
}

// Nothing ties this text to the code, so a changed limit, default or option name has to be changed
// here as well.
std::string helpText()
{
    // A raw string: line breaks and spaces are printed as they stand, and a note placed inside
    // would be shown to the user. The text starts right after the opening bracket to avoid a blank
    // first line, and it must not contain a closing bracket followed directly by a double quote,
    // which would end it early.
    return R"(Usage: tramilo-boxsim [OPTIONS]

Plays the Tramilo acquisition box, so that Tramilo can be tried without the
hardware. The simulated box sends a frame of two readings every 500 µs, as the
real one does: by default a slow sine wave (1 Hz) on channel 1 and a faster one
(5 Hz) on channel 2. Other options make it misbehave on purpose, to see how
Tramilo copes with a bad cable or a box that resets.

The first line printed is where to find the box, for example
  tcp 127.0.0.1 5005      (network box: address and port)
  pty /dev/pts/7          (serial box: the device to open)
Everything else is printed on the error output. Stop it with Ctrl+C.

Examples:
  Network box on the usual port; in Tramilo connect to 127.0.0.1, port 5005:
    tramilo-boxsim
  Serial box; open the printed device (or ~/COM3) in Tramilo:
    tramilo-boxsim --pty --link ~/COM3
  A box on a noisy line, for one minute:
    tramilo-boxsim --split 4 --garbage-every 100 --duration 60

Where the box is:
  --host ADDRESS     address to listen on (default 127.0.0.1)
  --port N           TCP port to listen on (default 5005; 0 takes any free
                     port). One reader at a time; the next one is served when
                     it leaves. The box keeps running in between, so a reader
                     that comes back sees the stream carry on where it now is.
                     A reader that falls behind loses nothing: the box waits
                     until there is room and then sends what fell due, each
                     frame with its own time stamp.
  --pty              be a serial box instead: make a pseudo-terminal and print
                     its device name. As an Arduino on a USB port does, the box
                     restarts each time a reader opens the device: quiet for a
                     moment, then frames from its start time again. Frames made
                     while no reader has the device open are lost, so a reader
                     never gets old ones; one that falls behind loses nothing,
                     as over the network.
  --link PATH        with --pty: also make a symbolic link PATH to the device
                     (removed again at the end, or when the box is unplugged)
  --reset-delay-ms MS
                     with --pty: how long the box stays quiet after the device
                     is opened, while it restarts (default 300; 0 to 60000)
  --keep-backlog     with --pty: the old way, for tests that need a backlog: the
                     box never restarts, and the device keeps what it sent
                     while nobody had it open (as much as fits, about 16 KB),
                     so a reader first gets that, all at once; frames that do
                     not fit are lost, whole, as on a wire

What the box sends:
  --signal sine|square|triangle|counter|constant|step
                     sine (default), or a counter: channel 1 counts frames
                     (0 to 65535, then again from 0) and channel 2 is channel 1
                     with every bit flipped, so a lost frame is easy to spot,
                     or a constant: both channels send the same reading in
                     every frame, a steady input on which a trigger must wait,
                     or a step response: a square wave of 4 s (up at 1 s, down
                     at 3 s, from 112 to 912) through a first-order filter,
                     of time constant 0.1 s on channel 1 and 0.25 s on
                     channel 2, as a capacitor charging through a resistor
  --constant N       with --signal constant: the reading sent (default 512,
                     mid-scale; 0 to 65535)
  --period-us P      µs between frames (default 500). Fractions are allowed:
                     450 is a box 10 % fast, 550 one 10 % slow, 50 ten times
                     the usual rate. 0 sends as fast as the reader takes them
                     (the time stamps then still go up by 500 µs a frame).
  --time-scale N     the box's clock runs N times faster than real time
                     (default 1); try 100000 to see its 32-bit µs time stamp
                     wrap round after about 43 seconds instead of 71 minutes
  --start-time-us T  the box's clock at the first frame (default 0; write
                     0x... for hexadecimal)
  --restart-after N  after N frames the box resets: its clock starts again
                     from the start time, once (with --pty, N frames after each
                     opening of the device)

Wave shapes, with --signal sine, square or triangle (the sine by default):
  --signal square    a square wave: the high level for --duty of each period,
                     then the low level
  --signal triangle  a triangle wave, straight up for half a period and
                     straight down for the other half
  --frequency F      the wave's frequency in Hz (0.001 to 100000; by default
                     1 Hz on channel 1 and 5 Hz on channel 2). One value sets
                     both channels; two, as in 50,200, set channel 1 and
                     channel 2. The box still samples every 500 µs, so above
                     1000 Hz what it sends is an alias.
  --amplitude A      from the middle to a peak, in counts of the box's 10-bit
                     converter (0 to 2048; default 400); the readings are
                     clipped to 0 to 1023, as the converter clips its input;
                     one value or two, as for --frequency
  --offset O         the middle level in counts (0 to 1023; default 512); one
                     value or two
  --duty D           with --signal square: the percentage of each period at
                     the high level (more than 0, less than 100; default 50);
                     one value or two

Faults, all off unless asked for:
  --split N          cut the stream into pieces of 1 to N bytes, sent
                     separately (with short pauses on the network)
  --start-mid-frame K
                     leave out the first K bytes (1 to 8) of the first frame
                     each reader gets, as if it tuned in halfway
  --damage-sync-every N
                     every N-th frame has a wrong sync byte
  --garbage-every N  put random bytes (never 'U') after every N-th frame
  --garbage-bytes M  how many such bytes (default 3)
  --sync-in-timestamp
                     start the clock at 0x55550000 (unless --start-time-us is
                     given), so the time stamps hold bytes that look like sync
  --first-byte-not-u the first frame each reader gets has a wrong sync byte
                     (on the network that is the very first byte)
  --close-after N    after N frames to a reader, hang up: close the connection
                     and take no more, or unplug the serial device. The
                     program itself keeps running until stopped.
  --silent-after N   after N frames to a reader, send nothing more but stay
                     connected, like a box that hangs (the serial box wakes up
                     again when the device is next opened, as it restarts)

Running:
  --duration S       stop after S seconds (default: run until Ctrl+C)
  --seed N           seed of the random choices of --split and --garbage-every,
                     so a run can be repeated exactly
  --help             show this text

Exit status: 0 when stopped normally, 1 when the box could not be set up,
2 for a wrong command line.
)";
}

}  // namespace tramilo::boxsim
