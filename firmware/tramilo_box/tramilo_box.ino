// Tramilo acquisition box for an Arduino Uno or Nano (ATmega328P, 16 MHz).
//
// Every 500 µs Timer1 ticks; the tick starts the conversion of A0 (channel 1),
// whose end starts A1 (channel 2), whose end queues one 9-byte frame: the
// box's own 32-bit µs clock at that tick, both readings, then the sync byte
// 'U'. The serial line (250000 baud, 8N1) is fed from a small buffer by the
// "data register empty" interrupt. Nothing waits in loop(): it only sleeps
// between interrupts, so neither the sampling nor the sending depends on it.
//
// Inputs: 0 to 5 V on A0 and A1 (AVCC as reference, the Uno's default).
// Opening the serial port resets an Uno: the clock then starts again at 0.

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "box_frame.h"
#include "box_timing.h"

// The box's clock: the stamp of the next tick. Zero at reset (the C start-up
// clears it), never set anywhere else, so the first frame carries 0. Global
// and unmangled, so that a simulator can find it in the ELF and start the
// clock near its wrap.
volatile uint32_t tramiloBoxClockUs;

// Output buffer. A frame is 9 bytes, which take 360 µs of the 500 µs tick at
// 250000 baud (10 bits a byte, 40 µs each): the line empties the buffer
// before the next frame comes, so at a tick it holds at most what is left of
// the frame before, delayed only by the few µs the other interrupts hold the
// line's interrupt back. Two frames would do; 32 bytes (a power of two, for
// cheap wrapping) hold three and a half, room for any interrupt delay far
// beyond what this sketch has. Should it be full all the same, the new frame
// is dropped whole rather than cut, so that the reader keeps its boundaries.
const uint8_t kTxSize = 32;
static uint8_t txBuffer[kTxSize];
static volatile uint8_t txHead;  // next byte written, by the ADC interrupt
static volatile uint8_t txTail;  // next byte sent, by the line's interrupt

// What a tick has measured so far (only the interrupts below use these).
static uint32_t tickStampUs;
static uint16_t tickChannel1;

static inline uint8_t txUsed()
{
    return (uint8_t)(txHead - txTail) & (kTxSize - 1);
}

static void queueFrame(uint32_t stampUs, uint16_t channel1, uint16_t channel2)
{
    // One byte of the ring stays empty, so that head == tail means empty.
    if (kTxSize - 1 - txUsed() < TRAMILO_BOX_FRAME_SIZE) return;
    uint8_t frame[TRAMILO_BOX_FRAME_SIZE];
    boxBuildFrame(frame, stampUs, channel1, channel2);
    uint8_t head = txHead;
    for (uint8_t i = 0; i < TRAMILO_BOX_FRAME_SIZE; ++i) {
        txBuffer[head] = frame[i];
        head = (head + 1) & (kTxSize - 1);
    }
    txHead = head;
    UCSR0B |= _BV(UDRIE0);
}

// The line can take a byte.
ISR(USART_UDRE_vect)
{
    uint8_t tail = txTail;
    if (tail == txHead) {
        UCSR0B &= ~_BV(UDRIE0);
        return;
    }
    UDR0 = txBuffer[tail];
    txTail = (tail + 1) & (kTxSize - 1);
}

// The tick: both readings of a frame are started from here, so they belong
// to the same tick whatever the line or loop() are doing.
ISR(TIMER1_COMPA_vect)
{
    tickStampUs = tramiloBoxClockUs;
    tramiloBoxClockUs = box::nextStampUs(tickStampUs);
    ADMUX = _BV(REFS0) | 0;  // AVCC reference, A0
    ADCSRA |= _BV(ADSC);
}

// A conversion has ended: A0 starts A1, A1 completes the frame.
ISR(ADC_vect)
{
    const uint16_t reading = ADC;
    if ((ADMUX & 0x0F) == 0) {
        tickChannel1 = reading;
        ADMUX = _BV(REFS0) | 1;  // A1
        ADCSRA |= _BV(ADSC);
    } else {
        queueFrame(tickStampUs, tickChannel1, reading);
    }
}

void setup()
{
    cli();
    // The Arduino core's millisecond interrupt would only delay the tick by a
    // few µs now and then; the box uses neither millis() nor delay().
    TIMSK0 = 0;

    // 250000 baud from 16 MHz exactly (UBRR 3), 8 data bits, no parity, one stop bit.
    UCSR0A = 0;
    UBRR0 = box::uartDivisor(box::kCpuHz, box::kBaud, false);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    UCSR0B = _BV(TXEN0);

    // ADC on, single conversions, interrupt at each end, 125 kHz ADC clock
    // (prescaler 128): 104 µs a conversion, both within the tick.
    ADMUX = _BV(REFS0);
    ADCSRB = 0;
    ADCSRA = _BV(ADEN) | _BV(ADIE) | _BV(ADPS2) | _BV(ADPS1) | _BV(ADPS0);
    DIDR0 = _BV(ADC0D) | _BV(ADC1D);  // no digital input buffer on the analog pins

    // Timer1 in CTC mode (TOP = OCR1A), prescaler 8: 2 MHz, 1000 counts a
    // tick. Every register is written, since the core's start-up leaves
    // Timer1 in a PWM mode.
    TCCR1A = 0;
    TCCR1B = 0;
    TCNT1 = 0;
    OCR1A = box::timer1Top(box::kCpuHz, box::kTimer1Prescaler, box::kPeriodUs);
    TIFR1 = _BV(OCF1A);
    TIMSK1 = _BV(OCIE1A);
    TCCR1B = _BV(WGM12) | _BV(CS11);

    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
}

void loop()
{
    // Idle sleep keeps the timer, the ADC and the line running; any
    // interrupt wakes the processor, which comes back here to sleep again.
    sleep_mode();
}
