/*
 * Takes frames through the encoder to the output file and keeps the stream's and run's accounts on
 * the way. A frame goes to the stream's stage if it has one; otherwise it is encoded here, and
 * each packet is counted, its quality statistics noted, and its timestamps rescaled for writing. A
 * failed write is not returned but recorded in the run, where engine_cut_copies weighs it with the
 * stop request and the size limit. Input positions are kept in microseconds.
 */
#include "engine/streams.h"

#include <algorithm>

#include "engine/run_context.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace {

void note_coded_frame(OutputStreamState& ost, const AVPacket* pkt)
{
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
    // A packet without statistics leaves the previous packet's values in place.
    if (!stats || size < 8)
        return;
    ost.coded = true;
    ost.coded_quality = int(AV_RL32(stats));
    ost.coded_pict_type = stats[4];
    const int errors = std::min<int>(stats[5], 3);
    // Each error value must lie wholly inside the data: the second one needs 24 bytes.
    for (int i = 0; i < errors && size >= size_t(8 + 8 * (i + 1)); ++i)
        ost.coded_error[i] = int64_t(AV_RL64(stats + 8 + 8 * i));
}

} // namespace

double engine_sync_seconds(const TranscodeTables& t, const OutputStreamState& ost)
{
    const InputStreamState& sync = t.inputs[size_t(ost.sync)];
    const int64_t offset = t.run.inputs[size_t(sync.file_index)].ts_offset;
    return double(sync.pos + offset - t.run.options.start_time) / 1000000.0;
}

bool engine_exact_sample(const TranscodeTables& t, const InputStreamState& ist, int64_t pts, int rate, int64_t* sample)
{
    const EngineInput& in = t.run.inputs[size_t(ist.file_index)];
    // On false the sample is left unwritten, so the caller must check the result first.
    if (!in.exact_clock || pts == AV_NOPTS_VALUE)
        return false;
    // pts S - origin O + start G, over a common denominator, in 128 bits: the
    // products of three 90 kHz time bases and 33-bit timestamps overflow 64.
    const AVRational S = ist.stream->time_base, O = in.origin_time_base, G = in.start_time_base;
    const __int128 den = __int128(S.den) * O.den * G.den;
    const __int128 num = __int128(pts) * S.num * O.den * G.den - __int128(in.origin) * O.num * S.den * G.den +
                         __int128(in.start) * G.num * S.den * O.den;
    const __int128 scaled = num * rate;
    // Division truncates toward zero, so negative results are stepped down to the floor: -3/2
    // gives -1, then -2. Samples before 0 thus stay on the same grid.
    __int128 q = scaled / den;
    if (scaled % den != 0 && (scaled < 0) != (den < 0))
        --q;
    *sample = int64_t(q);
    return true;
}

bool engine_size_limit_reached(const RunContext& run)
{
    if (!run.options.size_limit)
        return false;
    const AVFormatContext* oc = run.outputs[0].ctx;
    // The limit is in KiB and must be exceeded: 100 trips after 102400 bytes. Only the first
    // output file is measured.
    return oc->pb && avio_tell(oc->pb) > run.options.size_limit * 1024;
}

bool engine_cut_copies(const RunContext& run)
{
    return run.stop_requested() || run.output_write_failed || engine_size_limit_reached(run);
}

void engine_write_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, AVRational from)
{
    // A segment run's frames before its own (segment.h) only primed the encoder.
    // What it writes is decoded as from a fresh start: no earlier than the
    // encoder's reordering delay before the key frame.
    if (ost.segment_primed && pkt->pts != AV_NOPTS_VALUE) {
        if (pkt->pts < 0)
            return;
        // With two reordered frames and a time base of 1/25 the bound is -2, so a dts of -5
        // becomes -2. It is expressed in `from`, so this has to precede the rescaling below.
        const int64_t earliest = av_rescale_q(-ost.encoder->has_b_frames, ost.encoder->time_base, from);
        if (pkt->dts != AV_NOPTS_VALUE && pkt->dts < earliest)
            pkt->dts = earliest;
    }
    pkt->stream_index = ost.stream->index;
    av_packet_rescale_ts(pkt, from, ost.stream->time_base);
    const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // With reordered frames pts does not rise steadily, so the furthest end is kept.
    if (start != AV_NOPTS_VALUE)
        ost.end_ts = std::max(ost.end_ts, start + pkt->duration);
    if (!(ost.setup->kind == AVMEDIA_TYPE_VIDEO && ost.encoding))
        ++ost.frame_count;
    RunContext& run = t.run;
    AVFormatContext* oc = run.outputs[size_t(ost.file_index)].ctx;
    // An I/O error can sit in the context although the call succeeded, so both are checked. The
    // flag keeps the message to one per run.
    if (av_interleaved_write_frame(oc, pkt) < 0 || (oc->pb && oc->pb->error < 0)) {
        if (!run.output_write_failed)
            engine_message(run, "Error while writing output file #%d%s\n", ost.file_index,
                           engine_write_failure(oc).c_str());
        run.output_write_failed = true;
    }
}

std::string engine_write_failure(const AVFormatContext* oc)
{
    if (!oc->pb || oc->pb->error >= 0)
        return {};
    char reason[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(oc->pb->error, reason, sizeof reason);
    return std::string(": ") + reason;
}

void engine_account_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, int64_t* counter)
{
    *counter += pkt->size;
    // Size and statistics are read before the write, which takes over the packet's reference and
    // leaves it blank.
    note_coded_frame(ost, pkt);
    engine_write_packet(t, ost, pkt, ost.encoder->time_base);
}

int64_t engine_encode_and_write(TranscodeTables& t, OutputStreamState& ost, const AVFrame* frame, int64_t* counter)
{
    if (ost.stage)
        return ost.stage->encode(frame);
    int64_t bytes = 0;
    const int rc = engine_encode(ost, frame, t.packet, [&](AVPacket* pkt) {
        bytes += pkt->size;
        engine_account_packet(t, ost, pkt, counter);
    });
    // The bytes of this call alone, 0 when the encoder only buffered the frame; the counter keeps
    // the running total.
    return rc < 0 ? rc : bytes;
}

void engine_report_decode_error(const RunContext& run, const InputStreamState& ist)
{
    if (run.options.verbose >= 0)
        engine_message(run, "Error while decoding stream #%d.%d\n", ist.file_index, ist.stream_index);
}

void engine_note_packet_position(InputStreamState& ist, bool flush, int64_t dts)
{
    // A flush has no dts to go by, so the position advances to the expected next one, if known. A
    // packet without a dts changes nothing.
    if (flush) {
        if (ist.next_pos != AV_NOPTS_VALUE)
            ist.pos = ist.next_pos;
    } else if (dts != AV_NOPTS_VALUE) {
        ist.pos = ist.next_pos = av_rescale_q(dts, ist.stream->time_base, AV_TIME_BASE_Q);
    }
}
