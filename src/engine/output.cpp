/*
 * Builds one output from the options given so far: a muxer context, its streams with configured
 * but unopened encoders, header texts, chapters and the file. engine_add_output picks the stream
 * kinds, has the stream functions add them, fills in the metadata, stores the output in the run,
 * then opens the file or defers it. The stream functions use up options as they go: codec choice
 * and stream copy are reset once a stream is set up, while sizes, rates and quality stay for later
 * outputs. engine_before_header belongs between opening the file and writing the muxer's header,
 * because it writes a tag straight into the file.
 */
#include "engine/output.h"

#include "engine/abort.h"
#include "engine/chapters.h"
#include "engine/id3v2.h"
#include "engine/run_hooks.h"
#include "engine/input.h"
#include "engine/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

// Encoder options that today's library keeps in the encoder's private data;
// an encoder without the option ignores it.
void set_private(AVCodecContext* enc, const char* name, const std::string& value)
{
    // priv_data is null when the context was allocated without a codec, as for stream copy. The
    // result of av_opt_set is dropped, so an unknown name or a rejected value changes nothing and
    // is not reported.
    if (enc->priv_data)
        av_opt_set(enc->priv_data, name, value.c_str(), 0);
}

// Callers holding an int must cast it to int64_t: a plain int converts equally well to int64_t and
// double, and the call would be ambiguous.
void set_private(AVCodecContext* enc, const char* name, int64_t value)
{
    set_private(enc, name, std::to_string(value));
}

// std::to_string writes six digits after the point, so 0.5 is passed as "0.500000" and anything
// finer is lost.
void set_private(AVCodecContext* enc, const char* name, double value)
{
    set_private(enc, name, std::to_string(value));
}

// Tells whether some input has a stream of this kind. The scan goes on after a match because it
// also checks the other streams: one that is not video, audio, data or subtitle, such as an
// attachment, goes to engine_internal_abort. With no inputs the answer is false, so
// engine_add_output asks only when there are some.
bool stream_kinds_present(const RunContext& run, AVMediaType kind)
{
    bool found = false;
    for (const EngineInput& in : run.inputs)
        for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
            const AVMediaType k = in.ctx->streams[i]->codecpar->codec_type;
            if (k != AVMEDIA_TYPE_VIDEO && k != AVMEDIA_TYPE_AUDIO && k != AVMEDIA_TYPE_DATA &&
                k != AVMEDIA_TYPE_SUBTITLE)
                engine_internal_abort(__FILE__, __LINE__);
            found = found || k == kind;
        }
    return found;
}

// Adds a stream and a matching encoder context to the output; null if either allocation fails. The
// pointer refers to the element inside out.streams, so what the caller sets through it lands in
// the output. A null codec is allowed and gives a generic context, which is what stream copy uses.
EngineOutputStream* new_stream(RunContext& run, EngineOutput& out, AVMediaType kind, const AVCodec* codec)
{
    AVStream* st = avformat_new_stream(out.ctx, nullptr);
    AVCodecContext* enc = st ? avcodec_alloc_context3(codec) : nullptr;
    if (!enc) {
        engine_message(run, "Could not alloc stream\n");
        return nullptr;
    }
    // A context allocated without a codec has no media type of its own, so both places are set by
    // hand.
    st->codecpar->codec_type = kind;
    enc->codec_type = kind;
    enc->opaque = &run; // its threads' messages reach the run's log
    EngineOutputStream ost;
    ost.stream = st;
    ost.kind = kind;
    ost.encoder = enc;
    ost.codec = codec;
    out.streams.push_back(ost);
    return &out.streams.back();
}

// A codec forced by option wins, then the image format for video, then the muxer's guess from the
// output name. With image_format "png" the guess is made for the made-up name "x.png", whatever
// the real file is called.
AVCodecID chosen_codec(const EngineOptions& o, const EngineOutput& out, AVCodecID forced, AVMediaType kind)
{
    if (forced != AV_CODEC_ID_NONE)
        return forced;
    // An image format (-img) names the picture codec of an image output.
    const std::string& image = o.image_format;
    if (kind == AVMEDIA_TYPE_VIDEO && !image.empty())
        return av_guess_codec(out.ctx->oformat, nullptr, ("x." + image).c_str(), nullptr, kind);
    return av_guess_codec(out.ctx->oformat, nullptr, out.ctx->url, nullptr, kind);
}

