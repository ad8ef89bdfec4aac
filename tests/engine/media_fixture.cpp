/*
 * Writes small media files by running a drawn gradient and a sine tone through libavcodec encoders
 * into a libavformat muxer, and reads files back into plain facts a test can compare. One Writer
 * holds the libraries' objects during a write, and drain carries each encoder's packets to the
 * muxer. Encoders, streams and chapters must be in place before the header; packets, the flush of
 * each encoder and the trailer follow. Errors travel as text, empty for success.
 */
#include "media_fixture.h"

#include "engine/chapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace {

// Owns what one write allocates, so that an early return with an error text still releases it. The
// streams belong to oc and are freed with it.
struct Writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVCodecContext* aenc2 = nullptr;
    AVStream* ast2 = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;

    ~Writer()
    {
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        avcodec_free_context(&aenc2);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        if (oc) {
            // avformat_free_context does not close pb, so the file has to be closed first.
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }
};

// Sends one frame and writes each packet the encoder has ready; a null frame starts the flush.
// Needing more input (EAGAIN) and being fully flushed (EOF) both count as success, even if no
// packet came out.
int drain(Writer& w, AVCodecContext* enc, AVStream* st, const AVFrame* frame)
{
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0)
        return rc;
    while ((rc = avcodec_receive_packet(enc, w.pkt)) >= 0) {
        // The muxer may choose its own time base when it writes the header. With 1/25 in the
        // encoder and 1/90000 in an MPEG program stream, tick 1 becomes 3600.
        av_packet_rescale_ts(w.pkt, enc->time_base, st->time_base);
        w.pkt->stream_index = st->index;
        if ((rc = av_interleaved_write_frame(w.oc, w.pkt)) < 0)
            return rc;
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : rc;
}

std::string openVideo(Writer& w, const MediaFixture& f)
{
    const AVCodec* codec = avcodec_find_encoder(f.video_codec);
    if (!codec)
        return "no video encoder";
    w.venc = avcodec_alloc_context3(codec);
    w.venc->width = f.width;
    w.venc->height = f.height;
    // One tick is one frame: 25/1 becomes 1/25, so writeVideo can count pts in frames.
    w.venc->time_base = av_inv_q(f.frame_rate);
    w.venc->framerate = f.frame_rate;
    w.venc->sample_aspect_ratio = f.sample_aspect;
    w.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    w.venc->gop_size = 5;
    w.venc->bit_rate = 1000000;
    // Has to be set before avcodec_open2: the encoder then puts its headers into extradata, which
    // avcodec_parameters_from_context copies to the stream below.
    if (w.oc->oformat->flags & AVFMT_GLOBALHEADER)
        w.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.venc, codec, nullptr) < 0)
        return "video encoder does not open";
    w.vst = avformat_new_stream(w.oc, nullptr);
    w.vst->time_base = w.venc->time_base;
    w.vst->sample_aspect_ratio = f.sample_aspect;
    avcodec_parameters_from_context(w.vst->codecpar, w.venc);
    return {};
}

// Fills either pair of audio fields in Writer. *enc is set before avcodec_open2 can fail, so
// ~Writer frees the context then too.
std::string openAudio(Writer& w, const MediaFixture& f, int rate, AVCodecContext** enc, AVStream** st)
{
    const AVCodec* codec = avcodec_find_encoder(f.audio_codec);
    if (!codec)
        return "no audio encoder";
    AVCodecContext* a = *enc = avcodec_alloc_context3(codec);
    a->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    a->sample_rate = rate;
    av_channel_layout_default(&a->ch_layout, f.channels);
    a->bit_rate = f.channels > 2 ? 384000 : 192000;
    a->time_base = {1, rate};
    if (w.oc->oformat->flags & AVFMT_GLOBALHEADER)
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a, codec, nullptr) < 0)
        return "audio encoder does not open";
    *st = avformat_new_stream(w.oc, nullptr);
    (*st)->time_base = a->time_base;
    avcodec_parameters_from_context((*st)->codecpar, a);
    return {};
}

// Draws a diagonal gradient that shifts with the picture number n. Sums above 255 wrap in the
// cast: x 175, y 143 and n 9 give 345, stored as 89.
void paintPicture(AVFrame* frame, int n)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + n * 3);
    for (int y = 0; y < frame->height / 2; ++y)
        for (int x = 0; x < frame->width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + n * 2);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + n * 5);
        }
}

