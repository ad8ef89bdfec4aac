/*
 * Turns a DVD pack stream into a NUT stream of raw pictures and sound, with the subpictures
 * painted into the video. All work is pulled by read(), which calls pump() until the muxer has put
 * bytes into out_. The demuxer fetches packs through readDemuxed, which diverts subpicture packs
 * to the burner, so a picture must wait in a ring until the subpictures for its time have been
 * read. LPCM sound is decoded and other audio is copied. An error is kept in error_, and read()
 * reports it once the bytes already made are gone.
 */
#include "formats/dvd/burn_in_stream.h"

#include "disc/packs.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// A subpicture must arrive before its time; a video packet runs ahead of
// the pack clock by its buffer delay, at most about 0.7 s on a DVD.
constexpr double kHoldSeconds = 1.0;
// Enough pictures for the hold at 30 per second, with room.
constexpr size_t kHeldPictures = 48;
// More than the samples of one LPCM pack (2 KB of 16 to 24-bit samples)
// decode to.
constexpr size_t kPcmBufferSize = 16 * 1024;

int readPacks(void* opaque, uint8_t* buf, int size)
{
    return static_cast<BurnInStream*>(opaque)->readDemuxed(buf, size);
}

// Makes a custom I/O context with its callback in either the read or the write slot. If the
// context cannot be made, the buffer still belongs to this function and is freed here.
AVIOContext* ioContext(void* opaque, bool writing, int (*callback)(void*, uint8_t*, int))
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferSize, writing, opaque, writing ? nullptr : callback,
                                                  writing ? callback : nullptr, nullptr)
                             : nullptr;
    if (!io)
        av_free(buffer);
    return io;
}

void freeIo(AVIOContext** io)
{
    // libavformat may have replaced the buffer given at creation, so the context's current one is
    // freed. avio_context_free does not free it.
    if (*io)
        av_freep(&(*io)->buffer);
    avio_context_free(io);
}

AVRational frameRateOf(const AVStream* st, const AVCodecContext* decoder)
{
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        return st->avg_frame_rate;
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0)
        return st->r_frame_rate;
    return decoder->framerate.num > 0 ? decoder->framerate : AVRational{25, 1};
}

} // namespace

std::unique_ptr<BurnInStream> BurnInStream::open(std::unique_ptr<PgcStream> source,
                                                 const std::array<DvdColour, 16>& palette, PictureSize size,
                                                 int* error)
{
    // Each step needs the results of the one before: the decoder wants the demuxer's streams, the
    // muxer wants the picture size and format. On failure the destructor frees whatever was made
    // so far.
    std::unique_ptr<BurnInStream> stream(new BurnInStream);
    stream->source_ = std::move(source);
    stream->burner_ = SubpictureBurner::open(palette, size);
    *error = stream->burner_ ? stream->openDemuxer() : AVERROR_DECODER_NOT_FOUND;
    if (*error >= 0)
        *error = stream->openVideo();
    if (*error >= 0)
        *error = stream->openMuxer();
    return *error < 0 ? nullptr : std::move(stream);
}

BurnInStream::~BurnInStream()
{
    for (AVFrame*& f : held_)
        av_frame_free(&f);
    av_packet_free(&packet_);
    av_packet_free(&outPacket_);
    av_frame_free(&decoded_);
    // Each format context goes before its I/O context, since it still points there. With custom
    // I/O libavformat leaves the I/O context to its owner, hence freeIo after both.
    if (mux_)
        avformat_free_context(mux_);
    freeIo(&muxIo_);
    avcodec_free_context(&video_);
    avcodec_free_context(&pcm_);
    av_buffer_pool_uninit(&samples_);
    avformat_close_input(&demux_);
    freeIo(&demuxIo_);
    sws_freeContext(scaler_);
    av_buffer_pool_uninit(&pictures_);
}

