/*
 * Formats how far the run has got, as a status line for the host and as a per-frame statistics
 * file. engine_report_progress first asks due_now whether to report, then gathers quality, PSNR,
 * size and time into a Line, hands it to the host through call_host and at the end adds the byte
 * summary to the log. engine_write_vstats works separately and opens its file on first use. The
 * report clock, the host's record and the file handle live in run.report, so they last from call
 * to call.
 */
#include "engine/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <ctime>

#include "engine/run_context.h"
#include "platform/text.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

constexpr int64_t kReportSpacingUs = 500000;

// Takes the squared error divided by its largest possible value: 0.001 gives 30 dB. No error at
// all gives infinity without calling log10(0).
double psnr(double normalised_error)
{
    return normalised_error == 0 ? INFINITY : -10.0 * std::log10(normalised_error);
}

// Converts the coder's lambda to a quantiser step, so 236 reads as 2.0. Until a picture has been
// coded it gives 0.
double quality_of(const OutputStreamState& ost)
{
    return ost.coded ? double(ost.coded_quality) / kLambdaPerQ : 0.0;
}

// The largest squared error a luma plane can have. The product is formed in double because 720x576
// already gives about 2.7e10, too much for an int.
double picture_scale(const AVCodecContext* enc)
{
    return double(enc->width) * enc->height * 255.0 * 255.0;
}

// An append-only line in a fixed buffer: text that does not fit is cut off, and the result stays
// zero-terminated.
struct Line {
    char text[1024] = {};
    size_t length = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (length >= sizeof text - 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(text + length, sizeof text - length, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it stored. With 1000 characters present
        // and 50 more wanted, 23 fit and length must stop at 1023.
        if (n > 0)
            length = std::min(sizeof text - 1, length + size_t(n));
    }
};

// "PSNR=Y:.. U:.. V:.. *:.. ": the last frame's, or the whole run's at the end.
void add_psnr(Line& line, const OutputStreamState& ost, bool final)
{
    const AVCodecContext* enc = ost.encoder;
    line.add("PSNR=");
    double error_sum = 0, scale_sum = 0;
    for (int j = 0; j < 3; ++j) {
        const double error = final ? double(enc->error[j]) : double(ost.coded_error[j]);
        // At the end the encoder's error is a sum over the run, so the scale grows by the frame
        // count to match. The chroma planes count a quarter of the luma area each, as in 4:2:0.
        double scale = picture_scale(enc) * (final ? double(ost.frame_count) : 1.0);
        if (j)
            scale /= 4;
        error_sum += error;
        scale_sum += scale;
        line.add("%c:%2.2f ", "YUV"[j], psnr(error / scale));
    }
    // Dividing the summed errors by the summed scales weights each plane by its area, which
    // averaging the three dB values would not do.
    line.add("*:%2.2f ", psnr(error_sum / scale_sum));
}

bool due_now(ReportState& state, bool final)
{
    if (final)
        return true;
    const int64_t now = av_gettime();
    // INT64_MIN marks a clock not started yet. It must be caught before the subtraction below,
    // which would overflow with it.
    if (state.last_report_us == INT64_MIN) {
        state.last_report_us = now;
        return false;
    }
    if (now - state.last_report_us < kReportSpacingUs)
        return false;
    state.last_report_us = now;
    return true;
}

// Fills the record kept in the run, not a local one, and does so even when no callback is set. The
// size is in whole KiB, rounded down.
void call_host(RunContext& run, const Line& line, const OutputStreamState* first_video, double encoded_time,
               int64_t total_size)
{
    ProgressReport& report = run.report.report;
    copyText(report.status_text, line.text);
    report.frame_count = first_video ? first_video->frame_count : 0;
    report.encoded_time = encoded_time;
    report.output_size = total_size / 1024;
    if (run.progress)
        run.progress(&report, run.progress_user);
}

// Overhead is what the file holds beyond the counted payload: 1050000 bytes written for 1000000
// counted gives 5%.
void print_summary(const RunContext& run, int64_t total_size)
{
    const RunStatistics& stats = run.stats;
    const double sum = double(stats.video_size + stats.audio_size + stats.extra_size);
    engine_message(run, "\n");
    engine_message(run, "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\n",
                   double(stats.video_size) / 1024.0, double(stats.audio_size) / 1024.0,
                   double(stats.extra_size) / 1024.0, 100.0 * (double(total_size) - sum) / sum);
}

} // namespace

