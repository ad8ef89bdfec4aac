/*
 * Encodes a drawn picture and generated sound with libavcodec, muxes them into a DVD program
 * stream and then corrects the audio ids in the finished file. ClipWriter handles one clip: it
 * opens the encoders, writes the header, feeds audio and pictures in step, drains the encoders and
 * writes the trailer. The muxer numbers audio per codec, so renumberAudio() afterwards walks the
 * file pack by pack and puts in the ids a DVD expects.
 */
#include "ps_writer.h"

#include "clicks.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kSampleRate = 48000;
constexpr double kTwoPi = 6.283185307179586;
// Samples per frame for PCM, which takes frames of any size.
constexpr int kPcmFrameSamples = 960;

AVCodecID codecId(discs::AudioCodec c)
{
    switch (c) {
    case discs::AudioCodec::Ac3: return AV_CODEC_ID_AC3;
    case discs::AudioCodec::Mpeg: return AV_CODEC_ID_MP2;
    case discs::AudioCodec::Lpcm: return AV_CODEC_ID_PCM_DVD;
    }
    return AV_CODEC_ID_NONE;
}

// The first substream (private stream 1) or stream id of a codec's tracks.
int substreamBase(discs::AudioCodec c)
{
    switch (c) {
    case discs::AudioCodec::Ac3: return 0x80;
    case discs::AudioCodec::Mpeg: return 0xC0;
    case discs::AudioCodec::Lpcm: return 0xA0;
    }
    return 0;
}

// A plain holder that can be copied, so it frees nothing itself; freeTrack() does that once for
// each track. The stream belongs to the format context.
struct Track {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    int64_t next = 0; // next frame's pts in the codec's time base
    int frameSize = 0;
    int toneHz = 0;
};

// Good for one clip: write() is called once, and the destructor releases whatever it had opened,
// also after a failure halfway. The title set is held by reference and must outlive the writer.
class ClipWriter {
public:
    ClipWriter(const discs::TitleSet& set, int firstFrame) : set_(set), firstFrame_(firstFrame) {}
    ~ClipWriter();

    std::string write(const std::string& path, int frames);

private:
    std::string openVideo();
    std::string openAudio(const discs::AudioTrack& track);
    std::string openStream(Track& t, const AVCodec* codec);
    void drawPicture(AVFrame* f, int frameInTitle) const;
    void fillTone(Track& t) const;
    void placeClicks(int frames);
    int encode(Track& t, AVFrame* f);

    const discs::TitleSet& set_;
    int firstFrame_;
    AVFormatContext* oc_ = nullptr;
    Track video_;
    std::vector<Track> audio_;
    // Shared by all tracks, since encode() hands each packet to the muxer before it fetches the
    // next.
    AVPacket* packet_ = av_packet_alloc();
    std::vector<double> clicks_; // seconds from the clip's first picture
};

void freeTrack(Track& t)
{
    avcodec_free_context(&t.ctx);
    av_frame_free(&t.frame);
}

ClipWriter::~ClipWriter()
{
    av_packet_free(&packet_);
    freeTrack(video_);
    for (Track& t : audio_)
        freeTrack(t);
    // Freeing the format context does not close its output file, so that has to happen first.
    if (oc_ && !(oc_->oformat->flags & AVFMT_NOFILE))
        avio_closep(&oc_->pb);
    avformat_free_context(oc_);
}

std::string ClipWriter::openStream(Track& t, const AVCodec* codec)
{
    if (avcodec_open2(t.ctx, codec, nullptr) < 0)
        return std::string("cannot open encoder ") + codec->name;
    t.stream = avformat_new_stream(oc_, nullptr);
    if (!t.stream)
        return "cannot add a stream";
    // Only a request: the muxer may choose another time base when the header is written, which is
    // why encode() rescales every packet.
    t.stream->time_base = t.ctx->time_base;
    t.stream->sample_aspect_ratio = t.ctx->sample_aspect_ratio;
    avcodec_parameters_from_context(t.stream->codecpar, t.ctx);
    // The muxer sizes its buffer model from the encoder's VBV figures.
    for (int i = 0; i < t.ctx->nb_coded_side_data; ++i) {
        const AVPacketSideData& side = t.ctx->coded_side_data[i];
        if (uint8_t* copy = av_stream_new_side_data(t.stream, side.type, side.size))
            std::copy_n(side.data, side.size, copy);
    }
    t.frame = av_frame_alloc();
    return {};
}