int BurnInStream::openDemuxer()
{
    demuxIo_ = ioContext(this, false, readPacks);
    demux_ = demuxIo_ ? avformat_alloc_context() : nullptr;
    packet_ = av_packet_alloc();
    outPacket_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    if (!demux_ || !packet_ || !outPacket_ || !decoded_)
        return AVERROR(ENOMEM);
    demux_->pb = demuxIo_;
    demux_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Naming the format skips probing. On failure this call frees the context and sets demux_ to
    // null, so the destructor has nothing to close twice.
    int rc = avformat_open_input(&demux_, "", av_find_input_format("mpeg"), nullptr);
    if (rc >= 0)
        rc = avformat_find_stream_info(demux_, nullptr);
    // A read error of the source explains a failure better than the demuxer's own code, and it
    // also counts when the probing itself seemed to succeed.
    if (demuxIo_->error < 0 && demuxIo_->error != AVERROR_EOF)
        return demuxIo_->error;
    if (rc < 0)
        return rc;
    videoIndex_ = av_find_best_stream(demux_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return videoIndex_ < 0 ? AVERROR_INVALIDDATA : 0;
}

int BurnInStream::openVideo()
{
    const AVStream* st = demux_->streams[videoIndex_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    video_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!video_)
        return AVERROR_DECODER_NOT_FOUND;
    avcodec_parameters_to_context(video_, st->codecpar);
    video_->pkt_timebase = st->time_base;
    if (int rc = avcodec_open2(video_, codec, nullptr); rc < 0)
        return rc;
    // The first size and format hold for the whole output; copyPicture scales later pictures that
    // differ.
    width_ = st->codecpar->width;
    height_ = st->codecpar->height;
    format_ = static_cast<AVPixelFormat>(st->codecpar->format);
    if (width_ <= 0 || height_ <= 0 || format_ == AV_PIX_FMT_NONE)
        return AVERROR_INVALIDDATA;
    // One picture's length in stream ticks: at 1/90000 this is 3600 for 25 pictures a second and
    // 3003 for 30000/1001. At least 1, so that the times deliver() makes up always move forward.
    frameTicks_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(frameRateOf(st, video_)), st->time_base));
    holdTicks_ = av_rescale_q(static_cast<int64_t>(kHoldSeconds * 1000), {1, 1000}, st->time_base);
    // Alignment 1 packs the rows without gaps, as raw video is stored; deliver() lays out its
    // planes the same way. 720x576 in 4:2:0 takes 622080 bytes.
    pictureSize_ = av_image_get_buffer_size(format_, width_, height_, 1);
    pictures_ = pictureSize_ > 0 ? av_buffer_pool_init(static_cast<size_t>(pictureSize_), av_buffer_allocz) : nullptr;
    // The ring's frames are made once; hold() and deliver() only move picture references in and
    // out of them.
    for (size_t i = 0; i < kHeldPictures; ++i)
        held_.push_back(av_frame_alloc());
    bool allocated = std::all_of(held_.begin(), held_.end(), [](AVFrame* f) { return f != nullptr; });
    return pictures_ && allocated ? 0 : AVERROR(ENOMEM);
}

int BurnInStream::openMuxer()
{
    if (avformat_alloc_output_context2(&mux_, nullptr, "nut", nullptr) < 0)
        return AVERROR_MUXER_NOT_FOUND;
    muxIo_ = ioContext(this, true, writeOut);
    if (!muxIo_)
        return AVERROR(ENOMEM);
    mux_->pb = muxIo_;
    mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // outIndex_ gets one entry for each input stream, -1 for those left out, so that pump() can
    // look it up by input index.
    for (unsigned i = 0; i < demux_->nb_streams; ++i) {
        const AVStream* in = demux_->streams[i];
        bool video = static_cast<int>(i) == videoIndex_;
        if (!video && in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            outIndex_.push_back(-1);
            continue;
        }
        AVStream* out = avformat_new_stream(mux_, nullptr);
        if (!out)
            return AVERROR(ENOMEM);
        outIndex_.push_back(out->index);
        out->time_base = in->time_base;
        if (video) {
            describeRawVideo(in, out);
        } else if (in->codecpar->codec_id == AV_CODEC_ID_PCM_DVD) {
            pcmIndex_ = static_cast<int>(i);
            if (int rc = openPcm(in, out->codecpar); rc < 0)
                return rc;
        } else {
            avcodec_parameters_copy(out->codecpar, in->codecpar);
            // The tag belongs to the source container; 0 lets the muxer choose its own.
            out->codecpar->codec_tag = 0;
        }
    }
    return avformat_write_header(mux_, nullptr);
}

void BurnInStream::describeRawVideo(const AVStream* in, AVStream* out) const
{
    AVCodecParameters* par = out->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    // The tag tells a reader of the raw video how its pixels are laid out.
    par->codec_tag = avcodec_pix_fmt_to_codec_tag(format_);
    par->format = format_;
    par->width = width_;
    par->height = height_;
    par->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
    par->field_order = in->codecpar->field_order;
    par->color_range = in->codecpar->color_range;
    par->color_space = in->codecpar->color_space;
    par->chroma_location = in->codecpar->chroma_location;
    out->sample_aspect_ratio = par->sample_aspect_ratio; // what NUT stores
    out->avg_frame_rate = in->avg_frame_rate;
    out->r_frame_rate = in->r_frame_rate;
}

