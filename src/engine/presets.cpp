/*
 * Turns a target name into a batch of codec, rate, size and muxer settings. opt_target takes the
 * norm from the name's prefix, otherwise from the run's frame rate and, failing that, from the
 * video streams of the opened inputs. It then looks up the rest of the name in kPresets, and
 * apply_preset writes the matching row into run.options. Nothing is written until both the norm
 * and the name are known, so a rejected target leaves the options as they were.
 */
#include "engine/presets.h"

#include "engine/aux_options.h"
#include "engine/codecs.h"
#include "engine/options.h"
#include "engine/run_context.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/parseutils.h>
}

namespace {

struct Preset {
    const char* name;
    const char* video_codec;
    const char* audio_codec;
    const char* format;
    const char* size_ntsc;
    const char* size_pal;
    // 0 leaves the option as it is.
    int video_bit_rate, max_rate, buffer_size, audio_bit_rate, sample_rate, channels, packet_size, mux_rate;
    float mux_preload;
    int scan_offset;
};

// The VCD standard wants a decoder delay of 0.44 s at the start.
constexpr float kVcdPreload = 36000.0f / 90000.0f + 0.04f;

// Rows are filled by position, so a field added to Preset needs its value at the same place in
// each row. Buffer sizes are in bits: 40 * 1024 * 8 is 40 KiB, or 327680.
const Preset kPresets[] = {
    {"vcd", "mpeg1video", "mp2", "vcd", "352x240", "352x288", 1150000, 1150000, 40 * 1024 * 8, 224000, 44100, 0,
     2324, 2352 * 75 * 8, kVcdPreload, 0},
    {"svcd", "mpeg2video", "mp2", "svcd", "480x480", "480x576", 2040000, 2516000, 224 * 1024 * 8, 224000, 44100, 0,
     2324, 0, 0, 1},
    {"dvd", "mpeg2video", "ac3", "dvd", "720x480", "720x576", 6000000, 9000000, 224 * 1024 * 8, 448000, 48000, 0,
     2048, 10080000, 0, 0},
    {"dv", nullptr, nullptr, "dv", "720x480", "720x576", 0, 0, 0, 0, 48000, 2, 0, 0, 0, 0},
};

// Because 0 means "not specified", a row cannot use this to set an option back to 0.
void set_if_given(int& target, int value)
{
    if (value)
        target = value;
}

void apply_preset(RunContext& run, const Preset& p, TargetNorm norm)
{
    // Indexed by TargetNorm, so the order must follow the enum: Pal is 1 and picks "25", Film is 3
    // and picks "24000/1001". Film differs from Ntsc in this rate alone; it shares the frame size
    // and the GOP length.
    static const char* const rates[] = {"", "25", "30000/1001", "24000/1001"};
    EngineOptions& o = run.options;
    if (p.video_codec)
        engine_set_codec(run, p.video_codec, AVMEDIA_TYPE_VIDEO, &o.video_codec_id, &o.video_stream_copy);
    if (p.audio_codec)
        engine_set_codec(run, p.audio_codec, AVMEDIA_TYPE_AUDIO, &o.audio_codec_id, &o.audio_stream_copy);
    o.output_format = av_guess_format(p.format, nullptr, nullptr);
    engine_set_frame_size(run, norm == TargetNorm::Pal ? p.size_pal : p.size_ntsc);
    av_parse_video_rate(&o.frame_rate, rates[int(norm)]);
    o.gop_size = norm == TargetNorm::Pal ? 15 : 18;
    // The dv row has no video rate, so the bit rate and both limits keep their earlier values. For
    // vcd the rate and the maximum are both 1150000, which becomes the minimum too; for svcd
    // 2040000 is below 2516000, so the minimum is 0.
    if (p.video_bit_rate) {
        o.video_bit_rate = p.video_bit_rate;
        o.rc_max_rate = p.max_rate;
        // The VCD rate is constant; the others only have a ceiling.
        o.rc_min_rate = p.max_rate == p.video_bit_rate ? p.max_rate : 0;
    }
    set_if_given(o.rc_buffer_size, p.buffer_size);
    // The target's audio rate is the whole stream's, whatever its channels.
    set_if_given(o.audio_bit_rate, p.audio_bit_rate);
    set_if_given(o.audio_stream_bit_rate, p.audio_bit_rate);
    set_if_given(o.audio_sample_rate, p.sample_rate);
    set_if_given(o.audio_channels, p.channels);
    set_if_given(o.mux_packet_size, p.packet_size);
    set_if_given(o.mux_rate, p.mux_rate);
    set_if_given(o.use_scan_offset, p.scan_offset);
    // Handled apart from the others because set_if_given works on ints and this is a fraction of a
    // second.
    if (p.mux_preload > 0)
        o.mux_preload = p.mux_preload;
}

// The first video stream, in input order, whose rate maps to a norm decides. A stream at 30/1,
// say, is passed over and the search goes on.
TargetNorm norm_of_inputs(const RunContext& run)
{
    for (const EngineInput& in : run.inputs)
        for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
            const AVStream* st = in.ctx->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // A zero numerator means the average rate is not known, so r_frame_rate stands in for
            // it.
            const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
            const TargetNorm norm = engine_norm_of_rate(rate);
            if (norm != TargetNorm::Unknown)
                return norm;
        }
    return TargetNorm::Unknown;
}