std::string ClipWriter::openVideo()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    video_.ctx = avcodec_alloc_context3(codec);
    AVCodecContext* c = video_.ctx;
    bool ntsc = set_.standard == discs::Standard::Ntsc;
    c->width = discs::width();
    c->height = discs::height(set_.standard);
    // One tick is one picture, so a picture's pts is simply its number in the clip.
    c->time_base = {discs::frameRateDen(set_.standard), discs::frameRateNum(set_.standard)};
    c->framerate = {discs::frameRateNum(set_.standard), discs::frameRateDen(set_.standard)};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = ntsc ? 15 : 12;
    c->max_b_frames = 2;
    c->bit_rate = 2500000;
    // The peak rate and buffer size give the encoder its VBV limits; 1835008 bits are 224 KiB.
    c->rc_max_rate = 9000000;
    c->rc_buffer_size = 1835008;
    // Closed GOPs: a reader that starts at any VOBU decodes it whole.
    if (!set_.openGops)
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (set_.interlaced)
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    // A threshold this high keeps scene-change detection from inserting I-frames, so GOPs keep the
    // regular length on which the chapter cuts of joined titles depend.
    av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
    AVRational display = set_.wide ? AVRational{16, 9} : AVRational{4, 3};
    // Pixel shape is display shape divided by picture shape: 4:3 at 720x480 gives 8:9, and 16:9
    // gives 32:27.
    c->sample_aspect_ratio = av_div_q(display, AVRational{c->width, c->height});
    std::string error = openStream(video_, codec);
    if (!error.empty())
        return error;
    video_.frame->format = c->pix_fmt;
    video_.frame->width = c->width;
    video_.frame->height = c->height;
    video_.frame->interlaced_frame = set_.interlaced;
    // Must agree with drawPicture(), which gives the even lines the earlier moment.
    video_.frame->top_field_first = set_.interlaced;
    return av_frame_get_buffer(video_.frame, 0) < 0 ? "no picture buffer" : "";
}

std::string ClipWriter::openAudio(const discs::AudioTrack& track)
{
    bool ac3 = track.codec == discs::AudioCodec::Ac3;
    const AVCodec* codec = avcodec_find_encoder(codecId(track.codec));
    Track t;
    t.toneHz = track.toneHz;
    t.ctx = avcodec_alloc_context3(codec);
    // The AC-3 encoder takes planar floats, the other two interleaved 16-bit samples; fillTone()
    // writes either layout.
    t.ctx->sample_fmt = ac3 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    t.ctx->sample_rate = kSampleRate;
    t.ctx->time_base = {1, kSampleRate};
    av_channel_layout_default(&t.ctx->ch_layout, track.channels);
    t.ctx->bit_rate = track.channels > 2 ? 384000 : 192000;
    // Stored before the encoder is opened, so the destructor frees the context if opening fails.
    audio_.push_back(t);
    Track& added = audio_.back();
    std::string error = openStream(added, codec);
    if (!error.empty())
        return error;
    added.frame->format = added.ctx->sample_fmt;
    added.frame->sample_rate = kSampleRate;
    // AC-3 asks for 1536 samples a frame and MP2 for 1152; an encoder that reports 0 gets the PCM
    // size.
    added.frameSize = added.ctx->frame_size > 0 ? added.ctx->frame_size : kPcmFrameSamples;
    added.frame->nb_samples = added.frameSize;
    av_channel_layout_copy(&added.frame->ch_layout, &added.ctx->ch_layout);
    return av_frame_get_buffer(added.frame, 0) < 0 ? "no sample buffer" : "";
}

