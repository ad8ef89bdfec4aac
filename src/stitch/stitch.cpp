/*
 * Joins media pieces into one output file by copying packets, without decoding any of them.
 * stitchPieces opens the pieces one at a time and drives a Joiner: the first piece sets up the
 * muxer and its header, each piece's packets then pass through add, and close writes what is still
 * queued and the trailer. Video timestamps are shifted by the piece's first frame, while audio
 * timestamps are worked out from a running packet index. MP3 packets near a seam take a longer way
 * through three queues, because frames on both sides must be at hand before the seam is settled.
 * Functions that can fail return a reason, and an empty string means success.
 */
#include "stitch/stitch.h"

#include "engine/chapters.h"
#include "engine/output.h"
#include "stitch/mp3_seam.h"

#include <algorithm>
#include <cstring>
#include <deque>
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

// Streams of other kinds, such as subtitles or data, are skipped everywhere: they get no output
// stream and do not count when pieces are compared.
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

// Sole owner of one opened input. Copying is deleted because two owners would close the same
// context.
struct PieceFile {
    AVFormatContext* ic = nullptr;
    PieceFile() = default;
    PieceFile(const PieceFile&) = delete;
    PieceFile& operator=(const PieceFile&) = delete;
    ~PieceFile() { avformat_close_input(&ic); }

    std::string open(const std::string& path)
    {
        // On failure avformat_open_input frees the context and sets ic to null, so the destructor
        // has nothing left to close.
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
    // The side data starts with two little-endian 32-bit sample counts, start then end; shorter
    // data counts as no padding. The bytes 51 04 00 00, for instance, read as 1105 samples.
    if (!data || size < 8)
        return {0, 0};
    return {AV_RL32(data), AV_RL32(data + 4)};
}

// Leaves the key flag, and the encoder's delay on the file's first packet
// and its padding on the last, where a muxer writes them into a gapless
// header: the rest described the piece's own file (its edit list, ...).
void keepOwnProperties(AVPacket* pkt, bool first, bool last)
{
    // Must be read before the next line frees the side data.
    const auto [start, end] = skipSamples(pkt);
    av_packet_free_side_data(pkt);
    pkt->flags &= AV_PKT_FLAG_KEY;
    // `last` holds for every packet of the last piece, not just its final one, so the end count
    // itself picks out the packet that carries padding. A packet with neither count to keep leaves
    // here without side data.
    if ((!first || start <= 0) && (!last || end <= 0))
        return;
    if (uint8_t* data = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
        // Each count survives only on its own side of the file: a first packet with 1105 and 200
        // that is not in the last piece is written as 1105 and 0.
        AV_WL32(data, uint32_t(first ? start : 0));
        AV_WL32(data + 4, uint32_t(last ? end : 0));
    }
}

bool sameExtradata(const AVCodecParameters* a, const AVCodecParameters* b)
{
    // The sizes are compared before the bytes, so memcmp stays within both buffers, and it is
    // skipped for size 0, where the pointers may be null.
    return a->codec_id == b->codec_id && a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) == 0);
}

// Call open once, then add for the pieces in order from index 0, then close. The spec is kept by
// reference and must outlive the Joiner.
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
    int64_t writtenEnd() const;

