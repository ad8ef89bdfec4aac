/*
 * Turns the argument text of command-line switches into settings in run.options and the run's
 * lists. Problems are reported through engine_message, not returned; depending on the switch the
 * value is then kept, replaced by 0 or dropped. Order matters for some: the crop switches shrink
 * the frame size held at that moment, the new-stream switches act on the last entry of
 * run.outputs, and the later of debug and verbose decides the library log level.
 */
#include "engine/aux_options.h"

#include "engine/codecs.h"
#include "engine/input.h"
#include "engine/output.h"
#include "engine/run_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Stores `value` and complains when it lies outside [low, high]; the value
// is kept either way.
void store_checked(const RunContext& run, int* target, int value, int low, int high, const char* message)
{
    *target = value;
    if (value < low || value > high)
        engine_message(run, "%s", message);
}

// Reads a duration into microseconds: "00:01:30" and "90" both give 90000000. A bad text gives 0,
// which the callers store over any earlier value.
int64_t parse_duration(const RunContext& run, const char* arg)
{
    int64_t us = 0;
    if (av_parse_time(&us, arg, 1) < 0) {
        engine_message(run, "Invalid duration specification: %s\n", arg);
        return 0;
    }
    return us;
}

// Complete messages for one edge of the picture: for a negative size and for an odd one.
struct CropSide {
    const char* incorrect;
    const char* odd;
};

// Takes the cut off the frame size at once, so cuts on opposite edges add up: from a frame_height
// of 480, 8 at the top leaves 472 and 8 at the bottom then leaves 464. A negative or odd number
// leaves the frame size alone.
void set_crop(RunContext& run, int* band, const char* arg, const CropSide& side, bool vertical)
{
    EngineOptions& o = run.options;
    const int n = std::atoi(arg);
    *band = n;
    if (n < 0) {
        engine_message(run, "%s", side.incorrect);
        return;
    }
    if (n % 2 != 0) {
        engine_message(run, "%s", side.odd);
        return;
    }
    // A reference, so the subtraction changes the options themselves. The cut must be smaller than
    // the size, which keeps at least one line or column.
    int& extent = vertical ? o.frame_height : o.frame_width;
    if (n < extent)
        extent -= n;
    else if (vertical)
        engine_message(run, "Vertical crop dimensions are outside the range of the original image.\n"
                       "Remember to crop first and scale second.\n");
    else
        engine_message(run, "Horizontal crop dimensions are outside the range of the original image.\n"
                       "Remember to crop first and scale second.\n");
}

// Unlike a crop, a pad leaves the frame size alone. `side` must be a lower-case word: the second
// message capitalises its first letter, "top" giving "Top pad size".
void set_pad(const RunContext& run, int* band, const char* arg, const char* side)
{
    const int n = std::atoi(arg);
    *band = n;
    if (n < 0)
        engine_message(run, "Incorrect %s pad size\n", side);
    else if (n % 2 != 0)
        engine_message(run, "%c%s pad size must be a multiple of 2\n", side[0] - 'a' + 'A', side + 1);
}

// Replaces the matrix only once 64 comma-separated coefficients have been read, so a bad list
// leaves the earlier matrix whole. Text after the 64th is ignored.
void set_matrix(const RunContext& run, std::vector<uint16_t>& matrix, const char* arg)
{
    const auto syntax_error = [&run, arg](int coeff) {
        engine_message(run, "Syntax error in matrix \"%s\" at coeff %d\n", arg, coeff);
    };
    std::vector<uint16_t> values;
    const char* p = arg;
    while (values.size() < 64) {
        // atoi stops at the comma, so p need only stand at the start of an item; an empty or
        // non-numeric item reads as 0 and is refused below.
        const int coefficient = std::atoi(p);
        // The encoders divide by every coefficient (a 0 is a processor
        // fault) and write each in 8 bits.
        if (coefficient < 1 || coefficient > 255) {
            syntax_error(int(values.size()));
            return;
        }
        values.push_back(uint16_t(coefficient));
        p = std::strchr(p, ',');
        if (!p)
            break;
        ++p;
    }
    // The list ended early. The index reported is that of the last coefficient read, so a list of
    // 10 names coeff 9.
    if (values.size() < 64) {
        syntax_error(int(values.size()) - 1);
        return;
    }
    matrix = values;
}