int BurnInStream::openPcm(const AVStream* in, AVCodecParameters* out)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_DVD);
    pcm_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    // One size fits all: each decoded LPCM frame takes a whole buffer, and writePcm refuses a
    // larger one.
    samples_ = av_buffer_pool_init(kPcmBufferSize, av_buffer_alloc);
    if (!pcm_ || !samples_)
        return AVERROR(ENOMEM);
    avcodec_parameters_to_context(pcm_, in->codecpar);
    pcm_->pkt_timebase = in->time_base;
    if (int rc = avcodec_open2(pcm_, codec, nullptr); rc < 0)
        return rc;
    // The decoder gives 16-bit samples, or 32-bit ones for 20 and 24 bits.
    bool wide = in->codecpar->format == AV_SAMPLE_FMT_S32;
    out->codec_type = AVMEDIA_TYPE_AUDIO;
    out->codec_id = wide ? AV_CODEC_ID_PCM_S32LE : AV_CODEC_ID_PCM_S16LE;
    out->sample_rate = in->codecpar->sample_rate;
    av_channel_layout_copy(&out->ch_layout, &in->codecpar->ch_layout);
    out->bits_per_coded_sample = wide ? 32 : 16;
    // Bytes for one sample of all channels: 4 for 16-bit stereo, 24 for six channels at 32 bits.
    out->block_align = out->ch_layout.nb_channels * (wide ? 4 : 2);
    return 0;
}

// Sends one LPCM packet through the decoder and writes what comes out as plain PCM. A packet the
// decoder refuses is dropped, and the sound goes on with the next.
void BurnInStream::writePcm(const AVPacket* packet)
{
    const AVStream* st = demux_->streams[pcmIndex_];
    if (avcodec_send_packet(pcm_, packet) < 0)
        return;
    while (error_ == 0 && avcodec_receive_frame(pcm_, decoded_) >= 0) {
        int size = av_samples_get_buffer_size(nullptr, decoded_->ch_layout.nb_channels, decoded_->nb_samples,
                                              static_cast<AVSampleFormat>(decoded_->format), 1);
        // A frame larger than the pool's buffers gets none and ends the run like a failed
        // allocation; an empty frame is skipped.
        AVBufferRef* buffer = size > 0 && static_cast<size_t>(size) <= kPcmBufferSize ? av_buffer_pool_get(samples_)
                                                                                       : nullptr;
        if (!buffer && size > 0) {
            error_ = AVERROR(ENOMEM); // as for a picture: the run stops rather than lose the sound
        } else if (buffer) {
            // The samples are interleaved, so the first plane holds all channels.
            std::memcpy(buffer->data, decoded_->data[0], static_cast<size_t>(size));
            AVPacket* p = outPacket_;
            // The packet takes over the buffer's reference, which then goes to the muxer, so
            // nothing is released here.
            p->buf = buffer;
            p->data = buffer->data;
            p->size = size;
            p->pts = p->dts = decoded_->best_effort_timestamp;
            // 960 samples at 48000 per second are 1800 ticks of 1/90000.
            p->duration = av_rescale_q(decoded_->nb_samples, {1, decoded_->sample_rate}, st->time_base);
            p->flags = AV_PKT_FLAG_KEY;
            p->stream_index = outIndex_[static_cast<size_t>(pcmIndex_)];
            write(p, st->time_base);
        }
        av_frame_unref(decoded_);
    }
}

int BurnInStream::writeOut(void* opaque, uint8_t* buf, int size)
{
    auto* self = static_cast<BurnInStream*>(opaque);
    // The muxer's bytes gather here until read() hands them out; all of them are accepted each
    // time.
    self->out_.insert(self->out_.end(), buf, buf + size);
    return size;
}

// A packet the muxer refuses (its time runs backwards) is damaged and
// dropped, as a decoder drops one; the run goes on.
void BurnInStream::write(AVPacket* packet, AVRational from)
{
    // Writing the header may have changed the output's time base, so it is read from the muxer's
    // stream for each packet and not assumed equal to the input's.
    av_packet_rescale_ts(packet, from, mux_->streams[packet->stream_index]->time_base);
    if (av_interleaved_write_frame(mux_, packet) < 0)
        av_packet_unref(packet);
}

// A null packet starts the decoder's draining: the loop then fetches the pictures it kept back for
// reordering, which finish() relies on.
void BurnInStream::decodeVideo(const AVPacket* packet)
{
    // A packet the decoder refuses is damaged; its neighbours still decode.
    if (avcodec_send_packet(video_, packet) < 0 && packet)
        return;
    while (avcodec_receive_frame(video_, decoded_) >= 0)
        hold(decoded_);
}

