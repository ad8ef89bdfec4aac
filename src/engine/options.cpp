/*
 * Turns the command line into settings, inputs and outputs in one pass from left to right. The
 * parser looks an option up in a table of rows, and store_value either writes the field of
 * EngineOptions that the row points at or calls the row's handler. Files are opened or added at
 * the moment they are met, so an option acts on the files that follow it, and an input replaces
 * earlier size and rate settings with its own. The help text is printed from the same rows,
 * grouped by their kind bits.
 */
#include "engine/options.h"

#include "engine/aux_options.h"
#include "engine/codecs.h"
#include "engine/input.h"
#include "engine/output.h"
#include "engine/segment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/parseutils.h>
}

namespace {

// The input is opened during parsing. Its streams then fill the size, rate and channel options, so
// such an option must follow -i to hold for the output.
void opt_input_file(RunContext& run, const char* arg)
{
    engine_open_input(run, arg);
}

// The parser cannot tell yet whether the next file is an input or an output, so the name is looked
// up as both. A format that exists on one side alone is fine, and the message comes when both
// lookups fail. Parsing goes on after it, with neither format forced.
void opt_format(RunContext& run, const char* arg)
{
    // Not a format of its own: the files are read as an image sequence, and the flag makes input
    // opening choose the PGMYUV decoder.
    if (std::strcmp(arg, "pgmyuv") == 0) {
        run.options.pgmyuv_compat = 1;
        arg = "image2";
    }
    run.options.input_format = av_find_input_format(arg);
    run.options.output_format = av_guess_format(arg, nullptr, nullptr);
    if (!run.options.input_format && !run.options.output_format)
        engine_message(run, "Unknown input or output format: %s\n", arg);
}

void opt_bitexact(RunContext& run, const char*)
{
    // Video codecs get AV_CODEC_FLAG_BITEXACT and the muxers
    // AVFMT_FLAG_BITEXACT (no wall-clock or version texts in the files).
    run.options.bitexact = 1;
}

void opt_buffer_size(RunContext& run, const char* arg)
{
    // The argument counts units of 1024 bytes and the field holds bits, hence 1024 * 8: 224
    // becomes 1835008. The bit rate options count in plain thousands instead.
    run.options.rc_buffer_size = std::atoi(arg) * 8192;
}

void opt_video_codec(RunContext& run, const char* arg)
{
    // Two targets are passed because the argument names either a codec or the word copy, which
    // asks for the stream to be passed on without encoding.
    engine_set_codec(run, arg, AVMEDIA_TYPE_VIDEO, &run.options.video_codec_id, &run.options.video_stream_copy);
}

void opt_audio_codec(RunContext& run, const char* arg)
{
    engine_set_codec(run, arg, AVMEDIA_TYPE_AUDIO, &run.options.audio_codec_id, &run.options.audio_stream_copy);
}

void opt_video_bit_rate(RunContext& run, const char* arg)
{
    // Kilobits are decimal here: 200 is stored as 200000. A text without leading digits reads as
    // 0.
    run.options.video_bit_rate = std::atoi(arg) * 1000;
}

void opt_audio_bit_rate(RunContext& run, const char* arg)
{
    run.options.audio_bit_rate = std::atoi(arg) * 1000;
    // Zeroed together with the new rate, so that a value left in this second field does not
    // outlast a later -ab.
    run.options.audio_stream_bit_rate = 0;
}

void opt_audio_rate(RunContext& run, const char* arg)
{
    // Replaces the rate copied from an input opened earlier; an input opened later overwrites it
    // again.
    run.options.audio_sample_rate = std::atoi(arg);
}

void opt_audio_channels(RunContext& run, const char* arg)
{
    run.options.audio_channels = std::atoi(arg);
}

// Shares its field with -deinterlace, which stores 1 there. The two exclude each other, and the
// later one on the command line wins.
void opt_no_deinterlace(RunContext& run, const char*)
{
    run.options.do_deinterlace = -1;
}

void opt_frame_rate(RunContext& run, const char* arg)
{
    // Takes a number, a fraction such as 30000/1001 or a name such as ntsc. A rate that is zero or
    // negative is refused like an unreadable one.
    if (av_parse_video_rate(&run.options.frame_rate, arg) < 0)
        engine_message(run, "Incorrect frame rate\n");
}

// "K" or "K/N" with 1 <= K <= N, kept as the tag text "K" or "K/N".
void opt_track(RunContext& run, const char* arg)
{
    char* end = nullptr;
    const long k = std::strtol(arg, &end, 10);
    long n = 0;
    // When strtol finds no digits it leaves end at the start of the text, which tells an empty
    // number from a real one.
    bool ok = end != arg && k >= 1;
    if (ok && *end == '/') {
        const char* total = end + 1;
        n = std::strtol(total, &end, 10);
        // A missing total, as in "3/", fails the first test, and a total below the track, as in
        // "12/3", the second. Since k is at least 1, an accepted total is never 0, which leaves 0
        // free to mean that none was given.
        ok = end != total && n >= k;
    }
    // Whatever follows the last number makes the text invalid, so "3x" and "3/12x" are refused.
    // The track set before stays as it was.
    if (!ok || *end) {
        engine_message(run, "Incorrect track number: %s\n", arg);
        return;
    }
    // The text is rebuilt from the numbers, which drops leading zeros and blanks: "03/12" is
    // stored as "3/12".
    run.options.track = std::to_string(k) + (n ? "/" + std::to_string(n) : "");
}

// Makes a row whose work is done by a function. Unlike the typed rows below, it adds no bits to
// the kind, so a handler that needs an argument must be listed with ARG; without it the parser
// takes no further word and passes null.
OptionEntry handler(const char* name, int kind, OptionHandler fn, const char* help, const char* value = nullptr)
{
    return {name, kind, fn, nullptr, nullptr, nullptr, help, value};
}

// Makes a row that stores a whole number. It adds the value and type bits itself, so the table
// lists just the group. The initializer is positional: a target must sit in the slot of its own
// type, because store_value picks the slot by the type bit.
OptionEntry integer(const char* name, int kind, int EngineOptions::*target, const char* help,
                    const char* value = nullptr)
{
    return {name, kind | OPT_VALUE | OPT_INT, nullptr, target, nullptr, nullptr, help, value};
}

// Has no value bit, so the parser leaves the next word alone. Giving the option stores 1, and the
// row has no way to store 0 again.
OptionEntry boolean(const char* name, int kind, int EngineOptions::*target, const char* help)
{
    return {name, kind | OPT_BOOL, nullptr, target, nullptr, nullptr, help, nullptr};
}

// Stores a float, with the target in the slot after the whole-number one.
OptionEntry real(const char* name, int kind, float EngineOptions::*target, const char* help,
                 const char* value = nullptr)
{
    return {name, kind | OPT_VALUE | OPT_FLOAT, nullptr, nullptr, target, nullptr, help, value};
}

// Stores the argument as it stands, with no check of its contents; the target goes in the last of
// the three slots.
OptionEntry text(const char* name, int kind, std::string EngineOptions::*target, const char* help,
                 const char* value = nullptr)
{
    return {name, kind | OPT_VALUE | OPT_STRING, nullptr, nullptr, nullptr, target, help, value};
}

// Short names keep the table's rows readable. ARG changes how the command line is read; the others
// sort the rows into groups for the help text.
constexpr int V = OPT_VIDEO, A = OPT_AUDIO, X = OPT_EXPERT, G = OPT_GRAB, ARG = OPT_VALUE, SUB = OPT_SUBTITLE;
using O = EngineOptions;

// Built at the first call and constant from then on, so pointers to its rows stay valid for the
// rest of the process.
const std::vector<OptionEntry>& table()
{
    // The order of rows is the order in the help text. Lookup stops at the first row with a
    // matching name, so a second row of the same name would be listed in the help but not reached.
    // A new option needs one row here, plus a handler if its value is not stored as it is.
    static const std::vector<OptionEntry> rows = {
        // main options
        handler("L", 0, opt_license, "show license"),
        handler("h", 0, opt_help, "show help"),
        handler("version", 0, opt_version, "show version"),
        handler("formats", 0, opt_formats, "show available formats, codecs, protocols, ..."),
        handler("f", ARG, opt_format, "force format", "Force Format"),
        handler("img", ARG, opt_image_format, "force image format", "img_fmt"),
        handler("i", ARG, opt_input_file, "input file name", "Input File Name"),
        boolean("y", 0, &O::overwrite, "overwrite output files"),
        handler("map", ARG | X, opt_map, "set input stream mapping", "file:stream[:syncfile:syncstream]"),
        handler("map_meta_data", ARG | X, opt_map_meta_data, "set meta data information of outfile from infile",
                "outfile:infile"),
        handler("t", ARG, opt_recording_time, "set the recording time", "duration"),
        handler("fs", ARG, opt_size_limit, "set the limit file size", "limit_size"),
        handler("ss", ARG, opt_start_time, "set the start time offset", "time_off"),
        handler("itsoffset", ARG, opt_input_ts_offset, "set the input ts offset", "time_off"),
        text("title", 0, &O::title, "set the title", "string"),
        handler("timestamp", ARG, opt_rec_timestamp, "set the timestamp", "time"),
        text("author", 0, &O::author, "set the author", "string"),
        text("copyright", 0, &O::copyright, "set the copyright", "string"),
        text("comment", 0, &O::comment, "set the comment", "string"),
        handler("debug", ARG | X, opt_debug, "print specific debug info", ""),
        integer("vismv", X, &O::debug_mv, "visualize motion vectors", ""),
        boolean("benchmark", X, &O::benchmark, "add timings for benchmarking"),
        boolean("dump", X, &O::dump, "dump each input packet"),
        boolean("hex", X, &O::hex_dump, "when dumping packets, also dump the payload"),
        handler("bitexact", X, opt_bitexact, "only use bit exact algorithms (for codec testing)"),
        boolean("re", 0, &O::rate_emulate, "read input at native frame rate"),
        handler("loop", X, opt_loop, "loop (current only works with images)"),
        integer("loop_output", X, &O::loop_output,
                "number of times to loop output in formats that support looping (0 loops forever)", ""),
        handler("v", ARG, opt_verbose, "control amount of logging", "verbose"),
        handler("target", ARG, opt_target,
                "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"pal-vcd\", \"ntsc-svcd\", ...)",
                "type"),
        handler("threads", ARG | X, opt_threads, "thread count", "count"),
        integer("vsync", X, &O::video_sync_method, "video sync method", ""),
        integer("async", X, &O::audio_sync_method, "audio sync method", ""),
        integer("vglobal", X, &O::video_global_header, "video global header storage type", ""),
        boolean("copyts", X, &O::copy_ts, "copy timestamps"),
        boolean("shortest", X, &O::shortest, "finish encoding within shortest input"),

        // video options
        handler("b", ARG | V, opt_video_bit_rate, "set video bitrate (in kbit/s)", "bitrate"),
        handler("vframes", ARG | V, opt_max_frames_video, "set the number of video frames to record", "number"),
        handler("aframes", ARG | A, opt_max_frames_audio, "set the number of audio frames to record", "number"),
        handler("dframes", ARG | X, opt_max_frames_data, "set the number of data frames to record", "number"),
        handler("r", ARG | V, opt_frame_rate, "set frame rate (Hz value, fraction or abbreviation)", "rate"),
        handler("maxfr", ARG | V, opt_max_frame_rate, "set max frame rate (Hz value, fraction or abbreviation)",
                "rate"),
        handler("s", ARG | V, engine_set_frame_size, "set frame size (WxH or abbreviation)", "size"),
        handler("aspect", ARG | V, opt_aspect, "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"),
        boolean("fixaspect", V, &O::fix_aspect, "fix aspect ratio"),
        handler("pix_fmt", ARG | V | X, opt_pix_fmt, "set pixel format", "format"),
        handler("croptop", ARG | V, opt_crop_top, "set top crop band size (in pixels)", "size"),
        handler("cropbottom", ARG | V, opt_crop_bottom, "set bottom crop band size (in pixels)", "size"),
        handler("cropleft", ARG | V, opt_crop_left, "set left crop band size (in pixels)", "size"),
        handler("cropright", ARG | V, opt_crop_right, "set right crop band size (in pixels)", "size"),
        handler("padtop", ARG | V, opt_pad_top, "set top pad band size (in pixels)", "size"),
        handler("padbottom", ARG | V, opt_pad_bottom, "set bottom pad band size (in pixels)", "size"),
        handler("padleft", ARG | V, opt_pad_left, "set left pad band size (in pixels)", "size"),
        handler("padright", ARG | V, opt_pad_right, "set right pad band size (in pixels)", "size"),
        handler("padcolor", ARG | V, opt_pad_color, "set color of pad bands (Hex 000000 thru FFFFFF)", "color"),
        integer("g", V, &O::gop_size, "set the group of picture size", "gop_size"),
        boolean("intra", V, &O::intra_only, "use only intra frames"),
        boolean("vn", V, &O::video_disable, "disable video"),
        integer("vdt", V, &O::video_discard, "discard threshold", "n"),
        handler("qscale", ARG | V, opt_qscale, "use fixed video quantiser scale (VBR)", "q"),
        handler("qmin", ARG | V, opt_qmin, "min video quantiser scale (VBR)", "q"),
        handler("qmax", ARG | V, opt_qmax, "max video quantiser scale (VBR)", "q"),
        handler("lmin", ARG | V | X, opt_lmin, "min video lagrange factor (VBR)", "lambda"),
        handler("lmax", ARG | V | X, opt_lmax, "max video lagrange factor (VBR)", "lambda"),
        handler("mblmin", ARG | V | X, opt_mb_lmin, "min macroblock quantiser scale (VBR)", "q"),
        handler("mblmax", ARG | V | X, opt_mb_lmax, "max macroblock quantiser scale (VBR)", "q"),
        handler("qdiff", ARG | V | X, opt_qdiff, "max difference between the quantiser scale (VBR)", "q"),
        real("qblur", V | X, &O::qblur, "video quantiser scale blur (VBR)", "blur"),
        handler("qsquish", ARG | V | X, opt_qsquish, "how to keep quantiser between qmin and qmax (0 = clip, 1 = use differentiable function)", "squish"),
        real("qcomp", V | X, &O::qcomp, "video quantiser scale compression (VBR)", "compression"),
        real("rc_init_cplx", V | X, &O::rc_initial_cplx, "initial complexity for 1-pass encoding", "complexity"),
        real("b_qfactor", V | X, &O::b_qfactor, "qp factor between p and b frames", "factor"),
        real("i_qfactor", V | X, &O::i_qfactor, "qp factor between p and i frames", "factor"),
        real("b_qoffset", V | X, &O::b_qoffset, "qp offset between p and b frames", "offset"),
        real("i_qoffset", V | X, &O::i_qoffset, "qp offset between p and i frames", "offset"),
        integer("ibias", V | X, &O::intra_bias, "intra quant bias", "bias"),
        integer("pbias", V | X, &O::inter_bias, "inter quant bias", "bias"),
        integer("b_strategy", V | X, &O::b_strategy, "dynamic b frame selection strategy", "strategy"),
        text("rc_eq", V | X, &O::rc_eq, "set rate control equation", "equation"),
        text("rc_override", V | X, &O::rc_override, "rate control override for specific intervals", "override"),
        handler("bt", ARG | V, opt_bit_rate_tolerance, "set video bitrate tolerance (in kbit/s)", "tolerance"),
        handler("maxrate", ARG | V, opt_max_rate, "set max video bitrate tolerance (in kbit/s)", "bitrate"),
        handler("minrate", ARG | V, opt_min_rate, "set min video bitrate tolerance (in kbit/s)", "bitrate"),
        handler("bufsize", ARG | V, opt_buffer_size, "set ratecontrol buffer size (in kByte)", "size"),
        handler("vcodec", ARG | V, opt_video_codec, "force video codec ('copy' to copy stream)", "codec"),
        handler("me", ARG | V | X, opt_motion_estimation, "set motion estimation method", "method"),
        integer("dct_algo", V | X, &O::dct_algo, "set dct algo", "algo"),
        integer("idct_algo", V | X, &O::idct_algo, "set idct algo", "algo"),
        integer("me_threshold", V | X, &O::me_threshold, "motion estimaton threshold", ""),
        integer("mb_threshold", V | X, &O::mb_threshold, "macroblock threshold", ""),
        integer("er", V | X, &O::error_resilience, "set error detection threshold (0-4)", "n"),
        integer("ec", V | X, &O::error_concealment, "set error concealment options", "bit_mask"),
        handler("bf", ARG | V, opt_b_frames, "use 'frames' B frames", "frames"),
        handler("hq", V, opt_hq, "activate high quality settings"),
        integer("mbd", V | X, &O::mb_decision, "macroblock decision", "mode"),
        integer("mbcmp", V | X, &O::mb_cmp, "macroblock compare function", "cmp function"),
        integer("ildctcmp", V | X, &O::ildct_cmp, "ildct compare function", "cmp function"),
        integer("subcmp", V | X, &O::sub_cmp, "subpel compare function", "cmp function"),
        integer("cmp", V | X, &O::cmp, "fullpel compare function", "cmp function"),
        integer("precmp", V | X, &O::pre_cmp, "pre motion estimation compare function", "cmp function"),
        integer("preme", V | X, &O::pre_me, "pre motion estimation", ""),
        handler("lelim", ARG | V | X, opt_lelim, "single coefficient elimination threshold for luminance (negative values also consider DC coefficient)", "elim"),
        handler("celim", ARG | V | X, opt_celim, "single coefficient elimination threshold for chrominance (negative values also consider DC coefficient)", "elim"),
        real("lumi_mask", V | X, &O::lumi_mask, "luminance masking", ""),
        real("dark_mask", V | X, &O::dark_mask, "darkness masking", ""),
        real("scplx_mask", V | X, &O::scplx_mask, "spatial complexity masking", ""),
        real("tcplx_mask", V | X, &O::tcplx_mask, "temporal complexity masking", ""),
        real("p_mask", V | X, &O::p_mask, "inter masking", ""),
        boolean("4mv", V | X, &O::use_4mv, "use four motion vector by macroblock (MPEG4)"),
        boolean("obmc", V | X, &O::use_obmc, "use overlapped block motion compensation (h263+)"),
        boolean("lf", V | X, &O::use_loop, "use loop filter (h263+)"),
        boolean("part", V | X, &O::use_part, "use data partitioning (MPEG4)"),
        integer("bug", V | X, &O::workaround_bugs, "workaround not auto detected encoder bugs", "param"),
        integer("ps", V | X, &O::packet_size, "set packet size in bits", "size"),
        integer("error", V | X, &O::error_rate, "error rate", "rate"),
        integer("strict", V | X, &O::strict, "how strictly to follow the standards", "strictness"),
        boolean("sameq", V, &O::same_quality, "use same video quality as source (implies VBR)"),
        handler("pass", ARG | V, opt_pass, "select the pass number (1 or 2)", "n"),
        text("passlogfile", V, &O::pass_logfilename, "select two pass log file name", "file"),
        boolean("deinterlace", V | X, &O::do_deinterlace, "deinterlace pictures"),
        boolean("ildct", V | X, &O::do_interlace_dct, "force interlaced dct support in encoder (MPEG2/MPEG4)"),
        boolean("ilme", V | X, &O::do_interlace_me, "force interlaced me support in encoder (MPEG2/MPEG4)"),
        boolean("psnr", V | X, &O::do_psnr, "calculate PSNR of compressed frames"),
        boolean("vstats", V | X, &O::do_vstats, "dump video coding statistics to file"),
        handler("vhook", ARG | V | X, opt_video_hook, "insert video processing module", "module"),
        boolean("aic", V | X, &O::use_aic, "enable Advanced intra coding (h263+)"),
        boolean("aiv", V | X, &O::use_aiv, "enable Alternative inter vlc (h263+)"),
        boolean("umv", V | X, &O::use_umv, "enable Unlimited Motion Vector (h263+)"),
        boolean("ssm", V | X, &O::use_ss, "enable Slice Structured mode (h263+)"),
        boolean("alt", V | X, &O::use_alt_scan, "enable alternate scantable (MPEG2/MPEG4)"),
        boolean("qprd", V | X, &O::use_qprd, ""),
        boolean("cbp", V | X, &O::use_cbprd, ""),
        boolean("trell", V | X, &O::use_trell, "enable trellis quantization"),
        boolean("mv0", V | X, &O::use_mv0, "try to encode each MB with MV=<0,0> and choose the better one (has no effect if mbd=0)"),
        boolean("naq", V | X, &O::use_naq, "normalize adaptive quantization"),
        boolean("cgop", V | X, &O::closed_gop, "closed gop"),
        boolean("sgop", V | X, &O::strict_gop, "strict gop"),
        boolean("noout", V | X, &O::no_output, "skip bitstream encoding"),
        boolean("scan_offset", V | X, &O::use_scan_offset, "enable SVCD Scan Offset placeholder"),
        boolean("qpel", V, &O::use_qpel, "enable 1/4-pel"),
        handler("intra_matrix", ARG | V | X, opt_intra_matrix, "specify intra matrix coeffs", "matrix"),
        handler("inter_matrix", ARG | V | X, opt_inter_matrix, "specify inter matrix coeffs", "matrix"),
        integer("top", V | X, &O::top_field_first, "top=1/bottom=0/auto=-1 field first", ""),
        integer("nr", V | X, &O::noise_reduction, "noise reduction", ""),
        integer("qns", V | X, &O::qns, "quantization noise shaping", ""),
        integer("sc_threshold", V | X, &O::sc_threshold, "scene change threshold", "threshold"),
        integer("me_range", V | X, &O::me_range, "limit motion vectors range (1023 for DivX player)", "range"),
        integer("dc", V | X, &O::intra_dc_precision, "intra_dc_precision", "precision"),
        integer("coder", V | X, &O::coder, "coder type", ""),
        integer("context", V | X, &O::context, "context model", ""),
        integer("pred", V | X, &O::predictor, "prediction method", ""),
        integer("vprofile", V | X, &O::video_profile, "profile", ""),
        integer("vlevel", V | X, &O::video_level, "level", ""),
        integer("nssew", V | X, &O::nsse_weight, "weight", ""),
        integer("subq", V | X, &O::subpel_quality, "", ""),
        integer("mepc", V | X, &O::me_penalty_compensation, "motion estimation bitrate penalty compensation", "factor (1.0 = 256)"),
        integer("lowres", V | X, &O::lowres, "", ""),
        handler("vtag", ARG | V | X, opt_video_tag, "force video tag/fourcc", "fourcc/tag"),
        integer("skip_threshold", V | X, &O::frame_skip_threshold, "frame skip threshold", "threshold"),
        integer("skip_factor", V | X, &O::frame_skip_factor, "frame skip factor", "factor"),
        integer("skip_exp", V | X, &O::frame_skip_exp, "frame skip exponent", "exponent"),
        integer("skip_cmp", V | X, &O::frame_skip_cmp, "frame skip compare function", "compare function"),
        boolean("gray", V | X, &O::gray_only, "encode/decode grayscale"),
        handler("newvideo", V, opt_new_video_stream, "add a new video stream to the current output stream"),

        // audio options
        handler("ab", ARG | A, opt_audio_bit_rate, "set audio bitrate (in kbit/s)", ""),
        handler("ar", ARG | A, opt_audio_rate, "set audio sampling rate (in Hz)", "rate"),
        handler("ac", ARG | A, opt_audio_channels, "set number of audio channels", "channels"),
        boolean("an", A, &O::audio_disable, "disable audio"),
        handler("acodec", ARG | A, opt_audio_codec, "force audio codec ('copy' to copy stream)", "codec"),
        handler("atag", ARG | A | X, opt_audio_tag, "force audio tag/fourcc", "fourcc/tag"),
        integer("vol", A, &O::audio_volume, "change audio volume (256=normal)", "volume"),
        handler("newaudio", A, opt_new_audio_stream, "add a new audio stream to the current output stream"),
        text("alang", A, &O::audio_language, "set the ISO 639 language code (3 letters) of the current audio stream", "code"),

        // subtitle options
        handler("scodec", ARG | SUB, opt_subtitle_codec, "force subtitle codec ('copy' to copy stream)", "codec"),
        handler("newsubtitle", SUB, opt_new_subtitle_stream, "add a new subtitle stream to the current output stream"),
        text("slang", SUB, &O::subtitle_language, "set the ISO 639 language code (3 letters) of the current subtitle stream", "code"),

        // grab options
        text("vd", X | V | G, &O::video_device, "set video grab device", "device"),
        integer("vc", X | V | G, &O::video_channel, "set video grab channel (DV1394 only)", "channel"),
        text("tvstd", X | V | G, &O::video_standard, "set television standard (NTSC, PAL (SECAM))", "standard"),
        text("ad", X | A | G, &O::audio_device, "set audio device", "device"),

        // G.2 grab API
        handler("grab", ARG | X | G, opt_grab, "request grabbing using", "format"),
        text("gd", X | V | G, &O::grab_device, "set grab device", "device"),

        // muxer options
        integer("muxrate", X, &O::mux_rate, "set mux rate", "rate"),
        integer("packetsize", X, &O::mux_packet_size, "set packet size", "size"),
        real("muxdelay", X, &O::mux_max_delay, "set the maximum demux-decode delay", "seconds"),
        real("muxpreload", X, &O::mux_preload, "set the initial demux-decode delay", "seconds"),
        handler("muxab", ARG | A | X, opt_mux_audio_bit_rate, "set audio bitrate (in kbit/s)", "bitrate"),
        handler("muxvb", ARG | V | X, opt_mux_video_bit_rate, "set video bitrate (in kbit/s)", "bitrate"),

        // tags beyond the header texts above
        text("album", 0, &O::album, "set the album", "string"),
        text("year", 0, &O::year, "set the year", "string"),
        text("genre", 0, &O::genre, "set the genre", "string"),
        handler("track", ARG, opt_track, "set the track number (K or K/N)", "K/N"),

        // pictures marked interlaced are deinterlaced unless this is given
        handler("nodeinterlace", V | X, opt_no_deinterlace, "do not deinterlace, not even pictures marked interlaced"),

        // one piece of a longer run's output, made on its own (segment.h)
        handler("segment", ARG | X, engine_parse_segment,
                "make the piece of a longer run that starts at START seconds (and ends at END)", "START[,END]"),
        handler("segment_from", ARG | X, engine_parse_segment_from,
                "the piece's input has pictures from FIRST on, before START, to prime the video encoder", "FIRST"),
    };
    // The reference is to the static table, so callers share one copy and its address and size
    // belong together.
    return rows;
}

// The type bits decide which target is used, and a row without any of them goes to its handler.
// The value is null for options that take none; the boolean branch does not read it, and a handler
// listed without ARG must not either.
void store_value(RunContext& run, const OptionEntry& opt, const char* value)
{
    EngineOptions& o = run.options;
    // The targets are pointers to members and name a field without naming an object, so one
    // constant table serves the options of any run.
    if (opt.kind & OPT_STRING)
        o.*opt.text_target = value;
    else if (opt.kind & OPT_BOOL)
        o.*opt.int_target = 1;
    else if (opt.kind & OPT_INT)
        o.*opt.int_target = std::atoi(value);
    else if (opt.kind & OPT_FLOAT)
        o.*opt.float_target = float(std::strtod(value, nullptr));
    else
        opt.handler(run, value);
}

// Names are compared whole and with case, so neither an abbreviation nor a capital letter matches.
// The table is a parameter, which lets the same search work on a table other than the built-in
// one. An unknown name gives null.
const OptionEntry* find_option(const char* name, const OptionEntry* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

// Picture area of `w`x`h` that keeps the source's display aspect, with the
// rest of the target as pad bands split evenly (on even lines).
void fix_aspect(EngineOptions& o, int w, int h)
{
    // The source size is taken first because the same two fields receive the target size below.
    // The caller has made sure that neither the source height nor the target height is 0, as both
    // are divided by.
    const int W = o.frame_width, H = o.frame_height;
    // An unknown sample aspect is stored as 0 and is treated as square.
    const float S = (o.input_sample_aspect > 0) ? o.input_sample_aspect : 1.0f;
    // The width the picture would have with square samples: 720 with samples of 16:15 counts as
    // 768.
    const float source_width = float(W) * S;
    // Ratios are compared as whole thousandths, so rounding in the float does not make equal
    // shapes differ: 768x576 and 640x480 both give 1333.
    const int source_ratio = int(source_width * 1000 / float(H));
    const int target_ratio = w * 1000 / h;
    o.frame_width = w;
    o.frame_height = h;
    // With equal shapes the picture fills the target and no bands are worked out.
    if (target_ratio == source_ratio)
        return;
    // The source is wider than the target, so it takes the full width and the bands go above and
    // below.
    if (target_ratio < source_ratio) {
        // The height that keeps the aspect, rounded down to an even number: 1920x1080 into 640x480
        // gives 360 lines and leaves 120 for the bands.
        const int n = 2 * int(float(H * w) / source_width * 0.5);
        const int r = h - n;
        o.frame_height = n;
        // The upper band is half the rest, rounded down to even, and the lower band takes what
        // remains. 120 splits into 60 and 60, but 118 into 58 and 60.
        o.pad_top = 2 * ((r / 2) / 2);
        o.pad_bottom = r - o.pad_top;
        // Clears side bands left by earlier options, which would otherwise widen the frame beyond
        // the target.
        o.pad_left = o.pad_right = 0;
    } else {
        // The source is narrower, so the same is done with the width: 640x480 into 1280x720 gives
        // 960 columns and leaves 320, or 160 on each side.
        const int n = 2 * int(float(W * h) * S / float(H) * 0.5);
        const int r = w - n;
        o.frame_width = n;
        o.pad_left = 2 * ((r / 2) / 2);
        o.pad_right = r - o.pad_left;
        o.pad_top = o.pad_bottom = 0;
    }
}

// Prints the rows whose kind, looked at through the mask, equals the value. Bits outside the mask
// do not count: a row of kind ARG | V is listed under the video options because the mask there
// leaves out ARG.
void print_option_group(const RunContext& run, const char* title, int mask, int value)
{
    engine_message(run, "%s:\n", title);
    const OptionEntry* table = engine_option_table();
    for (std::size_t i = 0; i < engine_option_count(); ++i) {
        const OptionEntry& opt = table[i];
        // Equality, not a mere overlap, is needed to keep expert rows out of the plain lists,
        // since the expert bit is in the mask but not in their value.
        if ((opt.kind & mask) != value)
            continue;
        std::string name = opt.name;
        if (opt.kind & OPT_VALUE) {
            name += ' ';
            // A row may have no name for its value, and appending a null pointer to a string is
            // undefined.
            name += opt.value_name ? opt.value_name : "";
        }
        // Pads the name to 17 characters to line up the help texts; a longer name is printed in
        // full and pushes its text to the right.
        engine_message(run, "-%-17s  %s\n", name.c_str(), opt.help);
    }
    engine_message(run, "\n");
}

} // namespace

void engine_set_frame_size(RunContext& run, const char* value)
{
    int w = 0, h = 0;
    // Accepts WxH or a name such as cif. A refused size leaves the current one in place.
    if (av_parse_video_size(&w, &h, value) < 0) {
        engine_message(run, "Incorrect frame size\n");
        return;
    }
    // Odd sizes are refused because the common pixel formats store colour at half the width and
    // height.
    if ((w % 2) != 0 || (h % 2) != 0) {
        engine_message(run, "Frame size must be a multiple of 2\n");
        return;
    }
    EngineOptions& o = run.options;
    // Fitting needs a source to measure against and the -fixaspect flag, so both -i and -fixaspect
    // must come before -s. Without them the size is taken as given and the pad bands are left
    // alone. The two height tests also keep the divisions in the fitting away from 0.
    if (o.frame_height == 0 || h == 0 || !o.fix_aspect) {
        o.frame_width = w;
        o.frame_height = h;
        return;
    }
    // The function, not the option field of the same name tested above.
    fix_aspect(o, w, h);
}

// Lists the built-in table in groups that do not overlap, so a row appears once. Parsing goes on
// after it.
void opt_help(RunContext& run, const char*)
{
    engine_message(run, "usage: ffmpeg [[infile options] -i infile]... {[outfile options] outfile}...\n"
                   "Hyper fast Audio and Video encoder\n\n");
    // The bits that put a row in some group. A main option has none of them, and a general
    // advanced option has the expert bit alone.
    const int groups = OPT_EXPERT | OPT_VIDEO | OPT_AUDIO | OPT_SUBTITLE | OPT_GRAB;
    print_option_group(run, "Main options", groups, 0);
    // The grab bit is in the mask but not in the value, which keeps grab rows out of this list and
    // the following ones although they carry a video or audio bit too.
    print_option_group(run, "Video options", OPT_EXPERT | OPT_VIDEO | OPT_GRAB, OPT_VIDEO);
    print_option_group(run, "Advanced Video options", OPT_EXPERT | OPT_VIDEO | OPT_GRAB, OPT_VIDEO | OPT_EXPERT);
    print_option_group(run, "Audio options", OPT_EXPERT | OPT_AUDIO | OPT_GRAB, OPT_AUDIO);
    print_option_group(run, "Advanced Audio options", OPT_EXPERT | OPT_AUDIO | OPT_GRAB, OPT_AUDIO | OPT_EXPERT);
    print_option_group(run, "Subtitle options", OPT_SUBTITLE | OPT_GRAB, OPT_SUBTITLE);
    // Here the grab bit alone is looked at, so grab rows for video, audio or neither come
    // together, expert or not.
    print_option_group(run, "Audio/Video grab options", OPT_GRAB, OPT_GRAB);
    print_option_group(run, "Advanced options", groups, OPT_EXPERT);
}

// The rows lie in one block, to be read together with engine_option_count. The pointer stays valid
// for the whole process.
const OptionEntry* engine_option_table()
{
    return table().data();
}

std::size_t engine_option_count()
{
    return table().size();
}

// Works through the words once and acts on them at once. An unknown option or a missing argument
// ends the parsing, but inputs and outputs taken up before it stay. A value that a handler here
// rejects is reported by that handler, and parsing continues with the next word.
void engine_parse_arguments(RunContext& run, int argc, char** argv, const OptionEntry* table, std::size_t count)
{
    // Word 0 is the program's name. The loop has no step of its own because an option takes one or
    // two words, and the body moves past them.
    for (int i = 1; i < argc;) {
        const char* token = argv[i++];
        // A word without a leading dash is an output, and so is a lone dash. The output is added
        // with the options as they stand now, so options written after it do not reach it here.
        if (token[0] != '-' || token[1] == '\0') {
            engine_add_output(run, token);
            continue;
        }
        // One dash is skipped, so a word with two is looked up with the second still in its name
        // and is not found in the built-in table.
        const OptionEntry* opt = find_option(token + 1, table, count);
        if (!opt) {
            engine_message(run, "%s: unrecognized option '%s'\n", argv[0], token);
            return;
        }
        const char* value = nullptr;
        if (opt->kind & OPT_VALUE) {
            // The next word is taken whatever it looks like, even with a leading dash, which is
            // how "-top -1" passes a negative number. It also means that a forgotten argument
            // swallows the option after it.
            value = i < argc ? argv[i] : nullptr;
            if (!value) {
                engine_message(run, "%s: missing argument for option '%s'\n", argv[0], token);
                return;
            }
            // Steps past the argument so that it is not read again as an output name.
            ++i;
        }
        store_value(run, *opt, value);
    }
}