private:
    // There is one for each stream of the first piece, including those left out, so that a
    // packet's input stream index finds its entry directly.
    struct Track {
        int output = -1; // -1: left out
        AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
        AVRational timeBase{0, 1}; // the output stream's
        // The span of timestamps written so far, in timeBase units; both stay unset until a packet
        // with a timestamp is written.
        int64_t start = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    };
    std::string addStream(const AVStream* in);
    std::string checkStreams(const AVFormatContext* piece) const;
    std::string writeHeader();
    std::string write(AVPacket* pkt);
    void placeVideo(const StitchPiece& piece, const AVStream* in, AVPacket* pkt);
    void placeAudio(int64_t frame, AVPacket* pkt);
    std::string addAudio(const StitchPiece& piece, bool lastPiece, int64_t frame, const AVStream* in, Packet pkt);
    std::string writeAudio(int64_t frame, Packet pkt);

    // MP3: the frames around a seam wait until it is decided.
    struct HeldFrame {
        int64_t frame;
        int64_t until; // its piece's audioUntil
        Packet pkt;
    };
    std::string addMp3(const StitchPiece& piece, int64_t frame, Packet pkt);
    std::string passMp3(HeldFrame held);
    std::string joinMp3Seam();
    std::string writeHeldBefore(int64_t frame);

    const StitchSpec& spec_;
    AVFormatContext* oc_ = nullptr;
    bool headerWritten_ = false;
    std::vector<Track> tracks_; // by the pieces' stream index
    // An index into tracks_, not an output stream index; -1 while no audio stream has been found.
    int audioTrack_ = -1;
    int64_t audioOrigin_ = AV_NOPTS_VALUE; // the first piece's first audio timestamp, output time base
    bool mp3_ = false;
    std::deque<HeldFrame> held_;     // the last frames of the piece before the seam
    std::vector<HeldFrame> history_; // the next piece's frames before its own
    std::vector<HeldFrame> head_;    // and its first own ones
    // Set when a later MP3 piece begins and cleared by joinMp3Seam; while set, that piece's frames
    // collect in history_ and head_ and none are written.
    bool seamPending_ = false;
    std::vector<AVChapter*> chapters_; // until the trailer
    // Once set, write accepts further packets and drops them.
    bool cut_ = false;
};

Joiner::~Joiner()
{
    engine_free_chapters(chapters_);
    if (!oc_)
        return;
    // Still open here only if close did not reach its end; avformat_free_context would not close
    // it.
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
        // The tag belongs to the piece's container; zero lets the output muxer choose its own.
        out->codecpar->codec_tag = 0;
        // Only a proposal to the muxer, which may pick another time base when the header is
        // written.
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
            av_dict_set(&out->metadata, "language", language->value, 0);
        track.output = out->index;
        track.timeBase = in->time_base;
        if (track.kind == AVMEDIA_TYPE_AUDIO && audioTrack_ < 0) {
            // The size before the push below is the index this track is about to get.
            audioTrack_ = int(tracks_.size());
            mp3_ = in->codecpar->codec_id == AV_CODEC_ID_MP3;
        }
    }
    // Left-out streams are pushed too, or the indexes of the streams after them would shift.
    tracks_.push_back(track);
    return {};
}

