#include "avrbox/simulated_board.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/regular_file.h"

extern "C" {
#include <simavr/avr_adc.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_irq.h>
}

namespace tramilo::avrbox {
namespace {

constexpr std::uint32_t kMillivolts = 5000;  // VCC, AVCC and AREF of an Uno
// The firmware's clock, which --start-near-wrap sets.
constexpr const char* kClockSymbol = "tramiloBoxClockUs";
// Data addresses in an AVR ELF are offset so that they do not overlap flash.
constexpr std::uint32_t kDataSegment = 0x800000;

void logToStderr(avr_t*, const int level, const char* format, va_list ap)
{
    // Only errors: simavr's warnings and traces would flood a long run.
    if (level > LOG_ERROR) return;
    std::fputs("tramilo-avrbox: simavr: ", stderr);
    std::vfprintf(stderr, format, ap);
}

// What elf_read_firmware allocated; simavr leaves freeing it to its caller.
void releaseFirmware(elf_firmware_t& firmware)
{
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    std::free(firmware.fuse);
    std::free(firmware.lockbits);
    for (std::uint32_t i = 0; i < firmware.symbolcount; ++i) std::free(firmware.symbol[i]);
    std::free(firmware.symbol);
    firmware = elf_firmware_t{};
}

// The processor's own sleep: simavr would sleep the host to keep time; the
// runner keeps time against the monotonic clock instead.
void noHostSleep(avr_t*, avr_cycle_count_t) {}

}  // namespace

std::uint16_t SimulatedBoard::adcCode(double volts)
{
    const double code = std::floor(volts * 1024.0 / (kMillivolts / 1000.0));
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, 1023.0));
}

SimulatedBoard::SimulatedBoard(const std::string& elfPath, const InputSignal& ch1, const InputSignal& ch2)
    : ch1_(ch1), ch2_(ch2)
{
    avr_global_logger_set(logToStderr);

    // libelf opens whatever it is given: a FIFO would block it for good. And
    // simavr takes a file that is no ELF at all for an empty program.
    {
        const RegularFile file = openRegularFile(elfPath);
        if (!file.ok())
            throw std::runtime_error(file.notRegular ? elfPath + " is not a regular file"
                                                     : elfPath + ": " + std::strerror(file.errorNumber));
        unsigned char header[20] = {};
        constexpr unsigned kMachineAvr = 83;
        if (readFileAt(file.handle.get(), 0, reinterpret_cast<char*>(header), sizeof header) !=
                static_cast<long long>(sizeof header) ||
            std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[4] != 1 /* 32-bit */ ||
            header[5] != 1 /* little-endian */ || (header[18] | header[19] << 8) != kMachineAvr)
            throw std::runtime_error(elfPath + " is not an AVR ELF file");
    }
    elf_firmware_t firmware{};
    if (elf_read_firmware(elfPath.c_str(), &firmware) != 0 || firmware.flash == nullptr) {
        releaseFirmware(firmware);
        throw std::runtime_error(elfPath + " is not an AVR ELF file");
    }
    if (firmware.flashsize > 32768 - 512) {
        releaseFirmware(firmware);
        throw std::runtime_error(elfPath + " does not fit an Uno's flash beside its bootloader");
    }
    for (std::uint32_t i = 0; i < firmware.symbolcount; ++i) {
        const avr_symbol_t* s = firmware.symbol[i];
        if (std::strcmp(s->symbol, "main") == 0) mainAddress_ = s->addr;
        if (std::strcmp(s->symbol, kClockSymbol) == 0 && s->addr >= kDataSegment)
            clockAddress_ = static_cast<std::uint16_t>(s->addr - kDataSegment);
    }

    if (mainAddress_ == 0) {
        releaseFirmware(firmware);
        throw std::runtime_error(elfPath + " has no main(): not a firmware built with its symbols");
    }
    avr_ = avr_make_mcu_by_name("atmega328p");
    if (avr_ == nullptr) {
        releaseFirmware(firmware);
        throw std::runtime_error("libsimavr has no ATmega328P");
    }
    avr_init(avr_);
    avr_load_firmware(avr_, &firmware);  // copies what it needs
    releaseFirmware(firmware);
    avr_->frequency = static_cast<std::uint32_t>(kHz);
    avr_->vcc = avr_->avcc = avr_->aref = kMillivolts;
    avr_->sleep = noHostSleep;
    avr_->log = LOG_ERROR;
    if (clockAddress_ + 4u > avr_->ramend + 1u) clockAddress_ = 0;

    std::uint32_t flags = 0;
    avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);  // the line is ours, not simavr's console
    avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), onUartByte, this);
    adcInputs_ = avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0);
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER), onAdcTrigger, this);
    cycleOffset_ = -static_cast<std::int64_t>(avr_->cycle);
}

