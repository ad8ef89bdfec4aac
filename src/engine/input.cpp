/*
 * Takes one file name to an entry in run.inputs with a decoder context per stream, and passes
 * settings both ways through run.options. The options are read first, as demuxer parameters,
 * decoder settings and start time; the opened streams then overwrite the picture size, rates,
 * pixel format and channel count in them. The order in engine_open_input rests on this: the
 * demuxer parameters are built before the streams replace the values they come from, and the
 * settings meant for one input are cleared last, after their use.
 */
#include "engine/input.h"

#include "engine/abort.h"
#include "engine/run_context.h"
#include "engine/input_opener.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <numeric>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// A code with a text of its own returns from its case; the rest break out of the switch to the
// general message at the end.
void print_open_error(const RunContext& run, const char* filename, int err)
{
    // Today's image demuxer has no "number expected" error: a missing
    // image reads as a missing file.
    switch (err) {
    case AVERROR_INVALIDDATA:
        engine_message(run, "%s: Error while parsing header\n", filename);
        return;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
        engine_message(run, "%s: Unknown format\n", filename);
        return;
    case AVERROR(EIO):
        engine_message(run,
                       "%s: I/O error occured\nUsually that means that input file is truncated and/or corrupted.\n",
                       filename);
        return;
    case AVERROR(ENOMEM):
        engine_message(run, "%s: memory allocation error occured\n", filename);
        return;
    default:
        break;
    }
    engine_message(run, "%s: Error while opening file\n", filename);
}

// The demuxer options that stand for the format parameters; demuxers that
// do not know a key ignore it.
AVDictionary* format_parameters(const EngineOptions& o)
{
    // av_dict_set allocates the dictionary on the first entry, so the caller owns the result and
    // frees it.
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "framerate", (std::to_string(o.frame_rate.num) + "/" + std::to_string(o.frame_rate.den)).c_str(), 0);
    av_dict_set_int(&dict, "sample_rate", o.audio_sample_rate, 0);
    av_dict_set_int(&dict, "channels", o.audio_channels, 0);
    // The options hold the picture without its pad bands, while the demuxer is asked for the whole
    // frame: 640 wide with pads of 8 and 8 asks for 656.
    const int width = o.frame_width + o.pad_left + o.pad_right;
    const int height = o.frame_height + o.pad_top + o.pad_bottom;
    if (width > 0 && height > 0)
        av_dict_set(&dict, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    if (o.pix_fmt != AV_PIX_FMT_NONE)
        av_dict_set(&dict, "pixel_format", av_get_pix_fmt_name(o.pix_fmt), 0);
    // Channel 0 counts as not set and leaves the key out.
    if (o.video_channel)
        av_dict_set_int(&dict, "channel", o.video_channel, 0);
    av_dict_set(&dict, "standard", o.video_standard.c_str(), 0);
    return dict;
}

// Maps -er (0 none .. 4 very aggressive) onto today's error-recognition flags.
int error_recognition(int level)
{
    // The levels add up: 2 gives CAREFUL and COMPLIANT, 3 all three flags, and 4 the same as 3.
    int flags = 0;
    if (level >= 1)
        flags |= AV_EF_CAREFUL;
    if (level >= 2)
        flags |= AV_EF_COMPLIANT;
    if (level >= 3)
        flags |= AV_EF_AGGRESSIVE;
    return flags;
}

// AV_CODEC_ID_NONE means that nothing is forced and the stream's own codec id decides. The pgmyuv
// mode wins over a codec named for video.
AVCodecID forced_decoder(const EngineOptions& o, AVMediaType kind)
{
    if (kind == AVMEDIA_TYPE_VIDEO)
        return o.pgmyuv_compat ? AV_CODEC_ID_PGMYUV : o.video_codec_id;
    if (kind == AVMEDIA_TYPE_AUDIO)
        return o.audio_codec_id;
    return AV_CODEC_ID_NONE;
}

