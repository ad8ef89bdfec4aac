/*
 * Writes test sources as program streams in which content tells position: each picture carries its
 * number as black and white bars, and the sound is a tone computed from the absolute sample
 * number. Pieces written separately therefore continue one another in number, time and phase.
 * writeSourcePiece opens the encoders a piece needs, feeds them in time order through a Writer,
 * drains them and ends the file; sourceFrameCode reads a number back from decoded luma.
 */
#include "numbered_source.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Each bit gets a bar of 352 / 16 = 22 pixels, and numbers up to 65535 can be told apart.
constexpr int kWidth = 352, kHeight = 240, kBits = 16;
// The first picture's timestamp, as on a disc: not 0.
constexpr int64_t kOriginTicks = 45000;

void paint(AVFrame* f, int n)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // A ramp from 90 to 153 that moves two pixels per picture, so neighbouring pictures
            // differ below the bars too.
            int v = 90 + (x + 2 * n) % 64;
            if (y < 40)
                v = (n >> (kBits - 1 - x * kBits / kWidth)) & 1 ? 235 : 16;
            f->data[0][y * f->linesize[0] + x] = uint8_t(v);
        }
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = 128;
}

void tone(AVFrame* f, int64_t first, double hz)
{
    for (int i = 0; i < f->nb_samples; ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * hz * double(first + i) / kSourceSampleRate));
        // One float plane per channel, so the encoder's sample format must be planar float.
        for (int ch = 0; ch < f->ch_layout.nb_channels; ++ch)
            reinterpret_cast<float*>(f->data[ch])[i] = v;
    }
}

struct Writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    // Frees whatever was opened, so writeSourcePiece can return at any step. The output is closed
    // before the context that holds its pointer.
    ~Writer()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        if (oc) {
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    // Call it after the encoder is opened, since the stream copies the parameters that opening
    // fills in.
    AVStream* add(AVCodecContext* c)
    {
        AVStream* st = avformat_new_stream(oc, nullptr);
        st->time_base = c->time_base;
        avcodec_parameters_from_context(st->codecpar, c);
        return st;
    }

    std::string openVideo(int gop)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        video = avcodec_alloc_context3(codec);
        video->width = kWidth;
        video->height = kHeight;
        video->framerate = {kSourceRateNum, kSourceRateDen};
        video->time_base = {kSourceRateDen, kSourceRateNum};
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // Closed groups, no B-pictures and a scene-cut threshold out of reach keep key pictures at
        // every gop-th picture.
        video->gop_size = gop;
        video->max_b_frames = 0;
        video->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        video->bit_rate = 2000000;
        av_opt_set_int(video, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        if (avcodec_open2(video, codec, nullptr) < 0)
            return "the MPEG-2 encoder does not open";
        videoStream = add(video);
        return {};
    }

    std::string openAudio()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
        audio = avcodec_alloc_context3(codec);
        audio->sample_fmt = codec->sample_fmts[0];
        audio->sample_rate = kSourceSampleRate;
        av_channel_layout_default(&audio->ch_layout, 2);
        audio->bit_rate = 192000;
        audio->time_base = {1, kSourceSampleRate};
        if (avcodec_open2(audio, codec, nullptr) < 0)
            return "the AC-3 encoder does not open";
        audioStream = add(audio);
        return {};
    }

    bool send(AVCodecContext* c, AVStream* st, const AVFrame* f)
    {
        if (avcodec_send_frame(c, f) < 0)
            return false;
        while (avcodec_receive_packet(c, pkt) >= 0) {
            // The muxer may choose its own time base, so packets are converted from the encoder's.
            // The origin then adds 45000 / 90000 = 0.5 s to sound and picture alike, which keeps
            // them in step.
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->pts += av_rescale_q(kOriginTicks, {1, 90000}, st->time_base);
            pkt->dts += av_rescale_q(kOriginTicks, {1, 90000}, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc, pkt) < 0)
                return false;
        }
        return true;
    }

    bool sendPicture(int n)
    {
        // Pictures and sound share this frame, so the old buffer and fields are cleared before new
        // ones are set.
        av_frame_unref(frame);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kWidth;
        frame->height = kHeight;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        paint(frame, n);
        // The time base is one picture, so the number in the whole source is also the timestamp.
        frame->pts = n;
        return send(video, videoStream, frame);
    }

    bool sendSound(int64_t first, double hz)
    {
        av_frame_unref(frame);
        frame->format = audio->sample_fmt;
        frame->sample_rate = kSourceSampleRate;
        av_channel_layout_default(&frame->ch_layout, 2);
        frame->nb_samples = audio->frame_size;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        tone(frame, first, hz);
        frame->pts = first;
        return send(audio, audioStream, frame);
    }
};

} // namespace

std::string writeSourcePiece(const std::string& path, const SourcePiece& p)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.oc, nullptr, "vob", path.c_str()) < 0)
        return "no program stream muxer";
    std::string error;
    if (p.frames > 0 && !(error = w.openVideo(p.gop)).empty())
        return error;
    if (p.audioTo > p.audioFrom && !(error = w.openAudio()).empty())
        return error;
    if (avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(w.oc, nullptr) < 0)
        return "cannot write " + path;
    int picture = 0;
    int64_t sample = p.audioFrom;
    // Interleaved by time, as a disc has them.
    while ((w.video && picture < p.frames) || (w.audio && sample < p.audioTo)) {
        // A finished or absent stream counts as infinitely late, which leaves the turn to the
        // other one.
        const double pictureAt = w.video && picture < p.frames ? sourceSeconds(p.firstFrame + picture) : INFINITY;
        const double soundAt = w.audio && sample < p.audioTo ? double(sample) / kSourceSampleRate : INFINITY;
        const bool ok = pictureAt <= soundAt ? w.sendPicture(p.firstFrame + picture++) : w.sendSound(sample, p.toneHz);
        if (!ok)
            return "cannot encode " + path;
        if (pictureAt > soundAt)
            sample += w.audio->frame_size;
    }
    // A null frame makes the encoder hand out the packets it still holds; they must be written
    // before the trailer.
    if ((w.video && !w.send(w.video, w.videoStream, nullptr)) || (w.audio && !w.send(w.audio, w.audioStream, nullptr)))
        return "cannot drain " + path;
    return av_write_trailer(w.oc) < 0 ? "cannot finish " + path : std::string();
}

int sourceFrameCode(const uint8_t* luma, int linesize, int width, int height)
{
    int n = 0;
    for (int b = 0; b < kBits; ++b) {
        // Edges follow the given width, so scaled pictures can be read as well.
        const int x0 = b * width / kBits, x1 = (b + 1) * width / kBits;
        long sum = 0, count = 0;
        for (int y = height * 5 / kHeight; y < height * 35 / kHeight; ++y)
            for (int x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x, ++count)
                sum += luma[y * linesize + x];
        // A bar is 1 when its mean luma exceeds 128. Only its middle part was summed, away from
        // edges that coding blurs.
        n = n * 2 + (sum > 128 * count ? 1 : 0);
    }
    return n;
}
