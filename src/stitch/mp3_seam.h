// MP3 frames across a seam. A Layer III frame's main data (its coded sound)
// may begin up to 511 bytes (255 for MPEG-2 and 2.5) before the frame's own
// header, in the room the frames before it left over: the bit reservoir,
// pointed to by the frame's main_data_begin. Where two encoders' frames meet
// the frames before are the other encoder's, so the first frames after the
// seam get their main data laid out again, behind the end of the last
// frame's before the seam, each starting where it did or as soon after as
// the data before it allows; once one starts where it did, the rest are as
// they were. Pure functions on frame bytes; nothing is kept.
#pragma once

#include <cstdint>
#include <vector>

struct Mp3FrameBytes {
    uint8_t* data = nullptr;
    int size = 0;
};

// Lays the main data of `head` (the next encoder's frames from the seam on)
// out behind that of `tail` (the frames that go before the seam, the last
// few of them, in order). `history` is the next encoder's frames before the
// seam, in order, whose room holds what the first of `head` borrowed.
// Rewrites the free end of `tail`'s room and the first frames of `head`
// (their main data and main_data_begin, and the CRC where a frame has one).
// False, with nothing changed, when a frame is not Layer III or the head's
// data cannot be laid out in the frames given; the caller may then try the
// seam a frame later.
bool joinMp3MainData(const std::vector<Mp3FrameBytes>& tail, const std::vector<Mp3FrameBytes>& history,
                     const std::vector<Mp3FrameBytes>& head);