// The result can lack a codec, when no decoder is found for the id, or a decoder context, when its
// allocation fails; callers must expect both.
EngineInputStream make_decoder(RunContext& run, const AVStream* st)
{
    const EngineOptions& o = run.options;
    const AVCodecParameters* par = st->codecpar;
    AVCodecID id = forced_decoder(o, par->codec_type);
    const AVCodec* codec = avcodec_find_decoder(id != AV_CODEC_ID_NONE ? id : par->codec_id);
    EngineInputStream ist;
    ist.codec = codec;
    ist.decoder = avcodec_alloc_context3(codec);
    if (!ist.decoder)
        return ist;
    // This overwrites codec fields of the context with the stream's, so it comes before the
    // settings from the options.
    avcodec_parameters_to_context(ist.decoder, par);
    ist.decoder->pkt_timebase = st->time_base;
    ist.decoder->opaque = &run; // its threads' messages reach the run's log
    ist.decoder->thread_count = o.thread_count;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return ist;
    AVCodecContext* dec = ist.decoder;
    dec->workaround_bugs = o.workaround_bugs;
    // Level 1 leaves the library's default flags in place.
    if (o.error_resilience != 1)
        dec->err_recognition = error_recognition(o.error_resilience);
    dec->error_concealment = o.error_concealment;
    dec->idct_algo = o.idct_algo;
    dec->debug = o.debug;
    // The requested reduction is capped at what the codec supports; the context may have been made
    // without a codec, hence the null test.
    if (o.lowres && codec && codec->max_lowres > 0)
        dec->lowres = std::min(o.lowres, int(codec->max_lowres));
    if (o.bitexact)
        dec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (o.gray_only)
        dec->flags |= AV_CODEC_FLAG_GRAY;
    return ist;
}

// Hundredths of a frame rate, truncated.
int64_t hundredths(AVRational r)
{
    // 30000/1001 gives 2997. A zero denominator gives 0 instead of a division by zero.
    return r.den ? int64_t(r.num) * 100 / r.den : 0;
}

// Lowers a rate above the maximum by a whole divisor, so that pictures can be dropped evenly. With
// a maximum of 15, 50/1 is tried as 25, 16.66 and 12.50 and becomes 25/2. A maximum with a zero
// part means no cap, and an unknown rate takes the maximum itself.
AVRational capped_frame_rate(const EngineOptions& o, AVRational r)
{
    const AVRational max = o.max_frame_rate;
    if (max.num == 0 || max.den == 0)
        return r;
    if (r.num == 0)
        return max;
    const int64_t limit = hundredths(max);
    // Comparing truncated hundredths lets 30000/1001 pass a maximum of 29.97, which it exceeds by
    // a hair. A rate with a zero denominator also leaves here, before the loop divides by it.
    if (hundredths(r) <= limit)
        return r;
    int k = 2;
    while (int64_t(r.num) * 100 / (int64_t(k) * r.den) > limit)
        ++k;
    AVRational capped = {r.num, k * r.den};
    const int g = std::gcd(capped.num, capped.den);
    if (g > 1)
        capped = {capped.num / g, capped.den / g};
    return capped;
}

// Each video stream overwrites the same options, so with several of them the last one sets the
// defaults.
void take_video_defaults(RunContext& run, AVFormatContext* ic, int index)
{
    EngineOptions& o = run.options;
    AVStream* st = ic->streams[index];
    const AVCodecParameters* par = st->codecpar;
    o.frame_height = par->height;
    o.frame_width = par->width;
    // The codec's sample aspect goes before the container's; with neither known, both aspect
    // options become 0.
    AVRational sar = par->sample_aspect_ratio.num ? par->sample_aspect_ratio : st->sample_aspect_ratio;
    const double sample_aspect = (sar.num && sar.den) ? av_q2d(sar) : 0.0;
    // Display aspect is sample aspect times width over height: 720x576 with 16:15 samples gives
    // 1.333.
    o.frame_aspect_ratio = par->height ? float(sample_aspect * par->width / par->height) : 0.0f;
    o.input_sample_aspect = float(sample_aspect);
    o.pix_fmt = AVPixelFormat(par->format);

    // The stream header's rate (the codec's) against the rate the demuxer
    // sees in the timestamps: they differ for film telecined to NTSC.
    const AVRational real = st->r_frame_rate;
    const AVRational coded = st->avg_frame_rate.num ? st->avg_frame_rate : real;
    if (av_cmp_q(coded, real) != 0 && o.verbose >= 0)
        engine_message(run, "\nSeems that stream %d comes from film source: %2.2f (%d/%d) -> %2.2f (%d/%d)\n", index,
                       av_q2d(coded), coded.num, coded.den, av_q2d(real), real.num, real.den);
    o.frame_rate = capped_frame_rate(o, real);

    // Disabling video wins over a discard threshold. The demuxer then drops the stream's packets,
    // though the stream keeps its place and its decoder.
    if (o.video_disable)
        st->discard = AVDISCARD_ALL;
    else if (o.video_discard)
        st->discard = AVDiscard(o.video_discard);
}

