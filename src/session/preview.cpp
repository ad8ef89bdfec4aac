#include "session/preview.h"

#include "conversion/job.h"
#include "disc/dvd_hand_off.h"
#include "disc/dvd_layout.h"
#include "engine/ffmpeg.h"
#include "engine/input_opener.h"
#include "engine/options.h"
#include "engine/run_log.h"
#include "session/session.h"

#include <algorithm>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/parseutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The frame size a profile's file has and where its picture lies in it.
struct Shape {
    int width = 0, height = 0;           // the whole frame
    int pictureWidth = 0, pictureHeight = 0;
    int left = 0, top = 0;               // the pad bands before the picture
    int padColour[3] = {16, 128, 128};   // Y, U, V
};

// The engine's own arithmetic for "-fixaspect -s WxH" over a source of this
// size and sample aspect.
Shape profileShape(const ProfileRecord& profile, int sourceWidth, int sourceHeight, AVRational sampleAspect)
{
    EngineLog log(false);
    EngineRunHooks hooks;
    hooks.log = &log;
    RunContext run(hooks);
    EngineOptions& o = run.options;
    o.frame_width = sourceWidth;
    o.frame_height = sourceHeight;
    o.input_sample_aspect = sampleAspect.num > 0 && sampleAspect.den > 0 ? float(av_q2d(sampleAspect)) : 0.0f;
    o.fix_aspect = profile.keepaspect != 0;
    engine_set_frame_size(run, profile.size);
    Shape s;
    s.pictureWidth = o.frame_width;
    s.pictureHeight = o.frame_height;
    s.left = o.pad_left;
    s.top = o.pad_top;
    s.width = o.frame_width + o.pad_left + o.pad_right;
    s.height = o.frame_height + o.pad_top + o.pad_bottom;
    std::copy(std::begin(o.pad_color), std::end(o.pad_color), s.padColour);
    return s;
}

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// The frame as the file shows it: scaled (Lanczos, as the engine scales)
// into its place on a frame of the pad colour, then turned into RGB.
std::optional<PreviewPicture> shaped(const AVFrame& frame, const Shape& s)
{
    FramePtr canvas(av_frame_alloc());
    if (!canvas)
        return std::nullopt;
    canvas->format = AV_PIX_FMT_YUV420P;
    canvas->width = s.width;
    canvas->height = s.height;
    if (av_frame_get_buffer(canvas.get(), 0) < 0)
        return std::nullopt;
    for (int plane = 0; plane < 3; ++plane) {
        int rows = plane == 0 ? s.height : (s.height + 1) / 2;
        for (int y = 0; y < rows; ++y)
            std::fill_n(canvas->data[plane] + y * canvas->linesize[plane], canvas->linesize[plane],
                        static_cast<uint8_t>(s.padColour[plane]));
    }
    SwsContext* scale = sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), s.pictureWidth,
                                       s.pictureHeight, AV_PIX_FMT_YUV420P, SWS_LANCZOS, nullptr, nullptr, nullptr);
    SwsContext* rgb = sws_getContext(s.width, s.height, AV_PIX_FMT_YUV420P, s.width, s.height, AV_PIX_FMT_RGB24,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    std::optional<PreviewPicture> picture;
    if (scale && rgb) {
        uint8_t* place[4] = {canvas->data[0] + s.top * canvas->linesize[0] + s.left,
                             canvas->data[1] + s.top / 2 * canvas->linesize[1] + s.left / 2,
                             canvas->data[2] + s.top / 2 * canvas->linesize[2] + s.left / 2, nullptr};
        sws_scale(scale, frame.data, frame.linesize, 0, frame.height, place, canvas->linesize);
        picture.emplace();
        picture->width = s.width;
        picture->height = s.height;
        picture->rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
        uint8_t* out[4] = {picture->rgb.data(), nullptr, nullptr, nullptr};
        int outLines[4] = {s.width * 3, 0, 0, 0};
        sws_scale(rgb, canvas->data, canvas->linesize, 0, s.height, out, outLines);
    }
    sws_freeContext(scale);
    sws_freeContext(rgb);
    return picture;
}

