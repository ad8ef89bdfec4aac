// The video path: decoded pictures of one input stream become encoded packets
// of every output video stream they feed (frame-rate sync by duplicating or
// dropping, pixel format conversion, scaling with crop and pad bands, the crop
// view, the pad mode), and the subtitle output step.
//
// The run's thread only, or in a pipelined run (pipeline.h) the stream's own
// scaling worker for the shaping of a picture. The work picture buffers,
// scalers and converters of a stream are made once by video_setup_stream and
// reused for every frame;
// video_release_output / video_release_input free them at the end of the run.
#pragma once

#include <cstdint>

#include "engine/streams.h"

// Chooses the picture conversion of `ost` (none, crop, pad mode, scaling) for
// the decoder's picture size and makes its work picture and scaler; pictures
// of another size (the stream changed size) are always scaled. False when the crop or pad bands do not
// fit the picture (with its message) or the buffers cannot be allocated.
bool video_setup_stream(const RunContext& run, OutputStreamState& ost, const InputStreamState& ist);

// Advances the input position, deinterlaces if asked and writes the picture
// to every output it feeds.
void video_process_frame(TranscodeTables& t, int index, AVFrame* frame);

// How many times the frame-rate sync writes a picture that stands `delta`
// frames ahead of the frames written so far: 0 (a drop), 1, or more.
int64_t video_sync_copies(double delta);

// Writes `picture` to `ost` as often as the frame-rate sync asks; returns the
// encoded size of this call.
int engine_write_video(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, AVFrame* picture);

// The picture as the encoder of `ost` takes it: converted, scaled, cropped or
// padded with `ost`'s scaler and pictures, with the decoded picture's
// interlacing and picture type and `quality`; null (and said in the run's log)
// when the conversion fails. A worker of a pipelined run calls it on its own
// copy of `ost` made by video_make_shaper.
AVFrame* video_prepare_picture(const RunContext& run, OutputStreamState& ost, AVFrame* picture, int quality);

// Gives a copy of an output stream's state its own scaler, converter and
// pictures (the work picture buffers still come from the stream's pool).
bool video_make_shaper(OutputStreamState& worker);
void video_release_shaper(OutputStreamState& ost);

// Paints every byte of the three YUV 4:2:0 planes outside the picture
// rectangle (inside the four pads) with `colour` (Y, U, V).
void fill_pad_bands(AVFrame* picture, int height, int width, int pad_top, int pad_bottom, int pad_left, int pad_right,
                    const int colour[3]);

// Line deinterlacer without delay (-deinterlace): even lines stay, every odd
// line is rebuilt from its neighbours with the taps -1 4 2 4 -1 (/8). Into
// `dst` (made or reused at the size and format of `src`); false for formats
// other than 8-bit planar YUV or grey.
bool deinterlace_picture(AVFrame* dst, const AVFrame* src);

// Encodes a decoded subtitle for `ost` (DVB: one packet to show, one to clear).
void engine_write_subtitle(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, const AVSubtitle* sub,
                           int64_t pts);

void video_release_output(OutputStreamState& ost);
void video_release_input(InputStreamState& ist);
