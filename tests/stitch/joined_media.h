// What a converted file holds, decoded, for comparing a joined file with the
// one-run file: each picture's number (by a code reader the test gives) and
// time, and the first audio channel's samples. And the measures that tell a
// seam: how far a tone is shifted against another's, and its level.
// Header-only; shared by the joiner and the segmented-row tests.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using FrameCodeReader = std::function<int(const AVFrame*)>;

struct DecodedFile {
    bool opened = false;
    std::vector<int> codes;       // each picture's number, in presentation order
    std::vector<double> times;    // each picture's time, seconds
    std::vector<float> samples;   // first channel
    int sampleRate = 0;
    double audioStart = 0;        // seconds, of the first sample decoded
    int decodeErrors = 0;         // packets the decoders refused
    double videoDuration() const { return times.size() < 2 ? 0 : times.back() - times.front(); }
};

inline float firstChannel(const AVFrame* f, int i)
{
    switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[0])[i];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[i * f->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->data[0])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[i * f->ch_layout.nb_channels] / 32768.0f;
    default: return 0;
    }
}

inline DecodedFile decodeFile(const std::string& path, const FrameCodeReader& codeOf)
{
    DecodedFile d;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return d;
    d.opened = avformat_find_stream_info(ic, nullptr) >= 0;
    std::vector<AVCodecContext*> decoders(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec || (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO))
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        decoders[i]->pkt_timebase = ic->streams[i]->time_base;
        if (avcodec_open2(decoders[i], codec, nullptr) < 0)
            avcodec_free_context(&decoders[i]);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&](AVCodecContext* c) {
        while (avcodec_receive_frame(c, f) >= 0) {
            const double at = f->best_effort_timestamp * av_q2d(c->pkt_timebase);
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                d.codes.push_back(codeOf(f));
                d.times.push_back(at);
            } else {
                if (d.samples.empty())
                    d.audioStart = at;
                d.sampleRate = f->sample_rate;
                for (int i = 0; i < f->nb_samples; ++i)
                    d.samples.push_back(firstChannel(f, i));
            }
            av_frame_unref(f);
        }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        AVCodecContext* c = decoders[size_t(pkt->stream_index)];
        if (c) {
            if (avcodec_send_packet(c, pkt) < 0)
                ++d.decodeErrors;
            take(c);
        }
        av_packet_unref(pkt);
    }
    for (AVCodecContext*& c : decoders)
        if (c) {
            avcodec_send_packet(c, nullptr);
            take(c);
            avcodec_free_context(&c);
        }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return d;
}

// The phase of a `hz` tone over samples [from, from + count), radians.
inline double tonePhase(const std::vector<float>& x, size_t from, size_t count, double hz, int rate)
{
    double re = 0, im = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) {
        const double w = 2 * M_PI * hz * double(i) / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return std::atan2(im, re);
}

// How many samples `b`'s tone lags `a`'s over [from, from + count).
inline double toneShiftSamples(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t count,
                               double hz, int rate)
{
    double d = tonePhase(a, from, count, hz, rate) - tonePhase(b, from, count, hz, rate);
    while (d > M_PI)
        d -= 2 * M_PI;
    while (d < -M_PI)
        d += 2 * M_PI;
    return d * rate / (2 * M_PI * hz);
}

inline double rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i, ++n)
        sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}