// Writes a 440 Hz sine, the same in each channel. The phase comes from the position in the whole
// tone, so frames join without a click: at 48000 Hz a period is about 109.1 samples, which does
// not divide an 1152-sample frame.
void fillTone(AVFrame* frame, int64_t first_sample)
{
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    for (int i = 0; i < frame->nb_samples; ++i) {
        double v = 0.3 * std::sin(2 * M_PI * 440.0 * double(first_sample + i) / frame->sample_rate);
        for (int c = 0; c < channels; ++c) {
            if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P) {
                int16_t s = int16_t(v * 32767);
                if (planar)
                    reinterpret_cast<int16_t*>(frame->data[c])[i] = s;
                else
                    reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] = s;
            } else {
                float s = float(v);
                if (planar)
                    reinterpret_cast<float*>(frame->data[c])[i] = s;
                else
                    reinterpret_cast<float*>(frame->data[0])[i * channels + c] = s;
            }
        }
    }
}

// Only the timestamps carry the gaps; the picture number n goes on without a jump. pts counts
// frames from start.
std::string writeVideo(Writer& w, const MediaFixture& f, int64_t start)
{
    AVFrame* frame = av_frame_alloc();
    frame->width = f.width;
    frame->height = f.height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    std::string err;
    int64_t pts = start;
    for (int n = 0; n < f.frames && err.empty(); ++n, ++pts) {
        // With drop_every 5 an extra tick is added at n 4, 8 and so on, giving 0 1 2 3 5 6 7 8 10:
        // each fifth timestamp is missing.
        if (f.drop_every > 0 && n > 0 && n % (f.drop_every - 1) == 0)
            ++pts;
        // With leaps 2 and leap_frames 100 the timestamps are 0, 101, 202, 203.
        if (n > 0 && n <= f.leaps)
            pts += f.leap_frames;
        // The encoder may still hold a reference to the last picture; this gives the frame a
        // buffer of its own before it is repainted.
        av_frame_make_writable(frame);
        paintPicture(frame, n);
        frame->pts = pts;
        if (drain(w, w.venc, w.vst, frame) < 0)
            err = "video encoding failed";
    }
    av_frame_free(&frame);
    if (err.empty() && drain(w, w.venc, w.vst, nullptr) < 0)
        err = "video flush failed";
    return err;
}

std::string writeAudio(Writer& w, AVCodecContext* enc, AVStream* st, double seconds, double start_seconds)
{
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = enc->frame_size > 0 ? enc->frame_size : 1024;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    av_frame_get_buffer(frame, 0);
    const int64_t total = int64_t(seconds * enc->sample_rate);
    const int64_t start = int64_t(start_seconds * enc->sample_rate);
    std::string err;
    // Whole frames only, so the sound can run past total: 0.4 s at 48000 Hz is 19200 samples,
    // which takes 17 MP2 frames of 1152, or 19584 samples.
    for (int64_t done = 0; done < total && err.empty(); done += frame->nb_samples) {
        av_frame_make_writable(frame);
        fillTone(frame, done);
        frame->pts = start + done;
        if (drain(w, enc, st, frame) < 0)
            err = "audio encoding failed";
    }
    av_frame_free(&frame);
    if (err.empty() && drain(w, enc, st, nullptr) < 0)
        err = "audio flush failed";
    return err;
}

// A chapter ends where the next starts, the last at the video's length. 50 frames at 25 fps with
// starts 0, 0.8 and 1.4 give 0-800, 800-1400 and 1400-2000 ms.
bool addChapters(AVFormatContext* oc, const MediaFixture& f)
{
    const double end = double(f.frames) * av_q2d(av_inv_q(f.frame_rate));
    const std::vector<double>& starts = f.chapter_starts;
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::string title = "Chapter " + std::to_string(i + 1);
        if (!engine_add_chapter(oc, int64_t(i) + 1, {1, 1000}, llround(starts[i] * 1000),
                                llround((i + 1 < starts.size() ? starts[i + 1] : end) * 1000), title.c_str()))
            return false;
    }
    return true;
}

} // namespace