bool wants_global_header(const EngineOutput& out)
{
    return (out.ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// Moves the wanted rate to the nearest one the encoder supports, if it has a list: 15 against a
// list of 24, 25 and 30 becomes 24. The time base is the inverse, 1/25 for 25 frames a second, so
// one tick is one frame.
void choose_time_base(const EngineOptions& o, AVCodecContext* enc, const AVCodec* codec)
{
    AVRational rate = o.frame_rate;
    if (codec && codec->supported_framerates)
        rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    enc->framerate = rate;
    enc->time_base = av_inv_q(rate);
}

// Keeps the wanted format if the encoder lists it, otherwise takes the first one listed. The loop
// stops at the AV_PIX_FMT_NONE terminator before comparing, so a wanted value of NONE also ends at
// the first entry. Without a codec or a list the wish passes unchecked.
AVPixelFormat choose_pixel_format(const EngineOptions& o, const AVCodec* codec)
{
    const AVPixelFormat wanted = o.pix_fmt;
    if (!codec || !codec->pix_fmts)
        return wanted;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == wanted)
            return wanted;
    return codec->pix_fmts[0];
}

// "start,end,q/..." into the encoder's override list.
bool parse_rc_override(const RunContext& run, AVCodecContext* enc, const std::string& spec)
{
    // The items are gathered here first, so a malformed entry leaves the encoder's list untouched.
    // "0,99,4/100,199,-50" gives two: frames 0 to 99 at fixed quantiser 4, and frames 100 to 199
    // with qscale 0 and quality factor 0.5.
    std::vector<RcOverride> items;
    const char* p = spec.c_str();
    while (*p) {
        int start = 0, end = 0, q = 0;
        if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) {
            engine_message(run, "error parsing rc_override\n");
            return false;
        }
        RcOverride item{};
        item.start_frame = start;
        item.end_frame = end;
        if (q > 0) {
            item.qscale = q;
            item.quality_factor = 1.0f;
        } else {
            item.qscale = 0;
            item.quality_factor = float(-q) / 100.0f;
        }
        items.push_back(item);
        // Jumps to the next slash, so text between the third number and the slash is ignored. A
        // trailing slash leaves p at the terminator and ends the loop normally.
        p = std::strchr(p, '/');
        if (!p)
            break;
        ++p;
    }
    if (items.empty())
        return true;
    // Allocated with the library's allocator because the encoder context owns the array and frees
    // it along with itself.
    enc->rc_override = static_cast<RcOverride*>(av_malloc_array(items.size(), sizeof(RcOverride)));
    if (!enc->rc_override)
        return false;
    std::memcpy(enc->rc_override, items.data(), items.size() * sizeof(RcOverride));
    enc->rc_override_count = int(items.size());
    return true;
}

// Copies an 8x8 quantiser matrix into memory the encoder context will own and free, hence
// av_malloc. Any size other than 64, an empty vector included, gives null, which leaves the
// encoder its standard matrix.
uint16_t* copy_matrix(const std::vector<uint16_t>& m)
{
    if (m.size() != 64)
        return nullptr;
    auto* copy = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    if (copy)
        std::memcpy(copy, m.data(), 64 * sizeof(uint16_t));
    return copy;
}

// Settings the options copy onto the encoder. Those marked `changed_only`
// are set only when the option differs from its default, so that an
// encoder keeps its own default (libx264 has its own quantiser range, for
// one); the engine's defaults are the MPEG-video encoders' anyway.
struct IntSetting {
    int EngineOptions::*option;
    int AVCodecContext::*field;
    bool changed_only;
};
struct FloatSetting {
    float EngineOptions::*option;
    float AVCodecContext::*field;
    bool changed_only;
};
// Settings that today's library keeps among the encoders' private options.
struct PrivateSetting {
    int EngineOptions::*option;
    // In kMpvFlags this holds a "+flag" text to be joined with others, not an option name.
    const char* name;
};

// A row marked false is written on every encode, so the engine's default replaces the encoder's
// even when the user gave nothing. Before changing a true to false, check what encoders with
// defaults of their own would lose.
const IntSetting kIntSettings[] = {
    {&EngineOptions::qmin, &AVCodecContext::qmin, true},
    {&EngineOptions::qmax, &AVCodecContext::qmax, true},
    {&EngineOptions::mb_lmin, &AVCodecContext::mb_lmin, true},
    {&EngineOptions::mb_lmax, &AVCodecContext::mb_lmax, true},
    {&EngineOptions::qdiff, &AVCodecContext::max_qdiff, true},
    {&EngineOptions::mb_decision, &AVCodecContext::mb_decision, false},
    {&EngineOptions::mb_cmp, &AVCodecContext::mb_cmp, false},
    {&EngineOptions::ildct_cmp, &AVCodecContext::ildct_cmp, false},
    {&EngineOptions::sub_cmp, &AVCodecContext::me_sub_cmp, false},
    {&EngineOptions::cmp, &AVCodecContext::me_cmp, true}, // x264 keeps its chroma motion search
    {&EngineOptions::pre_cmp, &AVCodecContext::me_pre_cmp, false},
    {&EngineOptions::me_range, &AVCodecContext::me_range, true},
    {&EngineOptions::subpel_quality, &AVCodecContext::me_subpel_quality, true},
    {&EngineOptions::dct_algo, &AVCodecContext::dct_algo, false},
    {&EngineOptions::idct_algo, &AVCodecContext::idct_algo, false},
    {&EngineOptions::debug, &AVCodecContext::debug, false},
    {&EngineOptions::workaround_bugs, &AVCodecContext::workaround_bugs, false},
    {&EngineOptions::thread_count, &AVCodecContext::thread_count, false},
    {&EngineOptions::strict, &AVCodecContext::strict_std_compliance, false},
    {&EngineOptions::video_profile, &AVCodecContext::profile, true},
    {&EngineOptions::video_level, &AVCodecContext::level, true},
    {&EngineOptions::nsse_weight, &AVCodecContext::nsse_weight, true},
};