std::string Joiner::open(const AVFormatContext* first)
{
    // A null name makes libavformat choose the muxer from the output's file name.
    const char* format = spec_.format.empty() ? nullptr : spec_.format.c_str();
    if (avformat_alloc_output_context2(&oc_, nullptr, format, spec_.output.c_str()) < 0 || !oc_)
        return "no muxer for " + spec_.output;
    for (unsigned i = 0; i < first->nb_streams; ++i)
        if (std::string error = addStream(first->streams[i]); !error.empty())
            return error;
    if (oc_->nb_streams == 0)
        return "the first piece has no audio or video";
    const AVDictionaryEntry* tag = nullptr;
    // Handing the last tag back in makes the next call go on from it, so the loop walks the whole
    // dictionary.
    while ((tag = av_dict_get(first->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        if (!writtenByMuxer(tag->key))
            av_dict_set(&oc_->metadata, tag->key, tag->value, 0);
    engine_container_conventions(oc_, av_dict_count(oc_->metadata) > 0);
    // The first piece holds the whole row's chapters; they go in at the
    // trailer, cut where the joined file ends.
    for (unsigned i = 0; i < first->nb_chapters; ++i) {
        const AVChapter* c = first->chapters[i];
        if (!engine_add_chapter(oc_, c->id, c->time_base, c->start, c->end, nullptr, c->metadata))
            return "out of memory";
    }
    engine_hold_chapters(oc_, chapters_);
    // Muxers with AVFMT_NOFILE do their own I/O and leave pb null, which is why later code tests
    // pb before using it.
    if (!(oc_->oformat->flags & AVFMT_NOFILE) && avio_open(&oc_->pb, spec_.output.c_str(), AVIO_FLAG_WRITE) < 0)
        return "the file cannot be created: " + spec_.output;
    return writeHeader();
}

// Every piece comes from the same encoders: a stream that differs would
// not decode with the first piece's set-up.
std::string Joiner::checkStreams(const AVFormatContext* piece) const
{
    // Counting catches a missing stream, which the loop alone cannot see: a piece with only video
    // passes every check beside a first piece with video and audio, but 1 is not 2.
    size_t media = 0;
    for (unsigned i = 0; i < piece->nb_streams; ++i) {
        const AVStream* st = piece->streams[i];
        if (!isMedia(st))
            continue;
        ++media;
        // Streams are matched by position, so a piece with the same streams in another order is
        // refused.
        if (i >= tracks_.size() || tracks_[i].output < 0 ||
            !sameExtradata(st->codecpar, oc_->streams[tracks_[i].output]->codecpar))
            return "its streams differ from the first piece's";
    }
    return media == oc_->nb_streams ? std::string() : "its streams differ from the first piece's";
}

std::string Joiner::writeHeader()
{
    engine_write_leading_tag(oc_);
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : spec_.muxerOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    int rc = avformat_write_header(oc_, &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // whether or not the call succeeded.
    av_dict_free(&options);
    if (rc < 0)
        return "the file's header cannot be written: " + errorText(rc);
    // The muxer may have replaced the proposed time bases, as Matroska does with milliseconds.
    // Timestamps are converted with these values, so no packet may be placed before this loop has
    // run.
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
    // The stream index is still the piece's here and becomes the output's on the next line, so a
    // packet can go through this function only once.
    Track& track = tracks_[size_t(pkt->stream_index)];
    pkt->stream_index = track.output;
    const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (start != AV_NOPTS_VALUE) {
        // Packets come in decode order, so with B-frames the timestamps may run 0, 3, 1, 2; hence
        // the minimum here and the maximum below. With a duration of 1, the packet at 3 sets the
        // end to 4 and the one at 1 leaves it there.
        track.start = track.start == AV_NOPTS_VALUE ? start : std::min(track.start, start);
        track.end = std::max(track.end == AV_NOPTS_VALUE ? start : track.end, start + pkt->duration);
    }
    // Takes over the packet's data and leaves it blank, so the span above has to be recorded
    // first.
    int rc = av_interleaved_write_frame(oc_, pkt);
    // Output is buffered, so a failed disk write may show up in pb's error although this call
    // succeeded.
    if (rc < 0 || (oc_->pb && oc_->pb->error < 0))
        return "writing the file failed: " + errorText(rc < 0 ? rc : oc_->pb->error);
    // The test follows the write, so the packet that crosses the limit is kept. Packets the muxer
    // still holds for interleaving are not counted yet.
    if (spec_.sizeLimit > 0 && oc_->pb && avio_tell(oc_->pb) > spec_.sizeLimit)
        cut_ = true;
    return {};
}

void Joiner::placeVideo(const StitchPiece& piece, const AVStream* in, AVPacket* pkt)
{
    const AVRational out = tracks_[size_t(pkt->stream_index)].timeBase;
    // The inverted frame rate serves as a time base. Frame 250 at 25/1 is 10 seconds, which is a
    // shift of 128000 in a 1/12800 time base.
    const int64_t shift = av_rescale_q(piece.firstFrame, AVRational{spec_.frameRateDen, spec_.frameRateNum}, out);
    av_packet_rescale_ts(pkt, in->time_base, out);
    // The "no timestamp" value is an ordinary integer, and adding the shift would turn it into a
    // bogus time.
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
    // Computed from the index instead of adding up durations, so rounding does not build up: at
    // 1152 samples and 44100 Hz in milliseconds, frame 100 lands at 2612, while a hundred steps of
    // 26 would give 2600.
    pkt->pts = pkt->dts = audioOrigin_ + av_rescale_q(frame * spec_.audioFrameSamples, AVRational{1, spec_.sampleRate}, out);
}

std::string Joiner::addAudio(const StitchPiece& piece, bool lastPiece, int64_t frame, const AVStream* in, Packet pkt)
{
    const AVRational out = tracks_[size_t(pkt->stream_index)].timeBase;
    const bool first = audioOrigin_ == AV_NOPTS_VALUE;
    // Set by the first audio packet even if the window then drops it. A frame index above zero is
    // subtracted, so the origin is always where frame 0 belongs. With a first timestamp of -1024
    // at frame 0 in 1/48000 and 1024 samples a frame, frame 1 lands at 0.
    if (first)
        audioOrigin_ = av_rescale_q(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : 0, in->time_base, out) -
                       av_rescale_q(frame * spec_.audioFrameSamples, AVRational{1, spec_.sampleRate}, out);
    keepOwnProperties(pkt.get(), first, lastPiece);
    // Every packet lasts an encoder frame, as the encoder said: the last
    // one's demuxed duration is the piece's own edit list speaking.
    pkt->duration = av_rescale_q(spec_.audioFrameSamples, AVRational{1, spec_.sampleRate}, out);
    // Comes before the window test because a seam also needs MP3 frames from outside the window.
    if (mp3_)
        return addMp3(piece, frame, std::move(pkt));
    if (frame < piece.audioFrom || frame >= piece.audioUntil)
        return {};
    return writeAudio(frame, std::move(pkt));
}

std::string Joiner::writeAudio(int64_t frame, Packet pkt)
{
    placeAudio(frame, pkt.get());
    return write(pkt.get());
}

// Frames the seam may move over: the seam's first frame and the ones after
// it, and the frames before it whose room the next frames' data may take.
constexpr size_t kSeamChoices = 8;
constexpr size_t kTailFrames = 8;
// Bounds history_ during a long pre-roll; the oldest frame goes first, which keeps those directly
// before the window.
constexpr size_t kHistoryFrames = 16;

std::string Joiner::addMp3(const StitchPiece& piece, int64_t frame, Packet pkt)
{
    // The packet may share its buffer with other references, and the seam code lays frame bytes
    // out anew, so it needs a buffer of its own.
    if (av_packet_make_writable(pkt.get()) < 0)
        return "out of memory";
    HeldFrame held{frame, piece.audioUntil, std::move(pkt)};
    if (!seamPending_)
        return passMp3(std::move(held));
    if (frame < piece.audioFrom) {
        history_.push_back(std::move(held));
        if (history_.size() > kHistoryFrames)
            history_.erase(history_.begin());
        return {};
    }
    head_.push_back(std::move(held));
    // Waits for 16 frames: with a window from 1000, the seam is decided when frame 1015 arrives.
    return head_.size() < kSeamChoices + kTailFrames ? std::string() : joinMp3Seam();
}

// A frame after any seam: written, or held while a seam could still take its room.
std::string Joiner::passMp3(HeldFrame held)
{
    // INT64_MAX means no end, and it is tested first because adding to it would overflow. With an
    // end of 1000, frames up to 991 are written at once, 992 to 1007 are held and 1008 onwards are
    // dropped.
    if (held.until != INT64_MAX && held.frame >= held.until + int64_t(kSeamChoices))
        return {};
    if (held.until != INT64_MAX && held.frame + int64_t(kTailFrames) >= held.until) {
        held_.push_back(std::move(held));
        return {};
    }
    return writeAudio(held.frame, std::move(held.pkt));
}

std::string Joiner::writeHeldBefore(int64_t frame)
{
    // Empties the queue in every case but an error; each frame is taken off before it is looked
    // at, so one that is not written is freed here.
    while (!held_.empty()) {
        HeldFrame held = std::move(held_.front());
        held_.pop_front();
        if (held.frame < frame && held.frame < held.until)
            if (std::string error = writeAudio(held.frame, std::move(held.pkt)); !error.empty())
                return error;
    }
    return {};
}

// Passes on each packet's data pointer and size in the same order, so the packets must stay alive
// while the result is in use.
std::vector<Mp3FrameBytes> bytesOf(const std::vector<AVPacket*>& packets)
{
    std::vector<Mp3FrameBytes> bytes;
    for (AVPacket* pkt : packets)
        bytes.push_back({pkt->data, pkt->size});
    return bytes;
}

// The seam goes at the first of the next piece's own frames whose data can
// follow the frames before it; the piece before gives the frames up to it.
std::string Joiner::joinMp3Seam()
{
    // Cleared first, so that later frames of this piece go straight to passMp3 and add does not
    // decide the seam a second time at the piece's end.
    seamPending_ = false;
    for (size_t k = 0; k < head_.size() && held_.empty() == false; ++k) {
        const int64_t seam = head_[k].frame;
        std::vector<AVPacket*> tail, history, head;
        for (const HeldFrame& h : held_)
            if (h.frame < seam)
                tail.push_back(h.pkt.get());
        // The held frames have to reach right up to the seam. If they end at 1007, a seam at 1008
        // is still tried and one at 1009 ends the search.
        if (tail.empty() || held_.back().frame + 1 < seam)
            break;
        if (tail.size() > kTailFrames)
            tail.erase(tail.begin(), tail.end() - long(kTailFrames));
        for (const HeldFrame& h : history_)
            history.push_back(h.pkt.get());
        // Own frames in front of the tried seam count as history, because the frames after them
        // may borrow bytes from them.
        for (size_t i = 0; i < head_.size(); ++i)
            (i < k ? history : head).push_back(head_[i].pkt.get());
        if (!joinMp3MainData(bytesOf(tail), bytesOf(history), bytesOf(head)))
            continue;
        // Has to empty held_ before the loop below, since passMp3 may put this piece's frames into
        // the same queue for the next seam.
        std::string error = writeHeldBefore(seam);
        for (size_t i = k; i < head_.size() && error.empty(); ++i)
            error = passMp3(std::move(head_[i]));
        history_.clear();
        head_.clear();
        return error;
    }
    history_.clear();
    head_.clear();
    return "the MP3 frames of two pieces do not join";
}

std::string Joiner::add(size_t index, AVFormatContext* piece)
{
    const StitchPiece& spec = spec_.pieces[index];
    const bool lastPiece = index + 1 == spec_.pieces.size();
    if (std::string error = checkStreams(piece); !error.empty())
        return error;
    seamPending_ = mp3_ && index > 0;
    // Goes up for each packet of the audio track, dropped ones included, since a packet's position
    // in the piece is what gives its place.
    int64_t audioFrame = spec.firstAudioFrame;
    for (;;) {
        // A new packet each round, because the MP3 queues may keep the last one.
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
            // Both flags are false because sample padding is an audio matter, so video packets
            // lose all side data and keep just the key flag.
            keepOwnProperties(pkt.get(), false, false);
            error = write(pkt.get());
        }
        if (!error.empty())
            return error;
    }
    // A piece too short to hold all the seam's choices decides it with what it has.
    return seamPending_ && !head_.empty() ? joinMp3Seam() : std::string();
}

std::string Joiner::close()
{
    // Frames stay held when the last piece taken has an end to its audio window; they must go out
    // before the trailer.
    if (std::string error = writeHeldBefore(INT64_MAX); !error.empty())
        return error;
    if (!headerWritten_)
        return "the pieces hold no packets";
    // The chapters wait until now because where the file ends is known only after the last packet.
    engine_give_chapters(oc_, chapters_, writtenEnd(), AV_TIME_BASE_Q);
    int rc = av_write_trailer(oc_);
    if (rc < 0 || (oc_->pb && oc_->pb->error < 0))
        return "the file cannot be finished: " + errorText(rc < 0 ? rc : oc_->pb->error);
    // Also sets pb to null, so the destructor does not close it again.
    if (oc_->pb)
        avio_closep(&oc_->pb);
    return {};
}

// Where the file's pictures end, or its sound when it has none.
int64_t Joiner::writtenEnd() const
{
    // -1 stands for no video, which keeps it apart from video ending at 0. With pictures ending at
    // 10.00 s and sound at 10.02 s the result is 10000000.
    int64_t video = -1, longest = 0;
    for (const Track& track : tracks_) {
        if (track.output < 0 || track.end == AV_NOPTS_VALUE)
            continue;
        const int64_t end = av_rescale_q(track.end, track.timeBase, AV_TIME_BASE_Q);
        if (track.kind == AVMEDIA_TYPE_VIDEO)
            video = std::max(video, end);
        longest = std::max(longest, end);
    }
    return video >= 0 ? video : longest;
}

double Joiner::seconds() const
{
    double longest = 0;
    // Time before zero, such as an encoder's priming samples, is not counted: from -1024 to 96000
    // in 1/48000 is 2 seconds. Unlike writtenEnd, the longest track decides, whatever its kind.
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
        // Closed at the end of each round, so one piece is open at a time; the Joiner copied the
        // codec parameters it compares against.
        PieceFile piece;
        result.error = piece.open(spec.pieces[i].path);
        if (result.error.empty() && i == 0)
            result.error = joiner.open(piece.ic);
        if (result.error.empty())
            result.error = joiner.add(i, piece.ic);
        if (!result.error.empty())
            result.error = "piece " + std::to_string(i + 1) + ": " + result.error;
    }
    // Runs after a cut as well, so a file stopped at the size limit still gets its trailer.
    if (result.error.empty())
        result.error = joiner.close();
    result.seconds = joiner.seconds();
    result.cutAtSizeLimit = joiner.cut();
    return result;
}
