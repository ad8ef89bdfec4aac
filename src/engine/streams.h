// The stream records one transcoding run works on, and the helpers every
// part of the loop shares to decode, encode and write: the tables that the
// loop's setup builds (transcode_setup.h) from the run context, read by the
// audio and video paths, the pipelined run and the reports.
//
// The tables live for one engine_transcode call; the codec and format
// contexts they point at belong to the run context, everything else in them
// is released by the loop. The loop's thread owns them, except a stream's
// codec and scaling records while a pipelined run's threads work on them
// (pipeline.h).
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
}

struct EngineOutputStream;
struct RunContext;
struct SwsContext;
struct SwrContext;

// The threads that shape and encode for one output stream of a pipelined run
// (pipeline.h). Called by the loop thread only.
class EncodeStage {
public:
    virtual ~EncodeStage() = default;
    // Audio samples for the stage's encoder, or (null) its drain.
    virtual int64_t encode(const AVFrame* frame) = 0;
    // A decoded picture to shape and encode `copies` times from presentation
    // time `first_pts` on.
    virtual void submit_picture(const AVFrame* picture, int quality, int copies, int64_t first_pts) = 0;
};

struct InputFileState {
    bool eof = false;
    int first_stream = 0;
    int stream_count = 0;
};

struct InputStreamState {
    int file_index = 0, stream_index = 0;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr; // may be null: no decoder in the library
    bool taken = false;
    bool decoding = false;
    bool decoder_open = false;
    int64_t emu_start = 0, emu_origin = AV_NOPTS_VALUE; // -re: wall clock and position at the start
    int64_t next_pos = AV_NOPTS_VALUE;    // microseconds, input clock
    int64_t pos = 0;
    int64_t frame_pts = AV_NOPTS_VALUE; // of the audio frame being written, stream time base
    bool at_start = true;
    AVRational decoder_rate = {0, 1}; // the decoder's frame rate as it stood when the current frame came out
    int sample_rate = 0, channels = 0; // what the output side was set up for
    float quality = 0;
    AVFrame* frame = nullptr;        // decoded data, reused
    SwrContext* to_s16 = nullptr;    // decoder sample format -> interleaved s16
    AVFrame* deinterlaced = nullptr; // deinterlaced / -vhook picture, reused
    AVBufferPool* picture_pool = nullptr; // its buffers, of picture_pool_bytes each
    int picture_pool_bytes = 0;
};

struct OutputStreamState {
    int file_index = 0, stream_index = 0;
    int source = 0; // index into the input stream table
    int sync = 0;   // index of the sync stream in the input stream table
    EngineOutputStream* setup = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    EncodeStage* stage = nullptr; // a pipelined run: the threads that shape and encode for this stream
    bool encoding = false;
    bool encoder_open = false;
    int64_t frame_count = 0;
    int64_t sync_pos = 0; // frames (video) or samples (audio) sent to the encoder
    int64_t end_ts = 0;   // end of the last written packet, stream time base
    // A segment run (segment.h): where sync_pos 0 stands in the longer run
    // (frames or samples), and how far the piece's video goes (frames).
    int64_t segment_base = 0;
    int64_t segment_frames = INT64_MAX;
    // Its frames before 0 prime the encoder and are not written.
    bool segment_primed = false;
    // The picture last made its first key frame (segment.cpp).
    bool segment_keyed = false;
    // Video: the pictures the input's length can account for (twice it and
    // 10 s more); more means its timestamps are damaged.
    int64_t picture_limit = INT64_MAX;

    // Video
    bool scaling = false, cropping = false, pad_mode = false;
    int source_width = 0, source_height = 0; // the decoded size the conversion was chosen for
    AVBufferPool* work_pool = nullptr; // buffers of the work picture
    AVFrame* work = nullptr;           // YUV 4:2:0 at the output size
    SwsContext* scaler = nullptr;
    SwsContext* converter = nullptr; // pixel format conversion
    AVFrame* converted = nullptr;
    AVFrame* view = nullptr; // the picture handed to the encoder
    int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
    FILE* pass_log = nullptr;
    char* stats_in = nullptr;

    // Audio
    bool resampling = false;
    SwrContext* resampler = nullptr;
    SwrContext* to_encoder = nullptr; // interleaved s16 -> encoder sample format
    AVFrame* audio_frame = nullptr;
    AVFifo* fifo = nullptr;
    int drifting_writes = 0; // audio writes in a row far from their timestamps
    bool segment_placed = false; // a segment run's audio start is on the longer run's grid
    // Where the next input sample to the resampler lies on the output
    // clock, in input samples: known exactly from the start of a run whose
    // clock is (at 0) or a segment run's placing; AV_NOPTS_VALUE when not.
    int64_t next_input = 0;
    int64_t resampled_skip = 0;  // resampled samples still to drop before the encoder