// Takes a number in decimal, 0x hexadecimal or 0-prefixed octal, or else up to four characters,
// padded with zero bytes. The first character goes into the lowest byte: "XVID" becomes
// 0x44495658.
uint32_t codec_tag(const char* arg)
{
    char* tail = nullptr;
    const long number = std::strtol(arg, &tail, 0);
    // Only a text that strtol used up entirely is a number, so a tag that merely begins with a
    // digit, such as "3IV2", is still taken as characters.
    if (*arg && !*tail)
        return uint32_t(number);
    char c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && arg[i]; ++i)
        c[i] = arg[i];
    return MKTAG(c[0], c[1], c[2], c[3]);
}

// Runs `build` on the output added last, so a new-stream switch has an effect only once an output
// exists.
void with_last_output(RunContext& run, void (*build)(RunContext&, EngineOutput&))
{
    if (run.outputs.empty()) {
        engine_message(run, "At least one output file must be specified\n");
        return;
    }
    build(run, run.outputs.back());
}

// "a:b" (any one separator; numbers as strtol reads them, a missing one 0);
// returns the text after b.
const char* read_pair(const char* text, int* a, int* b)
{
    char* p = nullptr;
    *a = int(std::strtol(text, &p, 0));
    // At the end of the text p stays on the terminator, so the second strtol sees an empty text
    // and gives 0 instead of reading past it.
    if (*p)
        ++p;
    *b = int(std::strtol(p, &p, 0));
    return p;
}

// Maps the verbosity to a libavutil level; 2 and above give the debug level.
int library_log_level(int verbosity)
{
    if (verbosity < 0)
        return AV_LOG_QUIET;
    if (verbosity == 0)
        return AV_LOG_ERROR;
    if (verbosity == 1)
        return AV_LOG_INFO;
    return AV_LOG_DEBUG;
}

} // namespace

void opt_license(RunContext& run, const char*)
{
    engine_message(run,
                   "This program is free software; you can redistribute it and/or modify\n"
                   "it under the terms of the GNU General Public License as published by\n"
                   "the Free Software Foundation; either version 2 of the License, or\n"
                   "(at your option) any later version.\n"
                   "\n"
                   "This program is distributed in the hope that it will be useful,\n"
                   "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
                   "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
                   "GNU General Public License for more details.\n"
                   "\n"
                   "You should have received a copy of the GNU General Public License\n"
                   "along with this program; if not, write to the Free Software\n"
                   "Foundation, Inc., 51 Franklin Street, Fifth Floor, Boston, MA 02110-1301 USA\n");
}

void opt_version(RunContext& run, const char*)
{
    // The library versions are packed as major << 16 | minor << 8 | micro and shown undecoded:
    // 1.2.3 would print as 66051.
    engine_message(run, "ffmpeg      CVS\nlibavcodec  %d\nlibavformat %d\n", int(avcodec_version()),
                   int(avformat_version()));
}

void opt_formats(RunContext& run, const char*)
{
    engine_message(run, "File formats:\n");
    // `it` holds the position within one walk and must be null to start another, hence the reset
    // before each new list.
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        engine_message(run, " D  %-15s %s\n", f->name, f->long_name ? f->long_name : "");
    it = nullptr;
    while (const AVOutputFormat* f = av_muxer_iterate(&it))
        engine_message(run, "  E %-15s %s\n", f->name, f->long_name ? f->long_name : "");
    engine_message(run, "\nCodecs:\n");
    it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        const char kind = c->type == AVMEDIA_TYPE_VIDEO ? 'V' : c->type == AVMEDIA_TYPE_AUDIO ? 'A' : 'S';
        engine_message(run, " %c%c%c %s\n", av_codec_is_decoder(c) ? 'D' : ' ', av_codec_is_encoder(c) ? 'E' : ' ',
                       kind, c->name);
    }
    engine_message(run, "\nSupported file protocols:\n");
    for (int output = 0; output < 2; ++output) {
        it = nullptr;
        while (const char* name = avio_enum_protocols(&it, output))
            engine_message(run, " %s %s\n", output ? "output" : "input", name);
    }
    engine_message(run, "\n");
}

void opt_image_format(RunContext& run, const char* arg)
{
    // Today's library reads and writes images through its image2 format,
    // which knows an image kind by its file extension.
    const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
    // av_match_ext tests the extension of a file name, so the argument is made into one: "png"
    // becomes "x.png".
    if (!image2 || !av_match_ext((std::string("x.") + arg).c_str(), image2->extensions)) {
        engine_message(run, "Unknown image format: '%s'\n", arg);
        return;
    }
    run.options.image_format = arg;
}

