/*
 * Takes one input packet, or null at the end of the stream, and either decodes it or copies it to
 * the outputs whose source is that input stream. The stream's position is noted first; decoded
 * frames then go to the audio or video path, while subtitles are written directly. Copied packets
 * are restamped in microseconds. A null packet drains the decoder before the encoders, so the
 * decoder's last frames still get encoded.
 */
#include "engine/decode.h"

#include "engine/audio.h"
#include "engine/run_context.h"
#include "engine/video.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

AVMediaType kind_of(const InputStreamState& ist)
{
    return ist.stream->codecpar->codec_type;
}

void copy_packet(TranscodeTables& t, OutputStreamState& ost, const InputStreamState& ist, const AVPacket* pkt)
{
    RunContext& run = t.run;
    const int64_t offset = run.inputs[size_t(ist.file_index)].ts_offset;
    const AVRational tb = ist.stream->time_base;
    AVPacket* out = t.packet;
    // The one packet in the tables is reused for every copy, so the previous reference is dropped
    // first.
    av_packet_unref(out);
    if (av_packet_ref(out, pkt) < 0)
        return;
    if (kind_of(ist) == AVMEDIA_TYPE_AUDIO) {
        run.stats.audio_size += pkt->size;
    } else if (kind_of(ist) == AVMEDIA_TYPE_VIDEO) {
        run.stats.video_size += pkt->size;
        ++ost.sync_pos;
    }
    // Times become microseconds plus the input file's offset: a pts of 90000 in 1/90000 is 1000000
    // before the offset. An unknown pts stays unknown instead of being rescaled.
    out->pts = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q) + offset : AV_NOPTS_VALUE;
    if (pkt->dts != AV_NOPTS_VALUE)
        out->dts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q) + offset;
    else
        out->dts = ist.next_pos != AV_NOPTS_VALUE ? ist.next_pos + offset : AV_NOPTS_VALUE;
    out->duration = av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
    engine_write_packet(t, ost, out, AV_TIME_BASE_Q);
}

void advance_copied_position(InputStreamState& ist, const AVPacket* pkt)
{
    if (ist.next_pos == AV_NOPTS_VALUE)
        return;
    const AVCodecParameters* par = ist.stream->codecpar;
    // Prefers the packet's own duration, then a length worked out from the stream: 1152 samples at
    // 44100 Hz add 26122 microseconds, and a picture at 25/1 adds 40000. With none of these the
    // position stays put.
    if (pkt->duration > 0)
        ist.next_pos += av_rescale_q(pkt->duration, ist.stream->time_base, AV_TIME_BASE_Q);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
        ist.next_pos += int64_t(1000000) * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.stream->r_frame_rate.num > 0)
        ist.next_pos += av_rescale(1000000, ist.stream->r_frame_rate.den, ist.stream->r_frame_rate.num);
}

// -re: holds the stream back until its data is due by the wall clock.
void emulate_rate(const RunContext& run, InputStreamState& ist)
{
    if (!run.inputs[size_t(ist.file_index)].rate_emulate)
        return;
    // The first position seen counts as zero, so a stream that starts late in its timeline is not
    // held back for that lead.
    if (ist.emu_origin == AV_NOPTS_VALUE)
        ist.emu_origin = ist.pos;
    // Stream time elapsed minus wall time elapsed. Only whole milliseconds are slept: 40500 ahead
    // waits 40000, and less than 1000 does not wait.
    const int64_t ahead = (ist.pos - ist.emu_origin) - (av_gettime() - ist.emu_start);
    if (ahead >= 1000)
        av_usleep(unsigned(ahead / 1000 * 1000));
}

int decode_frames(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
    // The callback handles each frame the decoder hands out, so one packet may give none or
    // several.
    return engine_decode(ist.decoder, ist.frame, pkt, [&](AVFrame* frame) {
        ist.decoder_rate = ist.decoder->framerate;
        engine_process_frame(t, index, frame);
        emulate_rate(t.run, ist);
    });
}

int decode_subtitle(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
    // Subtitles are not drained at the end of the stream.
    if (!pkt)
        return 0;
    AVSubtitle sub = {};
    int got = 0;
    if (avcodec_decode_subtitle2(ist.decoder, &sub, &got, const_cast<AVPacket*>(pkt)) < 0)
        return -1;
    if (!got)
        return 0;
    for (OutputStreamState& ost : t.outputs)
        if (ost.source == index && ost.encoding)
            engine_write_subtitle(t, ost, ist, &sub, pkt->pts);
    // Freed only after the loop, as all the outputs share this one subtitle.
    avsubtitle_free(&sub);
    return 0;
}

int decode_packet(TranscodeTables& t, int index, const AVPacket* pkt)
{
    switch (kind_of(t.inputs[size_t(index)])) {
    case AVMEDIA_TYPE_AUDIO:
    case AVMEDIA_TYPE_VIDEO:
        return decode_frames(t, index, pkt);
    case AVMEDIA_TYPE_SUBTITLE:
        return decode_subtitle(t, index, pkt);
    default:
        return -1;
    }
}

void copy_to_outputs(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
    advance_copied_position(ist, pkt);
    emulate_rate(t.run, ist);
    // Zero means no start limit. Packets before the start are not written, yet they have already
    // advanced the position and taken part in the pacing.
    const int64_t start = t.run.options.start_time;
    if (!start || ist.pos >= start)
        for (OutputStreamState& ost : t.outputs)
            if (ost.source == index)
                copy_packet(t, ost, ist, pkt);
}

} // namespace

void engine_flush_encoders(TranscodeTables& t, int index)
{
    RunStatistics& stats = t.run.stats;
    for (OutputStreamState& ost : t.outputs) {
        // Copied outputs and encoders that were never opened have nothing to drain.
        if (ost.source != index || !ost.encoding || !ost.encoder_open)
            continue;
        const AVMediaType kind = ost.setup->kind;
        // An audio encoder with a frame size of 0 or 1, such as PCM, is not drained; the null
        // frame asks the others for what they still hold.
        if (kind == AVMEDIA_TYPE_AUDIO && ost.encoder->frame_size > 1)
            engine_encode_and_write(t, ost, nullptr, &stats.audio_size);
        else if (kind == AVMEDIA_TYPE_VIDEO)
            engine_encode_and_write(t, ost, nullptr, &stats.video_size);
    }
}

void engine_process_frame(TranscodeTables& t, int index, AVFrame* frame)
{
    if (kind_of(t.inputs[size_t(index)]) == AVMEDIA_TYPE_AUDIO)
        audio_process_frame(t, index, frame);
    else
        video_process_frame(t, index, frame);
}

int engine_process_packet(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
    // Comes before the size check, so even an empty packet reaches the position bookkeeping.
    engine_note_packet_position(ist, !pkt, pkt ? pkt->dts : AV_NOPTS_VALUE);
    if (pkt && pkt->size <= 0)
        return 0;
    if (ist.decoding) {
        // A rejected packet ends the call here, so on a failed flush the encoders are not drained.
        if (decode_packet(t, index, pkt) < 0)
            return -1;
    } else if (pkt) {
        copy_to_outputs(t, index, pkt);
    }
    if (!pkt)
        engine_flush_encoders(t, index);
    return 0;
}
