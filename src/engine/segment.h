// Segment runs: a run that makes one piece of the file a longer run would
// make over a longer input, so that pieces converted side by side join by
// stream copy (src/stitch) into that file. "-segment START[,END]" (seconds,
// anywhere before the output name) makes a run a segment run:
//
// - Its clock is the longer run's: the input's first picture stands at
//   START on the longer run's output clock, so every position the run's
//   frame-rate and audio sync work with is the longer run's.
// - Video: the piece's first frame is the frame the longer run's frame-rate
//   sync has reached after the pictures before START, counted on the
//   input's nominal frame grid (at one frame rate in and out: the pictures
//   before START), and a key frame. Pictures from END on make no frames;
//   their frames are the next piece's. With "-segment_from FIRST" the
//   input's pictures begin earlier, at FIRST: the ones before START are
//   encoded, so that the encoder's rate control and look-ahead stand where
//   the longer run's do when the piece begins, and are not written.
// - Audio: the encoder is fed from sample S of the longer run's sample grid,
//   kSegmentAudioPreroll encoder frames before the frame that holds START,
//   so its packets fall on the longer run's packet grid and the ones from
//   the frame holding START on decode like the longer run's (the frames
//   before it prime the encoder; the joiner drops them). The resampler
//   starts where its phase is the longer run's, so from S on the encoder
//   gets the longer run's samples, within one. The input should carry sound
//   from a decoder frame or two before S; what it lacks is silence.
// - The file's timestamps are its own, starting at 0 as any run's; the
//   hooks' EngineSegmentReport (run_hooks.h) says where they stand in the
//   longer run's file.
// - A piece that starts after 0 writes no chapters: the joined file takes
//   the first piece's.
// Times are decimal seconds ("12.5") or exact fractions of them
// ("1126125/90000"), so that a piece can start on a disc's own clock.
// -segment replaces -ss and -itsoffset for the run's inputs. The run's thread.
#pragma once

#include <cstdint>

#include "engine/run_context.h"
#include "engine/streams.h"

extern "C" {
#include <libavutil/rational.h>
}

// Encoder frames of audio a segment run encodes before its own.
constexpr int kSegmentAudioPreroll = 4;

// The -segment handler: START or START,END with 0 <= START < END; anything
// else is said and leaves the run as it was.
void engine_parse_segment(RunContext& run, const char* arg);
// The -segment_from handler: FIRST, a time.
void engine_parse_segment_from(RunContext& run, const char* arg);

// Readies a picture of `ost` for its encoder at `pts`: a segment run's
// first own picture (pts 0 after pictures that primed the encoder) is made
// a key frame.
void engine_stamp_picture(OutputStreamState& ost, AVFrame* picture, int64_t pts);

inline bool engine_segment_run(const EngineOptions& o)
{
    return o.segment_start >= 0;
}

// The frame a run's frame-rate sync has reached after the pictures of a
// stream at `input_rate` that come before `at` (in `at_base`; its first
// picture at 0), for an encoder of `output_time_base` and -vsync
// `sync_method`.
int64_t engine_segment_frame(AVRational input_rate, AVRational output_time_base, int64_t at, AVRational at_base,
                             int sync_method);

// Puts a segment run's inputs on the longer run's clock. Before the
// positions are first set.
void engine_segment_place_inputs(TranscodeTables& t);

// Each encoding output stream's place in the longer run, and the report.
// Once the encoders are open.
void engine_segment_setup(TranscodeTables& t);