// Reads "file:stream", optionally followed by the pair to sync to: "0:1:0:2" maps stream 1 of file
// 0 and syncs it to stream 2 of that file. Without the second pair the stream is its own sync
// source.
void opt_map(RunContext& run, const char* arg)
{
    EngineStreamMap m;
    const char* p = read_pair(arg, &m.file, &m.stream);
    m.sync_file = m.file;
    m.sync_stream = m.stream;
    if (*p)
        read_pair(p + 1, &m.sync_file, &m.sync_stream);
    if (int(run.stream_maps.size()) < kEngineMaxFiles)
        run.stream_maps.push_back(m);
}

void opt_map_meta_data(RunContext& run, const char* arg)
{
    EngineMetaDataMap m;
    read_pair(arg, &m.out_file, &m.in_file);
    if (int(run.meta_data_maps.size()) < kEngineMaxFiles)
        run.meta_data_maps.push_back(m);
}

void opt_recording_time(RunContext& run, const char* arg)
{
    run.options.recording_time = parse_duration(run, arg);
}

void opt_start_time(RunContext& run, const char* arg)
{
    run.options.start_time = parse_duration(run, arg);
}

void opt_input_ts_offset(RunContext& run, const char* arg)
{
    run.options.input_ts_offset = parse_duration(run, arg);
}

void opt_rec_timestamp(RunContext& run, const char* arg)
{
    int64_t us = 0;
    // The last argument 0 asks for a date instead of a duration. The result is in microseconds
    // since the Unix epoch, cut to whole seconds below. A bad date leaves the earlier timestamp in
    // place, unlike a bad duration, which stores 0.
    if (av_parse_time(&us, arg, 0) < 0) {
        engine_message(run, "Invalid date specification: %s\n", arg);
        return;
    }
    run.options.rec_timestamp = us / 1000000;
}

void opt_size_limit(RunContext& run, const char* arg)
{
    run.options.size_limit = std::atoll(arg);
}

void opt_debug(RunContext& run, const char* arg)
{
    run.options.debug = std::atoi(arg);
    // The library goes to debug level whatever the number is, even 0.
    run.library_log_level = AV_LOG_DEBUG;
}

void opt_verbose(RunContext& run, const char* arg)
{
    run.options.verbose = std::atoi(arg);
    run.library_log_level = library_log_level(run.options.verbose);
}

void opt_threads(RunContext& run, const char* arg)
{
    // This build has thread support, so the emulation warning never applies.
    run.options.thread_count = std::atoi(arg);
}

void opt_loop(RunContext&, const char*) {}

void opt_max_frames_video(RunContext& run, const char* arg)
{
    run.options.max_frames[AVMEDIA_TYPE_VIDEO] = std::atoi(arg);
}

void opt_max_frames_audio(RunContext& run, const char* arg)
{
    run.options.max_frames[AVMEDIA_TYPE_AUDIO] = std::atoi(arg);
}

void opt_max_frames_data(RunContext& run, const char* arg)
{
    run.options.max_frames[AVMEDIA_TYPE_DATA] = std::atoi(arg);
}

void opt_max_frame_rate(RunContext& run, const char* arg)
{
    if (av_parse_video_rate(&run.options.max_frame_rate, arg) < 0)
        engine_message(run, "Incorrect frame rate\n");
}

void opt_aspect(RunContext& run, const char* arg)
{
    float ratio = 0;
    if (const char* colon = std::strchr(arg, ':')) {
        char* end = nullptr;
        const long x = std::strtol(arg, &end, 10);
        // Unless the first number ended exactly at the colon, y stays 0, which leaves the ratio at
        // 0 and so refused. "16:9" passes and gives about 1.778.
        const long y = (end == colon) ? std::strtol(colon + 1, &end, 10) : 0;
        if (x > 0 && y > 0 && end != colon + 1)
            ratio = float(x) / float(y);
    } else {
        ratio = float(std::strtod(arg, nullptr));
    }
    // Written as a negation so that NaN, which strtod returns for "nan", is refused too.
    if (!(ratio > 0)) {
        engine_message(run, "Incorrect aspect ratio specification.\n");
        return;
    }
    run.options.frame_aspect_ratio = ratio;
}

void opt_pix_fmt(RunContext& run, const char* arg)
{
    run.options.pix_fmt = av_get_pix_fmt(arg);
}

void opt_crop_top(RunContext& run, const char* arg)
{
    set_crop(run, &run.options.crop_top, arg, {"Incorrect top crop size\n", "Top crop size must be a multiple of 2\n"},
             true);
}

