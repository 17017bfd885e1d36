/*
 * Checks that settings are written byte for byte as a reference file, read back by a tolerant but
 * order-bound parser, and saved to or loaded from disk without harm to what is there. The text
 * tests call formatConfig and parseConfig alone; the file tests call SaveConfig and LoadConfig in
 * a folder made for each test. Whole sets are compared through expectSameSettings, from a start of
 * defaults or of unusualSettings, so that a field wrongly changed or wrongly kept shows. The
 * locale tests change the global locale and put the classic one back afterwards.
 */
#include "settings/config_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fifo_without_writer.h"

namespace tramilo {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every CR LF as it stands. A file that cannot be opened gives an empty string,
// not an error, so a missing file shows up in the comparison that follows.
std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening the stream empties an existing file first. The length comes from the view, so NUL bytes
// are written like the others.
void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fixture(const char* name) { return readBytes(fs::path(TRAMILO_TEST_DATA_DIR) / name); }

// Reals are compared exactly, with no tolerance, so test values must survive the trip through
// decimal text. EXPECT rather than ASSERT lets one run list every field that differs.
void expectSameChannel(const ChannelSettings& actual, const ChannelSettings& expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.unit, expected.unit);
    EXPECT_EQ(actual.gain, expected.gain);
    EXPECT_EQ(actual.offset, expected.offset);
    EXPECT_EQ(actual.axisMin, expected.axisMin);
    EXPECT_EQ(actual.axisMax, expected.axisMax);
    EXPECT_EQ(actual.color, expected.color);
}

// A field added to the settings goes unchecked in all the tests that use this until it gets a line
// here.
void expectSameSettings(const SettingsSet& actual, const SettingsSet& expected)
{
    EXPECT_EQ(actual.link.serverIp, expected.link.serverIp);
    EXPECT_EQ(actual.link.serverPort, expected.link.serverPort);
    EXPECT_EQ(actual.link.baudRate, expected.link.baudRate);
    EXPECT_EQ(actual.link.comPort, expected.link.comPort);
    {
        // The braces end this trace before channel 2 is compared; otherwise its failures would
        // carry both labels.
        SCOPED_TRACE("channel 1");
        expectSameChannel(actual.channel1, expected.channel1);
    }
    {
        SCOPED_TRACE("channel 2");
        expectSameChannel(actual.channel2, expected.channel2);
    }
    EXPECT_EQ(actual.display.resolution, expected.display.resolution);
    EXPECT_EQ(actual.display.axisColor, expected.display.axisColor);
    EXPECT_EQ(actual.display.bkgdTopColor, expected.display.bkgdTopColor);
    EXPECT_EQ(actual.display.bkgdBottomColor, expected.display.bkgdBottomColor);
}

// Every field away from its default, names and units with Latin-1 accents.
SettingsSet unusualSettings()
{
    SettingsSet s;
    s.link.serverIp = 0x0A00002Au;  // 10.0.0.42
    s.link.serverPort = 6000;
    s.link.baudRate = 115200;
    s.link.comPort = 7;
    s.channel1.name = L"Temp\u00E9rature";
    s.channel1.unit = L"\u00B0C";
    // The reals here fit in the six decimals the file holds, so they come back as the same double.
    // A value such as 1/3 would return as 0.333333 and fail the exact comparison.
    s.channel1.gain = -2.5;
    s.channel1.offset = 512.0;
    s.channel1.axisMin = -10.0;
    s.channel1.axisMax = 10.0;
    s.channel1.color = rgb(1, 2, 3);
    s.channel2.name = L"Intensit\u00E9";
    s.channel2.unit = L"\u00B5A/m\u00B2";
    s.channel2.gain = 0.125;
    s.channel2.offset = -3.0;
    s.channel2.axisMin = -0.5;
    s.channel2.axisMax = 2048.0;
    s.channel2.color = rgb(255, 128, 0);
    // Counted in samples of 1/2000 s: 40 is written as 0.020000 seconds.
    s.display.resolution = 40;
    s.display.axisColor = rgb(10, 20, 30);
    s.display.bkgdTopColor = rgb(40, 50, 60);
    s.display.bkgdBottomColor = rgb(70, 80, 90);
    return s;
}

