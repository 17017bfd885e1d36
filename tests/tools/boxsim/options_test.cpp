/*
 * Checks how boxsim's command line turns into settings, without starting a simulator. Each parsing
 * test hands a list of words to parseCommandLine, then reads either the Options fields or the
 * GeneratorSettings and ShaperSettings derived from them. Signal choices and refused command lines
 * are tables of cases run through one parameterized body, so a new case is a new row. A refused
 * line is judged by whether its message contains a given piece of text, which ties these tests to
 * the wording of the messages. The wave options come last, in a block of their own that reuses
 * BadCase.
 */
#include "boxsim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramilo::boxsim {
namespace {

TEST(BoxsimOptions, DefaultsAreTheUsualNetworkBox)
{
    const CommandLine cl = parseCommandLine(std::vector<std::string_view>{});
    // ASSERT rather than EXPECT: if parsing failed, the option values below would tell nothing, so
    // the test stops at the message.
    ASSERT_EQ(cl.error, "");
    const Options& o = cl.options;
    EXPECT_EQ(o.mode, Options::Mode::Tcp);
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 5005);
    EXPECT_EQ(o.form(), WireForm::Network);
    EXPECT_EQ(o.periodUs, 500.0);
    EXPECT_FALSE(o.durationS.has_value());
    const GeneratorSettings g = o.generatorSettings();
    // The stamp step is the period times the time scale; with neither option given it equals the
    // 500 µs period.
    EXPECT_EQ(g.stampStepUs, 500.0);
    EXPECT_EQ(g.startTimeUs, 0u);
    EXPECT_EQ(g.signal, Signal::Sine);
    const ShaperSettings s = o.shaperSettings();
    // Zero stands for "not asked for" in the shaper settings. A typed --split 0 is refused (see
    // SplitZero below), so the two cannot be mistaken for each other.
    EXPECT_EQ(s.splitMax, 0u);
    EXPECT_EQ(s.garbageEvery, 0u);
    EXPECT_FALSE(s.firstSyncBad);
}

TEST(BoxsimOptions, EveryOptionReachesItsSetting)
{
    // The numbers are all different, so a value that lands in the wrong field shows up as a
    // mismatch. Both spellings are mixed on purpose: --link takes its value after an equals sign,
    // the others as the next word. Options that clash with --pty, such as --port, cannot be part
    // of this line.
    const CommandLine cl = parseCommandLine(
        {"--pty", "--link=/tmp/x/COM3", "--reset-delay-ms", "120", "--period-us", "450.5", "--time-scale", "2", "--start-time-us", "0xFFFF0000",
         "--signal", "counter", "--split", "7", "--start-mid-frame", "3", "--damage-sync-every", "11",
         "--garbage-every", "13", "--garbage-bytes", "4", "--first-byte-not-u", "--close-after", "0",
         "--silent-after", "50", "--restart-after", "60", "--duration", "1.5", "--seed", "99"});
    ASSERT_EQ(cl.error, "");
    EXPECT_FALSE(cl.showHelp);
    const Options& o = cl.options;
    EXPECT_EQ(o.mode, Options::Mode::Pty);
    EXPECT_EQ(o.form(), WireForm::Serial);
    EXPECT_EQ(o.linkPath, "/tmp/x/COM3");
    EXPECT_EQ(o.resetDelayMs, 120u);
    EXPECT_FALSE(o.keepBacklog);
    EXPECT_EQ(o.periodUs, 450.5);
    // Zero is a real value for --close-after, while --restart-after refuses it.
    EXPECT_EQ(o.closeAfter, 0u);
    EXPECT_EQ(o.silentAfter, 50u);
    EXPECT_EQ(o.durationS, 1.5);

    const GeneratorSettings g = o.generatorSettings();
    // 450.5 µs times a time scale of 2. Both factors and the product are exact in binary, so plain
    // equality is enough.
    EXPECT_EQ(g.stampStepUs, 901.0);
    // Start times may be given in hex and use the full 32 bits: this one lies 65536 µs before the
    // counter wraps. A signed or narrower type on the way would change it.
    EXPECT_EQ(g.startTimeUs, 0xFFFF0000u);
    EXPECT_EQ(g.signal, Signal::Counter);
    EXPECT_EQ(g.damageSyncEvery, 11u);
    EXPECT_EQ(g.restartAfter, 60u);

    const ShaperSettings s = o.shaperSettings();
    EXPECT_EQ(s.splitMax, 7u);
    EXPECT_EQ(s.startMidFrame, 3u);
    EXPECT_EQ(s.garbageEvery, 13u);
    EXPECT_EQ(s.garbageBytes, 4u);
    EXPECT_TRUE(s.firstSyncBad);
    EXPECT_EQ(s.seed, 99u);
}

