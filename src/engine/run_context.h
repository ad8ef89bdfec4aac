// One engine run's state, owned by the RunContext that ffmpeg_run builds for
// the call: the option values the parser and input opening write, the opened
// inputs and the outputs that output setup built, the per-stream records that
// setup hands to the loop, the counters, the hooks the run obeys (its stop
// source, progress callback and log) and the buffers it reuses.
//
// A context belongs to the thread that runs it, except what a pipelined run
// (pipeline.h) hands to a stream's own threads while the loop thread leaves it
// alone, and the stop source and the log, which any thread may use. The
// context's destruction closes and frees everything the run opened, whether
// the run ended with a result or by EngineAbort.
#pragma once

#include <cstdio>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_hooks.h"
#include "engine/run_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

struct EngineInputOpener;

// Lists hold at most this many inputs, outputs, maps.
constexpr int kEngineMaxFiles = 20;

// Lagrange multiplier per quantiser step.
constexpr int kLambdaPerQ = 118;

// Every option variable with its default. Booleans are ints (0/1) because the
// parser stores 1 through the same integer target.
struct EngineOptions {
    // Formats (-f, -img): one-shot, cleared after the next input or output uses them.
    const AVInputFormat* input_format = nullptr;
    const AVOutputFormat* output_format = nullptr;
    int pgmyuv_compat = 0;
    std::string image_format;

    int overwrite = 0;          // -y
    int64_t recording_time = 0; // -t, microseconds
    int64_t size_limit = 0;     // -fs, KiB
    int64_t start_time = 0;     // -ss, microseconds; consumed by the next input's seek
    int64_t input_ts_offset = 0; // -itsoffset, microseconds
    int64_t rec_timestamp = 0;  // -timestamp, seconds
    // -segment START[,END] (segment.h): times of the longer run's output,
    // each in its time base; a start below 0: not a segment run, an end
    // below 0: none.
    int64_t segment_start = -1, segment_end = -1;
    AVRational segment_start_base = {1, 1000000}, segment_end_base = {1, 1000000};
    // -segment_from FIRST: the input's first picture, before START; below 0: at START.
    int64_t segment_from = -1;
    AVRational segment_from_base = {1, 1000000};

    std::string title, author, copyright, comment;
    std::string album, year, genre;
    std::string track; // -track: "K/N" or "K", checked

    int debug = 0, debug_mv = 0;
    int benchmark = 0, dump = 0, hex_dump = 0;
    int bitexact = 0;
    int rate_emulate = 0;       // -re, one-shot
    int loop_output = -1;
    int verbose = 1;
    int thread_count = 1;
    int video_sync_method = 1, audio_sync_method = 1;
    int video_global_header = 0; // -vglobal bits
    int copy_ts = 0, shortest = 0;