void opt_crop_bottom(RunContext& run, const char* arg)
{
    set_crop(run, &run.options.crop_bottom, arg,
             {"Incorrect bottom crop size\n", "Bottom crop size must be a multiple of 2\n"}, true);
}

void opt_crop_left(RunContext& run, const char* arg)
{
    set_crop(run, &run.options.crop_left, arg,
             {"Incorrect left crop size\n", "Left crop size must be a multiple of 2\n"}, false);
}

void opt_crop_right(RunContext& run, const char* arg)
{
    set_crop(run, &run.options.crop_right, arg,
             {"Incorrect right crop size\n", "Right crop size must be a multiple of 2\n"}, false);
}

void opt_pad_top(RunContext& run, const char* arg)
{
    set_pad(run, &run.options.pad_top, arg, "top");
}

void opt_pad_bottom(RunContext& run, const char* arg)
{
    set_pad(run, &run.options.pad_bottom, arg, "bottom");
}

void opt_pad_left(RunContext& run, const char* arg)
{
    set_pad(run, &run.options.pad_left, arg, "left");
}

void opt_pad_right(RunContext& run, const char* arg)
{
    set_pad(run, &run.options.pad_right, arg, "right");
}

// Reads hexadecimal RRGGBB and stores luma, blue difference and red difference, in that order. The
// factors are fixed-point with 10 fraction bits: the luma ones add up to 1024, so FFFFFF gives
// 255, and each chroma set adds up to 0, so a grey gives 128.
void opt_pad_color(RunContext& run, const char* arg)
{
    const long rgb = std::strtol(arg, nullptr, 16);
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int* c = run.options.pad_color;
    c[0] = (306 * r + 601 * g + 117 * b + 512) >> 10;
    // The rounding term is 511, not 512, to stay within 8 bits: for 0000FF, 512 * 255 + 511 is
    // 131071, which shifts to 127 and gives 255. With 512 it would give 256. The same holds for
    // red in the next line.
    c[1] = ((512 * b - 339 * g - 173 * r + 511) >> 10) + 128;
    c[2] = ((512 * r - 429 * g - 83 * b + 511) >> 10) + 128;
}

void opt_qscale(RunContext& run, const char* arg)
{
    const float q = float(std::strtod(arg, nullptr));
    run.options.video_qscale = q;
    if (q < 0.01f || q > 255)
        engine_message(run, "qscale must be >= 0.01 and <= 255\n");
}

void opt_qmin(RunContext& run, const char* arg)
{
    store_checked(run, &run.options.qmin, std::atoi(arg), 1, 51, "qmin must be >= 1 and <= 51\n");
}

void opt_qmax(RunContext& run, const char* arg)
{
    store_checked(run, &run.options.qmax, std::atoi(arg), 1, 51, "qmax must be >= 1 and <= 51\n");
}

void opt_lmin(RunContext& run, const char* arg)
{
    // The argument is on the quantiser scale and is stored in lambda units. Scaling comes before
    // the cut to int, so a fraction in the argument still counts.
    run.options.lmin = int(std::strtod(arg, nullptr) * kLambdaPerQ);
}

void opt_lmax(RunContext& run, const char* arg)
{
    run.options.lmax = int(std::strtod(arg, nullptr) * kLambdaPerQ);
}

void opt_mb_lmin(RunContext& run, const char* arg)
{
    const int v = int(std::strtod(arg, nullptr) * kLambdaPerQ);
    run.options.mb_lmin = v;
    // The range is tested on the scaled value, while the message divides the upper limit by
    // kLambdaPerQ to state it in the argument's own unit.
    if (v < 1 || v > 32767)
        engine_message(run, "mblmin must be >= 1 and <= %d\n", 32767 / kLambdaPerQ);
}

void opt_mb_lmax(RunContext& run, const char* arg)
{
    const int v = int(std::strtod(arg, nullptr) * kLambdaPerQ);
    run.options.mb_lmax = v;
    if (v < 1 || v > 32767)
        engine_message(run, "mblmax must be >= 1 and <= %d\n", 32767 / kLambdaPerQ);
}

void opt_qdiff(RunContext& run, const char* arg)
{
    store_checked(run, &run.options.qdiff, std::atoi(arg), 1, 31, "qdiff must be >= 1 and <= 31\n");
}

void opt_qsquish(RunContext& run, const char* arg)
{
    const float v = float(std::strtod(arg, nullptr));
    run.options.qsquish = v;
    if (v < 0.0f || v > 99.0f)
        engine_message(run, "qsquish must be >= 0.0 and <= 99.0\n");
}