const FloatSetting kFloatSettings[] = {
    {&EngineOptions::qblur, &AVCodecContext::qblur, true},
    {&EngineOptions::qcomp, &AVCodecContext::qcompress, true},
    {&EngineOptions::i_qfactor, &AVCodecContext::i_quant_factor, true},
    {&EngineOptions::i_qoffset, &AVCodecContext::i_quant_offset, true},
    {&EngineOptions::b_qfactor, &AVCodecContext::b_quant_factor, true},
    {&EngineOptions::b_qoffset, &AVCodecContext::b_quant_offset, true},
    {&EngineOptions::lumi_mask, &AVCodecContext::lumi_masking, false},
    {&EngineOptions::dark_mask, &AVCodecContext::dark_masking, false},
    {&EngineOptions::scplx_mask, &AVCodecContext::spatial_cplx_masking, false},
    {&EngineOptions::tcplx_mask, &AVCodecContext::temporal_cplx_masking, false},
    {&EngineOptions::p_mask, &AVCodecContext::p_masking, false},
};

// Set when changed from the default. Encoders without the option ignore it
// (coder, context and pred belong to the lossless and H.264 encoders).
// The intra and inter quantiser biases have no option left in the library.
const PrivateSetting kPrivateSettings[] = {
    {&EngineOptions::lmin, "lmin"},
    {&EngineOptions::lmax, "lmax"},
    {&EngineOptions::pre_me, "mepre"},
    {&EngineOptions::me_penalty_compensation, "mepc"},
    {&EngineOptions::qns, "quantizer_noise_shaping"},
    {&EngineOptions::noise_reduction, "noise_reduction"},
    {&EngineOptions::luma_elim, "luma_elim_threshold"},
    {&EngineOptions::chroma_elim, "chroma_elim_threshold"},
    {&EngineOptions::error_rate, "error_rate"},
    {&EngineOptions::sc_threshold, "sc_threshold"},
    {&EngineOptions::coder, "coder"},
    {&EngineOptions::context, "context"},
    {&EngineOptions::predictor, "pred"},
    {&EngineOptions::frame_skip_threshold, "skip_threshold"},
    {&EngineOptions::frame_skip_factor, "skip_factor"},
    {&EngineOptions::frame_skip_exp, "skip_exp"},
    {&EngineOptions::frame_skip_cmp, "skip_cmp"},
    {&EngineOptions::packet_size, "ps"},
    // Booleans whose codec flags moved into private options.
    {&EngineOptions::use_obmc, "obmc"},
    {&EngineOptions::use_part, "data_partitioning"},
    {&EngineOptions::use_aiv, "aiv"},
    {&EngineOptions::use_umv, "umv"},
    {&EngineOptions::use_ss, "structured_slices"},
    {&EngineOptions::use_alt_scan, "alternate_scan"},
    {&EngineOptions::use_scan_offset, "scan_offset"},
};

struct FlagSwitch {
    int EngineOptions::*option;
    // Unsigned because AV_CODEC_FLAG_CLOSED_GOP is the top bit of 32 and does not fit in an int;
    // it is converted where it joins enc->flags.
    unsigned flag;
};

const FlagSwitch kFlagSwitches[] = {
    {&EngineOptions::use_4mv, AV_CODEC_FLAG_4MV},
    {&EngineOptions::use_loop, AV_CODEC_FLAG_LOOP_FILTER},
    {&EngineOptions::use_aic, AV_CODEC_FLAG_AC_PRED},
    {&EngineOptions::closed_gop, AV_CODEC_FLAG_CLOSED_GOP},
    {&EngineOptions::use_qpel, AV_CODEC_FLAG_QPEL},
    {&EngineOptions::do_interlace_dct, AV_CODEC_FLAG_INTERLACED_DCT},
    {&EngineOptions::do_interlace_me, AV_CODEC_FLAG_INTERLACED_ME},
    {&EngineOptions::gray_only, AV_CODEC_FLAG_GRAY},
    {&EngineOptions::do_psnr, AV_CODEC_FLAG_PSNR},
};

// The MPEG-video encoders' "mpv_flags" that replaced codec flags.
const PrivateSetting kMpvFlags[] = {
    {&EngineOptions::use_qprd, "+qp_rd"},
    {&EngineOptions::use_cbprd, "+cbp_rd"},
    {&EngineOptions::use_mv0, "+mv0"},
    {&EngineOptions::use_naq, "+naq"},
    {&EngineOptions::strict_gop, "+strict_gop"},
};

// Copies the table rows onto the encoder through pointers to members, so a new plain setting needs
// a row and no code. "Changed" means different from a default-built EngineOptions: a user who
// types the default value explicitly is treated as not having given it.
void apply_setting_tables(const EngineOptions& o, AVCodecContext* enc)
{
    const EngineOptions d;
    for (const IntSetting& s : kIntSettings)
        if (!s.changed_only || o.*s.option != d.*s.option)
            enc->*s.field = o.*s.option;
    for (const FloatSetting& s : kFloatSettings)
        if (!s.changed_only || o.*s.option != d.*s.option)
            enc->*s.field = o.*s.option;
    for (const PrivateSetting& s : kPrivateSettings)
        if (o.*s.option != d.*s.option)
            set_private(enc, s.name, int64_t(o.*s.option));
    // A switch only adds its flag. Zero does not clear a bit, so flags set earlier by
    // apply_derived_settings survive this step.
    for (const FlagSwitch& f : kFlagSwitches)
        if (o.*f.option)
            enc->flags |= int(f.flag);
    // The texts are joined and set in one call: use_qprd with use_mv0 gives "+qp_rd+mv0". The plus
    // signs add to the flags already there rather than replacing them.
    std::string mpv_flags;
    for (const PrivateSetting& f : kMpvFlags)
        if (o.*f.option)
            mpv_flags += f.name;
    if (!mpv_flags.empty())
        set_private(enc, "mpv_flags", mpv_flags);
}

