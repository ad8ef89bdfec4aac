// The transcoding loop: connects every output stream to an input stream,
// opens the encoders and decoders, writes the headers, moves packets from the
// inputs to the outputs until the inputs end (or a limit or the stop flag ends
// the run), flushes the codecs, writes the trailers and the final report.
//
// Works on the process-wide EngineOptions/EngineRunState on the engine
// thread. The stream tables below live for one engine_transcode call; the
// contexts they point at belong to EngineRunState (freed by engine_reset or
// engine_close_all), everything else in them is released by the loop.
// engine_transcode returns 0, or a negative value when its setup fails, a
// write to an output fails or an input fails to read (other than by ending);
// in the last two cases the outputs still get their trailers. Internal
// consistency failures throw EngineAbort.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
}

struct EngineOutputStream;
struct SwsContext;
struct SwrContext;

int engine_transcode();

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
    bool at_start = true;
    int sample_rate = 0, channels = 0; // what the output side was set up for
    float quality = 0;
    AVFrame* frame = nullptr;        // decoded data, reused
    SwrContext* to_s16 = nullptr;    // decoder sample format -> interleaved s16
    AVFrame* deinterlaced = nullptr; // -deinterlace / -vhook picture, reused
};

struct OutputStreamState {
    int file_index = 0, stream_index = 0;
    int source = 0; // index into the input stream table
    int sync = 0;   // index of the sync stream in the input stream table
    EngineOutputStream* setup = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    bool encoding = false;
    bool encoder_open = false;
    int64_t frame_count = 0;
    int64_t sync_pos = 0; // frames (video) or samples (audio) sent to the encoder
    int64_t end_ts = 0;   // end of the last written packet, stream time base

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

    // What the encoder said about its last coded frame.
    bool coded = false;
    int coded_quality = 0;
    int coded_pict_type = 0;
    int64_t coded_error[3] = {0, 0, 0};
};

struct TranscodeTables {
    std::vector<InputFileState> files;
    std::vector<InputStreamState> inputs;
    std::vector<OutputStreamState> outputs;
    AVPacket* packet = nullptr; // output packets, reused
    AVBufferPool* packet_pool = nullptr; // video encoder output buffers of packet_pool_size bytes
    int packet_pool_size = 0;
    std::vector<bool> header_written; // per output file
    bool read_failed = false;         // an input failed other than by ending
};

// Decodes `packet` (null: flush) of input stream `index` and hands the result
// to every output stream it feeds. 0, or -1 when the decoder rejected the data.
int engine_process_packet(TranscodeTables& t, int index, const AVPacket* packet);

// Sends `frame` (null: drain) to the encoder of `ost` and writes every packet
// it gives back. Adds the bytes to `*counter`; returns them, or a negative
// value when the encoder failed.
int64_t engine_encode_and_write(TranscodeTables& t, OutputStreamState& ost, const AVFrame* frame, int64_t* counter);

// Writes `pkt` (timestamps in `from`) to the output of `ost` with
// interleaving; a failed write marks the run as failed.
void engine_write_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, AVRational from);

// Input position of the sync stream of `ost` in seconds on the output clock.
double engine_sync_seconds(const TranscodeTables& t, const OutputStreamState& ost);
