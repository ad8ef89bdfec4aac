/*
 * Turns the segment options into places on the longer run's clock. Parsing stores START, END and
 * FIRST as exact fractions; the inputs' clock offsets are computed from them, and once the
 * encoders are open each encoded video or audio stream gets its base. The video base comes from
 * replaying the frame-rate sync picture by picture, the audio base from rounding down to the
 * encoder's frame grid. The primed flag set during that setup is what later makes the stamping
 * step force a key frame at pts 0.
 */
#include "engine/segment.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/run_context.h"
#include "engine/video.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

namespace {

// "12.5" (to the microsecond) or "1126125/90000".
bool parse_time(const std::string& text, int64_t& value, AVRational& base)
{
    // Both outputs are written even when the parse fails, so callers parse into locals and store
    // them only on success.
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        base = AV_TIME_BASE_Q;
        return !text.empty() && text[0] != '-' && av_parse_time(&value, text.c_str(), 1) >= 0;
    }
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    const char* den = text.c_str() + slash + 1;
    const long long denominator = std::strtoll(den, &end, 10);
    base = {1, int(denominator)};
    // An AVRational holds its denominator in an int, hence the upper bound. The digit test refuses
    // a sign or blank before the numerator, which strtoll would take.
    return end == text.c_str() + text.size() && value >= 0 && denominator > 0 && denominator <= INT32_MAX &&
           slash > 0 && std::isdigit(static_cast<unsigned char>(text[0]));
}

AVRational nominal_rate(const AVStream* st)
{
    return st->r_frame_rate.num > 0 ? st->r_frame_rate : st->avg_frame_rate;
}

void place_video(const RunContext& run, OutputStreamState& ost, const InputStreamState& ist)
{
    const EngineOptions& o = run.options;
    const AVRational rate = nominal_rate(ist.stream);
    if (rate.num <= 0 || rate.den <= 0)
        return;
    const AVRational tb = ost.encoder->time_base;
    ost.segment_base = engine_segment_frame(rate, tb, o.segment_start, o.segment_start_base, o.video_sync_method);
    // A length, not a position: START at frame 300 and END at frame 600 give 300.
    if (o.segment_end >= 0)
        ost.segment_frames =
            engine_segment_frame(rate, tb, o.segment_end, o.segment_end_base, o.video_sync_method) - ost.segment_base;
    // The pictures before START prime the encoder from the frames before its own.
    if (o.segment_from >= 0) {
        // Counted from the piece's first frame, so it is negative while priming: FIRST at frame
        // 250 with START at 300 gives -50, and the piece itself begins at 0. When both fall on the
        // same frame nothing is primed.
        ost.sync_pos =
            engine_segment_frame(rate, tb, o.segment_from, o.segment_from_base, o.video_sync_method) - ost.segment_base;
        ost.segment_primed = ost.sync_pos < 0;
    }
}

// The encoder frame a time falls in.
int64_t audio_frame_at(const AVCodecContext* enc, int64_t at, AVRational base)
{
    // An encoder without a fixed frame size reports 0; a grid of one sample then keeps the
    // division valid.
    const int frame = std::max(enc->frame_size, 1);
    // 12.5 s at 48000 Hz with 1024-sample frames is sample 600000, which lies in frame 585.
    return av_rescale_rnd(at, int64_t(base.num) * enc->sample_rate, int64_t(base.den) * frame, AV_ROUND_DOWN);
}

// The encoder frames that hold START and END, and the first one fed to the
// encoder.
void place_audio(const EngineOptions& o, OutputStreamState& ost, EngineSegmentReport& placed)
{
    const AVCodecContext* enc = ost.encoder;
    placed.own_audio_frame = audio_frame_at(enc, o.segment_start, o.segment_start_base);
    placed.end_audio_frame = o.segment_end >= 0 ? audio_frame_at(enc, o.segment_end, o.segment_end_base) : INT64_MAX;
    // Near the start of the longer run there are fewer frames to prime with, so the pre-roll
    // shrinks instead of going negative.
    placed.first_audio_frame = std::max<int64_t>(0, placed.own_audio_frame - kSegmentAudioPreroll);
    placed.audio_frame_samples = std::max(enc->frame_size, 1);
    placed.sample_rate = enc->sample_rate;
    // In samples here, while a video stream's base is in frames: first frame 581 of 1024 samples
    // gives 594944.
    ost.segment_base = placed.first_audio_frame * placed.audio_frame_samples;
}

} // namespace

void engine_parse_segment_from(RunContext& run, const char* arg)
{
    int64_t first = 0;
    AVRational base = AV_TIME_BASE_Q;
    if (!parse_time(arg, first, base)) {
        engine_message(run, "Incorrect segment start: %s\n", arg);
        return;
    }
    run.options.segment_from = first;
    run.options.segment_from_base = base;
}

void engine_stamp_picture(OutputStreamState& ost, AVFrame* picture, int64_t pts)
{
    picture->pts = pts;
    if (!ost.segment_primed)
        return;
    // A copy of the key picture, the frame-rate sync's duplicate, is not one.
    if (ost.segment_keyed && picture->pict_type == AV_PICTURE_TYPE_I)
        picture->pict_type = AV_PICTURE_TYPE_NONE;
    // Set only after the check above, which needs to know whether the previous picture was the
    // forced one.
    ost.segment_keyed = pts == 0;
    if (ost.segment_keyed)
        picture->pict_type = AV_PICTURE_TYPE_I;
}