const char* motion_estimation_name(int method)
{
    // Today's MPEG-video encoders keep zero, epzs and x1 only.
    switch (method) {
    case 1: return "zero";
    case 5: return "epzs";
    case 6: return "xone";
    // Null makes the caller leave the encoder's own search method in place.
    default: return nullptr;
    }
}

// Without -g (or a -target) x264 keeps its own key-frame spacing (250, with
// its lookahead); MPEG-4 Part 2 gets a key frame about every 10 s like it,
// where the library's 12 cost a third of a decibel at the same bit rate.
constexpr double kKeyFrameSeconds = 10;

// Ten seconds in frames: 25/1 gives 250, and 30000/1001 gives 299.7, rounded to 300. Very slow
// rates would round to 0, which means intra only, so the result is at least 1. An unset rate falls
// back to the library's 12.
int mpeg4_key_frame_spacing(AVRational rate)
{
    return rate.num > 0 && rate.den > 0 ? std::max(1, int(std::lround(kKeyFrameSeconds * av_q2d(rate)))) : 12;
}

// What the tables cannot say: derived values, units and conditions.
void apply_derived_settings(const EngineOptions& o, AVCodecContext* enc, EngineOutputStream& ost)
{
    const EngineOptions d;
    // intra_only beats -g, and -g beats the MPEG-4 spacing; a negative gop_size means not given,
    // while 0 is a real value. Other codecs keep their own default. The MPEG-4 case reads codec_id
    // and framerate, so both must be set on the context before this function runs.
    if (o.intra_only)
        enc->gop_size = 0;
    else if (o.gop_size >= 0)
        enc->gop_size = o.gop_size;
    else if (enc->codec_id == AV_CODEC_ID_MPEG4)
        enc->gop_size = mpeg4_key_frame_spacing(enc->framerate);
    if (o.bitexact)
        enc->flags |= AV_CODEC_FLAG_BITEXACT;
    // The stream keeps the quality as a float and the encoder gets it cut to an integer. With
    // same_quality alone the flag is set while both values are 0.
    if (o.video_qscale != 0 || o.same_quality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        ost.quality = float(kLambdaPerQ) * o.video_qscale;
        enc->global_quality = int(ost.quality);
    }
    enc->intra_matrix = copy_matrix(o.intra_matrix);
    enc->inter_matrix = copy_matrix(o.inter_matrix);
    enc->bit_rate = o.video_bit_rate;
    enc->bit_rate_tolerance = o.bit_rate_tolerance;
    // With zero, max_b_frames and the B-frame strategy both stay as the encoder has them.
    if (o.b_frames) {
        enc->max_b_frames = o.b_frames;
        set_private(enc, "b_strategy", int64_t(o.b_strategy));
    }
    enc->rc_max_rate = o.rc_max_rate;
    enc->rc_min_rate = o.rc_min_rate;
    enc->rc_buffer_size = o.rc_buffer_size;
    // Rate control starts with its buffer three quarters full: a size of 400000 bits gives 300000.
    enc->rc_initial_buffer_occupancy = o.rc_buffer_size * 3 / 4;
    if (o.rc_initial_cplx != d.rc_initial_cplx)
        set_private(enc, "rc_init_cplx", double(o.rc_initial_cplx));
    if (o.qsquish != d.qsquish)
        set_private(enc, "qsquish", double(o.qsquish));
    if (o.rc_eq != d.rc_eq)
        set_private(enc, "rc_eq", o.rc_eq);
    if (o.me_method != d.me_method)
        if (const char* name = motion_estimation_name(o.me_method))
            set_private(enc, "motion_est", std::string(name));
    if (o.no_output)
        enc->flags2 |= AV_CODEC_FLAG2_NO_OUTPUT;
    if (o.use_trell)
        enc->trellis = 1;
    // The option counts bits from 8 upward, the library the excess over 8: 8 becomes 0 and 10
    // becomes 2.
    enc->intra_dc_precision = o.intra_dc_precision - 8;
    if (o.do_pass == 1)
        enc->flags |= AV_CODEC_FLAG_PASS1;
    else if (o.do_pass == 2)
        enc->flags |= AV_CODEC_FLAG_PASS2;
}

// Every encoder setting of the options; false when -rc_override is malformed.
bool apply_video_encoder_settings(const RunContext& run, AVCodecContext* enc, EngineOutputStream& ost)
{
    // Needs codec_id, framerate, size and pixel format on the context already. The derived values
    // come first, the tables after them, and the MPEG-4 level and H.264 profile steps last, so
    // those two work on a context that holds all the other settings.
    const EngineOptions& o = run.options;
    apply_derived_settings(o, enc, ost);
    if (!o.rc_override.empty() && !parse_rc_override(run, enc, o.rc_override))
        return false;
    apply_setting_tables(o, enc);
    declare_mpeg4_level(enc);
    bind_h264_profile_and_level(enc);
    return true;
}

