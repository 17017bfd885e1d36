#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "avrbox/input_signal.h"

struct avr_t;
struct avr_irq_t;

namespace tramilo::avrbox {

// The firmware's ELF running on libsimavr's ATmega328P at 16 MHz, with both
// analog inputs driven by signals and what UART0 sends collected. Time is
// counted in simulated cycles since the board was made; the time the board
// is held in reset counts too, so the inputs' signals never jump.
class SimulatedBoard {
public:
    // Throws std::runtime_error naming what is wrong with the ELF.
    SimulatedBoard(const std::string& elfPath, const InputSignal& ch1, const InputSignal& ch2);
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // Every conversion the firmware starts goes there as "A cycle input volts",
    // every restart as "R cycle"; null writes nothing.
    void setAdcLog(std::FILE* log) { adcLog_ = log; }

    // Whether the ELF has the box's clock where restart() can set it.
    bool hasClock() const { return clockAddress_ != 0; }

    // Holds the processor in reset for holdCycles, then starts the firmware
    // from its reset vector, its clock at clockStartUs when given (the C
    // start-up clears it first; it is set once main() is reached).
    void restart(std::uint64_t holdCycles, std::optional<std::uint32_t> clockStartUs);

    // Runs until cycle() reaches `until` (a sleeping processor may overshoot a
    // little). False once the firmware has crashed or stopped.
    bool runUntil(std::uint64_t until);

    std::uint64_t cycle() const;
    double seconds() const { return static_cast<double>(cycle()) / kHz; }

    // The bytes UART0 has sent since the last call, appended to `out`.
    void takeOutput(std::vector<std::uint8_t>& out);
    const std::string& stopReason() const { return stopReason_; }

    static constexpr double kHz = 16e6;
    // The 10-bit code of the ATmega328P's ADC for vin with a 5 V reference
    // (datasheet: vin · 1024 / vref), clamped to 0..1023.
    static std::uint16_t adcCode(double volts);

private:
    static void onUartByte(avr_irq_t* irq, std::uint32_t value, void* param);
    static void onAdcTrigger(avr_irq_t* irq, std::uint32_t value, void* param);
    void feedAdc(std::uint32_t input);
    void setClock(std::uint32_t us);

    avr_t* avr_ = nullptr;
    avr_irq_t* adcInputs_ = nullptr;
    const InputSignal& ch1_;
    const InputSignal& ch2_;
    std::FILE* adcLog_ = nullptr;
    // cycle() = avr_->cycle + cycleOffset_.
    std::int64_t cycleOffset_ = 0;
    std::uint64_t holdLeft_ = 0;
    std::uint32_t mainAddress_ = 0;
    std::uint16_t clockAddress_ = 0;
    std::optional<std::uint32_t> pendingClock_;
    std::vector<std::uint8_t> output_;
    std::string stopReason_;
};

}  // namespace tramilo::avrbox
