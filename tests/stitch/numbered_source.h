// A numbered test source for segment runs: MPEG-2 pictures (352x240, closed
// GOPs) that show their frame number as 16 black and white bars, and a
// continuous sine tone as AC-3 at 48 kHz, in an MPEG program stream. A piece
// holds some of the pictures and some of the tone with the timestamps the
// whole has, as the DVD input hands a segment run its part of a title.
#pragma once

#include <cstdint>
#include <string>

struct SourcePiece {
    int firstFrame = 0;
    int frames = 0;
    int64_t audioFrom = 0, audioTo = 0; // samples at 48 kHz, from the first picture
    int gop = 15;
    double toneHz = 440;
};

constexpr int kSourceRateNum = 30000, kSourceRateDen = 1001;
constexpr int kSourceSampleRate = 48000;
constexpr int kSourceAc3Frame = 1536;

inline double sourceSeconds(int frames)
{
    return frames * double(kSourceRateDen) / kSourceRateNum;
}

// Writes the piece; empty, or what failed.
std::string writeSourcePiece(const std::string& path, const SourcePiece& piece);

// The frame number a decoded picture of the source shows (at any size).
int sourceFrameCode(const uint8_t* luma, int linesize, int width, int height);
