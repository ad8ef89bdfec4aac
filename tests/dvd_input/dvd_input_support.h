// Opening the DVD input as the engine does (through its input openers) and
// decoding what it delivers, for the DVD input tests.
#pragma once

#include "../dvd/dvd_discs.h"
#include "disc/dvd_hand_off.h"
#include "engine/ffmpeg.h"
#include "engine/input_opener.h"
#include "formats/dvd/dvd_input.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// A private registry store and placeholder for one test.
class DvdInputPlace {
public:
    DvdInputPlace()
    {
        setenv("VELMORA_CONFIG_DIR", dir.file("config").c_str(), 1);
        WriteInputPlaceholder(placeholder);
        dvd_input_register();
    }

    void describe(const std::string& path, int titleSet, int pgc, int audio, double start, double end,
                  int subtitle = 0)
    {
        WriteDvdParams(path, titleSet, pgc, subtitle, audio, start, end, 0);
    }

    // engine_open_input_context's result; *ctx is set when it is 0.
    int open(AVFormatContext** ctx, const EngineInputOpener** owner = nullptr)
    {
        const EngineInputOpener* claimed = nullptr;
        int rc = engine_open_input_context(placeholder.c_str(), nullptr, nullptr, ctx, &claimed);
        if (owner)
            *owner = claimed;
        owner_ = claimed;
        return rc;
    }
    void close(AVFormatContext** ctx) { engine_close_input_context(ctx, owner_); }

    testsupport::TempDir dir;
    std::string placeholder = dir.file("input.avs");

private:
    const EngineInputOpener* owner_ = nullptr;
};

// Runs the engine in-process over an argument vector (token 0 "velmora").
inline int engineMain(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ffmpeg_main(static_cast<int>(args.size()), argv.data());
}

// What one opened input delivered, read and decoded to its end.
struct Delivered {
    std::vector<AVCodecID> codecs; // per stream
    int videoFrames = 0;
    std::vector<int64_t> videoPts; // decoded frames' timestamps where known, stream time base
    AVRational videoTimeBase{0, 1};
    AVRational frameRate{0, 1};
    AVRational displayAspect{0, 1}; // of the video stream's pictures
    int64_t audioSamples = 0;
    int sampleRate = 0;
    int channels = 0;
    double toneHz = 0; // from the first channel's zero crossings
    double audioStart = 0; // seconds, of the first decoded samples
    std::vector<float> firstChannel; // every decoded sample of the first channel
    int firstSquareX = -1; // left edge of the generated pictures' white square in the first picture
    std::vector<int> frameCodes; // each picture's frame in its title, by the generated pictures' square; -1 unknown
    double videoStart() const; // seconds, of the earliest decoded picture
    int readResult = 0; // the read that ended the input
    int ioError = 0;    // the byte stream's error then
};

inline double Delivered::videoStart() const
{
    return videoPts.empty() ? 0 : static_cast<double>(*std::min_element(videoPts.begin(), videoPts.end())) *
                                      av_q2d(videoTimeBase);
}

namespace dvdinput_detail {

struct Decoder {
    AVCodecContext* ctx = nullptr;
    ~Decoder() { avcodec_free_context(&ctx); }
};

inline float firstChannelSample(const AVFrame* f, int i)
{
    switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[0])[i];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[i * f->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->data[0])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[i * f->ch_layout.nb_channels] / 32768.0f;
    default: return 0;
    }
}

// The first column, scanning rows from the top, of a white pixel.
inline int squareX(const AVFrame* f)
{
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            if (f->data[0][y * f->linesize[0] + x] > 200)
                return x;
    return -1;
}

// The frame of its title a generated picture shows (discs.h): the square
// steps 6 pixels right per frame and 40 down per second; -1 when there is
// none. For titles up to 10 s, at any picture size.
inline int frameCode(const AVFrame* f, int perSecond)
{
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            if (f->data[0][y * f->linesize[0] + x] <= 200)
                continue;
            double sx = x * 720.0 / f->width, sy = y * (perSecond == 30 ? 480.0 : 576.0) / f->height;
            int second = static_cast<int>((sy - 8) / 40 + 0.5);
            int best = -1;
            double bestError = 4;
            for (int frame = second * perSecond; frame < (second + 1) * perSecond; ++frame) {
                double error = std::abs(8 + (frame * 6) % 656 - sx);
                if (error < bestError)
                    best = frame, bestError = error;
            }
            return best;
        }
    return -1;
}

struct Tally {
    Delivered& d;
    int perSecond = 30;
    int64_t crossings = 0; // upward, past a margin that codec noise stays within
    bool high = false;

    void take(AVCodecContext* c, AVFrame* f)
    {
        if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (d.videoFrames == 0)
                d.firstSquareX = squareX(f);
            ++d.videoFrames;
            d.frameCodes.push_back(frameCode(f, perSecond));
            if (f->pts != AV_NOPTS_VALUE)
                d.videoPts.push_back(f->pts);
            return;
        }
        if (d.audioSamples == 0 && f->pts != AV_NOPTS_VALUE)
            d.audioStart = static_cast<double>(f->pts) * av_q2d(c->pkt_timebase);
        d.sampleRate = f->sample_rate;
        d.channels = f->ch_layout.nb_channels;
        for (int i = 0; i < f->nb_samples; ++i) {
            float v = firstChannelSample(f, i);
            d.firstChannel.push_back(v);
            if (!high && v > 0.1f)
                ++crossings;
            if (v > 0.1f || v < -0.1f)
                high = v > 0;
        }
        d.audioSamples += f->nb_samples;
    }
};

inline void drain(AVCodecContext* c, AVFrame* f, Tally& tally)
{
    while (avcodec_receive_frame(c, f) >= 0)
        tally.take(c, f);
}

} // namespace dvdinput_detail

inline Delivered readAll(AVFormatContext* ctx)
{
    using namespace dvdinput_detail;
    Delivered d;
    avformat_find_stream_info(ctx, nullptr);
    std::vector<Decoder> decoders(ctx->nb_streams);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        d.codecs.push_back(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            d.videoTimeBase = ctx->streams[i]->time_base;
            d.frameRate = ctx->streams[i]->r_frame_rate;
            av_reduce(&d.displayAspect.num, &d.displayAspect.den,
                      int64_t{par->sample_aspect_ratio.num} * par->width,
                      int64_t{par->sample_aspect_ratio.den} * par->height, 1000);
        }
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoders[i].ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i].ctx, par);
        decoders[i].ctx->pkt_timebase = ctx->streams[i]->time_base;
        avcodec_open2(decoders[i].ctx, codec, nullptr);
    }
    Tally tally{d};
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ctx->streams[i]->r_frame_rate.num == 25)
            tally.perSecond = 25;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while ((d.readResult = av_read_frame(ctx, pkt)) >= 0) {
        AVCodecContext* c = decoders[static_cast<size_t>(pkt->stream_index)].ctx;
        if (avcodec_send_packet(c, pkt) >= 0)
            drain(c, frame, tally);
        av_packet_unref(pkt);
    }
    d.ioError = ctx->pb ? ctx->pb->error : 0;
    for (Decoder& dec : decoders) {
        avcodec_send_packet(dec.ctx, nullptr);
        drain(dec.ctx, frame, tally);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (d.audioSamples > 0)
        d.toneHz = static_cast<double>(tally.crossings) / (static_cast<double>(d.audioSamples) / d.sampleRate);
    return d;
}
