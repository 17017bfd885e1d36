#pragma once

#include <array>
#include <cstdint>

#include "protocol/decoder_counts.h"
#include "protocol/sample_frame.h"

namespace tramilo {

class FrameSink;
class SerialByteSource;

// Finds frame boundaries in the serial byte stream and decodes whole frames.
//
// A single 'U' proves nothing: 0x55 bytes inside a time stamp can stay in
// place for 65 ms (third byte) or 16.8 s (fourth byte), and would pass every
// later sync check. So a boundary found by a search is trusted only once the
// frames after it have their sync byte in place and time stamps that advance
// by a plausible step. Once trusted, whole frames are taken in blocks and
// only their sync byte is checked, as a box that restarts must be followed.
class SerialFrameScanner {
public:
    static constexpr int kMaxBlockFrames = 113;  // what a 1024-byte block holds
    static constexpr int kConfirmFrames = 3;     // frames after a found boundary that must agree
    static constexpr std::uint32_t kMaxPlausibleStepUs = 65536;
    static constexpr int kDiscardChunk = 4096;

    struct StepResult {
        int pushed = 0;
        bool deviceFailed = false;
    };

    // Forgets the boundary and any bytes held back; the counts stay.
    void reset();

    // Throws away what the port has queued, as an idle reader does on every pass.
    // Returns false when the device failed.
    bool discardQueued(SerialByteSource& source);

    // One step: a frame search while no boundary is trusted, else a block of
    // whole frames. Pushes at most maxPush samples; frames beyond are dropped.
    StepResult step(SerialByteSource& source, FrameSink& sink, int maxPush);

    bool synced() const { return synced_; }
    const DecoderCounts& counts() const { return tally_.counts(); }

    // Whether consecutive time stamps could come from one running box.
    static bool plausibleStep(std::uint32_t previous, std::uint32_t next)
    {
        const std::uint32_t dt = next - previous;  // wraps with the box's counter
        return dt > 0 && dt < kMaxPlausibleStepUs;
    }

private:
    StepResult search(SerialByteSource& source, FrameSink& sink, int maxPush, int queued);
    StepResult block(SerialByteSource& source, FrameSink& sink, int maxPush, int queued);
    void consume(int n);
    void drop(int n);  // consume() of bytes that were not frames

    static constexpr int kCapacity = 2048;
    static constexpr int kSearchRead = 512;

    std::array<std::uint8_t, kCapacity> pending_{};
    int held_ = 0;  // bytes read from the port and not yet decoded or dropped
    bool synced_ = false;
    DecoderTally tally_;
};

}  // namespace tramilo
