#pragma once

#include "protocol/sample_frame.h"

namespace tramilo {

// Where decoded frames go: the display's ring, a reader's fan-out, a test's
// record. Called on the decoding thread, once per frame, in stream order.
class FrameSink {
public:
    virtual void push(const RawSample& s) = 0;

protected:
    ~FrameSink() = default;
};

}  // namespace tramilo
