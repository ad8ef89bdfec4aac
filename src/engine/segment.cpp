#include "engine/segment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/run_context.h"
#include "engine/video.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

namespace {

bool parse_seconds(const std::string& text, int64_t& us)
{
    return !text.empty() && text[0] != '-' && av_parse_time(&us, text.c_str(), 1) >= 0;
}

// Where the input's pictures begin: the earliest video stream's start, else
// the file's.
int64_t picture_origin(const AVFormatContext* ic)
{
    int64_t origin = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->start_time == AV_NOPTS_VALUE ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const int64_t start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        origin = origin == AV_NOPTS_VALUE ? start : std::min(origin, start);
    }
    if (origin == AV_NOPTS_VALUE)
        origin = ic->start_time;
    return origin == AV_NOPTS_VALUE ? 0 : origin;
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
    ost.segment_base = engine_segment_frame(rate, tb, o.segment_start, o.video_sync_method);
    if (o.segment_end != INT64_MAX)
        ost.segment_frames = engine_segment_frame(rate, tb, o.segment_end, o.video_sync_method) - ost.segment_base;
}

// The encoder frame that holds START, and the first one fed to the encoder.
void place_audio(const EngineOptions& o, OutputStreamState& ost, int64_t* own_frame, int64_t* first_frame)
{
    const AVCodecContext* enc = ost.encoder;
    const int frame = std::max(enc->frame_size, 1);
    *own_frame = av_rescale_rnd(o.segment_start, enc->sample_rate, int64_t(AV_TIME_BASE) * frame, AV_ROUND_DOWN);
    *first_frame = std::max<int64_t>(0, *own_frame - kSegmentAudioPreroll);
    ost.segment_base = *first_frame * frame;
}

} // namespace

void engine_parse_segment(RunContext& run, const char* arg)
{
    const std::string value = arg;
    const size_t comma = value.find(',');
    int64_t start = 0, end = INT64_MAX;
    bool ok = parse_seconds(value.substr(0, comma), start);
    if (ok && comma != std::string::npos)
        ok = parse_seconds(value.substr(comma + 1), end) && end > start;
    if (!ok) {
        engine_message(run, "Incorrect segment: %s\n", arg);
        return;
    }
    run.options.segment_start = start;
    run.options.segment_end = end;
}

int64_t engine_segment_frame(AVRational input_rate, AVRational output_time_base, int64_t at_us, int sync_method)
{
    const int64_t pictures = av_rescale_rnd(at_us, input_rate.num, int64_t(AV_TIME_BASE) * input_rate.den,
                                            AV_ROUND_NEAR_INF);
    const AVRational picture_duration = av_inv_q(input_rate);
    const double frame_seconds = av_q2d(output_time_base);
    int64_t frame = 0;
    // The single loop's arithmetic, picture by picture, so that the piece
    // starts where the longer run stands, duplicates and drops included.
    for (int64_t k = 0; k < pictures; ++k) {
        const double position = double(av_rescale_q(k, picture_duration, AV_TIME_BASE_Q)) / 1000000.0 / frame_seconds;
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
    for (EngineInput& in : run.inputs)
        in.ts_offset = run.options.segment_start - picture_origin(in.ctx);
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
            if (report && !video_reported) {
                report->first_frame = ost.segment_base;
                report->frame_rate_num = enc->time_base.den;
                report->frame_rate_den = enc->time_base.num;
                video_reported = true;
            }
        } else if (ost.setup->kind == AVMEDIA_TYPE_AUDIO) {
            int64_t own = 0, first = 0;
            place_audio(o, ost, &own, &first);
            if (report && !audio_reported) {
                report->own_audio_frame = own;
                report->first_audio_frame = first;
                report->audio_frame_samples = std::max(enc->frame_size, 1);
                report->sample_rate = enc->sample_rate;
                audio_reported = true;
            }
        }
    }
    if (report)
        report->filled = true;
}