void engine_report_progress(const TranscodeTables& t, bool final)
{
    RunContext& run = t.run;
    const EngineOptions& o = run.options;
    if (!due_now(run.report, final) || run.outputs.empty())
        return;
    const AVFormatContext* oc = run.outputs[0].ctx;
    // Stays 0 without a byte stream, so the test for a size above 0 below also guards its use of
    // oc->pb.
    int64_t total_size = oc && oc->pb ? avio_tell(oc->pb) : 0;
    // Moving an MP4's index to the front (fast start) leaves the write
    // position inside the file: the finished file's size is its length.
    if (final && total_size > 0 && (oc->pb->seekable & AVIO_SEEKABLE_NORMAL))
        total_size = std::max(total_size, avio_size(oc->pb));

    Line line;
    // Starts above any real time so that the stream that is least far along sets it: video at 10.0
    // s and audio at 9.8 s report 9.8. Streams still at 0 are left out.
    double encoded_time = 1e10;
    const OutputStreamState* first_video = nullptr;
    for (const OutputStreamState& ost : t.outputs) {
        if (ost.setup->kind == AVMEDIA_TYPE_VIDEO) {
            // Further video streams add just their quantiser; the frame count and PSNR come from
            // the first.
            if (first_video) {
                line.add("q=%2.1f ", quality_of(ost));
            } else {
                first_video = &ost;
                line.add("frame=%5d q=%2.1f ", int(ost.frame_count), quality_of(ost));
                if (final)
                    line.add("L");
                if (ost.encoding && (ost.encoder->flags & AV_CODEC_FLAG_PSNR))
                    add_psnr(line, ost, final);
            }
        }
        const double output_time = double(ost.end_ts) * av_q2d(ost.stream->time_base);
        if (output_time > 0 && output_time < encoded_time)
            encoded_time = output_time;
    }
    // Keeps the bit rate division below from blowing up in the first moments of a run.
    if (encoded_time < 0.01)
        encoded_time = 0.01;
    // At verbose 0 only the final report goes out, and below 0 neither the host nor the summary
    // gets anything. Values above 1 add the duplicate and drop counts.
    if (o.verbose == 0 && !final)
        return;
    // Sizes count 1024 bytes to the kB but rates 1000 bits to the kbit: 1048576 bytes over 10 s
    // show as 1024kB and 838.9kbits/s.
    line.add("size=%8.0fkB time=%0.1f bitrate=%6.1fkbits/s", double(total_size) / 1024.0, encoded_time,
             double(total_size) * 8 / encoded_time / 1000);
    if (o.verbose > 1)
        line.add(" dup=%d drop=%d", run.stats.dup_frames, run.stats.drop_frames);
    if (o.verbose >= 0)
        call_host(run, line, first_video, encoded_time, total_size);
    if (final && o.verbose >= 0)
        print_summary(run, total_size);
}

void engine_write_vstats(RunContext& run, const OutputStreamState& ost, int frame_size)
{
    // A reference to the run's handle, so the file opened here serves later frames and is closed
    // with the run. If opening fails it stays null and the next frame tries again.
    FILE*& vstats = run.report.vstats;
    if (!vstats) {
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char name[40];
        snprintf(name, sizeof name, "vstats_%02d%02d%02d.log", local.tm_hour, local.tm_min, local.tm_sec);
        vstats = fopen(name, "w");
        if (!vstats) {
            engine_system_error(run, "fopen");
            return;
        }
        // Each line goes out whole, so the file is readable while the run goes on.
        setvbuf(vstats, nullptr, _IOLBF, 0);
    }
    const AVCodecContext* enc = ost.encoder;
    const double time_base = av_q2d(enc->time_base);
    fprintf(vstats, "frame= %5d q= %2.1f ", int(ost.frame_count), quality_of(ost));
    if (enc->flags & AV_CODEC_FLAG_PSNR)
        fprintf(vstats, "PSNR= %6.2f ", psnr(double(ost.coded_error[0]) / picture_scale(enc)));
    fprintf(vstats, "f_size= %6d ", frame_size);
    double ti = double(ost.sync_pos) * time_base;
    if (ti < 0.01)
        ti = 0.01;
    const double video_bytes = double(run.stats.video_size);
    // The frame's own rate treats it as lasting one tick of the encoder's time base: 5000 bytes at
    // 1/25 s give 1000 kbits/s. The average uses the run's video bytes over the time so far.
    fprintf(vstats, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", video_bytes / 1024, ti,
            frame_size * 8 / time_base / 1000, video_bytes * 8 / ti / 1000);
    fprintf(vstats, "type= %c\n", av_get_picture_type_char(AVPictureType(ost.coded_pict_type)));
}
