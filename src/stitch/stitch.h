// Joining the pieces of a segmented conversion: files that segment runs made
// (engine/segment.h), each one piece of the file one run would make, become
// that file by stream copy, in order, on one set of timestamps.
//
// Every piece holds the same streams (a video and an audio stream, or one
// audio stream) from the same encoders. The video of a piece goes in whole,
// moved to its first frame's place; its audio packets are counted from its
// first (the encoders' frames are of one size) and only the ones in its
// window go in, so that the pre-roll before a seam and the sound a piece
// encoded past it stay out. MP3 frames borrow bytes from the frames before
// them (the bit reservoir): at a seam the first frames of the next piece get
// their bytes laid out again behind the last one of the piece before
// (mp3_seam.h), or the seam moves a frame later. The joined file takes the
// first piece's tags, chapters and codec set-up (the audio encoder's delay
// and the last piece's padding, for a gapless MP3 header), the muxer options
// given, and is written at `output` from scratch.
//
// One thread; any number of joins at once. Failures come back as a reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct StitchPiece {
    std::string path;
    // The joined file's frame index of the piece's first video frame.
    int64_t firstFrame = 0;
    // In audio encoder frames (one packet each): the joined file's index of
    // the piece's first packet, and the packets [audioFrom, audioUntil) the
    // joined file takes from it.
    int64_t firstAudioFrame = 0;
    int64_t audioFrom = 0;
    int64_t audioUntil = INT64_MAX;
};

struct StitchSpec {
    std::vector<StitchPiece> pieces; // in order
    std::string output;
    std::string format; // the muxer's name; empty: the one the output's name asks for
    // The frame rate firstFrame counts in, and the audio encoder's frame.
    int frameRateNum = 0, frameRateDen = 1;
    int audioFrameSamples = 0, sampleRate = 0;
    // AVOptions of the output context and its muxer ("fflags", "movflags", ...).
    std::vector<std::pair<std::string, std::string>> muxerOptions;
    // Bytes; writing stops once the file has grown past it (-fs). 0: none.
    int64_t sizeLimit = 0;
};

struct StitchResult {
    std::string error; // empty: the file is written
    double seconds = 0; // its length
    bool cutAtSizeLimit = false;
};

StitchResult stitchPieces(const StitchSpec& spec);
