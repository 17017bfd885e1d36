/*
 * Converts the box's 9-byte frames to samples and back, in the serial and the network form. Both
 * forms go through one pair of field routines that handle eight bytes, and the network form shifts
 * their start by one to make room for the leading sync byte. Decoding does not look at the sync
 * byte, so a caller has to check it beforehand.
 */
#include "protocol/sample_frame.h"

namespace tramilo {
namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more would otherwise run
    // into the sign bit of int.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::uint32_t v, std::uint8_t* p)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint16_t v, std::uint8_t* p)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Both forms share one layout of time stamp and readings; only the sync byte moves.
RawSample decodeFields(const std::uint8_t* fields)
{
    // RawSample lists the readings before the time stamp, the reverse of the frame's order.
    return RawSample{le16(fields + 4), le16(fields + 6), le32(fields)};
}

void encodeFields(const RawSample& s, std::uint8_t* fields)
{
    put32(s.timeUs, fields);
    put16(s.raw1, fields + 4);
    put16(s.raw2, fields + 6);
}

}  // namespace

RawSample SampleFrame::decodeSerial(const std::uint8_t* frame) { return decodeFields(frame); }

RawSample SampleFrame::decodeNetwork(const std::uint8_t* frame) { return decodeFields(frame + 1); }

void SampleFrame::encodeSerial(const RawSample& s, std::uint8_t* out)
{
    encodeFields(s, out);
    out[kSerialSyncOffset] = kSync;
}

void SampleFrame::encodeNetwork(const RawSample& s, std::uint8_t* out)
{
    out[kNetworkSyncOffset] = kSync;
    encodeFields(s, out + 1);
}

}  // namespace tramilo
