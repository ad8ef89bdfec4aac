#include "stitch/stitch.h"

#include "engine/chapters.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

namespace {

// Tags every muxer writes of its own accord; the joined file gets its own.
bool writtenByMuxer(const char* key)
{
    for (const char* own : {"encoder", "major_brand", "minor_version", "compatible_brands", "creation_time"})
        if (std::strcmp(key, own) == 0)
            return true;
    return false;
}

bool isMedia(const AVStream* st)
{
    AVMediaType kind = st->codecpar->codec_type;
    return kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO;
}

std::string errorText(int rc)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

struct PieceFile {
    AVFormatContext* ic = nullptr;
    PieceFile() = default;
    PieceFile(const PieceFile&) = delete;
    PieceFile& operator=(const PieceFile&) = delete;
    ~PieceFile() { avformat_close_input(&ic); }

    std::string open(const std::string& path)
    {
        if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
            return "a piece cannot be opened: " + path;
        if (avformat_find_stream_info(ic, nullptr) < 0)
            return "a piece cannot be read: " + path;
        return {};
    }
};

struct PacketDeleter {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

Packet newPacket()
{
    return Packet(av_packet_alloc());
}

// The start and end padding a packet's skip-samples side data gives.
std::pair<int64_t, int64_t> skipSamples(const AVPacket* pkt)
{
    size_t size = 0;
    const uint8_t* data = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 8)
        return {0, 0};
    return {AV_RL32(data), AV_RL32(data + 4)};
}

// Leaves the key flag and the encoder's end padding of a last packet: the
// rest described the piece's own file (its priming, its edit list).
void keepOwnProperties(AVPacket* pkt, bool last)
{
    const int64_t end = last ? skipSamples(pkt).second : 0;
    av_packet_free_side_data(pkt);
    pkt->flags &= AV_PKT_FLAG_KEY;
    if (end <= 0)
        return;
    if (uint8_t* data = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10))
        AV_WL32(data + 4, uint32_t(end));
}

bool sameExtradata(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0);
}

class Joiner {
public:
    explicit Joiner(const StitchSpec& spec) : spec_(spec) {}
    ~Joiner();
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

    std::string open(const AVFormatContext* first);
    // Empty, or why the piece could not go in; stops early at the size limit.
    std::string add(size_t index, AVFormatContext* piece);
    std::string close();
    double seconds() const;
    bool cut() const { return cut_; }

private:
    struct Track {
        int output = -1; // -1: left out
        AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
        AVRational timeBase{0, 1}; // the output stream's
        int64_t start = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    };
    std::string addStream(const AVStream* in);
    std::string checkStreams(const AVFormatContext* piece) const;
    std::string writeHeader(const AVPacket* firstAudio);
    std::string write(AVPacket* pkt);
    void placeVideo(const StitchPiece& piece, const AVStream* in, AVPacket* pkt);
    void placeAudio(int64_t frame, AVPacket* pkt);
    std::string addAudio(const StitchPiece& piece, bool lastPiece, int64_t frame, const AVStream* in, Packet pkt);

    const StitchSpec& spec_;
    AVFormatContext* oc_ = nullptr;
    bool headerWritten_ = false;
    std::vector<Track> tracks_; // by the pieces' stream index
    int audioTrack_ = -1;
    int64_t audioOrigin_ = AV_NOPTS_VALUE; // the first piece's first audio timestamp, output time base
    bool mp3_ = false;
    bool cut_ = false;
};

Joiner::~Joiner()
{
    if (!oc_)
        return;
    if (oc_->pb)
        avio_closep(&oc_->pb);
    avformat_free_context(oc_);
}

