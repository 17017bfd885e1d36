// The frame the box sends on its serial line, built in plain C++ so that the
// same code runs on the board and in the host's tests.
#ifndef TRAMILO_BOX_FRAME_H
#define TRAMILO_BOX_FRAME_H

#include <stdint.h>

// Serial form: time stamp, channel 1, channel 2, each little-endian, then the
// sync byte. The reader finds frame boundaries by the sync byte at the end.
#define TRAMILO_BOX_FRAME_SIZE 9
#define TRAMILO_BOX_SYNC_BYTE 0x55

static inline void boxBuildFrame(uint8_t* frame, uint32_t stampUs, uint16_t channel1, uint16_t channel2)
{
    frame[0] = (uint8_t)stampUs;
    frame[1] = (uint8_t)(stampUs >> 8);
    frame[2] = (uint8_t)(stampUs >> 16);
    frame[3] = (uint8_t)(stampUs >> 24);
    frame[4] = (uint8_t)channel1;
    frame[5] = (uint8_t)(channel1 >> 8);
    frame[6] = (uint8_t)channel2;
    frame[7] = (uint8_t)(channel2 >> 8);
    frame[8] = TRAMILO_BOX_SYNC_BYTE;
}

#endif
