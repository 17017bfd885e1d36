#pragma once

#include <cstdint>

namespace tramilo {

// Where the serial reader takes its bytes from: the real port, or a test's or
// fuzzer's buffer. Same contract as the port's reads.
class SerialByteSource {
public:
    virtual ~SerialByteSource() = default;

    // Bytes waiting in the input queue, or -1 when the device fails.
    virtual int queuedBytes() = 0;

    // Returns at once with up to n queued bytes; when none is queued, waits at
    // most 2 ms for some. 0 means nothing came, -1 that the device failed or hung up.
    virtual int read(std::uint8_t* dst, int n) = 0;
};

}  // namespace tramilo