void opt_lelim(RunContext& run, const char* arg)
{
    store_checked(run, &run.options.luma_elim, std::atoi(arg), -99, 99, "lelim must be >= -99 and <= 99\n");
}

void opt_celim(RunContext& run, const char* arg)
{
    store_checked(run, &run.options.chroma_elim, std::atoi(arg), -99, 99, "celim must be >= -99 and <= 99\n");
}

void opt_b_frames(RunContext& run, const char* arg)
{
    const int n = std::atoi(arg);
    run.options.b_frames = n;
    // Either complaint leaves the number stored; 1 to 8 pass without one.
    if (n > 8)
        engine_message(run, "\nCannot have more than %d B frames, increase FF_MAX_B_FRAMES.\n", 8);
    else if (n <= 0)
        engine_message(run, "\nNumber of B frames must be higher than 0\n");
}

void opt_hq(RunContext& run, const char*)
{
    run.options.mb_decision = 1;
}

void opt_bit_rate_tolerance(RunContext& run, const char* arg)
{
    // The argument is in thousands, as for the rate switches below: "8000" stores 8000000. atoi
    // reads whole numbers, so "1.5" stores 1000.
    run.options.bit_rate_tolerance = std::atoi(arg) * 1000;
}

void opt_max_rate(RunContext& run, const char* arg)
{
    run.options.rc_max_rate = std::atoi(arg) * 1000;
}

void opt_min_rate(RunContext& run, const char* arg)
{
    run.options.rc_min_rate = std::atoi(arg) * 1000;
}

void opt_mux_audio_bit_rate(RunContext& run, const char* arg)
{
    run.options.mux_audio_bit_rate = std::atoi(arg) * 1000;
}

void opt_mux_video_bit_rate(RunContext& run, const char* arg)
{
    run.options.mux_video_bit_rate = std::atoi(arg) * 1000;
}

void opt_motion_estimation(RunContext& run, const char* arg)
{
    // The position in this table decides the stored value, counted from 1: "zero" is 1 and "epzs"
    // is 5. Reordering it would change what the names select, and the loop bound must match its
    // length.
    static const char* const names[] = {"zero", "full", "log", "phods", "epzs", "x1"};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(arg, names[i]) == 0) {
            run.options.me_method = i + 1;
            return;
        }
    engine_message(run, "Unknown motion estimation method '%s'\n", arg);
}

void opt_pass(RunContext& run, const char* arg)
{
    const int n = std::atoi(arg);
    // Checked before storing, so a bad number leaves the earlier pass setting in place.
    if (n != 1 && n != 2) {
        engine_message(run, "pass number can be only 1 or 2\n");
        return;
    }
    run.options.do_pass = n;
}

void opt_intra_matrix(RunContext& run, const char* arg)
{
    set_matrix(run, run.options.intra_matrix, arg);
}

void opt_inter_matrix(RunContext& run, const char* arg)
{
    set_matrix(run, run.options.inter_matrix, arg);
}

void opt_video_tag(RunContext& run, const char* arg)
{
    run.options.video_codec_tag = codec_tag(arg);
}

void opt_audio_tag(RunContext& run, const char* arg)
{
    run.options.audio_codec_tag = codec_tag(arg);
}

void opt_subtitle_codec(RunContext& run, const char* arg)
{
    EngineOptions& o = run.options;
    engine_set_codec(run, arg, AVMEDIA_TYPE_SUBTITLE, &o.subtitle_codec_id, &o.subtitle_stream_copy);
}

void opt_new_video_stream(RunContext& run, const char*)
{
    with_last_output(run, engine_add_video_stream);
}

void opt_new_audio_stream(RunContext& run, const char*)
{
    with_last_output(run, engine_add_audio_stream);
}

void opt_new_subtitle_stream(RunContext& run, const char*)
{
    with_last_output(run, engine_add_subtitle_stream);
}

void opt_video_hook(RunContext& run, const char*)
{
    // No hook modules are loaded: the switch only makes the video path work
    // on a copy of each decoded picture.
    run.options.using_vhook = 1;
}

void opt_grab(RunContext& run, const char* arg)
{
    // The format must be stored before the call, because engine_open_input gets none as an
    // argument. An unknown name stores null. The input is opened right here, so options set later
    // come after the opening.
    run.options.input_format = av_find_input_format(arg);
    engine_open_input(run, "");
}