// Resets what belongs to a single stream. Bit rate, size and quality are left alone and carry over
// to the next output.
void clear_video_stream_options(EngineOptions& o)
{
    o.video_disable = 0;
    o.video_codec_id = AV_CODEC_ID_NONE;
    o.video_stream_copy = 0;
}

void set_header_texts(const EngineOptions& o, EngineOutput& out)
{
    AVFormatContext* oc = out.ctx;
    // Becomes true once a non-empty text is stored. The creation time does not count.
    // engine_container_conventions uses it to decide whether an MP3 also gets an ID3v1 tag.
    bool tagged = false;
    auto put = [oc, &tagged](const char* key, const std::string& value) {
        if (value.empty())
            return;
        // Texts are cut at 511 bytes.
        av_dict_set(&oc->metadata, key, value.substr(0, 511).c_str(), 0);
        tagged = true;
    };
    put("title", o.title);
    // Players read the author of a file as its artist; the mp4 muxer writes
    // no "author" at all, the asf muxer turns "artist" into its Author.
    put("artist", o.author);
    put("copyright", o.copyright);
    put("comment", o.comment);
    put("album", o.album);
    put("genre", o.genre);
    if (std::strcmp(oc->oformat->name, "asf") == 0) {
        // The asf muxer passes these under Windows Media's own names; its
        // track number is the number alone.
        put("WM/Year", o.year);
        // "3/12" becomes "3". Without a slash, find returns npos and substr keeps the whole text.
        put("WM/TrackNumber", o.track.substr(0, o.track.find('/')));
    } else {
        put("date", o.year);
        put("track", o.track);
    }
    // Seconds since 1970, written as UTC: 86400 gives "1970-01-02T00:00:00". Zero means no date
    // was given.
    if (o.rec_timestamp) {
        char date[32];
        const time_t t = time_t(o.rec_timestamp);
        struct tm tm;
        gmtime_r(&t, &tm);
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
        av_dict_set(&oc->metadata, "creation_time", date, 0);
    }
    // Must follow the creation time above: for asf it fills in a placeholder date when it finds
    // none.
    engine_container_conventions(oc, tagged);
}

