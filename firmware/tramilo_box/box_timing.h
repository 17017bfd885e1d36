// The box's timing, worked out at compile time from the clock so that the
// board and the host's tests share one set of figures. C++11, because the
// Arduino IDE compiles sketches as gnu++11.
#ifndef TRAMILO_BOX_TIMING_H
#define TRAMILO_BOX_TIMING_H

#include <stdint.h>

namespace box {

const uint32_t kCpuHz = 16000000UL;  // Uno and Nano
const uint32_t kPeriodUs = 500;      // one frame per tick
const uint32_t kBaud = 250000;       // 8 data bits, no parity, one stop bit
const uint32_t kBitsPerByte = 10;    // start, 8 data, stop
const uint16_t kTimer1Prescaler = 8;
const uint16_t kAdcPrescaler = 128;
// A conversion takes 13 ADC clocks, the first one after the ADC is switched on 25.
const uint16_t kAdcClocksPerConversion = 13;
const uint16_t kAdcClocksFirstConversion = 25;
const uint32_t kFrameBytes = 9;

// Timer1 in CTC mode counts 0..OCR1A, so a period of n counts needs OCR1A = n - 1.
constexpr uint32_t timerCounts(uint32_t cpuHz, uint16_t prescaler, uint32_t periodUs)
{
    return (uint32_t)((uint64_t)cpuHz / prescaler * periodUs / 1000000UL);
}
constexpr bool periodIsWholeCounts(uint32_t cpuHz, uint16_t prescaler, uint32_t periodUs)
{
    return (uint64_t)cpuHz * periodUs % ((uint64_t)prescaler * 1000000UL) == 0;
}
constexpr uint16_t timer1Top(uint32_t cpuHz, uint16_t prescaler, uint32_t periodUs)
{
    return (uint16_t)(timerCounts(cpuHz, prescaler, periodUs) - 1);
}

// UBRR for the asynchronous mode: cpuHz / (16 baud) - 1, or 8 baud with U2X,
// the division rounded to the nearest as the datasheet's table does.
constexpr uint16_t uartDivisor(uint32_t cpuHz, uint32_t baud, bool doubleSpeed)
{
    return (uint16_t)((cpuHz + (doubleSpeed ? 4UL : 8UL) * baud) / ((doubleSpeed ? 8UL : 16UL) * baud) - 1);
}
// The rate the divisor actually gives, and how far from the wanted rate it is,
// in thousandths (a UART tolerates about 2 %, 20 thousandths).
constexpr uint32_t uartActualBaud(uint32_t cpuHz, uint16_t divisor, bool doubleSpeed)
{
    return cpuHz / ((doubleSpeed ? 8UL : 16UL) * (divisor + 1UL));
}
constexpr uint32_t uartErrorPermille(uint32_t cpuHz, uint32_t baud, bool doubleSpeed)
{
    return (uartActualBaud(cpuHz, uartDivisor(cpuHz, baud, doubleSpeed), doubleSpeed) > baud
                ? uartActualBaud(cpuHz, uartDivisor(cpuHz, baud, doubleSpeed), doubleSpeed) - baud
                : baud - uartActualBaud(cpuHz, uartDivisor(cpuHz, baud, doubleSpeed), doubleSpeed)) *
           1000UL / baud;
}

// Time on the wire of one frame, in µs.
constexpr uint32_t frameAirTimeUs(uint32_t baud)
{
    return (uint32_t)(kFrameBytes * kBitsPerByte * 1000000ULL / baud);
}

// Both conversions of a tick, the first possibly the slow first one, in µs.
constexpr uint32_t conversionsPerTickUs(uint32_t cpuHz, uint16_t adcPrescaler)
{
    return (uint32_t)((uint64_t)(kAdcClocksFirstConversion + kAdcClocksPerConversion) * adcPrescaler * 1000000ULL /
                      cpuHz);
}

// The stamp of the next tick: the clock counts microseconds on 32 bits and
// wraps after 2^32 µs (71 min 35 s), as the link expects; unsigned
// arithmetic wraps by itself.
inline uint32_t nextStampUs(uint32_t stampUs)
{
    return stampUs + kPeriodUs;
}
// The stamp of tick n after reset, for the tests and for a simulator that
// wants to start near the wrap.
constexpr uint32_t stampOfTick(uint64_t tick)
{
    return (uint32_t)(tick * kPeriodUs);
}

static_assert(periodIsWholeCounts(kCpuHz, kTimer1Prescaler, kPeriodUs), "the tick must be a whole number of counts");
static_assert(timerCounts(kCpuHz, kTimer1Prescaler, kPeriodUs) <= 65536UL, "Timer1 counts on 16 bits");
static_assert(uartErrorPermille(kCpuHz, kBaud, false) == 0, "250000 baud is exact from 16 MHz");
static_assert(frameAirTimeUs(kBaud) < kPeriodUs, "a frame must leave the line within its tick");
static_assert(conversionsPerTickUs(kCpuHz, kAdcPrescaler) < kPeriodUs, "both conversions must end within the tick");

}  // namespace box

#endif