void take_stream_defaults(RunContext& run, AVFormatContext* ic, int index)
{
    EngineOptions& o = run.options;
    AVStream* st = ic->streams[index];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        take_video_defaults(run, ic, index);
        break;
    case AVMEDIA_TYPE_AUDIO:
        o.audio_channels = st->codecpar->ch_layout.nb_channels;
        o.audio_sample_rate = st->codecpar->sample_rate;
        if (o.audio_disable)
            st->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    // Attachments and unknown kinds end here.
    default:
        engine_internal_abort(__FILE__, __LINE__);
    }
}

// The input time that becomes the outputs' time 0: the first picture where
// the input has pictures. Audio that starts before it (an encoder's priming,
// the sound under a chapter's previous picture) is dropped at the start:
// the output's first picture goes out at 0, and taking the earliest stream
// instead would leave every sound that far behind its picture.
int64_t input_origin(const AVFormatContext* ic)
{
    int64_t origin = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        // Cover art is carried as a video stream but has no place on the timeline, so it must not
        // set the origin.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->start_time == AV_NOPTS_VALUE ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // Start times are brought to microseconds to be comparable across time bases: 90000 at
        // 1/90000 becomes 1000000.
        const int64_t start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        if (origin == AV_NOPTS_VALUE || start < origin)
            origin = start;
    }
    // Without a timed picture the container's start time serves, which may itself be unknown.
    return origin != AV_NOPTS_VALUE ? origin : ic->start_time;
}

// These settings belong to the input just opened. A format left in place here would also be forced
// on the next file.
void clear_one_shot_settings(EngineOptions& o)
{
    o.input_format = nullptr;
    o.output_format = nullptr;
    o.image_format.clear();
    o.grab_device.clear();
    o.video_channel = 0;
    o.rate_emulate = 0;
}

} // namespace

void engine_print_image_filename_error(const RunContext& run, const char* filename)
{
    engine_message(run,
                   "%s: Incorrect image filename syntax.\n"
                   "Use '%%d' to specify the image number:\n"
                   "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\n"
                   "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.\n",
                   filename);
}

void engine_open_input(RunContext& run, const char* filename)
{
    EngineOptions& o = run.options;
    // A lone dash means standard input, spelled as libavformat's pipe protocol.
    if (std::strcmp(filename, "-") == 0)
        filename = "pipe:";
    if (std::strncmp(filename, "pipe:", 5) == 0 || std::strcmp(filename, "/dev/stdin") == 0)
        o.using_stdin = 1;

    // The limit is checked before anything is opened, so this return has nothing to release.
    if (int(run.inputs.size()) >= kEngineMaxFiles) {
        engine_message(run, "%s: too many input files\n", filename);
        return;
    }
    AVDictionary* params = format_parameters(o);
    AVFormatContext* ic = nullptr;
    const EngineInputOpener* owner = nullptr;
    int err = engine_open_input_context(filename, o.input_format, &params, &ic, &owner);
    // libavformat leaves the entries it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&params);
    if (err < 0) {
        print_open_error(run, filename, err);
        return;
    }

    if (avformat_find_stream_info(ic, nullptr) < 0 && o.verbose >= 0) {
        engine_message(run, "%s: could not find codec parameters\n", filename);
        // The context goes back through its owner, since an opener may hold a data source of its
        // own behind it.
        engine_close_input_context(&ic, owner);
        return;
    }

    // The start time counts from the input's origin: -ss 10 on an input whose first picture is at
    // 1.4 s seeks to 11.4 s.
    int64_t timestamp = o.start_time;
    if (const int64_t origin = input_origin(ic); origin != AV_NOPTS_VALUE)
        timestamp += origin;
    if (o.start_time != 0) {
        // Seeking backward lands at or before the position, so that decoding can begin at a key
        // frame.
        if (av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            engine_message(run, "%s: could not seek to position %0.3f\n", filename, double(timestamp) / AV_TIME_BASE);
        // Reset even after a failed seek, so the next input does not inherit this start time.
        o.start_time = 0;
    }

    EngineInput input;
    input.ctx = ic;
    input.owner = owner;
    // Added before the loop because an unsupported stream throws there; the context is by then in
    // the run's list and is closed with it.
    run.inputs.push_back(input);
    EngineInput& added = run.inputs.back();
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        added.streams.push_back(make_decoder(run, ic->streams[i]));
        take_stream_defaults(run, ic, int(i));
    }
    // Subtracting the position moves it to time 0: with -ss 10 and an origin of 1.4 s, a picture
    // at 11.4 s goes out at 0. With -copyts the input's times stay.
    added.ts_offset = o.copy_ts ? o.input_ts_offset : o.input_ts_offset - timestamp;
    added.rate_emulate = o.rate_emulate != 0;

    if (o.verbose >= 0)
        av_dump_format(ic, int(run.inputs.size()) - 1, filename, 0);
    clear_one_shot_settings(o);
}