// Moves *arg past a prefix it recognises, so "pal-dvd" leaves "dvd" for the table lookup;
// otherwise *arg stays where it was.
TargetNorm norm_from_prefix(const char** arg)
{
    static const struct {
        const char* prefix;
        TargetNorm norm;
    } prefixes[] = {{"pal-", TargetNorm::Pal}, {"ntsc-", TargetNorm::Ntsc}, {"film-", TargetNorm::Film}};
    for (const auto& p : prefixes)
        if (std::strncmp(*arg, p.prefix, std::strlen(p.prefix)) == 0) {
            *arg += std::strlen(p.prefix);
            return p.norm;
        }
    return TargetNorm::Unknown;
}

} // namespace

TargetNorm engine_norm_of_rate(AVRational rate)
{
    if (rate.den == 0)
        return TargetNorm::Unknown;
    // Widened to 64 bits so that a large numerator does not overflow. The division truncates,
    // which turns 30000/1001 into 29970 and 24000/1001 into 23976.
    const int64_t fr = int64_t(rate.num) * 1000 / rate.den;
    if (fr == 25000)
        return TargetNorm::Pal;
    // Film comes only from the prefix: a detected 23.976 counts as Ntsc, and the preset then sets
    // the rate to 30000/1001.
    if (fr == 29970 || fr == 23976)
        return TargetNorm::Ntsc;
    return TargetNorm::Unknown;
}

void opt_target(RunContext& run, const char* arg)
{
    EngineOptions& o = run.options;
    TargetNorm norm = norm_from_prefix(&arg);
    if (norm == TargetNorm::Unknown) {
        norm = engine_norm_of_rate(o.frame_rate);
        if (norm == TargetNorm::Unknown)
            norm = norm_of_inputs(run);
        if (o.verbose && norm != TargetNorm::Unknown)
            engine_message(run, "Assuming %s for target.\n", norm == TargetNorm::Pal ? "PAL" : "NTSC");
    }
    if (norm == TargetNorm::Unknown) {
        engine_message(run, "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n");
        engine_message(run, "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n");
        engine_message(run, "or set a framerate with \"-r xxx\".\n");
        return;
    }
    // The prefix is already gone from arg here, so the names must match exactly and an unknown one
    // is reported without its prefix.
    for (const Preset& p : kPresets)
        if (std::strcmp(arg, p.name) == 0) {
            apply_preset(run, p, norm);
            return;
        }
    engine_message(run, "Unknown target: %s\n", arg);
}
