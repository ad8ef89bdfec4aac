// Decodes what the engine wrote, for assertions on pixels and samples:
// the first picture of a file's video stream, and its first audio channel
// as floats. Header-only; used by the audio and video path tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

struct DecodedPicture {
    // Both stay 0 when nothing could be decoded. The chroma planes measure width / 2 by height /
    // 2, rounded down.
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v; // tightly packed planes, YUV 4:2:0

    // Truncated mean of one row. The picture must not be empty, since the sum is divided by width,
    // and row must lie below height. In a picture 160 wide, row 2 starts at index 320.
    int lumaRowMean(int row) const
    {
        long sum = 0;
        for (int x = 0; x < width; ++x)
            sum += y[size_t(row * width + x)];
        return int(sum / width);
    }
    // Here row counts chroma rows: luma row 100 corresponds to chroma row 50.
    int chromaRowMean(const std::vector<uint8_t>& plane, int row) const
    {
        long sum = 0;
        for (int x = 0; x < width / 2; ++x)
            sum += plane[size_t(row * (width / 2) + x)];
        return int(sum / (width / 2));
    }
};

struct DecodedAudio {
    int sample_rate = 0;
    std::vector<float> samples; // first channel

    // Largest absolute sample in a half-open span: at 48000 Hz, 0.5 to 1.0 covers indexes 24000 to
    // 47999. The span is cut at the end of the data, and an empty one gives 0, just as silence
    // does.
    float peak(double from_seconds, double to_seconds) const
    {
        float p = 0;
        for (size_t i = size_t(from_seconds * sample_rate); i < samples.size() && i < size_t(to_seconds * sample_rate);
             ++i)
            p = std::max(p, samples[i] < 0 ? -samples[i] : samples[i]);
        return p;
    }
    // One entry per sampling instant, because only one channel is kept, so the channel count plays
    // no part.
    double seconds() const { return sample_rate ? double(samples.size()) / sample_rate : 0; }
};

namespace decode_back_detail {

// Owns the demuxer, decoder, packet and frame. A null dec is the sign that some step of opening
// failed; each() then does nothing, and the decode functions return their empty result.
struct Decoder {
    AVFormatContext* ic = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;

    Decoder(const std::string& path, AVMediaType kind)
    {
        // avformat_open_input leaves ic null on failure, so returning early is fine for the
        // destructor.
        if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ic, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(ic, kind, -1, -1, &codec, 0);
        if (stream < 0)
            return;
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, ic->streams[stream]->codecpar);
        // Freeing also sets dec back to null, which is what each() tests.
        if (avcodec_open2(dec, codec, nullptr) < 0)
            avcodec_free_context(&dec);
    }
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&ic);
    }
    // Calls on_frame for every decoded frame until it returns false.
    template <typename F>
    void each(F on_frame)
    {
        if (!dec)
            return;
        // Shared by all the loops below: once on_frame returns false, reading stops and the final
        // drain is skipped too.
        bool more = true;
        while (more && av_read_frame(ic, pkt) >= 0) {
            // A packet may yield no frame or several, so frames are taken until the decoder has no
            // more to give.
            if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
                while (more && avcodec_receive_frame(dec, frame) >= 0)
                    more = on_frame(frame);
            // Needed for packets of other streams as well, before the packet is used for the next
            // read.
            av_packet_unref(pkt);
        }
        // A null packet tells the decoder that the input has ended, and it hands out the frames it
        // was still holding back.
        if (more && avcodec_send_packet(dec, nullptr) >= 0)
            while (more && avcodec_receive_frame(dec, frame) >= 0)
                more = on_frame(frame);
    }
};

// Copies row by row because linesize may include padding. With w 160 and linesize 192, row 2 is
// read from offset 384 and written at 320. One byte per sample is assumed.
inline std::vector<uint8_t> plane(const AVFrame* f, int p, int w, int h)
{
    std::vector<uint8_t> out(size_t(w * h));
    for (int r = 0; r < h; ++r)
        std::copy_n(f->data[p] + r * f->linesize[p], w, out.begin() + r * w);
    return out;
}

} // namespace decode_back_detail

inline DecodedPicture decodeFirstPicture(const std::string& path)
{
    DecodedPicture pic;
    decode_back_detail::Decoder d(path, AVMEDIA_TYPE_VIDEO);
    d.each([&](const AVFrame* f) {
        pic.width = f->width;
        pic.height = f->height;
        pic.y = decode_back_detail::plane(f, 0, f->width, f->height);
        pic.u = decode_back_detail::plane(f, 1, f->width / 2, f->height / 2);
        pic.v = decode_back_detail::plane(f, 2, f->width / 2, f->height / 2);
        // Stops after the first frame, so a long file is not decoded to its end.
        return false;
    });
    return pic;
}

inline DecodedAudio decodeAudio(const std::string& path)
{
    DecodedAudio audio;
    decode_back_detail::Decoder d(path, AVMEDIA_TYPE_AUDIO);
    d.each([&](const AVFrame* f) {
        audio.sample_rate = f->sample_rate;
        const int channels = f->ch_layout.nb_channels;
        for (int i = 0; i < f->nb_samples; ++i) {
            float s = 0;
            // Planar formats keep the first channel alone in data[0]; packed ones interleave the
            // channels, so stereo sample 3 is at index 6. Integers are scaled to the float range:
            // 16384 in 16 bits becomes 0.5. A format not listed adds zeros, which keeps the length
            // right.
            switch (f->format) {
            case AV_SAMPLE_FMT_FLTP: s = reinterpret_cast<const float*>(f->data[0])[i]; break;
            case AV_SAMPLE_FMT_FLT: s = reinterpret_cast<const float*>(f->data[0])[i * channels]; break;
            case AV_SAMPLE_FMT_S16P: s = reinterpret_cast<const int16_t*>(f->data[0])[i] / 32768.0f; break;
            case AV_SAMPLE_FMT_S16: s = reinterpret_cast<const int16_t*>(f->data[0])[i * channels] / 32768.0f; break;
            case AV_SAMPLE_FMT_S32P: s = float(reinterpret_cast<const int32_t*>(f->data[0])[i] / 2147483648.0); break;
            default: break;
            }
            audio.samples.push_back(s);
        }
        return true;
    });
    return audio;
}
