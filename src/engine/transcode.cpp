/*
 * Runs one transcode from setup to trailers. Each pass of the loop picks the input whose output
 * lags most, reads one packet, corrects the file's clock if the timestamps jumped, then processes
 * the packet directly or hands it to the pipelined route. The positions and end-of-file flags in
 * the shared tables steer the next choice. After the loop the codecs are drained before the
 * trailers go out, since draining can still yield packets.
 */
#include "engine/transcode.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/audio.h"
#include "engine/chapters.h"
#include "engine/decode.h"
#include "engine/pipeline.h"
#include "engine/report.h"
#include "engine/run_context.h"
#include "engine/segment.h"
#include "engine/transcode_setup.h"
#include "engine/video.h"

namespace {

// Microseconds, the unit of next_pos. A jump of exactly 10 s is still accepted; a larger one in
// either direction moves the offset.
constexpr int64_t kDiscontinuityUs = 10000000;
constexpr int kSetupFailed = -1;

// Releases what the loop made for one run; the contexts stay with the run.
struct Tables : TranscodeTables {
    using TranscodeTables::TranscodeTables;
    ~Tables()
    {
        for (OutputStreamState& ost : outputs) {
            audio_release_output(ost);
            video_release_output(ost);
            if (ost.pass_log)
                fclose(ost.pass_log);
            // The encoder context outlives these tables, so its borrowed pointer is cleared before
            // the buffer is freed.
            if (ost.encoder && ost.encoder->stats_in == ost.stats_in)
                ost.encoder->stats_in = nullptr;
            av_free(ost.stats_in);
        }
        for (InputStreamState& ist : inputs) {
            audio_release_input(ist);
            video_release_input(ist);
            av_frame_free(&ist.frame);
        }
        av_packet_free(&packet);
        // Buffers still held by packets stay valid: the pool's memory goes once the last of them
        // is returned.
        av_buffer_pool_uninit(&run.scratch.packet_pool);
    }
};

// ---- Main loop ----

double output_position(const OutputStreamState& ost)
{
    // Encoded video is placed by what was sent to the encoder, because packets can come out much
    // later. A sync_pos of 50 at time base 1/25 gives 2.0 s.
    if (ost.setup->kind == AVMEDIA_TYPE_VIDEO && ost.encoding)
        return double(ost.sync_pos) * av_q2d(ost.encoder->time_base);
    return double(ost.end_ts) * av_q2d(ost.stream->time_base);
}

// The input file to read next: the source of the output stream that lags
// most; -1 to end the loop (a frame limit reached, every source at its end,
// or the recording time reached).
int choose_input_file(const TranscodeTables& t)
{
    const EngineOptions& o = t.run.options;
    double smallest = INFINITY;
    int file = -1;
    for (const OutputStreamState& ost : t.outputs) {
        const int source_file = t.inputs[size_t(ost.source)].file_index;
        const double position = output_position(ost);
        if (!t.files[size_t(source_file)].eof && position < smallest) {
            smallest = position;
            file = source_file;
        }
        // One stream at its limit ends the whole run, even if its own input has already ended.
        if (ost.frame_count >= o.max_frames[ost.setup->kind])
            return -1;
    }
    // The smallest position decides, so the run goes on until every output whose input has data
    // left reaches the recording time.
    if (file >= 0 && o.recording_time > 0 && smallest >= double(o.recording_time) / 1000000)
        return -1;
    return file;
}

// With next_pos at 5 s and a dts at 65 s, delta is 60 s: the file's offset drops by 60 s to cancel
// the jump, and the expected positions rise by 60 s to match the new input clock.
void follow_discontinuity(TranscodeTables& t, const InputStreamState& ist, const AVPacket* pkt)
{
    RunContext& run = t.run;
    if (pkt->dts == AV_NOPTS_VALUE || ist.next_pos == AV_NOPTS_VALUE || run.options.copy_ts)
        return;
    const int64_t delta = av_rescale_q(pkt->dts, ist.stream->time_base, AV_TIME_BASE_Q) - ist.next_pos;
    if (std::llabs(delta) <= kDiscontinuityUs)
        return;
    int64_t& offset = run.inputs[size_t(ist.file_index)].ts_offset;
    offset -= delta;
    run.inputs[size_t(ist.file_index)].exact_clock = false;
    if (run.options.verbose > 2)
        engine_message(run, "timestamp discontinuity %lld, new offset= %lld\n", static_cast<long long>(delta),
                       static_cast<long long>(offset));
    const InputFileState& file = t.files[size_t(ist.file_index)];
    // The offset belongs to the file, so its streams move together; otherwise a sibling's next
    // packet would look like another jump and shift the offset again.
    for (int i = 0; i < file.stream_count; ++i) {
        InputStreamState& s = t.inputs[size_t(file.first_stream + i)];
        if (s.next_pos != AV_NOPTS_VALUE)
            s.next_pos += delta;
        s.at_start = true;
    }
}

void main_loop(TranscodeTables& t, AVPacket* pkt, PacketRoute* route)
{
    RunContext& run = t.run;
    const EngineOptions& o = run.options;
    while (!run.stop_requested() && !run.output_write_failed && !run.pictures_overran) {
        // The choice of input and the size check read state that the route's threads may not have
        // brought up to date yet.
        if (route)
            route->settle_for_checks(t);
        const int file = choose_input_file(t);
        if (file < 0 || engine_size_limit_reached(run))
            break;
        AVFormatContext* ic = run.inputs[size_t(file)].ctx;
        if (av_read_frame(ic, pkt) < 0) {
            // A read error is not an end: a silently short output would pass
            // for a whole one.
            if (ic->pb && ic->pb->error < 0 && ic->pb->error != AVERROR_EOF) {
                engine_message(run, "Error while reading input file #%d\n", file);
                t.read_failed = true;
                break;
            }
            // choose_input_file passes over this file from now on, while the others are read on
            // unless -shortest is set.
            t.files[size_t(file)].eof = true;
            if (o.shortest)
                break;
            continue;
        }
        const InputFileState& f = t.files[size_t(file)];
        if (o.dump)
            av_pkt_dump2(stdout, pkt, o.hex_dump, ic->streams[pkt->stream_index]);
        // A demuxer can add streams while reading. Those lie past stream_count and have no table
        // entry, so their packets are dropped.
        if (pkt->stream_index < f.stream_count && t.inputs[size_t(f.first_stream + pkt->stream_index)].taken) {
            const int index = f.first_stream + pkt->stream_index;
            InputStreamState& ist = t.inputs[size_t(index)];
            if (route)
                route->settle_for_discontinuity(t, index, pkt);
            follow_discontinuity(t, ist, pkt);
            if (route)
                route->process(t, index, pkt);
            else if (engine_process_packet(t, index, pkt) < 0) {
                engine_report_decode_error(run, ist);
                av_packet_unref(pkt);
                continue;
            }
        }
        av_packet_unref(pkt);
        engine_report_progress(t, false);
    }
}

// Where output `file` ends, in AV_TIME_BASE: the end of its last picture,
// or without pictures that of its longest stream.
int64_t written_end(const TranscodeTables& t, int file)
{
    // The -1 tells no video from video ending at 0, which still wins over longer audio.
    int64_t video = -1, longest = 0;
    for (const OutputStreamState& ost : t.outputs) {
        if (ost.file_index != file)
            continue;
        const int64_t end = av_rescale_q(ost.end_ts, ost.stream->time_base, AV_TIME_BASE_Q);
        if (ost.setup->kind == AVMEDIA_TYPE_VIDEO)
            video = std::max(video, end);
        longest = std::max(longest, end);
    }
    return video >= 0 ? video : longest;
}

bool write_trailers(const TranscodeTables& t)
{
    bool ok = true;
    for (size_t i = 0; i < t.run.outputs.size(); ++i) {
        EngineOutput& out = t.run.outputs[i];
        AVFormatContext* oc = out.ctx;
        if (!t.header_written[i])
            continue;
        // A segment run's first piece keeps every chapter: the joined file
        // cuts them where it ends.
        const int64_t end = engine_segment_run(t.run.options) ? engine_chapters_end(out.held_chapters, AV_TIME_BASE_Q)
                                                              : written_end(t, int(i));
        engine_give_chapters(oc, out.held_chapters, end, AV_TIME_BASE_Q);
        // The byte stream's error also catches an earlier failed write that the trailer call
        // itself may not return.
        if (av_write_trailer(oc) < 0 || (oc->pb && oc->pb->error < 0)) {
            if (!t.run.output_write_failed)
                engine_message(t.run, "Could not write trailer for output file #%d%s\n", int(i),
                               engine_write_failure(oc).c_str());
            ok = false;
        }
    }
    return ok;
}

void end_of_run(TranscodeTables& t, PacketRoute* route)
{
    // Both branches drain before the trailers; a null packet is the drain for one input stream.
    if (route)
        route->finish(t);
    else
        for (size_t i = 0; i < t.inputs.size(); ++i)
            if (t.inputs[i].decoding)
                engine_process_packet(t, int(i), nullptr);
    if (!write_trailers(t))
        t.run.output_write_failed = true;
    engine_report_progress(t, true);
}

} // namespace

int engine_transcode(RunContext& run)
{
    Tables t(run);
    if (!transcode_setup(t))
        return kSetupFailed;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return kSetupFailed;
    // Declared after the tables, so the route is destroyed first and never outlives what it works
    // on.
    std::unique_ptr<PacketRoute> route = t.pipelined ? pipeline_start(t) : nullptr;
    // A stop during setup skips the reading only: the headers are already written, so the outputs
    // still get their trailers.
    if (!run.stop_requested())
        main_loop(t, pkt, route.get());
    av_packet_free(&pkt);
    end_of_run(t, route.get());
    return run.output_write_failed || run.pictures_overran || t.read_failed ? -1 : 0;
}