TEST(BoxsimOptions, TheSerialBoxRestartsWhenOpenedUnlessItKeepsABacklog)
{
    const CommandLine plain = parseCommandLine({"--pty"});
    ASSERT_EQ(plain.error, "");
    // Compared with the named constant, not a number, so the default can change without touching
    // this test.
    EXPECT_EQ(plain.options.resetDelayMs, kDefaultResetDelayMs);
    EXPECT_FALSE(plain.options.keepBacklog);

    // An explicit 0 must survive as 0 and not be taken for "not given", which would bring the
    // default delay back.
    const CommandLine quick = parseCommandLine({"--pty", "--reset-delay-ms=0"});
    ASSERT_EQ(quick.error, "");
    EXPECT_EQ(quick.options.resetDelayMs, 0u);

    // The backlog is asked for without a delay, because the two together are refused
    // (ResetDelayWithABacklog below).
    const CommandLine backlog = parseCommandLine({"--pty", "--keep-backlog"});
    ASSERT_EQ(backlog.error, "");
    EXPECT_TRUE(backlog.options.keepBacklog);
}

TEST(BoxsimOptions, FloodStillStampsTheNominalPeriod)
{
    // A period of 0 means flood: there is no pacing to derive a stamp step from, so the nominal
    // 500 µs takes its place and is still scaled, 500 x 3 = 1500. Port 0 rides along as the low
    // end of the accepted range.
    const CommandLine cl = parseCommandLine({"--period-us", "0", "--time-scale", "3", "--port", "0"});
    ASSERT_EQ(cl.error, "");
    EXPECT_TRUE(cl.options.flood());
    EXPECT_EQ(cl.options.port, 0);
    EXPECT_EQ(cl.options.generatorSettings().stampStepUs, 1500.0);
}

