// Handlers of the options the program itself does not pass: their checks,
// messages and stored values (the option table of options.cpp points here).
// Engine thread only; each prints its message on standard error and the run
// goes on.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

void opt_license(const char*);
void opt_help(const char*);
void opt_version(const char*);
void opt_formats(const char*);
void opt_image_format(const char* arg);
void opt_map(const char* arg);
void opt_map_meta_data(const char* arg);
void opt_recording_time(const char* arg);
void opt_start_time(const char* arg);
void opt_input_ts_offset(const char* arg);
void opt_rec_timestamp(const char* arg);
void opt_size_limit(const char* arg);
void opt_debug(const char* arg);
void opt_verbose(const char* arg);
void opt_threads(const char* arg);
void opt_loop(const char*);
void opt_max_frames_video(const char* arg);
void opt_max_frames_audio(const char* arg);
void opt_max_frames_data(const char* arg);
void opt_max_frame_rate(const char* arg);
void opt_aspect(const char* arg);
void opt_pix_fmt(const char* arg);
void opt_crop_top(const char* arg);
void opt_crop_bottom(const char* arg);
void opt_crop_left(const char* arg);
void opt_crop_right(const char* arg);
void opt_pad_top(const char* arg);
void opt_pad_bottom(const char* arg);
void opt_pad_left(const char* arg);
void opt_pad_right(const char* arg);
void opt_pad_color(const char* arg);
void opt_qscale(const char* arg);
void opt_qmin(const char* arg);
void opt_qmax(const char* arg);
void opt_lmin(const char* arg);
void opt_lmax(const char* arg);
void opt_mb_lmin(const char* arg);
void opt_mb_lmax(const char* arg);
void opt_qdiff(const char* arg);
void opt_qsquish(const char* arg);
void opt_lelim(const char* arg);
void opt_celim(const char* arg);
void opt_b_frames(const char* arg);
void opt_hq(const char*);
void opt_bit_rate_tolerance(const char* arg);
void opt_max_rate(const char* arg);
void opt_min_rate(const char* arg);
void opt_mux_audio_bit_rate(const char* arg);
void opt_mux_video_bit_rate(const char* arg);
void opt_motion_estimation(const char* arg);
void opt_pass(const char* arg);
void opt_intra_matrix(const char* arg);
void opt_inter_matrix(const char* arg);
void opt_video_tag(const char* arg);
void opt_audio_tag(const char* arg);
void opt_subtitle_codec(const char* arg);
void opt_new_video_stream(const char*);
void opt_new_audio_stream(const char*);
void opt_new_subtitle_stream(const char*);
void opt_video_hook(const char*);
void opt_grab(const char* arg);
void opt_target(const char* arg);

// Codec identifier for -vcodec/-acodec/-scodec style values; prints
// "Unknown codec" and leaves the target unchanged when there is none.
void engine_set_codec(const char* arg, AVMediaType kind, AVCodecID* id, int* copy);