SimulatedBoard::~SimulatedBoard()
{
    if (avr_ == nullptr) return;
    avr_terminate(avr_);
    std::free(avr_);
}

std::uint64_t SimulatedBoard::cycle() const
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(avr_->cycle) + cycleOffset_);
}

void SimulatedBoard::restart(std::uint64_t holdCycles, std::optional<std::uint32_t> clockStartUs)
{
    // Whatever the line was sending is cut off by the reset.
    output_.clear();
    holdLeft_ = std::max<std::uint64_t>(holdCycles, 1);
    pendingClock_ = clockStartUs;
}

bool SimulatedBoard::runUntil(std::uint64_t until)
{
    while (cycle() < until) {
        if (holdLeft_ > 0) {
            const std::uint64_t step = std::min(holdLeft_, until - cycle());
            cycleOffset_ += static_cast<std::int64_t>(step);
            holdLeft_ -= step;
            if (holdLeft_ > 0) continue;
            const std::uint64_t before = cycle();
            avr_reset(avr_);
            cycleOffset_ = static_cast<std::int64_t>(before) - static_cast<std::int64_t>(avr_->cycle);
            if (adcLog_ != nullptr) std::fprintf(adcLog_, "R %llu\n", static_cast<unsigned long long>(before));
            continue;
        }
        const int state = avr_run(avr_);
        if (state == cpu_Done || state == cpu_Crashed) {
            stopReason_ = state == cpu_Crashed ? "the firmware crashed" : "the firmware stopped";
            return false;
        }
        // The C start-up has cleared the clock by the time main() begins.
        if (pendingClock_ && avr_->pc == mainAddress_) {
            setClock(*pendingClock_);
            pendingClock_.reset();
        }
    }
    return true;
}

void SimulatedBoard::setClock(std::uint32_t us)
{
    for (int i = 0; i < 4; ++i) avr_->data[clockAddress_ + i] = static_cast<std::uint8_t>(us >> (8 * i));
}

void SimulatedBoard::takeOutput(std::vector<std::uint8_t>& out)
{
    out.insert(out.end(), output_.begin(), output_.end());
    output_.clear();
}

void SimulatedBoard::onUartByte(avr_irq_t*, std::uint32_t value, void* param)
{
    static_cast<SimulatedBoard*>(param)->output_.push_back(static_cast<std::uint8_t>(value));
}

void SimulatedBoard::onAdcTrigger(avr_irq_t*, std::uint32_t value, void* param)
{
    // simavr hands the mux over as the low 32 bits of its bit fields.
    avr_adc_mux_t mux{};
    static_assert(sizeof mux >= sizeof value);
    std::memcpy(&mux, &value, sizeof value);
    if (mux.kind == ADC_MUX_SINGLE && mux.src < 8) static_cast<SimulatedBoard*>(param)->feedAdc(mux.src);
}

// A conversion starts: the input gets its voltage at this cycle, which the
// conversion then reads. simavr scales by 1023 where the ATmega328P's ADC
// scales by 1024, so it is handed the millivolts that its scaling turns into
// the datasheet's code: ceil(code · 5000 / 1023) gives back exactly that code.
void SimulatedBoard::feedAdc(std::uint32_t input)
{
    const double t = seconds();
    const double volts = input == 0 ? ch1_.voltsAt(t) : input == 1 ? ch2_.voltsAt(t) : 0.0;
    const std::uint32_t code = adcCode(volts);
    const auto millivolts = static_cast<std::uint32_t>((code * kMillivolts + 1022) / 1023);
    avr_raise_irq(adcInputs_ + input, millivolts);
    if (adcLog_ != nullptr)
        std::fprintf(adcLog_, "A %llu %u %.6f\n", static_cast<unsigned long long>(cycle()), input, volts);
}

}  // namespace tramilo::avrbox
