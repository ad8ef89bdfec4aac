// Handlers of the options the program itself does not pass: their checks,
// messages and stored values (the option table of options.cpp points here).
// The run's thread only; each puts its message in the run's log and the run
// goes on.
#pragma once

#include <cstdint>

// Declares handlers that all share one shape: a reference to the run they act on, and the option's
// text. Because the types match, a single function pointer type can hold any of them, so a table
// of options can call them without knowing which is which; a changed parameter list or return type
// breaks that. They return nothing, so a caller gets no verdict on a value from the call itself.
// RunContext is needed only by reference here, which is why a forward declaration is enough.
struct RunContext;

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

// The second parameter is unnamed in this and some later declarations, but it stays in the
// signature so that these functions have the same type as those that name it.
void opt_license(RunContext& run, const char*);
void opt_help(RunContext& run, const char*);
void opt_version(RunContext& run, const char*);
void opt_formats(RunContext& run, const char*);
void opt_image_format(RunContext& run, const char* arg);
void opt_map(RunContext& run, const char* arg);
void opt_map_meta_data(RunContext& run, const char* arg);
void opt_recording_time(RunContext& run, const char* arg);
void opt_start_time(RunContext& run, const char* arg);
void opt_input_ts_offset(RunContext& run, const char* arg);
void opt_rec_timestamp(RunContext& run, const char* arg);
void opt_size_limit(RunContext& run, const char* arg);
void opt_debug(RunContext& run, const char* arg);
void opt_verbose(RunContext& run, const char* arg);
void opt_threads(RunContext& run, const char* arg);
void opt_loop(RunContext& run, const char*);
// A handler is given only the run and the text, not the option's name, so video, audio and data
// each need a function of their own.
void opt_max_frames_video(RunContext& run, const char* arg);
void opt_max_frames_audio(RunContext& run, const char* arg);
void opt_max_frames_data(RunContext& run, const char* arg);
void opt_max_frame_rate(RunContext& run, const char* arg);
void opt_aspect(RunContext& run, const char* arg);
void opt_pix_fmt(RunContext& run, const char* arg);
// The same holds for the sides: each crop and pad edge has its own function, since the text
// carries a value but not the edge it belongs to.
void opt_crop_top(RunContext& run, const char* arg);
void opt_crop_bottom(RunContext& run, const char* arg);
void opt_crop_left(RunContext& run, const char* arg);
void opt_crop_right(RunContext& run, const char* arg);
void opt_pad_top(RunContext& run, const char* arg);
void opt_pad_bottom(RunContext& run, const char* arg);
void opt_pad_left(RunContext& run, const char* arg);
void opt_pad_right(RunContext& run, const char* arg);
void opt_pad_color(RunContext& run, const char* arg);
void opt_qscale(RunContext& run, const char* arg);
void opt_qmin(RunContext& run, const char* arg);
void opt_qmax(RunContext& run, const char* arg);
void opt_lmin(RunContext& run, const char* arg);
void opt_lmax(RunContext& run, const char* arg);
void opt_mb_lmin(RunContext& run, const char* arg);
void opt_mb_lmax(RunContext& run, const char* arg);
void opt_qdiff(RunContext& run, const char* arg);
void opt_qsquish(RunContext& run, const char* arg);
void opt_lelim(RunContext& run, const char* arg);
void opt_celim(RunContext& run, const char* arg);
void opt_b_frames(RunContext& run, const char* arg);
void opt_hq(RunContext& run, const char*);
void opt_bit_rate_tolerance(RunContext& run, const char* arg);
void opt_max_rate(RunContext& run, const char* arg);
void opt_min_rate(RunContext& run, const char* arg);
void opt_mux_audio_bit_rate(RunContext& run, const char* arg);
void opt_mux_video_bit_rate(RunContext& run, const char* arg);
void opt_motion_estimation(RunContext& run, const char* arg);
void opt_pass(RunContext& run, const char* arg);
void opt_intra_matrix(RunContext& run, const char* arg);
void opt_inter_matrix(RunContext& run, const char* arg);
void opt_video_tag(RunContext& run, const char* arg);
void opt_audio_tag(RunContext& run, const char* arg);
void opt_subtitle_codec(RunContext& run, const char* arg);
// The three stream kinds are told apart by function as well, not by the argument.
void opt_new_video_stream(RunContext& run, const char*);
void opt_new_audio_stream(RunContext& run, const char*);
void opt_new_subtitle_stream(RunContext& run, const char*);
void opt_video_hook(RunContext& run, const char*);
void opt_grab(RunContext& run, const char* arg);
void opt_target(RunContext& run, const char* arg);