void ClipWriter::drawPicture(AVFrame* f, int frameInTitle) const
{
    // The encoder may still hold the previous picture, as B-frames are coded out of order. This
    // gives the frame its own buffer when the old one is shared.
    av_frame_make_writable(f);
    int w = f->width, h = f->height;
    int perSecond = set_.standard == discs::Standard::Ntsc ? 30 : 25;
    // Whole seconds come first, then 40 rows for each: NTSC frame 95 is in second 3, so the
    // square's top is at 8 + 120 = 128. The remainder by h - 64 keeps the 48 rows clear of the
    // bottom border.
    int boxY = 8 + (frameInTitle / perSecond * 40) % (h - 64);
    for (int y = 0; y < h; ++y) {
        // An interlaced picture's bottom field comes half a frame later.
        int boxX = set_.interlaced ? 8 + (frameInTitle * 24 + (y & 1) * 12) % (w - 64)
                                   : 8 + (frameInTitle * 6) % (w - 64);
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            bool border = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
            bool box = x >= boxX && x < boxX + 48 && y >= boxY && y < boxY + 48;
            row[x] = box ? 235 : border ? 180 : 64;
        }
    }
    // The two chroma planes have half the width and height; 128 is neutral, so the picture is
    // grey.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < h / 2; ++y)
            std::fill_n(f->data[plane] + y * f->linesize[plane], w / 2, uint8_t{128});
}