std::string Joiner::addStream(const AVStream* in)
{
    Track track;
    track.kind = in->codecpar->codec_type;
    if (isMedia(in)) {
        AVStream* out = avformat_new_stream(oc_, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            return "out of memory";
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
            av_dict_set(&out->metadata, "language", language->value, 0);
        track.output = out->index;
        track.timeBase = in->time_base;
        if (track.kind == AVMEDIA_TYPE_AUDIO && audioTrack_ < 0) {
            audioTrack_ = int(tracks_.size());
            mp3_ = in->codecpar->codec_id == AV_CODEC_ID_MP3;
        }
    }
    tracks_.push_back(track);
    return {};
}

std::string Joiner::open(const AVFormatContext* first)
{
    const char* format = spec_.format.empty() ? nullptr : spec_.format.c_str();
    if (avformat_alloc_output_context2(&oc_, nullptr, format, spec_.output.c_str()) < 0 || !oc_)
        return "no muxer for " + spec_.output;
    for (unsigned i = 0; i < first->nb_streams; ++i)
        if (std::string error = addStream(first->streams[i]); !error.empty())
            return error;
    if (oc_->nb_streams == 0)
        return "the first piece has no audio or video";
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(first->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (!writtenByMuxer(tag->key))
            av_dict_set(&oc_->metadata, tag->key, tag->value, 0);
    for (unsigned i = 0; i < first->nb_chapters; ++i) {
        const AVChapter* c = first->chapters[i];
        if (!engine_add_chapter(oc_, c->id, c->time_base, c->start, c->end, nullptr, c->metadata))
            return "out of memory";
    }
    if (!(oc_->oformat->flags & AVFMT_NOFILE) && avio_open(&oc_->pb, spec_.output.c_str(), AVIO_FLAG_WRITE) < 0)
        return "the file cannot be created: " + spec_.output;
    // An MP3 header waits for the encoder's delay in the first packet.
    return mp3_ ? std::string() : writeHeader(nullptr);
}

// Every piece comes from the same encoders: a stream that differs would
// not decode with the first piece's set-up.
std::string Joiner::checkStreams(const AVFormatContext* piece) const
{
    size_t media = 0;
    for (unsigned i = 0; i < piece->nb_streams; ++i) {
        const AVStream* st = piece->streams[i];
        if (!isMedia(st))
            continue;
        ++media;
        if (i >= tracks_.size() || tracks_[i].output < 0 ||
            !sameExtradata(st->codecpar, oc_->streams[tracks_[i].output]->codecpar))
            return "its streams differ from the first piece's";
    }
    return media == oc_->nb_streams ? std::string() : "its streams differ from the first piece's";
}

// The MP3 muxer's gapless header needs the encoder's delay before the first
// packet goes in; the first piece's first audio packet says it.
std::string Joiner::writeHeader(const AVPacket* firstAudio)
{
    if (mp3_ && firstAudio)
        oc_->streams[tracks_[size_t(audioTrack_)].output]->codecpar->initial_padding = int(skipSamples(firstAudio).first);
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : spec_.muxerOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    int rc = avformat_write_header(oc_, &options);
    av_dict_free(&options);
    if (rc < 0)
        return "the file's header cannot be written: " + errorText(rc);
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].output >= 0)
            tracks_[i].timeBase = oc_->streams[tracks_[i].output]->time_base;
    headerWritten_ = true;
    return {};
}

std::string Joiner::write(AVPacket* pkt)
{
    if (cut_)
        return {};
    Track& track = tracks_[size_t(pkt->stream_index)];
    pkt->stream_index = track.output;
    const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (start != AV_NOPTS_VALUE) {
        track.start = track.start == AV_NOPTS_VALUE ? start : std::min(track.start, start);
        track.end = std::max(track.end == AV_NOPTS_VALUE ? start : track.end, start + pkt->duration);
    }
    int rc = av_interleaved_write_frame(oc_, pkt);
    if (rc < 0 || (oc_->pb && oc_->pb->error < 0))
        return "writing the file failed: " + errorText(rc < 0 ? rc : oc_->pb->error);
    if (spec_.sizeLimit > 0 && oc_->pb && avio_tell(oc_->pb) > spec_.sizeLimit)
        cut_ = true;
    return {};
}

void Joiner::placeVideo(const StitchPiece& piece, const AVStream* in, AVPacket* pkt)
{
    const AVRational out = tracks_[size_t(pkt->stream_index)].timeBase;
    const int64_t shift = av_rescale_q(piece.firstFrame, AVRational{spec_.frameRateDen, spec_.frameRateNum}, out);
    av_packet_rescale_ts(pkt, in->time_base, out);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += shift;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += shift;
}