std::string writeMediaFixture(const std::string& path, const MediaFixture& f)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.oc, nullptr, f.format.empty() ? nullptr : f.format.c_str(),
                                       path.c_str()) < 0)
        return "no output format";
    w.pkt = av_packet_alloc();
    std::string err;
    if (f.frames > 0)
        err = openVideo(w, f);
    if (err.empty() && f.audio_codec != AV_CODEC_ID_NONE)
        err = openAudio(w, f, f.sample_rate, &w.aenc, &w.ast);
    if (err.empty() && f.audio_codec != AV_CODEC_ID_NONE && f.second_audio_rate > 0)
        err = openAudio(w, f, f.second_audio_rate, &w.aenc2, &w.ast2);
    if (!err.empty())
        return err;
    if (!addChapters(w.oc, f))
        return "no memory for the chapters";
    if (avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create " + path;
    if (avformat_write_header(w.oc, nullptr) < 0)
        return "header not written";
    // Video first, then audio: the interleaving muxer sorts them by time.
    if (w.venc)
        err = writeVideo(w, f, av_rescale_q(int64_t(f.start_seconds * 1e6), {1, 1000000}, w.venc->time_base));
    // An audio_seconds of 0 is kept as given: the audio stream exists but gets no tone.
    double seconds = f.audio_seconds >= 0 ? f.audio_seconds
                     : f.frames > 0       ? double(f.frames) * av_q2d(av_inv_q(f.frame_rate))
                                          : 0.4;
    if (err.empty() && w.aenc)
        err = writeAudio(w, w.aenc, w.ast, seconds, f.start_seconds);
    if (err.empty() && w.aenc2)
        err = writeAudio(w, w.aenc2, w.ast2, seconds, f.start_seconds);
    if (err.empty() && av_write_trailer(w.oc) < 0)
        err = "trailer not written";
    if (err.empty() && f.repeats > 1) {
        // Closing flushes the buffered bytes to disk before the file is read back, and sets pb to
        // null so that ~Writer does not close it again.
        avio_closep(&w.oc->pb);
        const std::string once = testsupport::readFile(path);
        std::string all;
        for (int i = 0; i < f.repeats; ++i)
            all += once;
        testsupport::writeFile(path, all);
    }
    return err;
}

ProbedFile probeMedia(const std::string& path)
{
    ProbedFile out;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return out;
    out.opened = avformat_find_stream_info(ic, nullptr) >= 0;
    out.format = ic->iformat->name;
    std::vector<int64_t> first(ic->nb_streams, AV_NOPTS_VALUE), last(ic->nb_streams, AV_NOPTS_VALUE);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        ProbedStream s;
        s.kind = par->codec_type;
        s.codec = par->codec_id;
        s.width = par->width;
        s.height = par->height;
        s.sample_rate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.bit_rate = par->bit_rate;
        s.frame_rate = ic->streams[i]->avg_frame_rate;
        out.streams.push_back(s);
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        const unsigned i = unsigned(pkt->stream_index);
        // The rows were made before reading began; a packet of a stream that appeared later has
        // none and is left out.
        if (i < out.streams.size()) {
            if (pkt->flags & AV_PKT_FLAG_KEY)
                out.streams[i].key_packets.push_back(out.streams[i].packets);
            ++out.streams[i].packets;
            if (pkt->pts != AV_NOPTS_VALUE) {
                // Packets come in decoding order, so the earliest start and the latest end are
                // searched for rather than taken from the first and last packet.
                if (first[i] == AV_NOPTS_VALUE || pkt->pts < first[i])
                    first[i] = pkt->pts;
                if (last[i] == AV_NOPTS_VALUE || pkt->pts + pkt->duration > last[i])
                    last[i] = pkt->pts + pkt->duration;
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (first[i] == AV_NOPTS_VALUE)
            continue;
        const double tb = av_q2d(ic->streams[i]->time_base);
        out.streams[i].first_pts = double(first[i]) * tb;
        out.streams[i].duration = double(last[i] - first[i]) * tb;
    }
    avformat_close_input(&ic);
    return out;
}

std::string fixtureIn(const testsupport::TempDir& dir, const MediaFixture& fixture, const std::string& name)
{
    const std::string path = dir.file(name);
    // EXPECT, because gtest's ASSERT macros need a function returning void; the path is returned
    // even after a failure.
    EXPECT_EQ(writeMediaFixture(path, fixture), "") << path;
    return path;
}