// "ipod" is the name of the libavformat muxer behind .m4a files.
bool keeps_chapters(const AVOutputFormat* format)
{
    for (const char* name : {"mp4", "ipod", "mov"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

// The chapters of the first input that has any, moved onto the output's
// timeline (the input's offset, -ss) and cut at -t. Fewer than two left are
// no list to navigate: a chapter converted on its own gets none.
void copy_chapters(const RunContext& run, EngineOutput& out)
{
    const EngineOptions& o = run.options;
    // A later piece of a segmented run: the joined file takes the first's.
    if (!keeps_chapters(out.ctx->oformat) || o.segment_start > 0)
        return;
    const auto input = std::find_if(run.inputs.begin(), run.inputs.end(),
                                    [](const EngineInput& in) { return in.ctx->nb_chapters > 0; });
    if (input == run.inputs.end())
        return;
    // All in microseconds. With a ts_offset of 0 and -ss at 60 s the shift is -60 s: a chapter
    // from 50 to 90 s becomes 0 to 30 s, while one from 10 to 40 s would end at -20 s and is
    // dropped by the end > start test. A chapter that begins after the -t limit drops out the same
    // way.
    const int64_t shift = input->ts_offset - o.start_time;
    const int64_t limit = o.recording_time > 0 ? o.recording_time : INT64_MAX;
    struct Span {
        int64_t start, end;
        const AVChapter* from;
    };
    std::vector<Span> spans;
    for (unsigned i = 0; i < input->ctx->nb_chapters; ++i) {
        const AVChapter* c = input->ctx->chapters[i];
        const int64_t start = std::max<int64_t>(av_rescale_q(c->start, c->time_base, AV_TIME_BASE_Q) + shift, 0);
        const int64_t end = std::min(av_rescale_q(c->end, c->time_base, AV_TIME_BASE_Q) + shift, limit);
        if (end > start)
            spans.push_back({start, end, c});
    }
    if (spans.size() < 2)
        return;
    for (const Span& span : spans)
        if (!engine_add_chapter(out.ctx, out.ctx->nb_chapters, AV_TIME_BASE_Q, span.start, span.end, nullptr,
                                span.from->metadata)) {
            // Not fatal: the output goes on with the chapters added so far.
            engine_message(run, "Could not alloc chapters\n");
            return;
        }
}

// -ab is the rate of one channel (the program divides a profile's total by
// its channels); today's encoders take the whole stream's rate.
int64_t audio_stream_bit_rate(const EngineOptions& o, int channels)
{
    // A whole-stream rate wins when set. Otherwise 64000 for each of 2 channels gives 128000;
    // widening before the multiplication keeps the product from overflowing an int.
    return o.audio_stream_bit_rate ? o.audio_stream_bit_rate : int64_t(o.audio_bit_rate) * channels;
}

// Needs the streams in place, since it gives each audio and video stream its announced rate and
// sums them for the container.
void set_muxing_parameters(const EngineOptions& o, EngineOutput& out)
{
    AVFormatContext* oc = out.ctx;
    oc->packet_size = unsigned(o.mux_packet_size);
    // The options are in seconds, the library wants microseconds: 0.5 becomes 500000.
    oc->max_delay = int(o.mux_max_delay * 1000000);
    if (oc->priv_data) {
        av_opt_set_int(oc->priv_data, "preload", int64_t(o.mux_preload * 1000000), 0);
        // Zero means no mux rate was given. For the loop option 0 is a valid value, so only a
        // negative one means not given.
        if (o.mux_rate)
            av_opt_set_int(oc->priv_data, "muxrate", o.mux_rate, 0);
        if (o.loop_output >= 0)
            av_opt_set_int(oc->priv_data, "loop", o.loop_output, 0);
    }
    if (o.bitexact)
        oc->flags |= AVFMT_FLAG_BITEXACT;
    // Rates given for the muxer win over the encoding rates. They change only what is announced,
    // not what the encoders aim for: 128000 audio and 1000000 video announce 1128000 in total.
    const int64_t audio = o.mux_audio_bit_rate ? o.mux_audio_bit_rate : audio_stream_bit_rate(o, o.audio_channels);
    const int64_t video = o.mux_video_bit_rate ? o.mux_video_bit_rate : o.video_bit_rate;
    int64_t total = 0;
    for (EngineOutputStream& ost : out.streams) {
        if (ost.kind == AVMEDIA_TYPE_AUDIO)
            ost.announced_bit_rate = audio;
        else if (ost.kind == AVMEDIA_TYPE_VIDEO)
            ost.announced_bit_rate = video;
        total += ost.announced_bit_rate;
    }
    oc->bit_rate = total;
}

bool exempt_from_existing_check(const char* name)
{
    // Our own outputs are absolute paths, replaced without a question.
    if (name[0] == '/')
        return true;
    // A colon marks a protocol such as "pipe:", where there is no file to replace. "file:a.mp3"
    // still names a file and is checked like "a.mp3".
    return std::strchr(name, ':') != nullptr && std::strncmp(name, "file:", 5) != 0;
}

// Reads one byte straight from standard input without waiting on stdio buffers. End of input, a
// read error or any character but y or Y counts as no.
bool user_allows_overwrite(const RunContext& run, const char* name)
{
    engine_message(run, "File '%s' already exists. Overwrite ? [y/N] ", name);
    char c = 0;
    return read(0, &c, 1) == 1 && (c == 'y' || c == 'Y');
}

// These formats hold for one output only. They are cleared at the very end of engine_add_output
// because the muxer choice and chosen_codec still read them on the way.
void clear_one_shot_formats(EngineOptions& o)
{
    o.input_format = nullptr;
    o.output_format = nullptr;
    o.image_format.clear();
}

} // namespace

void engine_add_video_stream(RunContext& run, EngineOutput& out)
{
    EngineOptions& o = run.options;
    // Stays null for stream copy and when no encoder is found; the helpers below accept a null
    // codec.
    const AVCodec* codec = nullptr;
    if (!o.video_stream_copy)
        codec = avcodec_find_encoder(chosen_codec(o, out, o.video_codec_id, AVMEDIA_TYPE_VIDEO));
    EngineOutputStream* ost = new_stream(run, out, AVMEDIA_TYPE_VIDEO, codec);
    if (!ost)
        return;
    AVCodecContext* enc = ost->encoder;
    enc->codec_tag = o.video_codec_tag;
    // Bit 0 forces global headers and bit 1 asks for local ones, so 3 sets both flags. Only 0
    // leaves the choice to the container; 2 gives local headers even where the container would
    // want global ones.
    if ((o.video_global_header & 1) || (o.video_global_header == 0 && wants_global_header(out)))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (o.video_global_header & 2)
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (o.video_stream_copy) {
        ost->stream_copy = true;
        clear_video_stream_options(o);
        return;
    }
    // The codec id and time base must precede apply_video_encoder_settings, which derives the
    // key-frame spacing from them.
    enc->codec_id = chosen_codec(o, out, o.video_codec_id, AVMEDIA_TYPE_VIDEO);
    choose_time_base(o, enc, codec);
    ost->stream->time_base = enc->time_base;
    ost->frame_width = o.frame_width;
    ost->frame_height = o.frame_height;
    ost->pad_top = o.pad_top;
    ost->pad_bottom = o.pad_bottom;
    ost->pad_left = o.pad_left;
    ost->pad_right = o.pad_right;
    ost->crop_top = o.crop_top;
    ost->crop_bottom = o.crop_bottom;
    ost->crop_left = o.crop_left;
    ost->crop_right = o.crop_right;
    // The frame size is the picture without its padding, the encoder's size includes it: 640 wide
    // with 8 on each side encodes as 656.
    enc->width = o.frame_width + o.pad_left + o.pad_right;
    enc->height = o.frame_height + o.pad_top + o.pad_bottom;
    // Turns the display aspect into a pixel aspect: 720x576 at 4:3 gives 576 * 1.3333 / 720 =
    // 1.0667, stored as 16/15. The 255 caps both parts of the fraction. The width test avoids
    // dividing by zero when no size is set.
    if (o.frame_width > 0)
        enc->sample_aspect_ratio =
            av_d2q(double(o.frame_height) * o.frame_aspect_ratio / o.frame_width, 255);
    ost->stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    enc->pix_fmt = choose_pixel_format(o, codec);
    if (!apply_video_encoder_settings(run, enc, *ost))
        return;
    clear_video_stream_options(o);
}

void engine_add_audio_stream(RunContext& run, EngineOutput& out)
{
    EngineOptions& o = run.options;
    const AVCodec* codec = nullptr;
    const AVCodecID id = chosen_codec(o, out, o.audio_codec_id, AVMEDIA_TYPE_AUDIO);
    if (!o.audio_stream_copy)
        codec = avcodec_find_encoder(id);
    EngineOutputStream* ost = new_stream(run, out, AVMEDIA_TYPE_AUDIO, codec);
    if (!ost)
        return;
    AVCodecContext* enc = ost->encoder;
    enc->codec_tag = o.audio_codec_tag;
    if (wants_global_header(out))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int channels = o.audio_channels;
    if (o.audio_stream_copy) {
        ost->stream_copy = true;
    } else {
        enc->codec_id = id;
        enc->strict_std_compliance = o.strict;
        enc->thread_count = o.thread_count;
        // Codecs other than AC-3 and DTS get at most two channels here. This has to come before
        // the bit rate, which is worked out per channel: six channels at 64000 sent to another
        // codec give 128000, not 384000.
        if (id != AV_CODEC_ID_AC3 && id != AV_CODEC_ID_DTS && channels > 2)
            channels = 2;
        enc->bit_rate = audio_stream_bit_rate(o, channels);
        if (codec && codec->sample_fmts)
            enc->sample_fmt = codec->sample_fmts[0];
    }
    // Releases the old layout first, since av_channel_layout_default overwrites it without freeing
    // anything.
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_rate = o.audio_sample_rate;
    // One tick per sample, 1/44100 at 44100 Hz. An unset rate uses 1 so that the denominator is
    // not zero.
    enc->time_base = {1, o.audio_sample_rate > 0 ? o.audio_sample_rate : 1};
    ost->stream->time_base = enc->time_base;
    // The tag is cut to three characters, "english" to "eng", and used up, so that a later stream
    // does not inherit it.
    if (!o.audio_language.empty()) {
        av_dict_set(&ost->stream->metadata, "language", o.audio_language.substr(0, 3).c_str(), 0);
        o.audio_language.clear();
    }
    o.audio_disable = 0;
    o.audio_codec_id = AV_CODEC_ID_NONE;
    o.audio_stream_copy = 0;
}

// Unlike video and audio, the codec is not guessed from the container: subtitle_codec_id is used
// as it stands.
void engine_add_subtitle_stream(RunContext& run, EngineOutput& out)
{
    EngineOptions& o = run.options;
    const AVCodec* codec = o.subtitle_stream_copy ? nullptr : avcodec_find_encoder(o.subtitle_codec_id);
    EngineOutputStream* ost = new_stream(run, out, AVMEDIA_TYPE_SUBTITLE, codec);
    if (!ost)
        return;
    if (o.subtitle_stream_copy)
        ost->stream_copy = true;
    else
        ost->encoder->codec_id = o.subtitle_codec_id;
    if (!o.subtitle_language.empty()) {
        av_dict_set(&ost->stream->metadata, "language", o.subtitle_language.substr(0, 3).c_str(), 0);
        o.subtitle_language.clear();
    }
    o.subtitle_codec_id = AV_CODEC_ID_NONE;
    o.subtitle_stream_copy = 0;
}

// Opens the file for writing or throws EngineAbort. Runs at once when inputs are open, otherwise
// later for an output marked file_deferred; the mark is cleared first.
void engine_open_output_file(const RunContext& run, EngineOutput& out)
{
    const EngineOptions& o = run.options;
    const char* name = out.ctx->url;
    out.file_deferred = false;
    // Such muxers, the image sequence writer for one, open files themselves, so pb and file_opened
    // are left alone.
    if (out.ctx->oformat->flags & AVFMT_NOFILE)
        return;
    if (!o.overwrite && !exempt_from_existing_check(name) && avio_check(name, 0) >= 0) {
        // Standard input is carrying media, so the question cannot be asked there: reading the
        // answer would eat a byte of the stream.
        if (o.using_stdin) {
            engine_message(run, "File '%s' already exists. Exiting.\n", name);
            throw EngineAbort("output file exists");
        }
        if (!user_allows_overwrite(run, name)) {
            engine_message(run, "Not overwriting - exiting\n");
            throw EngineAbort("output file exists");
        }
    }
    if (avio_open(&out.ctx->pb, name, AVIO_FLAG_WRITE) < 0) {
        engine_message(run, "Could not open '%s'\n", name);
        throw EngineAbort("output file cannot be opened");
    }
    out.file_opened = true;
}

// Sets what particular containers need, on top of the user's options. The metadata must be
// complete by now; tagged says whether it holds at least one text from the options. Muxers without
// the movflags option are unaffected by it.
void engine_container_conventions(AVFormatContext* oc, bool tagged)
{
    // MP4, M4A and our .aac files carry their index (moov) before the media
    // data, so that a player or a web page starts at once; the muxer moves
    // it there in a second pass over the file at the end.
    if (oc->priv_data)
        av_opt_set(oc->priv_data, "movflags", "+faststart", 0);
    if (std::strcmp(oc->oformat->name, "asf") == 0 && !av_dict_get(oc->metadata, "creation_time", nullptr, 0)) {
        // Windows Media's header always holds a creation date, which the
        // muxer fills with 1970-01-01 when given none; its own zero (the
        // first day of 1601) is the date that says there is none.
        av_dict_set(&oc->metadata, "creation_time", "1601-01-01T00:00:00Z", 0);
    }
    if (std::strcmp(oc->oformat->name, "mp3") == 0 && oc->priv_data) {
        // The muxer's ID3v2.4 keeps a comment only as a user text frame, which
        // players do not show: the engine writes an ID3v2.3 tag of its own
        // (id3v2.h) before the header. Older players read only the ID3v1 tag
        // at the file's end: tagged MP3s carry both.
        av_opt_set_int(oc->priv_data, "id3v2_version", 0, 0);
        if (tagged)
            av_opt_set_int(oc->priv_data, "write_id3v1", 1, 0);
    }
}

// For MP3 only, and only with the file open; it must come before the muxer writes anything, or the
// tag would not sit at the start. In the loop below the value is copied to a string first, because
// av_dict_set may move the entries that e points into.
void engine_write_leading_tag(AVFormatContext* oc)
{
    if (std::strcmp(oc->oformat->name, "mp3") != 0 || !oc->pb)
        return;
    // Built before the frame names are added to the metadata, so the tag is made from the plain
    // keys alone.
    const std::vector<uint8_t> tag = engine_id3v2_3_tag(oc->metadata);
    avio_write(oc->pb, tag.data(), int(tag.size()));
    // The muxer's ID3v1 tag takes its texts under their ID3v2 frame names.
    for (const auto& [key, frame] : {std::pair{"title", "TIT2"}, {"artist", "TPE1"}, {"album", "TALB"},
                                     {"date", "TDRC"}, {"track", "TRCK"}, {"genre", "TCON"}})
        if (const AVDictionaryEntry* e = av_dict_get(oc->metadata, key, nullptr, 0))
            av_dict_set(&oc->metadata, frame, std::string(e->value).c_str(), 0);
}

void engine_before_header(EngineOutput& out)
{
    engine_hold_chapters(out.ctx, out.held_chapters);
    engine_write_leading_tag(out.ctx);
}

void engine_add_output(RunContext& run, const char* filename)
{
    EngineOptions& o = run.options;
    // The new name contains a colon, so the check for an existing file skips it too.
    if (std::strcmp(filename, "-") == 0)
        filename = "pipe:";
    if (int(run.outputs.size()) >= kEngineMaxFiles) {
        engine_message(run, "%s: too many output files\n", filename);
        return;
    }
    EngineOutput out;
    avformat_alloc_output_context2(&out.ctx, o.output_format, nullptr, filename);
    if (!out.ctx) {
        engine_message(run, "Unable for find a suitable output format for '%s'\n", filename);
        return;
    }
    const AVOutputFormat* fmt = out.ctx->oformat;
    // A stream kind is wanted if the container has a default codec for it or an option names a
    // codec or asks for copying. With inputs open, kinds that none of them has are dropped;
    // without inputs the container and options alone decide.
    bool use_video = fmt->video_codec != AV_CODEC_ID_NONE || o.video_stream_copy || o.video_codec_id != AV_CODEC_ID_NONE;
    bool use_audio = fmt->audio_codec != AV_CODEC_ID_NONE || o.audio_stream_copy || o.audio_codec_id != AV_CODEC_ID_NONE;
    if (!run.inputs.empty()) {
        use_video = use_video && stream_kinds_present(run, AVMEDIA_TYPE_VIDEO);
        use_audio = use_audio && stream_kinds_present(run, AVMEDIA_TYPE_AUDIO);
    }
    if (o.audio_disable)
        use_audio = false;
    if (use_video && !o.video_disable)
        engine_add_video_stream(run, out);
    if (use_audio)
        engine_add_audio_stream(run, out);
    if (out.streams.empty()) {
        engine_message(run, "No audio or video streams available\n");
        // The context is freed by hand because the run does not hold this output yet.
        avformat_free_context(out.ctx);
        return;
    }
    set_header_texts(o, out);
    copy_chapters(run, out);
    // Stores a copy that shares the same muxer context. From here on changes go through added:
    // setting file_deferred or the announced rates on out would be lost.
    run.outputs.push_back(out);
    EngineOutput& added = run.outputs.back();

    // Image sequences need a number pattern such as "img%03d.jpg". The output is already in the
    // run when this throws.
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(filename)) {
        engine_print_image_filename_error(run, filename);
        throw EngineAbort("output file name needs an image number");
    }
    // Without an open input nothing can be written: leave an existing file
    // of that name as it is; ffmpeg_main opens the file once inputs exist.
    if (run.inputs.empty())
        added.file_deferred = true;
    else
        engine_open_output_file(run, added);
    set_muxing_parameters(o, added);
    clear_one_shot_formats(o);
}
