// The firmware's timing figures, worked out on the host from the same header.
#include <gtest/gtest.h>

#include <cstdint>

#include "box_timing.h"
#include "protocol/box.h"
#include "protocol/box_clock.h"

namespace tramilo {
namespace {

TEST(FirmwareTiming, Timer1TicksEvery500usFrom16MHz)
{
    EXPECT_EQ(box::kPeriodUs, static_cast<std::uint32_t>(kNominalPeriodUs));
    // Prescaler 8: 2 MHz, 1000 counts, OCR1A 999.
    EXPECT_EQ(box::timerCounts(16000000, 8, 500), 1000u);
    EXPECT_EQ(box::timer1Top(box::kCpuHz, box::kTimer1Prescaler, box::kPeriodUs), 999);
    EXPECT_TRUE(box::periodIsWholeCounts(16000000, 8, 500));
    // 20 MHz with prescaler 8 would need 1250 counts: whole too; 16 MHz with 1024 would not.
    EXPECT_TRUE(box::periodIsWholeCounts(20000000, 8, 500));
    EXPECT_FALSE(box::periodIsWholeCounts(16000000, 1024, 500));
}

TEST(FirmwareTiming, Uart250000BaudIsExactAndTheFrameLeavesWithinTheTick)
{
    struct Case {
        std::uint32_t baud;
        bool doubleSpeed;
        std::uint16_t divisor;
        std::uint32_t errorPermille;
    };
    // Divisors and errors from the ATmega328P datasheet's table for 16 MHz.
    for (const Case& c : {Case{250000, false, 3, 0}, Case{250000, true, 7, 0}, Case{115200, false, 8, 35},
                          Case{115200, true, 16, 21}, Case{9600, false, 103, 1}}) {
        SCOPED_TRACE(testing::Message() << c.baud << (c.doubleSpeed ? " U2X" : ""));
        EXPECT_EQ(box::uartDivisor(16000000, c.baud, c.doubleSpeed), c.divisor);
        EXPECT_EQ(box::uartErrorPermille(16000000, c.baud, c.doubleSpeed), c.errorPermille);
    }
    // 9 bytes of 10 bits at 250000 baud: 360 µs of the 500.
    EXPECT_EQ(box::frameAirTimeUs(250000), 360u);
    // At 115200 a frame would not leave within its tick.
    EXPECT_GT(box::frameAirTimeUs(115200), box::kPeriodUs);
}

TEST(FirmwareTiming, BothConversionsEndWithinTheTick)
{
    // Prescaler 128 at 16 MHz: 8 µs an ADC clock; 25 + 13 clocks at worst.
    EXPECT_EQ(box::conversionsPerTickUs(16000000, 128), 304u);
    EXPECT_LT(box::conversionsPerTickUs(box::kCpuHz, box::kAdcPrescaler), box::kPeriodUs);
}

TEST(FirmwareTiming, ClockStepsBy500AndWrapsAsTheLinkReadsIt)
{
    EXPECT_EQ(box::stampOfTick(0), 0u);
    EXPECT_EQ(box::stampOfTick(1), 500u);
    EXPECT_EQ(box::nextStampUs(0), 500u);
    // 2^32 is not a multiple of 500: the wrap lands between two multiples.
    const std::uint32_t beforeWrap = box::stampOfTick(8589934);  // 4294967000
    EXPECT_EQ(beforeWrap, 4294967000u);
    EXPECT_EQ(box::nextStampUs(beforeWrap), 204u);
    EXPECT_EQ(box::stampOfTick(8589935), 204u);

    // Tramilo's clock reads every step of the firmware's clock as one period
    // forward, across the wrap too.
    BoxClock clock(BoxClock::Steps::Forward);
    std::uint32_t stamp = 0xFFFFFFFFu - 2'000'000u + 1u;
    std::int64_t previous = clock.advanceMicroseconds(stamp);
    for (int i = 0; i < 8000; ++i) {
        stamp = box::nextStampUs(stamp);
        const std::int64_t now = clock.advanceMicroseconds(stamp);
        ASSERT_EQ(now - previous, 500) << "tick " << i << " stamp " << stamp;
        previous = now;
    }
    EXPECT_EQ(stamp, 2'000'000u) << "the run crosses the wrap 2 s in";
    EXPECT_EQ(clock.restarts(), 0u);
}

}  // namespace
}  // namespace tramilo