// Audio packet `frame` of the joined file, counted from the first piece's
// first, goes where that one went plus the frames between them.
void Joiner::placeAudio(int64_t frame, AVPacket* pkt)
{
    const AVRational out = tracks_[size_t(pkt->stream_index)].timeBase;
    pkt->pts = pkt->dts = audioOrigin_ + av_rescale_q(frame * spec_.audioFrameSamples, AVRational{1, spec_.sampleRate}, out);
}

std::string Joiner::addAudio(const StitchPiece& piece, bool lastPiece, int64_t frame, const AVStream* in, Packet pkt)
{
    const AVRational out = tracks_[size_t(pkt->stream_index)].timeBase;
    if (!headerWritten_) {
        if (std::string error = writeHeader(pkt.get()); !error.empty())
            return error;
    }
    if (audioOrigin_ == AV_NOPTS_VALUE)
        audioOrigin_ = av_rescale_q(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : 0, in->time_base, out) -
                       av_rescale_q(frame * spec_.audioFrameSamples, AVRational{1, spec_.sampleRate}, out);
    if (frame < piece.audioFrom || frame >= piece.audioUntil)
        return {};
    keepOwnProperties(pkt.get(), lastPiece);
    pkt->duration = av_rescale_q(pkt->duration, in->time_base, out);
    placeAudio(frame, pkt.get());
    return write(pkt.get());
}

std::string Joiner::add(size_t index, AVFormatContext* piece)
{
    const StitchPiece& spec = spec_.pieces[index];
    const bool lastPiece = index + 1 == spec_.pieces.size();
    if (std::string error = checkStreams(piece); !error.empty())
        return error;
    int64_t audioFrame = spec.firstAudioFrame;
    for (;;) {
        Packet pkt = newPacket();
        if (!pkt)
            return "out of memory";
        int rc = av_read_frame(piece, pkt.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0)
            return "a piece cannot be read: " + errorText(rc);
        if (cut_)
            return {};
        size_t stream = size_t(pkt->stream_index);
        if (stream >= tracks_.size() || tracks_[stream].output < 0)
            continue;
        const AVStream* in = piece->streams[stream];
        std::string error;
        if (tracks_[stream].kind == AVMEDIA_TYPE_AUDIO) {
            if (int(stream) == audioTrack_)
                error = addAudio(spec, lastPiece, audioFrame++, in, std::move(pkt));
        } else {
            placeVideo(spec, in, pkt.get());
            keepOwnProperties(pkt.get(), false);
            error = write(pkt.get());
        }
        if (!error.empty())
            return error;
    }
    return {};
}

std::string Joiner::close()
{
    if (!headerWritten_)
        return "the pieces hold no packets";
    int rc = av_write_trailer(oc_);
    if (rc < 0 || (oc_->pb && oc_->pb->error < 0))
        return "the file cannot be finished: " + errorText(rc < 0 ? rc : oc_->pb->error);
    if (oc_->pb)
        avio_closep(&oc_->pb);
    return {};
}

double Joiner::seconds() const
{
    double longest = 0;
    for (const Track& track : tracks_)
        if (track.output >= 0 && track.start != AV_NOPTS_VALUE)
            longest = std::max(longest, double(track.end - std::max<int64_t>(track.start, 0)) * av_q2d(track.timeBase));
    return longest;
}

} // namespace

StitchResult stitchPieces(const StitchSpec& spec)
{
    StitchResult result;
    if (spec.pieces.empty()) {
        result.error = "there are no pieces to join";
        return result;
    }
    Joiner joiner(spec);
    for (size_t i = 0; i < spec.pieces.size() && result.error.empty() && !joiner.cut(); ++i) {
        PieceFile piece;
        result.error = piece.open(spec.pieces[i].path);
        if (result.error.empty() && i == 0)
            result.error = joiner.open(piece.ic);
        if (result.error.empty()) {
            result.error = joiner.add(i, piece.ic);
            if (!result.error.empty())
                result.error = "piece " + std::to_string(i + 1) + ": " + result.error;
        }
    }
    if (result.error.empty())
        result.error = joiner.close();
    result.seconds = joiner.seconds();
    result.cutAtSizeLimit = joiner.cut();
    return result;
}