void engine_parse_segment(RunContext& run, const char* arg)
{
    const std::string value = arg;
    const size_t comma = value.find(',');
    int64_t start = 0, end = -1;
    AVRational start_base = AV_TIME_BASE_Q, end_base = AV_TIME_BASE_Q;
    bool ok = parse_time(value.substr(0, comma), start, start_base);
    // The two times may have different bases, so they are compared as fractions:
    // "12.5,1126125/90000" passes, since the end is 12.5125 s. An END equal to START is refused.
    // Without a comma END stays -1, which stands for no end.
    if (ok && comma != std::string::npos)
        ok = parse_time(value.substr(comma + 1), end, end_base) && av_compare_ts(end, end_base, start, start_base) > 0;
    if (!ok) {
        engine_message(run, "Incorrect segment: %s\n", arg);
        return;
    }
    EngineOptions& o = run.options;
    o.segment_start = start;
    o.segment_start_base = start_base;
    o.segment_end = end;
    o.segment_end_base = end_base;
}

int64_t engine_segment_frame(AVRational input_rate, AVRational output_time_base, int64_t at, AVRational at_base,
                             int sync_method)
{
    // Rounding to nearest lets a decimal time a microsecond short of a picture still count the one
    // before it. 1126125/90000 at 30000/1001 pictures a second gives 375.
    const int64_t pictures = av_rescale_rnd(at, int64_t(at_base.num) * input_rate.num,
                                            int64_t(at_base.den) * input_rate.den, AV_ROUND_NEAR_INF);
    const AVRational picture_duration = av_inv_q(input_rate);
    const double frame_seconds = av_q2d(output_time_base);
    int64_t frame = 0;
    // The single loop's arithmetic, picture by picture, so that the piece
    // starts where the longer run stands, duplicates and drops included.
    for (int64_t k = 0; k < pictures; ++k) {
        // The detour through whole microseconds and doubles is part of the result; exact fractions
        // could tip a borderline picture to another frame.
        const double position = double(av_rescale_q(k, picture_duration, AV_TIME_BASE_Q)) / 1000000.0 / frame_seconds;
        // With sync, each picture adds the copies its distance from the current frame calls for,
        // possibly none. Without it, a picture's rounded position is its frame, so the last
        // picture decides: three pictures at equal rates end at position 2, and the next frame is
        // 3.
        if (sync_method)
            frame += video_sync_copies(position - double(frame));
        else
            frame = llroundf(float(position)) + 1;
    }
    return frame;
}

void engine_segment_place_inputs(TranscodeTables& t)
{
    RunContext& run = t.run;
    if (!engine_segment_run(run.options))
        return;
    const EngineOptions& o = run.options;
    // The input's first picture: at START, or at FIRST when pictures before START prime the encoder.
    const bool primed = o.segment_from >= 0;
    for (EngineInput& in : run.inputs) {
        in.start = primed ? o.segment_from : o.segment_start;
        in.start_time_base = primed ? o.segment_from_base : o.segment_start_base;
        in.exact_clock = !o.copy_ts;
        // Moves the input's origin to the start: an origin of 10 s and a start of 12.5 s give
        // 2500000. This is rounded to microseconds, so the exact fractions are kept in the input
        // as well for engine_exact_sample.
        in.ts_offset = av_rescale_q(in.start, in.start_time_base, AV_TIME_BASE_Q) -
                       av_rescale_q(in.origin, in.origin_time_base, AV_TIME_BASE_Q);
    }
}

void engine_segment_setup(TranscodeTables& t)
{
    RunContext& run = t.run;
    const EngineOptions& o = run.options;
    if (!engine_segment_run(o))
        return;
    EngineSegmentReport* report = run.segment_report;
    bool video_reported = false, audio_reported = false;
    for (OutputStreamState& ost : t.outputs) {
        if (!ost.encoding)
            continue;
        const AVCodecContext* enc = ost.encoder;
        if (ost.setup->kind == AVMEDIA_TYPE_VIDEO) {
            place_video(run, ost, t.inputs[size_t(ost.source)]);
            // Every encoded video stream is placed, but the report has room for one, so the first
            // wins; audio does the same below.
            if (report && !video_reported) {
                report->first_frame = ost.segment_base;
                // The rate is the time base turned over: 1001/30000 becomes 30000/1001.
                report->frame_rate_num = enc->time_base.den;
                report->frame_rate_den = enc->time_base.num;
                video_reported = true;
            }
        } else if (ost.setup->kind == AVMEDIA_TYPE_AUDIO) {
            // A local record, because placing the stream needs these values even when nobody asked
            // for a report.
            EngineSegmentReport placed;
            place_audio(o, ost, placed);
            if (report && !audio_reported) {
                report->first_audio_frame = placed.first_audio_frame;
                report->own_audio_frame = placed.own_audio_frame;
                report->end_audio_frame = placed.end_audio_frame;
                report->audio_frame_samples = placed.audio_frame_samples;
                report->sample_rate = placed.sample_rate;
                audio_reported = true;
            }
        }
    }
    if (report)
        report->filled = true;
}
