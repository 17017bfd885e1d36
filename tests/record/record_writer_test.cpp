/*
 * Pins the exact text of a recording in its raw and converted forms. Each test starts a string
 * with the formatter's header, appends lines to it and compares the whole, line ends included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record/record_writer.h"

namespace tramilo::record {
namespace {

TEST(RecordFormatter, RawLinesCarryTheBoxStampUntouched)
{
    const RecordFormatter f = RecordFormatter::raw();
    std::string out = f.header();
    // 0xFFFFFE0C is 500 below 2^32, so the next stamp is 0; the last argument does not show in raw
    // lines.
    f.appendLine(out, RawSample{7, 65528, 0xFFFFFE0Cu}, 0);
    f.appendLine(out, RawSample{8, 65527, 0x00000000u}, 500);
    EXPECT_EQ(out, "timeUs;raw1;raw2\r\n4294966796;7;65528\r\n0;8;65527\r\n");
}

TEST(RecordFormatter, ConvertedLinesApplyEachChannelsGainAndOffset)
{
    ChannelSettings volts;
    volts.name = L"Tension";
    volts.unit = L"V";
    volts.gain = 0.5;
    volts.offset = 512;
    ChannelSettings amps;
    amps.name = L"Courant";
    amps.unit = L"mA";
    amps.gain = -2;
    amps.offset = 0;

    const RecordFormatter f = RecordFormatter::converted(volts, amps);
    std::string out = f.header();
    // The offset comes off before the gain: (1023 - 512) * 0.5 = 255.5. A raw 0 times -2 prints as
    // -0.000000.
    f.appendLine(out, RawSample{512, 3, 123456}, 0);
    f.appendLine(out, RawSample{1023, 0, 123956}, 500);
    // Past the first hour: the time is the unwrapped one, not the box stamp.
    f.appendLine(out, RawSample{0, 1, 5}, 4'294'967'796ull);
    EXPECT_EQ(out,
              "Temps [s]; Tension [V]; Courant [mA]\r\n"
              "0.000000; 0.000000; -6.000000\r\n"
              "0.000500; 255.500000; -0.000000\r\n"
              "4294.967796; -256.000000; -2.000000\r\n");
}

}  // namespace
}  // namespace tramilo::record