// ------------------------------------------------------------------ writing

TEST(formatConfig, DefaultsGiveTheReferenceFile)
{
    // Ties both the defaults and the layout to the fixture: changing either one needs a new
    // reference file.
    EXPECT_EQ(formatConfig(SettingsSet{}), fixture("default.ini"));
}

// Each case changes one setting: exactly its line changes, every other byte of
// the file stays as in the reference file.
TEST(formatConfig, OneSettingChangesOnlyItsLine)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(SettingsSet&);
        std::string_view referenceLine;
        std::string_view expectedLine;
    };
    // A resolution of 7999 gives 7999 / 2000 = 3.999500. The colour 0xFF0A0B0C has red in its
    // lowest byte, so 0x0C, 0x0B and 0x0A are written as 12, 11 and 10, and 0xFF is dropped. The
    // literal after \xE9 is split because the b of "bit" is a hexadecimal digit and would be taken
    // into the escape.
    const Case cases[] = {
        {"negative integer", [](SettingsSet& s) { s.link.comPort = -1; }, "COM=3\r\n", "COM=-1\r\n"},
        {"address bytes, most significant first",
         [](SettingsSet& s) { s.link.serverIp = 0x0A0000FFu; }, "IP=192.168.1.177\r\n",
         "IP=10.0.0.255\r\n"},
        {"negative real", [](SettingsSet& s) { s.channel1.gain = -2.5; }, "Gain=1.000000\r\n",
         "Gain=-2.500000\r\n"},
        {"six decimals, rounded", [](SettingsSet& s) { s.channel1.axisMax = 1e6 / 3.0; },
         "Max=1023.000000\r\n", "Max=333333.333333\r\n"},
        {"smallest resolution", [](SettingsSet& s) { s.display.resolution = 1; },
         "Resolution=0.050000\r\n", "Resolution=0.000500\r\n"},
        {"largest resolution", [](SettingsSet& s) { s.display.resolution = 7999; },
         "Resolution=0.050000\r\n", "Resolution=3.999500\r\n"},
        {"colour bytes red first, high byte dropped",
         [](SettingsSet& s) { s.display.axisColor = 0xFF0A0B0Cu; }, "AxisColor=RGB(200,200,200)\r\n",
         "AxisColor=RGB(12,11,10)\r\n"},
        {"Latin-1 accents one byte each", [](SettingsSet& s) { s.channel1.name = L"D\u00E9bit \u00B5\u00B2\u00B0"; },
         "Name=\"Data1\"\r\n", "Name=\"D\xE9" "bit \xB5\xB2\xB0\"\r\n"},
        {"double quotes become apostrophes",
         [](SettingsSet& s) { s.channel1.name = L"Pression \"P1\""; }, "Name=\"Data1\"\r\n",
         "Name=\"Pression 'P1'\"\r\n"},
        {"characters above U+00FF become '?'",
         [](SettingsSet& s) { s.channel1.unit = L"\u20AC/m\u00B2 \u2192 \U0001F600"; },
         "Unit=\"[]\"\r\n", "Unit=\"?/m\xB2 ? ?\"\r\n"},
        {"NUL becomes '?'", [](SettingsSet& s) { s.channel1.unit = std::wstring(L"a\0b", 3); },
         "Unit=\"[]\"\r\n", "Unit=\"a?b\"\r\n"},
        {"empty name", [](SettingsSet& s) { s.channel1.name.clear(); }, "Name=\"Data1\"\r\n",
         "Name=\"\"\r\n"},
    };
    const std::string reference = fixture("default.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh defaults for each case, so that changes do not pile up from one case to the next.
        SettingsSet settings;
        c.change(settings);
        std::string expected = reference;
        // The first occurrence: the channel 1 line, or the only one.
        const auto at = expected.find(c.referenceLine);
        // Stops here if the fixture lacks the line, since replace() with npos as its position
        // would throw.
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, c.referenceLine.size(), c.expectedLine);
        EXPECT_EQ(formatConfig(settings), expected);
    }
}

