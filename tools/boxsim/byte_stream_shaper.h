#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace tramilo::boxsim {

// The bytes of one write, with where each frame ends (a frame here includes any
// garbage inserted after it). A writer that runs out of room uses the ends to
// drop whole frames instead of tearing one.
class OutgoingBatch {
public:
    void clear();
    void reserve(std::size_t frames, std::size_t bytesPerFrame);

    void append(const std::uint8_t* data, std::size_t size);
    void endFrame();

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::size_t frameCount() const { return ends_.size(); }
    // One past the last byte of frame i.
    std::size_t frameEnd(std::size_t i) const { return ends_[i]; }
    std::span<const std::size_t> frameEnds() const { return ends_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> ends_;
};

struct ShaperSettings {
    // Largest piece a write may carry; 0 sends whole batches.
    std::size_t splitMax = 0;
    // Bytes left off the start of the first frame of each connection.
    std::size_t startMidFrame = 0;
    // The first frame of each connection gets a bad sync byte.
    bool firstSyncBad = false;
    // Random bytes after every n-th frame (counting from 1); 0 never.
    std::uint64_t garbageEvery = 0;
    std::size_t garbageBytes = 3;
    // Longest quiet moment between two pieces of a split stream.
    std::chrono::microseconds maxPause{300};
    std::uint64_t seed = 1;
};

// Turns the box's clean frames into the stream a difficult line delivers:
// a first frame joined halfway, noise between frames, and (through
// nextPieceSize and nextPause) a stream cut into arbitrary pieces. All the
// randomness comes from one seeded generator, so a failing run can be replayed.
class ByteStreamShaper {
public:
    ByteStreamShaper(const ShaperSettings& settings, std::size_t syncOffset);

    // The next frame added is the first one a new reader gets.
    void beginConnection();

    // Appends frame n (SampleFrame::kSize bytes) and what follows it.
    void addFrame(std::uint64_t n, const std::uint8_t* frame, OutgoingBatch& out);

    bool splitting() const { return settings_.splitMax != 0; }
    // Size of the next write, at most remaining.
    std::size_t nextPieceSize(std::size_t remaining);
    std::chrono::microseconds nextPause();

    // Bytes that never look like a sync byte, so the noise cannot be taken for a frame start.
    std::uint8_t garbageByte();

private:
    ShaperSettings settings_;
    std::size_t syncOffset_;
    bool firstOfConnection_ = true;
    std::mt19937_64 random_;
};

}  // namespace tramilo::boxsim