// The start of the cell that holds `seconds` of the PGC: where the DVD
// input starts a range that begins inside it.
double cellStartAt(const DvdPgc& pgc, double seconds)
{
    double start = 0;
    for (int i = 0; i < static_cast<int>(pgc.cells.size()); ++i) {
        if (!onFirstAngle(pgc.cells[static_cast<size_t>(i)]))
            continue;
        double begin = secondsBefore(pgc, i);
        if (begin > seconds + 1e-6)
            break;
        start = begin;
    }
    return start;
}

// One opened DVD input with the decoder of its video stream.
class PreviewInput {
public:
    ~PreviewInput()
    {
        avcodec_free_context(&decoder_);
        engine_close_input_context(&input_, owner_);
    }

    // Empty, or why the input or its video cannot be opened.
    std::string open(const std::string& placeholder)
    {
        int rc = engine_open_input_context(placeholder.c_str(), nullptr, nullptr, &input_, &owner_);
        if (rc < 0 || avformat_find_stream_info(input_, nullptr) < 0)
            return "The disc cannot be read for the preview.";
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec)
            return "The title has no pictures to preview.";
        decoder_ = avcodec_alloc_context3(codec);
        if (!decoder_ || avcodec_parameters_to_context(decoder_, video()->codecpar) < 0 ||
            avcodec_open2(decoder_, codec, nullptr) < 0)
            return "The title's pictures cannot be decoded.";
        return {};
    }

    const AVStream* video() const { return input_->streams[stream_]; }
    AVRational sampleAspect(const AVFrame* frame) const
    {
        return av_guess_sample_aspect_ratio(input_, input_->streams[stream_], const_cast<AVFrame*>(frame));
    }

    // The first picture at least `offset` seconds after the input's first
    // one (the last picture when the input ends before); null when none
    // decodes. Packets long before the place are not decoded: decoding
    // starts at the last key picture a little before it.
    FramePtr pictureAt(double offset)
    {
        const AVStream* st = video();
        const double tick = av_q2d(st->time_base);
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        const double halfFrame = rate.num ? 0.5 * rate.den / rate.num : 0.02;
        int64_t origin = st->start_time;
        AVPacket* packet = av_packet_alloc();
        FramePtr frame(av_frame_alloc()), last;
        bool decoding = false;
        bool reached = false;
        while (packet && frame && !reached && av_read_frame(input_, packet) >= 0) {
            if (packet->stream_index == stream_) {
                int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (origin == AV_NOPTS_VALUE)
                    origin = when;
                if (!decoding && (packet->flags & AV_PKT_FLAG_KEY) && when != AV_NOPTS_VALUE &&
                    (when - origin) * tick >= offset - kLeadSeconds)
                    decoding = true;
                if (decoding && avcodec_send_packet(decoder_, packet) >= 0)
                    reached = receive(frame, last, origin, tick, offset - halfFrame);
            }
            av_packet_unref(packet);
        }
        if (!reached && decoder_ && avcodec_send_packet(decoder_, nullptr) >= 0)
            reached = receive(frame, last, origin, tick, offset - halfFrame);
        av_packet_free(&packet);
        return last;
    }

private:
    // How long before its place a picture's decoding starts: more than a
    // group of pictures lasts on a disc.
    static constexpr double kLeadSeconds = 2;

    // Takes the decoder's pictures into `last`; true once one lies at or
    // past `from` seconds after `origin`.
    bool receive(FramePtr& frame, FramePtr& last, int64_t origin, double tick, double from)
    {
        while (avcodec_receive_frame(decoder_, frame.get()) >= 0) {
            int64_t when = frame->best_effort_timestamp;
            last.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            if (when != AV_NOPTS_VALUE && origin != AV_NOPTS_VALUE && (when - origin) * tick >= from)
                return true;
        }
        return false;
    }

    AVFormatContext* input_ = nullptr;
    const EngineInputOpener* owner_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    int stream_ = -1;
};