    // Video
    int video_bit_rate = 200000;
    int max_frames[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX}; // by AVMediaType: -vframes, -aframes, -dframes
    AVRational frame_rate = {25, 1};
    AVRational max_frame_rate = {0, 0};
    int frame_width = 0, frame_height = 0;
    float frame_aspect_ratio = 0;
    float input_sample_aspect = 0; // from the last input's video stream, for -fixaspect
    int fix_aspect = 0;
    AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
    int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
    int pad_color[3] = {16, 128, 128}; // Y, U, V
    int gop_size = -1; // -g; -1: not given, the encoder's own spacing
    int intra_only = 0;
    int video_disable = 0;
    int video_discard = 0;
    float video_qscale = 0;
    int qmin = 2, qmax = 31;
    int lmin = 2 * kLambdaPerQ, lmax = 31 * kLambdaPerQ;
    int mb_lmin = 2 * kLambdaPerQ, mb_lmax = 31 * kLambdaPerQ;
    int qdiff = 3;
    float qblur = 0.5f, qsquish = 0, qcomp = 0.5f;
    float rc_initial_cplx = 0;
    float rc_buffer_aggressivity = 1.0f;
    float b_qfactor = 1.25f, i_qfactor = -0.8f, b_qoffset = 1.25f, i_qoffset = 0;
    int intra_bias = 999999, inter_bias = 999999; // 999999 leaves the codec's default
    int b_strategy = 0;
    std::string rc_eq = "tex^qComp";
    std::string rc_override;
    int bit_rate_tolerance = 4000000;
    int rc_max_rate = 0, rc_min_rate = 0;
    int rc_buffer_size = 0; // bits
    AVCodecID video_codec_id = AV_CODEC_ID_NONE; // forced by -vcodec, per stream
    int video_stream_copy = 0;
    int me_method = 5; // 1 zero .. 6 x1
    int dct_algo = 0, idct_algo = 0;
    int me_threshold = 0, mb_threshold = 0;
    int error_resilience = 1, error_concealment = 3;
    int b_frames = 0;
    int mb_decision = 0;
    int mb_cmp = 0, ildct_cmp = 8, sub_cmp = 0, cmp = 0, pre_cmp = 0, pre_me = 0;
    int luma_elim = 0, chroma_elim = 0;
    float lumi_mask = 0, dark_mask = 0, scplx_mask = 0, tcplx_mask = 0, p_mask = 0;
    int use_4mv = 0, use_obmc = 0, use_loop = 0, use_part = 0, use_aic = 0, use_aiv = 0, use_umv = 0,
        use_ss = 0, use_alt_scan = 0, use_qprd = 0, use_cbprd = 0, use_trell = 0, use_mv0 = 0,
        use_naq = 0, closed_gop = 0, strict_gop = 0, no_output = 0, use_scan_offset = 0, use_qpel = 0;
    int workaround_bugs = 1;
    int packet_size = 0; // -ps
    int error_rate = 0;
    int strict = 0;
    int same_quality = 0;
    int do_pass = 0;
    std::string pass_logfilename; // empty: "ffmpeg2pass"
    int do_deinterlace = 0; // 1 every picture (-deinterlace), 0 those marked interlaced, -1 none
    int do_interlace_dct = 0, do_interlace_me = 0;
    int do_psnr = 0;
    int do_vstats = 0;
    int using_vhook = 0;
    std::vector<uint16_t> intra_matrix, inter_matrix; // 64 entries when set
    int top_field_first = -1;
    int noise_reduction = 0, qns = 0, sc_threshold = 0, me_range = 0;
    int intra_dc_precision = 8;
    int coder = 0, context = 0, predictor = 0;
    int video_profile = -99, video_level = -99;
    int nsse_weight = 8, subpel_quality = 8, me_penalty_compensation = 256;
    int lowres = 0;
    uint32_t video_codec_tag = 0;
    int frame_skip_threshold = 0, frame_skip_factor = 0, frame_skip_exp = 0, frame_skip_cmp = 13;
    int gray_only = 0;

    // Audio
    int audio_bit_rate = 64000; // -ab: per channel
    // A -target's rate for the whole audio stream, used instead of channels
    // x -ab; a later -ab clears it. 0: none.
    int audio_stream_bit_rate = 0;
    int audio_sample_rate = 44100;
    int audio_channels = 1;
    int audio_disable = 0;
    AVCodecID audio_codec_id = AV_CODEC_ID_NONE;
    int audio_stream_copy = 0;
    uint32_t audio_codec_tag = 0;
    int audio_volume = 256;
    std::string audio_language;

    // Subtitles
    AVCodecID subtitle_codec_id = AV_CODEC_ID_NONE;
    int subtitle_stream_copy = 0;
    std::string subtitle_language;

    // Capture (accepted; this build has no capture devices)
    std::string video_device, grab_device, audio_device;
    std::string video_standard = "ntsc";
    int video_channel = 0;

    // Muxing
    int mux_rate = 0, mux_packet_size = 0;
    float mux_max_delay = 0.7f, mux_preload = 0.5f;
    int mux_audio_bit_rate = 0, mux_video_bit_rate = 0; // -muxab/-muxvb, bit/s; 0: not given

    int using_stdin = 0; // an input came from standard input
};

struct EngineInputStream {
    const AVCodec* codec = nullptr; // the decoder; null when the library has none
    // Allocated for `codec`, filled from the stream's parameters and the
    // decoder options (threads, bug workarounds, ...); not opened.
    AVCodecContext* decoder = nullptr;
};

struct EngineInput {
    AVFormatContext* ctx = nullptr;
    const EngineInputOpener* owner = nullptr; // close through engine_close_input_context
    int64_t ts_offset = 0; // microseconds, added to every timestamp of this input
    // The same offset exactly, where it is known: minus `origin` (in
    // `origin_time_base`) plus `start` (in `start_time_base`). Not known
    // with -itsoffset, -ss or -copyts, nor once a discontinuity moved it.
    bool exact_clock = false;
    int64_t origin = 0, start = 0;
    AVRational origin_time_base = {1, 1000000}, start_time_base = {1, 1000000};
    bool rate_emulate = false; // -re before this input: read at its own pace
    std::vector<EngineInputStream> streams; // one per ctx->streams[i]
};