void BurnInStream::hold(AVFrame* frame)
{
    // A full ring sends its oldest picture out early, which bounds memory when the times never let
    // a picture become ready.
    if (heldCount_ == held_.size())
        deliverOldest();
    // The slot wraps around: first 46 with 5 held in a ring of 48 gives slot 3. The move leaves
    // `frame` empty for the decoder's next picture.
    av_frame_move_ref(held_[(heldFirst_ + heldCount_) % held_.size()], frame);
    ++heldCount_;
}

int BurnInStream::deliverReady(bool all)
{
    while (heldCount_ > 0 && error_ == 0) {
        AVFrame* f = held_[heldFirst_];
        int64_t pts = f->best_effort_timestamp;
        // With a hold of 90000 ticks, a picture at 180000 leaves once the newest packet time
        // reaches 270000. One without a time has nothing to wait for. The loop stops at the first
        // picture not ready, so the order is kept.
        bool ready = all || pts == AV_NOPTS_VALUE || (newest_ != AV_NOPTS_VALUE && pts + holdTicks_ <= newest_);
        if (!ready)
            break;
        deliverOldest();
    }
    return error_;
}

void BurnInStream::deliverOldest()
{
    // The result can be ignored, because deliver() also stores a failure in error_.
    deliver(held_[heldFirst_]);
    heldFirst_ = (heldFirst_ + 1) % held_.size();
    --heldCount_;
}

bool BurnInStream::copyPicture(const AVFrame* frame, uint8_t* planes[4], int linesizes[4])
{
    if (frame->width == width_ && frame->height == height_ && frame->format == format_) {
        // Copies row by row, since the decoder's rows are usually padded and the packed target's
        // are not.
        av_image_copy(planes, linesizes, const_cast<const uint8_t**>(frame->data),
                      frame->linesize, format_, width_, height_);
        return true;
    }
    // The picture size changed within the range: keep the first one's.
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   width_, height_, format_, SWS_LANCZOS, nullptr, nullptr, nullptr);
    return scaler_ && sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, linesizes) > 0;
}

// Copies the picture into a pooled buffer, paints the subpicture on it and writes it. The frame is
// emptied on every path, so its ring slot can be used again.
int BurnInStream::deliver(AVFrame* frame)
{
    // A picture without a time, or one that would run the clock backwards,
    // follows the last one.
    int64_t pts = frame->best_effort_timestamp;
    // With the last picture at 7200 and a step of 3600, a picture marked 7200 or 5000, or without
    // a time, goes out at 10800.
    if (lastPts_ != AV_NOPTS_VALUE && (pts == AV_NOPTS_VALUE || pts <= lastPts_))
        pts = lastPts_ + frameTicks_;
    // Only a first picture without a time gets here; the output then starts at 0.
    if (pts == AV_NOPTS_VALUE)
        pts = 0;
    lastPts_ = pts;
    AVBufferRef* buffer = av_buffer_pool_get(pictures_);
    if (!buffer) {
        av_frame_unref(frame);
        return error_ = AVERROR(ENOMEM);
    }
    uint8_t* planes[4];
    int linesizes[4];
    av_image_fill_arrays(planes, linesizes, buffer->data, format_, width_, height_, 1);
    bool copied = copyPicture(frame, planes, linesizes);
    av_frame_unref(frame);
    if (!copied) {
        // Else a pooled picture's old contents would go out in its place.
        av_buffer_unref(&buffer);
        return error_ = AVERROR(ENOMEM);
    }
    // Painted on the copy, not on the decoder's frame, which may still serve as a reference for
    // later pictures. The burner works on a 90 kHz clock, hence the conversion.
    burner_->paint(planes, linesizes, format_, width_, height_,
                   av_rescale_q(pts, demux_->streams[videoIndex_]->time_base, {1, 90000}));
    AVPacket* p = outPacket_;
    // The packet takes over the buffer; it returns to the pool when the muxer has let go of it.
    p->buf = buffer;
    p->data = buffer->data;
    p->size = pictureSize_;
    p->pts = p->dts = pts;
    p->duration = frameTicks_;
    p->flags = AV_PKT_FLAG_KEY;
    p->stream_index = outIndex_[static_cast<size_t>(videoIndex_)];
    write(p, demux_->streams[videoIndex_]->time_base);
    return 0;
}

// The order matters: drain the decoder, send out every held picture whatever its time, then write
// the trailer, which flushes the packets the muxer still keeps for interleaving. After an earlier
// error the trailer is left out.
int BurnInStream::finish()
{
    decodeVideo(nullptr);
    deliverReady(true);
    finished_ = true;
    if (error_ == 0 && av_write_trailer(mux_) < 0)
        error_ = AVERROR_EXTERNAL;
    return error_;
}

