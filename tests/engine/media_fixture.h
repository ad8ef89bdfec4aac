// Tiny media inputs for the engine tests, written with the libraries: a few
// frames of MPEG-2 video with a moving gradient and a tone as AC-3 or MP2
// audio, in an MPEG program stream (or any container the name selects).
//
// Shared by every engine test program (tests/engine/CMakeLists.txt compiles
// it into each): #include "media_fixture.h" and call writeMediaFixture.
#pragma once

#include "test_support.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

struct MediaFixture {
    int width = 176;
    int height = 144;
    AVRational frame_rate = {25, 1};
    AVRational sample_aspect = {1, 1};
    int frames = 10;                   // 0: no video stream
    int drop_every = 0;                // > 0: every n-th timestamp is skipped
    // A clock that runs away: each of the `leaps` frames after the first comes
    // `leap_frames` frames later than the one before would (a jump below the
    // engine's 10 s discontinuity).
    int leaps = 0, leap_frames = 0;
    // The whole stream this many times in a row, each with its clock from the
    // start again, as a disc's cells are (an MPEG program stream only).
    int repeats = 1;
    AVCodecID video_codec = AV_CODEC_ID_MPEG2VIDEO;
    AVCodecID audio_codec = AV_CODEC_ID_MP2; // AV_CODEC_ID_NONE: no audio stream
    int sample_rate = 48000;
    int channels = 2;
    int second_audio_rate = 0; // > 0: a second audio stream (same codec) at this rate
    double audio_seconds = -1; // < 0: as long as the video (0.4 s without video)
    double start_seconds = 0;  // timestamp of the first packet
    std::string format = "mpeg"; // muxer name; empty: guessed from the file name
    // Chapters "Chapter 1", ... from these starts (seconds), each up to the
    // next and the last up to the video's end; for a muxer that keeps them.
    std::vector<double> chapter_starts;
};

// Writes `path`; returns an empty string or a text saying what failed.
std::string writeMediaFixture(const std::string& path, const MediaFixture& fixture = {});

// Writes `fixture` as `name` in `dir` and returns its path; a fixture that
// cannot be written fails the calling test.
std::string fixtureIn(const testsupport::TempDir& dir, const MediaFixture& fixture = {},
                      const std::string& name = "in.mpg");

// Stream facts of a file as libavformat reads it back (for assertions).
struct ProbedStream {
    int kind = -1; // AVMediaType
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int sample_rate = 0, channels = 0;
    long long bit_rate = 0;
    AVRational frame_rate = {0, 1};
    int packets = 0;
    std::vector<int> key_packets; // packet numbers (from 0) with the key flag
    double duration = 0; // seconds from the first to the last packet's end
    double first_pts = 0;
};
struct ProbedFile {
    bool opened = false;
    std::string format;
    std::vector<ProbedStream> streams;
};
ProbedFile probeMedia(const std::string& path);
