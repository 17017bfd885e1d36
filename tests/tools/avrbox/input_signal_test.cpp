// The signals that drive the simulated box's analog inputs, and its command line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "avrbox/input_signal.h"
#include "avrbox/options.h"
#include "avrbox/simulated_board.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"

namespace tramilo::avrbox {
namespace {

// Checks how signal descriptions become voltages over time, how the command line carrying them is
// read, and how a voltage becomes an ADC code. The signal tests hand text to InputSignal::parse,
// whose result tests false on refusal with the reason left in the caller's string, and then ask
// voltsAt for chosen seconds. The option test reads the error first, empty on success, and only
// then the options. Input files are written to a scratch directory before parsing.
struct SignalCase {
    const char* text;
    double seconds;
    double volts;
};

TEST(AvrBoxSignal, GivesTheVoltageOfItsFormAtATime)
{
    // Phase is in degrees: 90 starts the sine at its peak, 2.5 + 2 = 4.5. A triangle starts at its
    // lowest point, offset - amp = 0.5, and peaks after half its 0.5 s period. A 5 Hz square is
    // high for the first 0.1 s of each 0.2 s; its sample times stay clear of the edges.
    const SignalCase cases[] = {
        {"sine:f=10,amp=2,offset=2.5", 0.0, 2.5},
        {"sine:f=10,amp=2,offset=2.5", 0.025, 4.5},  // a quarter period
        {"sine:f=10,amp=2,offset=2.5", 0.075, 0.5},
        {"sine:f=10,amp=2,offset=2.5,phase=90", 0.0, 4.5},
        {"sine:f=1,amp=1", 0.25, 1.0},  // offset 0 unless given
        {"square:f=5,amp=1,offset=2.5", 0.01, 3.5},
        {"square:f=5,amp=1,offset=2.5", 0.11, 1.5},
        {"square:f=5,amp=1,offset=2.5", 0.21, 3.5},
        {"triangle:f=2,amp=2,offset=2.5", 0.0, 0.5},
        {"triangle:f=2,amp=2,offset=2.5", 0.125, 2.5},
        {"triangle:f=2,amp=2,offset=2.5", 0.25, 4.5},
        {"triangle:f=2,amp=2,offset=2.5", 0.375, 2.5},
        {"constant:v=1.25", 123.0, 1.25},
    };
    for (const SignalCase& c : cases) {
        std::string error;
        const auto signal = InputSignal::parse(c.text, error);
        // Must stop the test on failure, because the next line dereferences the signal.
        ASSERT_TRUE(signal) << c.text << ": " << error;
        EXPECT_NEAR(signal->voltsAt(c.seconds), c.volts, 1e-9) << c.text << " at " << c.seconds << " s";
    }
}

TEST(AvrBoxSignal, FilePlaysItsVoltagesAtItsRateOverAndOver)
{
    test::ScratchDir dir;
    const auto path = dir.path() / "volts.txt";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before parse opens it. Comments and the blank line leave three voltages.
    std::ofstream(path) << "# a staircase\n0.5\n\n1.5  # second\n2.5\n";
    std::string error;
    const auto signal = InputSignal::parse("file:path=" + path.string() + ",rate=10", error);
    ASSERT_TRUE(signal) << error;
    EXPECT_EQ(signal->voltsAt(0.0), 0.5);
    // At rate 10 a voltage is held for 0.1 s, not blended into the next, so exact comparison
    // works. Three of them last 0.3 s, where play wraps to the first.
    EXPECT_EQ(signal->voltsAt(0.099), 0.5);
    EXPECT_EQ(signal->voltsAt(0.1), 1.5);
    EXPECT_EQ(signal->voltsAt(0.25), 2.5);
    EXPECT_EQ(signal->voltsAt(0.3), 0.5);  // from the start again
}

TEST(AvrBoxSignal, FileBytesCanComeFromAReaderWhichNamesItsFaults)
{
    std::string asked;
    const auto volts = [&](const std::string& path, std::string& bytes, std::string&) {
        asked = path;
        bytes = "1.5\n-2\n";
        return true;
    };
    std::string error;
    const auto signal = InputSignal::parse("file:path=in memory,rate=1", error, volts);
    ASSERT_TRUE(signal) << error;
    EXPECT_EQ(asked, "in memory");
    EXPECT_EQ(signal->voltsAt(0.5), 1.5);
    EXPECT_EQ(signal->voltsAt(1.5), -2.0);

    // Returning false makes parse fail, and the reader's reason must reach the caller unaltered.
    const auto refusing = [](const std::string&, std::string&, std::string& why) {
        why = "cannot read it";
        return false;
    };
    EXPECT_FALSE(InputSignal::parse("file:path=x", error, refusing));
    EXPECT_EQ(error, "cannot read it");
}

TEST(AvrBoxSignal, RefusesWhatIsNotASignalAndSaysWhy)
{
    test::ScratchDir dir;
    const auto bad = dir.path() / "bad.txt";
    std::ofstream(bad) << "1.0\nvolts\n";
    const auto empty = dir.path() / "empty.txt";
    std::ofstream(empty) << "# nothing\n";
    test::FifoWithoutWriter fifo(dir.path() / "fifo");

    // The second text is a fragment to be found in the error, not the whole message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sawtooth:f=1,amp=1", "unknown signal"},
        {"sine:amp=1", "needs f="},
        {"sine:f=ten,amp=1", "not a number"},
        {"sine:f=1,amp=1,offset=1,offset=2", "given twice"},
        {"sine:f=1,amp=1,duty=50", "has no 'duty'"},
        // Finite each, but the form would go past a double: inf or nan volts.
        {"triangle:f=0,amp=1e308", "too large"},
        {"sine:f=1,amp=1e308,offset=1e308", "too large"},
        {"square:f=1,amp=1e308,offset=-1e308", "too large"},
        {"constant:1.0", "not KEY=VALUE"},
        {"file:rate=10", "needs path="},
        {"file:path=" + bad.string(), "line 2: not a voltage"},
        {"file:path=" + empty.string(), "holds no voltage"},
        {"file:path=" + (dir.path() / "missing").string(), "No such file"},
        // A FIFO would block the reading for good.
        {"file:path=" + fifo.path().string(), "not a regular file"},
    };
    for (const auto& [text, why] : cases) {
        // Declared inside the loop so that a reason left by an earlier case cannot satisfy this
        // one.
        std::string error;
        EXPECT_FALSE(InputSignal::parse(text, error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
    }
}

// A double ends near 1.797e308, and twice 8.9e307 is 1.78e308, which still fits.
TEST(AvrBoxSignal, LargestAmplitudeTakenStillGivesAFiniteVoltage)
{
    // Twice the amplitude is what a triangle adds to its lowest point.
    for (const char* text : {"triangle:f=0,amp=8.9e307", "triangle:f=2,amp=-8.9e307,offset=1", "square:f=1,amp=8.9e307"}) {
        std::string error;
        const auto signal = InputSignal::parse(text, error);
        ASSERT_TRUE(signal) << text << ": " << error;
        // For the 2 Hz triangle, 0.25 s is the half period, where the full swing has been added.
        for (const double t : {0.0, 0.125, 0.25, 0.6})
            EXPECT_TRUE(std::isfinite(signal->voltsAt(t))) << text << " at " << t << " s";
    }
}

TEST(AvrBoxOptions, TakesTheFirmwareAndItsOptionsAndRefusesTheRest)
{
    const CommandLine good = parseCommandLine(
        {"--link", "/tmp/COM4", "--ch1", "constant:v=1", "--start-near-wrap", "--speed", "4", "box.elf"});
    ASSERT_EQ(good.error, "");
    EXPECT_EQ(good.options.elfPath, "box.elf");
    EXPECT_EQ(good.options.linkPath, "/tmp/COM4");
    EXPECT_TRUE(good.options.startNearWrap);
    EXPECT_EQ(good.options.speed, 4.0);
    EXPECT_EQ(good.options.ch1->voltsAt(0), 1.0);
    EXPECT_EQ(good.options.resetDelayMs, kDefaultResetDelayMs);

    // In order: no firmware, two of them, zero speed, a sine without amplitude, an unknown option,
    // a negative delay, an option lacking its value. The first element spells out its type because
    // the nested braces give the loop nothing to deduce from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"a.elf", "b.elf"}, {"--speed", "0", "a.elf"}, {"--ch2", "sine:f=1", "a.elf"},
          {"--frobnicate", "a.elf"}, {"--reset-delay-ms", "-1", "a.elf"}, {"a.elf", "--link"}}) {
        EXPECT_NE(parseCommandLine(args).error, "") << testing::PrintToString(args);
    }
}

TEST(AvrBoxAdc, CodeIsTheDatasheetsTenBitsOfFiveVolts)
{
    EXPECT_EQ(SimulatedBoard::adcCode(0.0), 0);
    EXPECT_EQ(SimulatedBoard::adcCode(-0.3), 0);
    EXPECT_EQ(SimulatedBoard::adcCode(2.5), 512);
    EXPECT_EQ(SimulatedBoard::adcCode(5.0 / 1024 * 100), 100);
    // A microvolt below step 100 still reads 99: codes are cut down, not rounded. Likewise 4.995 V
    // is 1022.976 steps and gives 1022, while 5 V would be 1024 and is clamped to 1023.
    EXPECT_EQ(SimulatedBoard::adcCode(5.0 / 1024 * 100 - 1e-6), 99);
    EXPECT_EQ(SimulatedBoard::adcCode(4.995), 1022);
    EXPECT_EQ(SimulatedBoard::adcCode(5.0), 1023);
    EXPECT_EQ(SimulatedBoard::adcCode(7.0), 1023);
}

}  // namespace
}  // namespace tramilo::avrbox