// ------------------------------------------------------------------ reading

// Each case reads a text into the default settings; `change` turns the
// defaults into what the text must give.
struct ReadCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string_view text;
    void (*change)(SettingsSet&);
};

// GoogleTest finds this by its name and argument type, and then prints the case's name in messages
// instead of the raw bytes of the structure.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ParseConfigTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ParseConfigTest, GivesTheExpectedSettings)
{
    const ReadCase& c = GetParam();
    // Starting from defaults means that a key which is ignored or refused must leave its default
    // behind; cases that expect this have an empty change.
    SettingsSet read;
    parseConfig(c.text, read);
    SettingsSet expected;
    c.change(expected);
    expectSameSettings(read, expected);
}

const ReadCase kReadCases[] = {
    {"EmptyText", "", [](SettingsSet&) {}},
    {"NoSectionAtAll", "COM=7\r\nBauds=9600\r\nGain=2\r\n", [](SettingsSet&) {}},
    {"TextBeforeFirstSectionLfLinesAnyCase", "junk=1\n[SERIAL]\ncom=7\nBAUDS=9600\n",
     [](SettingsSet& s) {
         s.link.comPort = 7;
         s.link.baudRate = 9600;
     }},
    {"BlankBeforeEqualsHidesKeyAndRestOfSection",
     "[Serial]\r\nCOM = 7\r\nBauds=9600\r\n[Network]\r\nPort=6000\r\n",
     [](SettingsSet& s) { s.link.serverPort = 6000; }},
    {"SpaceAfterEqualsAndSigns", "[Serial]\r\nCOM=  \t+7\r\nBauds=\r\n-9600\r\n",
     [](SettingsSet& s) {
         // Blanks, tabs and one plus sign may stand between the equals sign and the digits.
         s.link.comPort = 7;
         // Line ends count as blanks too: the number for Bauds is found on the following line.
         s.link.baudRate = -9600;
     }},
    {"MissingKeySkipped", "[Serial]\r\nBauds=9600\r\n", [](SettingsSet& s) { s.link.baudRate = 9600; }},
    {"KeyOutOfOrderEndsSectionNextSectionRead",
     "[Channel1]\r\nOffset=5\r\nGain=2\r\nMin=1\r\n[Channel2]\r\nGain=3\r\n",
     [](SettingsSet& s) {
         // Keys are sought in a fixed order in which Gain comes before Offset. Meeting Gain after
         // Offset ends the section, so Min is lost as well, and reading goes on at the next
         // section header.
         s.channel1.offset = 5.0;
         s.channel2.gain = 3.0;
     }},
    {"DisplayBeforeChannelsIsReadChannelsIgnored",
     "[Display]\r\nResolution=0.01\r\n[Channel1]\r\nGain=2\r\n[Channel2]\r\nGain=3\r\n",
     [](SettingsSet& s) { s.display.resolution = 20; }},
    {"DisplayAfterChannel1WithoutChannel2", "[Channel1]\r\nGain=2\r\n[Display]\r\nResolution=0.01\r\n",
     [](SettingsSet& s) {
         s.channel1.gain = 2.0;
         // Seconds are turned into samples at 2000 per second and cut, not rounded: 0.01 gives 20,
         // while 0.0199999 gives 39.9998 and so 39. The cases below refuse a result under 1 or
         // from 8000 up, and the default then stays.
         s.display.resolution = 20;
     }},
    {"UnknownSectionStopsReading", "[Serial]\r\nCOM=7\r\n[Foo]\r\nx=1\r\n[Network]\r\nPort=6000\r\n",
     [](SettingsSet& s) { s.link.comPort = 7; }},
    {"RepeatedSectionStopsReading", "[Serial]\r\nCOM=7\r\n[Serial]\r\nCOM=8\r\n[Network]\r\nPort=6000\r\n",
     [](SettingsSet& s) { s.link.comPort = 7; }},
    {"NetworkWithoutSerial", "[network]\r\nip=10.0.0.1\r\nport=6000\r\n",
     [](SettingsSet& s) {
         // Section and key names match in either case, and [Network] is read even though no
         // [Serial] comes before it.
         s.link.serverIp = 0x0A000001u;
         s.link.serverPort = 6000;
     }},
    {"OctetAbove255SpillsIntoNeighbour", "[Network]\r\nIP=192.168.0.300\r\n",
     [](SettingsSet& s) { s.link.serverIp = 0xC0A8012Cu; /* 192.168.1.44 */ }},
    // The spill is ORed in, not added: it cannot carry further.
    {"OctetSpillIsOredIn", "[Network]\r\nIP=192.168.1.300\r\n",
     [](SettingsSet& s) { s.link.serverIp = 0xC0A8012Cu; }},
    {"BadOctetKeepsAddressNextKeyRead", "[Network]\r\nIP=192.168.x.1\r\nPort=6000\r\n",
     [](SettingsSet& s) { s.link.serverPort = 6000; }},
    // Components are added, so a red above 255 carries into green.
    {"ColourComponentsNotMasked", "[Channel1]\r\nColor=RGB(300,1,0)\r\n",
     [](SettingsSet& s) { s.channel1.color = rgb(44, 2, 0); }},
    {"MalformedNumbersKeepValues",
     "[Serial]\r\nCOM=x7\r\nBauds=4294967296\r\n[Network]\r\nPort=+-6000\r\n[Channel1]\r\nGain=abc\r\n"
     "Offset=nan\r\nMin=-inf\r\nMax=1e999\r\nColor=RGB(1,x,3)\r\n[Channel2]\r\nGain=.\r\nOffset=+-1\r\n"
     "Min=-7\r\n",
     [](SettingsSet& s) { s.channel2.axisMin = -7.0; }},
    {"NumberPrefixTakenCommaIsNoSeparator", "[Serial]\r\nCOM=7abc\r\n[Channel1]\r\nGain=0,5\r\nOffset=2.5e2V\r\nMin=-.5\r\n",
     [](SettingsSet& s) {
         // A number ends at the first character that cannot continue it: 7abc gives 7, 0,5 gives 0
         // and 2.5e2V gives 250.
         s.link.comPort = 7;
         s.channel1.gain = 0.0;
         s.channel1.offset = 250.0;
         s.channel1.axisMin = -0.5;
     }},
    {"TotalTimeIgnoredResolutionTruncated", "[Display]\r\nTotalTime=10\r\nResolution=0.0199999\r\n",
     [](SettingsSet& s) { s.display.resolution = 39; }},
    {"ResolutionExact", "[Display]\r\nResolution=0.02\r\n", [](SettingsSet& s) { s.display.resolution = 40; }},
    {"ResolutionOneSample", "[Display]\r\nResolution=0.0005\r\n", [](SettingsSet& s) { s.display.resolution = 1; }},
    {"ResolutionJustBelowWholeWindow", "[Display]\r\nResolution=3.9999\r\n",
     [](SettingsSet& s) { s.display.resolution = 7999; }},
    {"ResolutionZeroRefused", "[Display]\r\nResolution=0\r\n", [](SettingsSet&) {}},
    {"ResolutionBelowOneSampleRefused", "[Display]\r\nResolution=0.0004999\r\n", [](SettingsSet&) {}},
    {"ResolutionNegativeRefused", "[Display]\r\nResolution=-0.05\r\n", [](SettingsSet&) {}},
    {"ResolutionWholeWindowRefused", "[Display]\r\nResolution=4\r\n", [](SettingsSet&) {}},
    {"ResolutionHugeRefused", "[Display]\r\nResolution=1e300\r\n", [](SettingsSet&) {}},
    {"RefusedResolutionLetsColoursBeRead", "[Display]\r\nResolution=9\r\nAxisColor=RGB(1,2,3)\r\n",
     [](SettingsSet& s) { s.display.axisColor = rgb(1, 2, 3); }},
    {"NameWithoutQuotesTakesNextQuotedText", "[Channel1]\r\nName=Temp\r\nUnit=\"degC\"\r\nGain=2\r\n",
     [](SettingsSet& s) {
         // Name has no quotes of its own, so the search runs on to those of Unit. Unit has then
         // been passed and keeps its default, while Gain is still ahead and is read.
         s.channel1.name = L"degC";
         s.channel1.gain = 2.0;
     }},
    {"QuotedValuesKeepEqualsBracketsAndLineEnds",
     "[Channel1]\r\nName=\"a=b [c]\r\nd\"\r\nUnit=\"\"\r\nGain=2\r\n",
     [](SettingsSet& s) {
         s.channel1.name = L"a=b [c]\r\nd";
         // Empty quotes set an empty text; they do not mean "keep the default", which is "[]".
         s.channel1.unit = L"";
         s.channel1.gain = 2.0;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseConfigTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(parseConfig, WindowsFileWithAccentsGivesEverySetting)
{
    SettingsSet read;
    parseConfig(fixture("windows_latin.ini"), read);
    SettingsSet expected = unusualSettings();
    // The curly quotes and the euro sign exist in Windows-1252 but not in Latin-1. formatConfig
    // would write them as '?', so only a fixture can show that they are read.
    expected.channel2.name = L"Intensit\u00E9 \u2018moteur\u2019";
    expected.channel2.unit = L"\u20AC/m\u00B2\u00B7\u00B5s";
    expectSameSettings(read, expected);
}

// The Windows program wrote names as they stood: a double quote inside ends
// the name there, and the rest of the section is lost. Such files still load
// as they do over there.
TEST(parseConfig, WindowsFileWithQuoteInNameLosesRestOfChannel)
{
    SettingsSet read;
    parseConfig(fixture("quote_in_name.ini"), read);
    SettingsSet expected;
    expected.channel1.name = L"Pression ";
    // The unit comes back empty instead of keeping its default, whereas channel 2 is read because
    // its section header is still found.
    expected.channel1.unit = L"";
    expected.channel2.gain = 3.0;
    expectSameSettings(read, expected);
}

TEST(parseConfig, WrittenQuotesComeBackAsApostrophesAndChannelSurvives)
{
    SettingsSet written = unusualSettings();
    // A raw double quote would end the text early when read, so the writer turns it into an
    // apostrophe; the second value is nothing but a quote.
    written.channel1.name = L"Pression \"P1\"";
    written.channel1.unit = L"\"";
    SettingsSet read;
    parseConfig(formatConfig(written), read);
    SettingsSet expected = written;
    expected.channel1.name = L"Pression 'P1'";
    expected.channel1.unit = L"'";
    expectSameSettings(read, expected);
}

TEST(parseConfig, RoundTripRestoresEveryField)
{
    const SettingsSet written = unusualSettings();
    SettingsSet read;
    parseConfig(formatConfig(written), read);
    expectSameSettings(read, written);
}

// "%lf" keeps 1/2000 s exactly up to 1000 samples; every step of the main
// window is far below.
TEST(parseConfig, RoundTripRestoresResolutionsUpTo1000)
{
    for (std::int32_t resolution = DisplaySettings::kMinResolution; resolution <= 1000; ++resolution) {
        SettingsSet written;
        written.display.resolution = resolution;
        SettingsSet read;
        // Zero is never a valid resolution. Had the default of 100 been left here, a value that
        // was not read at all would pass when the loop reaches 100.
        read.display.resolution = 0;
        parseConfig(formatConfig(written), read);
        // ASSERT ends the loop at the first wrong resolution instead of reporting up to a
        // thousand.
        ASSERT_EQ(read.display.resolution, resolution);
    }
}

// ------------------------------------------------------------------ locale

// A French desktop formats numbers with a comma; the files must not.
class FrenchLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            // Setting a named global C++ locale also sets the C library's, so both stream output
            // and printf-style calls are put to the test.
            std::locale::global(std::locale("fr_FR.UTF-8"));
        } catch (const std::runtime_error&) {
            GTEST_SKIP() << "the fr_FR.UTF-8 locale is not installed (scripts/install-deps.sh generates it)";
        }
        // Proves that the comma is in force; without it the tests below could pass without testing
        // anything.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // GoogleTest runs this even when SetUp skips or fails, so the locale never leaks into later
    // tests.
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

TEST_F(FrenchLocale, NumbersAreWrittenWithAPoint)
{
    EXPECT_EQ(formatConfig(SettingsSet{}), fixture("default.ini"));
}

TEST_F(FrenchLocale, NumbersWithAPointAreRead)
{
    SettingsSet read;
    parseConfig(fixture("windows_latin.ini"), read);
    // A reader that followed the locale would stop at the point and give -2 here and 0 for the
    // next value.
    EXPECT_EQ(read.channel1.gain, -2.5);
    EXPECT_EQ(read.channel2.gain, 0.125);
    EXPECT_EQ(read.channel2.axisMin, -0.5);
    EXPECT_EQ(read.display.resolution, 40);
}

// ------------------------------------------------------------------ files

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() /
                  ("tramilo-config-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Gives back owner rights that a test may have taken away, so that the removal can work.
        // Errors are ignored because cleaning up must not throw.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no set order, so they are sorted to be comparable
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

TEST_F(ConfigFileTest, SaveThenLoadRestoresEveryField)
{
    const fs::path path = folder_ / "config.ini";
    const SettingsSet written = unusualSettings();
    SaveConfig(path, written);

    EXPECT_EQ(readBytes(path), formatConfig(written));
    // Exactly one entry: no helper file used for the save may stay behind.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.ini"});
    SettingsSet read;
    ASSERT_EQ(LoadConfig(path, read), ConfigLoad::kLoaded);
    expectSameSettings(read, written);
}

TEST_F(ConfigFileTest, SaveReplacesALongerFileWhole)
{
    const fs::path path = folder_ / "config.ini";
    // Longer than the new text, so that an overwrite without truncation would leave a tail of x's.
    writeBytes(path, std::string(5000, 'x'));
    SaveConfig(path, SettingsSet{});
    EXPECT_EQ(readBytes(path), fixture("default.ini"));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.ini"});
}

// "config.ini" alone names the file of the current folder; the new file must
// be prepared there too.
TEST_F(ConfigFileTest, SaveToBareFileNameWritesInCurrentFolder)
{
    // The current folder belongs to the whole process. It is put back before the assertions, since
    // a failed ASSERT would return early and leave it inside a folder that TearDown deletes.
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    SaveConfig("config.ini", unusualSettings());
    SettingsSet read;
    const ConfigLoad loaded = LoadConfig("config.ini", read);
    fs::current_path(previous);

    ASSERT_EQ(loaded, ConfigLoad::kLoaded);
    expectSameSettings(read, unusualSettings());
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.ini"});
}

TEST_F(ConfigFileTest, SaveThatCannotWriteLeavesNothing)
{
    const fs::path sub = folder_ / "sub";
    fs::create_directory(sub);
    writeBytes(sub / "keep", "k");

    // Two ways to fail: the parent folder does not exist, and then the target name is taken by a
    // folder that is not empty.
    SaveConfig(folder_ / "missing" / "config.ini", unusualSettings());
    SaveConfig(sub, unusualSettings());

    EXPECT_EQ(folderEntries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(readBytes(sub / "keep"), "k");
}

TEST_F(ConfigFileTest, SaveLeavesReadOnlyFileAsItWas)
{
    // Root passes over permission bits, so the read-only file would not stop it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const fs::path path = folder_ / "config.ini";
    writeBytes(path, "[Serial]\r\nCOM=9\r\n");
    // The folder itself stays writable. Renaming a new file over this one would need rights on the
    // folder only, so the test holds saving to the file's own permission.
    fs::permissions(path, fs::perms::owner_read);

    SaveConfig(path, unusualSettings());

    EXPECT_EQ(readBytes(path), "[Serial]\r\nCOM=9\r\n");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.ini"});
}

TEST_F(ConfigFileTest, LoadThatCannotReadChangesNothing)
{
    // Not the defaults, so that a load that resets the settings before failing would be noticed.
    SettingsSet read = unusualSettings();
    const ConfigLoad loaded = LoadConfig(folder_ / "missing.ini", read);
    EXPECT_EQ(loaded, ConfigLoad::kCannotOpen);
    EXPECT_EQ(describeConfigLoad(loaded, "missing.ini"), "Fichier missing.ini non trouvé.");
    expectSameSettings(read, unusualSettings());
}

// What is not a regular file is refused before it is read, so that a FIFO
// does not block the window and /dev/zero does not fill the memory.
TEST_F(ConfigFileTest, LoadOfWhatIsNotARegularFileSaysSoAndChangesNothing)
{
    test::FifoWithoutWriter fifo(folder_ / "fifo.ini");
    ASSERT_TRUE(fifo.made());
    // The link must be followed to its target for the device to be recognised.
    fs::create_symlink("/dev/zero", folder_ / "zero.ini");
    fs::create_directory(folder_ / "folder.ini");
    for (const char* name : {"fifo.ini", "zero.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        SettingsSet read = unusualSettings();
        // get() waits for the load to end, so the locals captured by reference outlive the thread
        // that uses them.
        const ConfigLoad loaded =
            std::async(std::launch::async, [&] { return LoadConfig(folder_ / name, read); }).get();
        EXPECT_EQ(loaded, ConfigLoad::kNotRegularFile);
        EXPECT_EQ(describeConfigLoad(loaded, name),
                  std::string(name) + " n'est pas un fichier ordinaire (tube, périphérique ou dossier) : il n'a pas "
                                      "été lu.");
        expectSameSettings(read, unusualSettings());
    }
    EXPECT_FALSE(fifo.readerWasStuck());
}

// The text is exactly the bytes of the file, however long and whatever they
// hold: a NUL byte ends nothing and a long name does not hide what follows.
TEST_F(ConfigFileTest, LoadTakesEveryByteOfTheFile)
{
    using namespace std::string_literals;
    const std::string longName(3000, 'n');
    const fs::path path = folder_ / "long.ini";
    // The s suffix keeps the NUL bytes; as a plain C string the first literal would end before its
    // first character.
    writeBytes(path, "\0[Channel1]\r\nName=\""s + longName + "\"\r\nUnit=\"a\0b\"\r\n"s +
                         "[Channel2]\r\n[Display]\r\nResolution=0.01\r\n");

    SettingsSet read;
    ASSERT_EQ(LoadConfig(path, read), ConfigLoad::kLoaded);
    EXPECT_EQ(read.channel1.name, std::wstring(longName.begin(), longName.end()));
    EXPECT_EQ(read.channel1.unit, L"a\0b"s);
    EXPECT_EQ(read.display.resolution, 20);
}

}  // namespace
}  // namespace tramilo