struct RowTarget {
    JobRow row;
    const PgcEntry* entry = nullptr;
    double start = 0, end = 0;
};

// One picture at `seconds` of the title, or why there is none.
std::optional<PreviewPicture> pictureAt(Session& session, const DvdPgc& pgc, const RowTarget& target, double seconds,
                                        std::string& failure)
{
    const ProfileRecord& profile = session.profiles.current();
    const std::string placeholder = inputPlaceholderPath();
    PreviewInput input;
    {
        DvdHandOffLock handOff; // the DVD input releases it once it has read the description
        if (!WriteDvdParams(session.disc.path, target.row.titleSet, target.row.pgc, target.entry->subtitleChoice,
                            target.entry->audioChoice, seconds, std::min(seconds + 0.05, target.end),
                            dvdFrameRatePosition(profile.framerate)) ||
            !WriteInputPlaceholder(placeholder)) {
            failure = "The preview cannot hand the disc over to its input.";
            return std::nullopt;
        }
        failure = input.open(placeholder);
    }
    if (!failure.empty())
        return std::nullopt;
    FramePtr frame = input.pictureAt(seconds - cellStartAt(pgc, seconds));
    if (!frame) {
        failure = "No picture of the title could be decoded.";
        return std::nullopt;
    }
    Shape shape = profileShape(profile, frame->width, frame->height, input.sampleAspect(frame.get()));
    std::optional<PreviewPicture> picture = shaped(*frame, shape);
    if (!picture)
        failure = "There is no memory for the preview's pictures.";
    return picture;
}

// Why the row cannot be previewed, or empty; fills `target`.
std::string rowTarget(Session& session, int row, RowTarget& target)
{
    if (session.disc.loaded != 1)
        return "Please open dvd disc or dvd folder first!";
    const TreeNode* node = session.titleRows.nodeAtRow(row);
    if (!node || (node->level != 1 && node->level != 2))
        return "Please select a title or a chapter to preview.";
    if (session.profiles.count < 1)
        return "No profile is loaded, so there is nothing to show the pictures with.";
    const ProfileRecord& profile = session.profiles.current();
    int width = 0, height = 0;
    if (isAudioType(profile.type))
        return "The current profile makes audio files: choose a video profile to see the pictures.";
    if (av_parse_video_size(&width, &height, profile.size) < 0 || width % 2 || height % 2)
        return std::string("The profile's frame size \"") + profile.size + "\" is not one the files can have.";
    target.row = {node->titleSetIndex, node->pgcIndex, node->level == 2 ? node->chapterIndex : -1};
    target.entry = session.disc.titles.pgc(node->titleSetIndex, node->pgcIndex);
    if (!target.entry)
        return "Please select a title or a chapter to preview.";
    rowRange(session.disc.reader, target.row, target.start, target.end);
    return {};
}

} // namespace

std::vector<double> previewTimes(double seconds)
{
    std::vector<double> times;
    for (int k = 0; k < kPreviewPictures; ++k)
        times.push_back(seconds * (2 * k + 1) / (2 * kPreviewPictures));
    return times;
}

Preview previewRow(Session& session, int row)
{
    Preview preview;
    RowTarget target;
    if (!(preview.failure = rowTarget(session, row, target)).empty())
        return preview;
    std::unique_ptr<DvdDisc> disc = DvdDisc::open(session.disc.path);
    const DvdPgc* pgc = disc ? disc->pgc(target.row.titleSet, target.row.pgc) : nullptr;
    if (!pgc) {
        preview.failure = "The disc cannot be read for the preview.";
        return preview;
    }
    engine_initialise(); // the input's library messages stay out of sight
    for (double offset : previewTimes(target.end - target.start)) {
        std::optional<PreviewPicture> picture = pictureAt(session, *pgc, target, target.start + offset, preview.failure);
        if (!picture)
            break;
        picture->seconds = offset;
        preview.pictures.push_back(std::move(*picture));
    }
    return preview;
}