// One accepted way to choose a signal. The constant field is compared for Signal::Constant alone;
// the other rows carry a 0 that is not looked at. The views in args point at string literals, so
// they stay valid for as long as the test program runs.
struct SignalCase {
    const char* name;
    std::vector<std::string_view> args;
    Signal signal;
    std::uint16_t constant;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SignalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimSignalChoice : public ::testing::TestWithParam<SignalCase> {};

TEST_P(BoxsimSignalChoice, ReachesTheGenerator)
{
    const CommandLine cl = parseCommandLine(GetParam().args);
    ASSERT_EQ(cl.error, "");
    const GeneratorSettings g = cl.options.generatorSettings();
    EXPECT_EQ(g.signal, GetParam().signal);
    if (GetParam().signal == Signal::Constant) {
        EXPECT_EQ(g.constantReading, GetParam().constant);
    }
}

// Asking for the constant signal without --constant gives 512. 0x3FF is 1023, and 65535 shows that
// the reading may fill its 16-bit field. The lambda turns name into the test's suffix, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxsimSignalChoice,
    ::testing::Values(SignalCase{"Sine", {"--signal", "sine"}, Signal::Sine, 0},
                      SignalCase{"Counter", {"--signal=counter"}, Signal::Counter, 0},
                      SignalCase{"Step", {"--signal", "step"}, Signal::Step, 0},
                      SignalCase{"ConstantAtMidScale", {"--signal", "constant"}, Signal::Constant, 512},
                      SignalCase{"ConstantZero", {"--signal", "constant", "--constant", "0"}, Signal::Constant, 0},
                      // Given before the signal, in hex: the order on the line does not matter.
                      SignalCase{"ConstantFirstInHex", {"--constant", "0x3FF", "--signal", "constant"},
                                 Signal::Constant, 1023},
                      SignalCase{"ConstantFullSixteenBits", {"--signal=constant", "--constant=65535"},
                                 Signal::Constant, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxsimOptions, HelpWinsOverTheRest)
{
    // The first list spells out its type and the second one takes it over. Help is asked for in
    // its long and its short form, the latter behind another option.
    for (const auto& args : {std::vector<std::string_view>{"--help"}, {"--pty", "-h"}}) {
        const CommandLine cl = parseCommandLine(args);
        EXPECT_TRUE(cl.showHelp);
        EXPECT_EQ(cl.error, "");
    }
}

TEST(BoxsimOptions, HelpExplainsEveryOption)
{
    const std::string help = helpText();
    // Kept by hand: a new option is not checked here until it is added to the list. EXPECT lets
    // the loop run on, so one run reports every listed option the text lacks.
    for (const char* option :
         {"--host", "--port", "--pty", "--link", "--reset-delay-ms", "--keep-backlog", "--signal", "--period-us", "--time-scale", "--start-time-us",
          "--constant", "--restart-after", "--split", "--start-mid-frame", "--damage-sync-every", "--garbage-every",
          "--garbage-bytes", "--sync-in-timestamp", "--first-byte-not-u", "--close-after", "--silent-after",
          "--duration", "--seed", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// One command line that must be refused. The text in mentions is not always the option that was
// typed: --garbage-bytes alone has to point to --garbage-every, and --constant without its signal
// to "--signal constant".
struct BadCase {
    const char* name;
    std::vector<std::string_view> args;
    const char* mentions;  // the message names what is wrong
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimBadUsage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BoxsimBadUsage, IsRefusedWithAReason)
{
    const CommandLine cl = parseCommandLine(GetParam().args);
    // The whole message is added to the failure, since the search result alone would not show what
    // the parser said instead.
    EXPECT_NE(cl.error.find(GetParam().mentions), std::string::npos) << "message: " << cl.error;
}

// Many rows sit just past a limit: 65536 for the port and the constant, 4294967296 (2 to the 32nd)
// for the start time, 9 for --start-mid-frame because a frame has 9 bytes. A period of 0.5 is
// refused although 0 is accepted, as 0 means flood. The last rows cover options that need --pty or
// exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxsimBadUsage,
    ::testing::Values(BadCase{"UnknownOption", {"--speed", "3"}, "--speed"},
                      BadCase{"StrayArgument", {"5005"}, "5005"},
                      BadCase{"MissingValue", {"--port"}, "--port"},
                      BadCase{"ValueOnAFlag", {"--pty=yes"}, "--pty"},
                      BadCase{"PortTooBig", {"--port", "65536"}, "--port"},
                      BadCase{"PortNotANumber", {"--port", "50x"}, "--port"},
                      BadCase{"NegativePeriod", {"--period-us", "-1"}, "--period-us"},
                      BadCase{"PeriodBelowOneMicrosecond", {"--period-us", "0.5"}, "--period-us"},
                      BadCase{"PeriodNotANumber", {"--period-us", "fast"}, "--period-us"},
                      BadCase{"ZeroTimeScale", {"--time-scale", "0"}, "--time-scale"},
                      BadCase{"StartTimeOver32Bits", {"--start-time-us", "4294967296"}, "--start-time-us"},
                      BadCase{"UnknownSignal", {"--signal", "sawtooth"}, "--signal"},
                      BadCase{"ConstantOverSixteenBits", {"--signal", "constant", "--constant", "65536"}, "--constant"},
                      BadCase{"ConstantNegative", {"--signal", "constant", "--constant", "-1"}, "--constant"},
                      BadCase{"ConstantNotANumber", {"--signal", "constant", "--constant", "high"}, "--constant"},
                      BadCase{"ConstantWithoutItsSignal", {"--constant", "700"}, "--signal constant"},
                      BadCase{"ConstantWithTheCounter", {"--signal", "counter", "--constant", "700"},
                              "--signal constant"},
                      BadCase{"SplitZero", {"--split", "0"}, "--split"},
                      BadCase{"StartMidFrameWholeFrame", {"--start-mid-frame", "9"}, "--start-mid-frame"},
                      BadCase{"StartMidFrameZero", {"--start-mid-frame", "0"}, "--start-mid-frame"},
                      BadCase{"DamageEveryZero", {"--damage-sync-every", "0"}, "--damage-sync-every"},
                      BadCase{"GarbageBytesAlone", {"--garbage-bytes", "4"}, "--garbage-every"},
                      BadCase{"RestartAfterZero", {"--restart-after", "0"}, "--restart-after"},
                      BadCase{"DurationZero", {"--duration", "0"}, "--duration"},
                      BadCase{"PortWithPty", {"--pty", "--port", "5005"}, "--pty"},
                      BadCase{"LinkWithoutPty", {"--link", "/tmp/COM3"}, "--link"},
                      BadCase{"ResetDelayWithoutPty", {"--reset-delay-ms", "100"}, "--reset-delay-ms"},
                      BadCase{"ResetDelayTooLong", {"--pty", "--reset-delay-ms", "60001"}, "--reset-delay-ms"},
                      BadCase{"KeepBacklogWithoutPty", {"--keep-backlog"}, "--keep-backlog"},
                      BadCase{"ResetDelayWithABacklog", {"--pty", "--keep-backlog", "--reset-delay-ms", "100"},
                              "--keep-backlog"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo::boxsim

namespace tramilo::boxsim {
namespace {

// One value sets both channels, two set channel 1 and channel 2; the shape
// comes from --signal and nothing else moves.
TEST(BoxsimWaveOptions, ReachTheGeneratorPerChannel)
{
    const CommandLine cl = parseCommandLine({"--signal", "square", "--duty", "25,80", "--frequency", "50,200",
                                             "--amplitude", "300", "--offset", "400,600"});
    ASSERT_EQ(cl.error, "");
    const GeneratorSettings g = cl.options.generatorSettings();
    // Square and triangle are not signals of their own: signal stays Sine and shape tells them
    // apart. Code that looks at signal alone sees no difference between the three.
    EXPECT_EQ(g.signal, Signal::Sine);
    EXPECT_EQ(g.shape, WaveShape::kSquare);
    EXPECT_EQ(g.waves[0].frequencyHz, 50.0);
    EXPECT_EQ(g.waves[1].frequencyHz, 200.0);
    EXPECT_EQ(g.waves[0].amplitude, 300.0);
    EXPECT_EQ(g.waves[1].amplitude, 300.0);
    EXPECT_EQ(g.waves[0].offset, 400.0);
    EXPECT_EQ(g.waves[1].offset, 600.0);
    // Duty is typed in percent and stored as a fraction, 25 becoming 0.25. The comparison allows a
    // few units in the last place, since 0.80 has no exact binary form.
    EXPECT_DOUBLE_EQ(g.waves[0].duty, 0.25);
    EXPECT_DOUBLE_EQ(g.waves[1].duty, 0.80);

    const CommandLine triangle = parseCommandLine({"--signal", "triangle", "--frequency", "3"});
    ASSERT_EQ(triangle.error, "");
    EXPECT_EQ(triangle.options.generatorSettings().shape, WaveShape::kTriangle);
    // The last --signal wins, shape included.
    const CommandLine back = parseCommandLine({"--signal", "square", "--signal", "sine"});
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.options.generatorSettings().shape, WaveShape::kSine);

    // Unasked, the box sends what it always has.
    const GeneratorSettings plain = parseCommandLine(std::vector<std::string_view>{}).options.generatorSettings();
    EXPECT_EQ(plain.shape, WaveShape::kSine);
    // Channel 1 runs at 1 Hz and channel 2 at 5 Hz by default. The fit tool's end-to-end test
    // expects these same two frequencies from a recorded box, so changing them here means changing
    // them there.
    EXPECT_EQ(plain.waves[0].frequencyHz, 1.0);
    EXPECT_EQ(plain.waves[1].frequencyHz, 5.0);
}

// A fixture of its own gives the wave cases their own suite name. BadCase and its PrintTo are
// visible here because an unnamed namespace reopened in the same source file is the same
// namespace.
class BoxsimBadWaveUsage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BoxsimBadWaveUsage, IsRefusedWithAReason)
{
    const CommandLine cl = parseCommandLine(GetParam().args);
    EXPECT_NE(cl.error.find(GetParam().mentions), std::string::npos) << "message: " << cl.error;
}

// Both ends of the duty range are excluded, 0 as well as 100, and an offset of 1024 is one past
// the largest 10-bit reading, 1023. "10," is refused rather than read as one value for both
// channels. DutyOnASine names no signal and so meets the default sine. The last two rows show that
// wave options need a wave: the counter and the constant refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxsimBadWaveUsage,
    ::testing::Values(BadCase{"FrequencyZero", {"--frequency", "0"}, "--frequency"},
                      BadCase{"FrequencyNotANumber", {"--frequency", "fast"}, "--frequency"},
                      BadCase{"ThreeFrequencies", {"--frequency", "1,2,3"}, "--frequency"},
                      BadCase{"SecondFrequencyMissing", {"--frequency", "10,"}, "--frequency"},
                      BadCase{"AmplitudeNegative", {"--amplitude", "-5"}, "--amplitude"},
                      BadCase{"OffsetPastTheConverter", {"--offset", "1024"}, "--offset"},
                      BadCase{"DutyZero", {"--signal", "square", "--duty", "0"}, "--duty"},
                      BadCase{"DutyWhole", {"--signal", "square", "--duty", "100"}, "--duty"},
                      BadCase{"DutyOnASine", {"--duty", "30"}, "--signal square"},
                      BadCase{"DutyOnATriangle", {"--signal", "triangle", "--duty", "30"}, "--signal square"},
                      BadCase{"FrequencyOnTheCounter", {"--signal", "counter", "--frequency", "5"}, "--frequency"},
                      BadCase{"AmplitudeOnAConstant", {"--signal", "constant", "--amplitude", "5"}, "--amplitude"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo::boxsim