// Video and audio packets are read at most a buffer delay before their
// time, so their times tell how far the pack clock has come at least (a
// subpicture's may lie well ahead of it, and those never get here).
void BurnInStream::noteClock(const AVPacket* packet, AVRational timeBase)
{
    // The decoding time is preferred because it follows the order of reading; the display time of
    // a reordered picture lies ahead and would release held pictures too soon.
    int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (time == AV_NOPTS_VALUE)
        return;
    time = av_rescale_q(time, timeBase, demux_->streams[videoIndex_]->time_base);
    // The clock only moves forward, so an audio packet behind the video cannot hold pictures back
    // again.
    newest_ = newest_ == AV_NOPTS_VALUE ? time : std::max(newest_, time);
}

// One demuxed packet through: bytes may or may not come of it.
int BurnInStream::pump()
{
    int rc = av_read_frame(demux_, packet_);
    if (rc < 0) {
        // av_read_frame is negative both at the end and on failure. Only an error of the source
        // itself stops the run as an error; otherwise the output is finished properly.
        if (demuxIo_->error < 0 && demuxIo_->error != AVERROR_EOF)
            return error_ = demuxIo_->error;
        return finish();
    }
    const AVStream* st = demux_->streams[packet_->stream_index];
    noteClock(packet_, st->time_base);
    // The demuxer can find a new stream after the header was written. outIndex_ has no entry for
    // it, so the size test below drops its packets.
    size_t index = static_cast<size_t>(packet_->stream_index);
    if (static_cast<int>(index) == videoIndex_)
        decodeVideo(packet_);
    else if (static_cast<int>(index) == pcmIndex_)
        writePcm(packet_);
    else if (index < outIndex_.size() && outIndex_[index] >= 0) {
        packet_->stream_index = outIndex_[index];
        write(packet_, st->time_base);
    }
    av_packet_unref(packet_);
    // Asked after every packet, audio ones too, because each may have moved the clock that
    // releases pictures.
    return deliverReady(false);
}

// The demuxer reads the source's packs but the subpicture ones, which go to
// the burner: libavformat's subtitle parser trusts a unit's size, and one
// damaged size would swallow every unit behind it.
int BurnInStream::readDemuxed(uint8_t* buf, int size)
{
    // packAt_ at the full sector size means that the pack is used up. The loop goes on past any
    // number of subpicture packs until it has one for the demuxer.
    while (packAt_ == kSectorSize) {
        for (int got = 0; got < kSectorSize;) {
            int rc = source_->read(pack_.data() + got, kSectorSize - got);
            // An error at a pack boundary, such as the end of the stream, is passed on as it is;
            // one in the middle of a pack means a cut-off pack and is reported as damage.
            if (rc < 0)
                return got > 0 ? AVERROR_INVALIDDATA : rc;
            got += rc;
        }
        PackStream kind = packStream(pack_.data());
        PackPayload payload;
        // Subpictures are the substreams 0x20 to 0x3F of private stream 1 (0xBD). Others in that
        // stream, such as AC-3 at 0x80, go on to the demuxer.
        bool subpicture = kind.streamId == 0xBD && kind.substream >= 0x20 && kind.substream < 0x40;
        // A pack the burner took leaves packAt_ at its end, so the loop reads the next one. If no
        // payload can be found in it, the pack goes to the demuxer like any other.
        if (subpicture && privatePayload(pack_.data(), payload))
            burner_->take(payload.data, payload.size, payload.pts);
        else
            packAt_ = 0;
    }
    // A small request gets part of the pack, and the rest waits in pack_ for the next call.
    int n = std::min(size, kSectorSize - packAt_);
    std::memcpy(buf, pack_.data() + packAt_, static_cast<size_t>(n));
    packAt_ += n;
    return n;
}

int BurnInStream::read(uint8_t* buf, int size)
{
    // Emptied only when everything in it has been handed out, so no bytes are shifted after a
    // partial read.
    if (outAt_ == out_.size()) {
        out_.clear();
        outAt_ = 0;
    }
    // Bytes already made go out before an error or the end is reported. One pump() may yield
    // nothing while pictures are held, hence the loop; its result is ignored because error_ keeps
    // any failure for the next turn.
    while (out_.empty()) {
        if (error_)
            return error_;
        if (finished_)
            return AVERROR_EOF;
        pump();
    }
    size_t n = std::min(out_.size() - outAt_, static_cast<size_t>(size));
    std::memcpy(buf, out_.data() + outAt_, n);
    outAt_ += n;
    return static_cast<int>(n);
}