    // What the encoder said about its last coded frame.
    bool coded = false;
    int coded_quality = 0;
    int coded_pict_type = 0;
    int64_t coded_error[3] = {0, 0, 0};
};

struct TranscodeTables {
    explicit TranscodeTables(RunContext& run) : run(run) {}
    TranscodeTables(const TranscodeTables&) = delete;
    TranscodeTables& operator=(const TranscodeTables&) = delete;

    RunContext& run;
    std::vector<InputFileState> files;
    std::vector<InputStreamState> inputs;
    std::vector<OutputStreamState> outputs;
    AVPacket* packet = nullptr; // output packets, reused
    std::vector<bool> header_written; // per output file
    bool read_failed = false;         // an input failed other than by ending
    bool pipelined = false;           // decided before the codecs open (pipeline.h)
};

// What happens to a packet once the loop has read it. The single loop
// processes it at once; a pipelined run (pipeline.h) hands it to a decoding
// thread and brings the state the loop's checks read up to date only where a
// check could end the loop or correct a discontinuity.
class PacketRoute {
public:
    virtual ~PacketRoute() = default;
    virtual void settle_for_checks(TranscodeTables& t) = 0;
    virtual void settle_for_discontinuity(TranscodeTables& t, int index, const AVPacket* pkt) = 0;
    // Takes over the packet's data.
    virtual void process(TranscodeTables& t, int index, AVPacket* pkt) = 0;
    // Drains every decoder and encoder and ends the route's threads.
    virtual void finish(TranscodeTables& t) = 0;
};

// Sends `pkt` (null: drain) to `decoder` and hands every frame it gives back
// to `on_frame`, then unreferences it. 0, or -1 when the decoder rejected the
// data.
template <class OnFrame>
int engine_decode(AVCodecContext* decoder, AVFrame* frame, const AVPacket* pkt, OnFrame&& on_frame)
{
    if (avcodec_send_packet(decoder, pkt) < 0)
        return pkt ? -1 : 0;
    int rc;
    while ((rc = avcodec_receive_frame(decoder, frame)) >= 0) {
        on_frame(frame);
        av_frame_unref(frame);
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : -1;
}

// Says that a packet of `ist` did not decode (the run goes on).
void engine_report_decode_error(const RunContext& run, const InputStreamState& ist);

// The position step of a packet of `ist` (or of its flush) before decoding.
void engine_note_packet_position(InputStreamState& ist, bool flush, int64_t dts);

// Sends `frame` (null: drain) to the encoder of `ost` and hands every packet
// it gives back to `on_packet` (after the two-pass log has its statistics).
// 0, or the encoder's error.
template <class OnPacket>
int engine_encode(OutputStreamState& ost, const AVFrame* frame, AVPacket* pkt, OnPacket&& on_packet);

// Counts a packet of `ost`'s encoder in `*counter`, notes what the encoder
// said of it and writes it.
void engine_account_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, int64_t* counter);

// Sends `frame` (null: drain) to the encoder of `ost` and writes every packet
// it gives back. Adds the bytes to `*counter`; returns them, or a negative
// value when the encoder failed.
int64_t engine_encode_and_write(TranscodeTables& t, OutputStreamState& ost, const AVFrame* frame, int64_t* counter);

// Writes `pkt` (timestamps in `from`) to the output of `ost` with
// interleaving; a failed write marks the run as failed.
void engine_write_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, AVRational from);

// Why writing to `oc`'s file failed, in the system's words, as
// ": No space left on device"; empty when its byte stream has no error (a
// muxer that refused the stream's parameters, say).
std::string engine_write_failure(const AVFormatContext* oc);

// Input position of the sync stream of `ost` in seconds on the output clock.
double engine_sync_seconds(const TranscodeTables& t, const OutputStreamState& ost);

// The sample, at `rate` a second on the output clock, in which the data of
// `ist` stamped `pts` (its time base) begins: exact, from the input's exact
// clock. False when that is not known or `pts` is none.
bool engine_exact_sample(const TranscodeTables& t, const InputStreamState& ist, int64_t pts, int rate, int64_t* sample);
// The first output file has grown past -fs.
bool engine_size_limit_reached(const RunContext& run);

// Whether a picture's further copies are to be left out: the run is stopped,
// cannot write, or its first output is full.
bool engine_cut_copies(const RunContext& run);

template <class OnPacket>
int engine_encode(OutputStreamState& ost, const AVFrame* frame, AVPacket* pkt, OnPacket&& on_packet)
{
    AVCodecContext* enc = ost.encoder;
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0)
        return rc == AVERROR_EOF ? 0 : rc;
    while ((rc = avcodec_receive_packet(enc, pkt)) >= 0) {
        if (ost.pass_log && enc->stats_out)
            fputs(enc->stats_out, ost.pass_log);
        on_packet(pkt);
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : rc;
}
