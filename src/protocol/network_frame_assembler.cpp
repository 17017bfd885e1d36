#include "protocol/network_frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame_sink.h"
#include "protocol/serial_frame_scanner.h"

namespace tramilo {

namespace {

std::uint32_t timeOf(const std::uint8_t* frame) { return SampleFrame::decodeNetwork(frame).timeUs; }
bool hasSync(const std::uint8_t* frame) { return frame[SampleFrame::kNetworkSyncOffset] == SampleFrame::kSync; }

}  // namespace

bool NetworkFrameAssembler::boundaryAt(const std::uint8_t* p) const
{
    for (std::size_t k = 0; k < 3; ++k)
        if (!hasSync(p + k * kFrame)) return false;
    return SerialFrameScanner::plausibleStep(timeOf(p), timeOf(p + kFrame)) &&
           SerialFrameScanner::plausibleStep(timeOf(p + kFrame), timeOf(p + 2 * kFrame));
}

std::size_t NetworkFrameAssembler::process(FrameSink& sink, int maxPush, int& pushed)
{
    std::size_t at = 0;
    for (;;) {
        const std::uint8_t* p = buffer_.data() + at;
        const std::size_t left = size_ - at;
        bool take = false;
        if (aligned_ && lastTimeUs_) {
            if (left < kFrame) break;
            // In step when its time follows the last one; its sync byte alone proves nothing.
            take = SerialFrameScanner::plausibleStep(*lastTimeUs_, timeOf(p));
        } else if (aligned_) {
            // The first frame: one of it and the next carries the sync byte, and they are in step.
            if (left < 2 * kFrame) break;
            take = (hasSync(p) || hasSync(p + kFrame)) && SerialFrameScanner::plausibleStep(timeOf(p), timeOf(p + kFrame));
        } else {
            if (left < kConfirm) break;
            take = boundaryAt(p);
            if (!take) {
                tally_.dropped(1);
                ++at;
                continue;
            }
        }
        if (!take) {
            // Only a boundary that frames have followed can be lost; the first frame had none.
            if (lastTimeUs_) tally_.boundaryLost();
            aligned_ = false;
            lastTimeUs_.reset();
            continue;
        }
        if (!aligned_ || !lastTimeUs_) tally_.boundaryFound();
        aligned_ = true;
        const RawSample sample = SampleFrame::decodeNetwork(p);
        lastTimeUs_ = sample.timeUs;
        tally_.frame();
        if (pushed < maxPush) {
            sink.push(sample);
            ++pushed;
        }
        at += kFrame;
    }
    return at;
}

int NetworkFrameAssembler::feed(const std::uint8_t* data, std::size_t n, FrameSink& sink, int maxPush)
{
    int pushed = 0;
    while (n > 0) {
        const std::size_t fill = std::min(n, buffer_.size() - size_);
        std::memcpy(buffer_.data() + size_, data, fill);
        size_ += fill;
        data += fill;
        n -= fill;
        const std::size_t used = process(sink, maxPush, pushed);
        // What is left is less than a boundary search needs: a few bytes to move.
        std::memmove(buffer_.data(), buffer_.data() + used, size_ - used);
        size_ -= used;
    }
    return pushed;
}

}  // namespace tramilo