// What output setup decided for one output stream. The loop opens `encoder`
// with `codec` (avcodec_open2), copies its parameters to `stream` and writes
// the header.
struct EngineOutputStream {
    AVStream* stream = nullptr;
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    bool stream_copy = false;
    // Allocated for `codec` (for a copy, with no codec) and holding every
    // encoder setting; private options are already set on its priv_data.
    AVCodecContext* encoder = nullptr;
    const AVCodec* codec = nullptr; // the encoder; null for a copy
    // Video: the scaled picture area and the bands around it; the encoder's
    // size is area + pads. Crop bands are taken from the input picture.
    int frame_width = 0, frame_height = 0;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
    int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
    float quality = 0; // picture quality for a fixed quantiser (lambda units)
    // The nominal bit rate the stream announces (-muxab/-muxvb, or the
    // encoder's for video, channels x -ab for audio): the loop puts it in
    // stream->codecpar->bit_rate after copying the encoder's parameters.
    int64_t announced_bit_rate = 0;
};

struct EngineOutput {
    AVFormatContext* ctx = nullptr;
    std::vector<EngineOutputStream> streams; // in the order of ctx->streams
    bool file_opened = false; // ctx->pb is ours to close
    bool file_deferred = false; // created before any input was open: opened by ffmpeg_main
    std::vector<AVChapter*> held_chapters; // from the header to the trailer (chapters.h)
};

struct EngineStreamMap {
    int file = 0, stream = 0, sync_file = 0, sync_stream = 0;
};

struct EngineMetaDataMap {
    int out_file = 0, in_file = 0;
};

struct RunStatistics {
    int64_t video_size = 0, audio_size = 0, extra_size = 0;
    int dup_frames = 0, drop_frames = 0;
};

// Buffers the run reuses; they only grow.
struct RunScratch {
    std::vector<uint8_t> decoded, resampled, frame_input, silence; // the audio path's
    std::vector<uint8_t> subtitle;
    // The video encoders' output buffers, of video_buffer_size bytes, which
    // follows the largest picture; made by the loop's setup.
    AVBufferPool* packet_pool = nullptr;
    int video_buffer_size = 262144;
};

// The progress reporting's own state: the time of the last periodic report,
// the record handed to the callback and the -vstats file.
struct ReportState {
    int64_t last_report_us = INT64_MIN;
    ProgressReport report = {};
    FILE* vstats = nullptr;
};

struct RunContext {
    explicit RunContext(const EngineRunHooks& hooks);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    EngineOptions options;
    std::vector<EngineInput> inputs;
    std::vector<EngineOutput> outputs;
    std::vector<EngineStreamMap> stream_maps;
    std::vector<EngineMetaDataMap> meta_data_maps;
    RunStatistics stats;
    bool output_write_failed = false; // a write to an output failed: the run fails
    // An output wrote more pictures than its input can hold (its timestamps
    // are damaged): the run ends and fails.
    bool pictures_overran = false;
    // Library messages above this av_log level stay out of the log (-v, -debug).
    int library_log_level;

    const EngineStopSource* stop;
    ProgressCallback progress;
    void* progress_user;
    EngineLog& log;
    EngineSegmentReport* segment_report;

    RunScratch scratch;
    ReportState report;

    bool stop_requested() const { return stop && stop->stop_requested(); }

private:
    EngineLog own_log_; // the log of a run that was given none
};

// Closes and frees every output and input of the run (byte streams, codec
// contexts, format contexts) and empties the lists.
void engine_close_all(RunContext& run);

// The one way the engine says something: printf-style, into the run's log.
void engine_message(const RunContext& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "<what>: <the system's text for errno>", as perror says it.
void engine_system_error(const RunContext& run, const char* what);

// Marks the calling thread as one of `run`'s for as long as it lives, so that
// the library messages issued on it reach that run's log.
class RunThread {
public:
    explicit RunThread(const RunContext& run);
    ~RunThread();
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

private:
    const RunContext* previous_;
};

// The run whose thread the caller is on; null outside any run.
const RunContext* engine_thread_run();