void ClipWriter::fillTone(Track& t) const
{
    av_frame_make_writable(t.frame);
    int channels = t.ctx->ch_layout.nb_channels;
    for (int i = 0; i < t.frame->nb_samples; ++i) {
        // Time runs on from the samples already sent, so the sine has no break between audio
        // frames. It starts at 0 in every clip.
        double at = static_cast<double>(t.next + i) / kSampleRate;
        double v = t.toneHz ? 0.3 * std::sin(kTwoPi * t.toneHz * at) : discs::clickSample(clicks_, at);
        for (int ch = 0; ch < channels; ++ch) {
            if (t.ctx->sample_fmt == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float*>(t.frame->data[ch])[i] = static_cast<float>(v);
            else
                reinterpret_cast<int16_t*>(t.frame->data[0])[i * channels + ch] = static_cast<int16_t>(v * 32767);
        }
    }
}

// A click with every kClickSpacing-th picture of the title.
void ClipWriter::placeClicks(int frames)
{
    // The title's picture number picks the clicks, but their times count from the clip's start, as
    // fillTone() does. At a spacing of 10 and a first frame of 65, the first click falls on
    // picture 5 of the clip. Needs the time base that openVideo() sets.
    for (int i = 0; i < frames; ++i)
        if ((firstFrame_ + i) % discs::kClickSpacing == 0)
            clicks_.push_back(av_q2d(video_.ctx->time_base) * i);
}

// Sends one frame and writes every packet that is ready, which may be none. A null frame drains
// the encoder, after which it takes no more. Returns 0, or a negative error.
int ClipWriter::encode(Track& t, AVFrame* f)
{
    int rc = avcodec_send_frame(t.ctx, f);
    while (rc >= 0) {
        rc = avcodec_receive_packet(t.ctx, packet_);
        // EAGAIN means the encoder wants more input, EOF that it is drained; neither is a failure.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
            break;
        av_packet_rescale_ts(packet_, t.ctx->time_base, t.stream->time_base);
        packet_->stream_index = t.stream->index;
        // The muxer takes over the packet's data and leaves it blank for the next use, holding
        // packets back until it can write them in time order.
        rc = av_interleaved_write_frame(oc_, packet_);
    }
    return rc;
}

std::string ClipWriter::write(const std::string& path, int frames)
{
    if (avformat_alloc_output_context2(&oc_, nullptr, "dvd", path.c_str()) < 0)
        return "no dvd muxer";
    // All streams must be added before the header is written, and video comes first.
    std::string error = openVideo();
    for (const discs::AudioTrack& track : set_.audio)
        if (error.empty())
            error = openAudio(track);
    if (!error.empty())
        return error;
    if (avio_open(&oc_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create " + path;
    if (avformat_write_header(oc_, nullptr) < 0)
        return "cannot write the header of " + path;
    placeClicks(frames);
    // Audio stops short of the picture rather than beyond it.
    int64_t audioEnd = av_rescale_q(frames, video_.ctx->time_base, AVRational{1, kSampleRate});
    for (int i = 0; i < frames; ++i) {
        // Sound goes in ahead of the picture it accompanies. The first NTSC picture ends at sample
        // 1602, so two AC-3 frames of 1536 are sent before it. In a clip of 30 pictures, audioEnd
        // is 48048 and the track stops after 31 frames, at sample 47616.
        int64_t frameEnd = av_rescale_q(i + 1, video_.ctx->time_base, AVRational{1, kSampleRate});
        for (Track& t : audio_) {
            while (t.next < frameEnd && t.next + t.frameSize <= audioEnd) {
                fillTone(t);
                t.frame->pts = t.next;
                if (encode(t, t.frame) < 0)
                    return "audio encoding failed";
                t.next += t.frameSize;
            }
        }
        // The drawing uses the place in the title, the pts the place in the clip.
        drawPicture(video_.frame, firstFrame_ + i);
        video_.frame->pts = i;
        if (encode(video_, video_.frame) < 0)
            return "video encoding failed";
    }
    bool flushed = encode(video_, nullptr) >= 0;
    // The call stands left of the && so that each track is drained even when an earlier one
    // failed.
    for (Track& t : audio_)
        flushed = encode(t, nullptr) >= 0 && flushed;
    if (!flushed || av_write_trailer(oc_) < 0)
        return "cannot finish " + path;
    return {};
}

// The muxer numbers audio substreams per codec (AC-3 0x80, 0x81, ..., MPEG
// 0xC0, ..., LPCM 0xA0, ...), but a DVD carries its logical audio stream n in substream n of
// its codec. Maps the muxer's id of every track to base + track position.
std::map<int, int> logicalAudioIds(const discs::TitleSet& set)
{
    std::map<int, int> ids;
    std::map<int, int> counts; // per base
    for (size_t i = 0; i < set.audio.size(); ++i) {
        int base = substreamBase(set.audio[i].codec);
        // With MPEG as track 0 and AC-3 as track 1, 0xC0 stays 0xC0 and 0x80 becomes 0x81.
        ids[base + counts[base]++] = base + static_cast<int>(i);
    }
    return ids;
}

void renumberPack(uint8_t* pack, size_t size, const std::map<int, int>& ids)
{
    // Ids that are not in the map stay as they are. Each byte is looked up once, so a new id that
    // is also some other track's old id is not mapped again.
    auto patch = [&](uint8_t& id) {
        if (auto it = ids.find(id); it != ids.end())
            id = static_cast<uint8_t>(it->second);
    };
    size_t pos = 14 + (pack[13] & 7); // MPEG-2 pack header and its stuffing
    while (pos + 6 <= size && pack[pos] == 0 && pack[pos + 1] == 0 && pack[pos + 2] == 1) {
        uint8_t& streamId = pack[pos + 3];
        // The length field does not count the 6 bytes up to and including itself.
        size_t length = (pack[pos + 4] << 8 | pack[pos + 5]) + 6;
        // A system header lists its streams from byte 12 on, three bytes each with the id first.
        // In private stream 1 the substream id is the first payload byte, behind 9 fixed bytes and
        // the header data. Other packets carry the id in their start code.
        if (streamId == 0xBB)
            for (size_t e = pos + 12; e + 3 <= pos + length && e < size; e += 3)
                patch(pack[e]);
        else if (streamId == 0xBD && pos + 9 < size && pos + 9 + pack[pos + 8] < size)
            patch(pack[pos + 9 + pack[pos + 8]]);
        else
            patch(streamId);
        pos += length;
    }
}

std::string renumberAudio(const std::string& path, const discs::TitleSet& set)
{
    constexpr size_t kPack = 2048;
    std::map<int, int> ids = logicalAudioIds(set);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> pack(kPack);
    for (std::streamoff at = 0; file.read(reinterpret_cast<char*>(pack.data()), kPack); at += kPack) {
        renumberPack(pack.data(), kPack, ids);
        // Writes the pack back over itself; the seeks are also what lets a file stream change
        // between reading and writing.
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(pack.data()), kPack);
        file.seekg(at + static_cast<std::streamoff>(kPack));
    }
    return file.eof() ? "" : "cannot renumber the audio of " + path;
}

} // namespace

std::string writeProgramStream(const std::string& path, const discs::TitleSet& set, int frames, int firstFrame)
{
    // The temporary writer is destroyed at the end of this statement, which flushes and closes the
    // file before renumberAudio() opens it again.
    std::string error = ClipWriter(set, firstFrame).write(path, frames);
    return error.empty() ? renumberAudio(path, set) : error;
}
