#include "engine/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/abort.h"
#include "engine/run_context.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kDecodedMinBytes = 131072;
constexpr int kResampledBytes = 262144;
constexpr int kFifoBytes = 262144;
constexpr int kMaxSilenceBytes = 131072;
// Audio this far from its timestamps for two writes in a row is realigned,
// by dropping samples only up to kMaxOverlapSeconds.
constexpr double kGapSeconds = 0.010;
constexpr double kMaxOverlapSeconds = 0.1;

uint8_t* grown(std::vector<uint8_t>& buffer, size_t size)
{
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

int channels_of(const AVCodecContext* c)
{
    return c->ch_layout.nb_channels;
}

bool is_ac3_or_dts(const AVCodecContext* decoder)
{
    return decoder->codec_id == AV_CODEC_ID_AC3 || decoder->codec_id == AV_CODEC_ID_DTS;
}

// A converter between two sample formats (and rates and channel counts) of
// interleaved or planar audio with the default channel layouts.
SwrContext* make_converter(int out_channels, AVSampleFormat out_format, int out_rate, int in_channels,
                           AVSampleFormat in_format, int in_rate)
{
    AVChannelLayout out_layout, in_layout;
    av_channel_layout_default(&out_layout, out_channels);
    av_channel_layout_default(&in_layout, in_channels);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &out_layout, out_format, out_rate, &in_layout, in_format, in_rate, 0, nullptr);
    if (rc >= 0)
        rc = swr_init(swr);
    if (rc < 0)
        swr_free(&swr);
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&in_layout);
    return swr;
}

void ask_decoder_to_downmix(AVCodecContext* decoder, int channels)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    av_opt_set_chlayout(decoder, "downmix", &layout, AV_OPT_SEARCH_CHILDREN);
    av_channel_layout_uninit(&layout);
}

// Converts one decoded frame into interleaved s16 in the decoded-sample
// buffer; returns the byte count (0 when the format cannot be converted).
int to_interleaved_s16(RunScratch& scratch, InputStreamState& ist, const AVFrame* frame, uint8_t** out)
{
    const int channels = frame->ch_layout.nb_channels;
    const int bytes = frame->nb_samples * channels * 2;
    uint8_t* buffer = grown(scratch.decoded, std::max(bytes, kDecodedMinBytes));
    *out = buffer;
    if (frame->format == AV_SAMPLE_FMT_S16) {
        memcpy(buffer, frame->extended_data[0], size_t(bytes));
        return bytes;
    }
    if (!ist.to_s16)
        ist.to_s16 = make_converter(channels, AV_SAMPLE_FMT_S16, frame->sample_rate, channels,
                                    AVSampleFormat(frame->format), frame->sample_rate);
    if (!ist.to_s16)
        return 0;
    const int done = swr_convert(ist.to_s16, &buffer, frame->nb_samples,
                                 const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    return done > 0 ? done * channels * 2 : 0;
}

[[noreturn]] void cannot_resample(const RunContext& run, int line)
{
    engine_message(run, "Can't resample.  Aborting.\n");
    engine_internal_abort(__FILE__, line);
}

// The decoded format changed: every output fed by the stream decides again.
void follow_format_change(TranscodeTables& t, int index, const AVFrame* frame)
{
    InputStreamState& ist = t.inputs[index];
    ist.sample_rate = frame->sample_rate;
    ist.channels = frame->ch_layout.nb_channels;
    swr_free(&ist.to_s16);
    for (OutputStreamState& ost : t.outputs) {
        if (ost.source != index)
            continue;
        if (ost.encoding) {
            audio_setup_stream(t.run, ost, ist, false);
        } else {
            AVCodecParameters* par = ost.stream->codecpar;
            par->sample_rate = frame->sample_rate;
            av_channel_layout_uninit(&par->ch_layout);
            av_channel_layout_copy(&par->ch_layout, &frame->ch_layout);
            par->frame_size = frame->nb_samples;
        }
    }
    engine_message(t.run, "\nChanged audio rate : sample_rate:%d  channels:%d\n", ist.sample_rate, ist.channels);
}

// Fills `ost.audio_frame` with `samples` interleaved s16 samples from `data`,
// converted to the encoder's sample format.
AVFrame* encoder_frame(OutputStreamState& ost, const uint8_t* data, int samples)
{
    AVCodecContext* enc = ost.encoder;
    AVFrame* frame = ost.audio_frame;
    if (frame->nb_samples < samples || av_frame_make_writable(frame) < 0) {
        av_frame_unref(frame);
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->nb_samples = samples;
        if (av_frame_get_buffer(frame, 0) < 0)
            return nullptr;
    }
    frame->nb_samples = samples;
    if (ost.to_encoder)
        swr_convert(ost.to_encoder, frame->extended_data, samples, &data, samples);
    else
        memcpy(frame->extended_data[0], data, size_t(samples) * channels_of(enc) * 2);
    frame->pts = ost.sync_pos;
    return frame;
}

void encode_samples(TranscodeTables& t, OutputStreamState& ost, const uint8_t* data, int samples)
{
    if (AVFrame* frame = encoder_frame(ost, data, samples))
        engine_encode_and_write(t, ost, frame, &t.run.stats.audio_size);
}

// Resamples `size` bytes of decoded samples (the input stream's format) and
// encodes every whole encoder frame that is then ready.
void resample_and_encode(TranscodeTables& t, OutputStreamState& ost, const InputStreamState& ist,
                         const uint8_t* samples, int size)
{
    AVCodecContext* enc = ost.encoder;
    const int out_frame_bytes = channels_of(enc) * 2;
    if (ost.resampling) {
        uint8_t* resampled = grown(t.run.scratch.resampled, kResampledBytes);
        const int in_samples = size / (ist.channels * 2);
        const int out = swr_convert(ost.resampler, &resampled, kResampledBytes / out_frame_bytes, &samples, in_samples);
        samples = resampled;
        size = std::max(out, 0) * out_frame_bytes;
    }

    if (enc->frame_size > 1) {
        const int frame_bytes = enc->frame_size * out_frame_bytes;
        av_fifo_write(ost.fifo, samples, size_t(size));
        uint8_t* input = grown(t.run.scratch.frame_input, size_t(frame_bytes));
        while (av_fifo_can_read(ost.fifo) >= size_t(frame_bytes)) {
            av_fifo_read(ost.fifo, input, size_t(frame_bytes));
            encode_samples(t, ost, input, enc->frame_size);
            ost.sync_pos += enc->frame_size;
        }
    } else if (size > 0) {
        const int count = size / out_frame_bytes;
        encode_samples(t, ost, samples, count);
        ost.sync_pos += count;
    }
}

// Silence for `bytes` of the input stream's format, written in pieces of at
// most kMaxSilenceBytes so that a long gap needs no buffer of its length.
void write_silence(TranscodeTables& t, OutputStreamState& ost, const InputStreamState& ist, int64_t bytes)
{
    const int frame_bytes = ist.channels * 2;
    const int piece_bytes = kMaxSilenceBytes - kMaxSilenceBytes % frame_bytes;
    // Never written to, so it stays zero.
    const uint8_t* silence = grown(t.run.scratch.silence, size_t(piece_bytes));
    while (bytes > 0) {
        const int piece = int(std::min<int64_t>(bytes, piece_bytes));
        resample_and_encode(t, ost, ist, silence, piece);
        bytes -= piece;
    }
}

// Audio sync at the start and after a discontinuity: drops the samples that
// come too early, or writes silence for the whole time late ones missed
// before them. Returns false when nothing is left to write.
bool align_start(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, double drift,
                 const uint8_t** samples, int* size)
{
    const int frame_bytes = ist.channels * 2;
    const int64_t byte_delta = int64_t(drift * ist.sample_rate / ost.encoder->sample_rate) * frame_bytes;
    if (byte_delta < 0) {
        const int drop = int(std::min<int64_t>(-byte_delta, *size));
        *samples += drop;
        *size -= drop;
        if (t.run.options.verbose > 2)
            engine_message(t.run, "discarding %d audio samples\n", int(-drift));
        if (*size <= 0)
            return false;
        ist.at_start = false;
        return true;
    }
    if (t.run.options.verbose > 2)
        engine_message(t.run, "adding %d audio samples of silence\n", int(drift));
    write_silence(t, ost, ist, byte_delta);
    ist.at_start = false;
    return true;
}

void compensate_drift(const RunContext& run, OutputStreamState& ost, double drift)
{
    const int method = run.options.audio_sync_method;
    const int compensation = std::clamp(int(drift), -method, method);
    if (run.options.verbose > 2)
        engine_message(run, "compensating audio timestamp drift:%f compensation:%d in:%d\n", drift, compensation,
                       ost.encoder->sample_rate);
    if (ost.resampler)
        swr_set_compensation(ost.resampler, compensation, ost.encoder->sample_rate);
}

} // namespace

void apply_volume(int16_t* samples, int count, int volume)
{
    for (int i = 0; i < count; ++i) {
        const int v = (samples[i] * volume + 128) >> 8;
        samples[i] = int16_t(std::clamp(v, -32768, 32767));
    }
}

void audio_setup_stream(const RunContext& run, OutputStreamState& ost, InputStreamState& ist, bool initial)
{
    AVCodecContext* enc = ost.encoder;
    AVCodecContext* dec = ist.decoder;
    int in_channels = initial ? channels_of(dec) : ist.channels;
    const int in_rate = initial ? dec->sample_rate : ist.sample_rate;
    const int out_channels = channels_of(enc);
    if (out_channels == in_channels && enc->sample_rate == in_rate) {
        ost.resampling = false;
    } else if (initial && out_channels != in_channels && is_ac3_or_dts(dec) && out_channels < in_channels &&
               out_channels <= 2) {
        ask_decoder_to_downmix(dec, out_channels);
        in_channels = out_channels;
        ost.resampling = enc->sample_rate != in_rate;
    } else {
        ost.resampling = true;
    }
    if (run.options.audio_sync_method > 1)
        ost.resampling = true;
    swr_free(&ost.resampler);
    if (ost.resampling) {
        ost.resampler = make_converter(out_channels, AV_SAMPLE_FMT_S16, enc->sample_rate, in_channels,
                                       AV_SAMPLE_FMT_S16, in_rate);
        if (!ost.resampler)
            cannot_resample(run, __LINE__);
    }
    ist.sample_rate = in_rate;
    ist.channels = in_channels;
}

bool audio_open_output(OutputStreamState& ost)
{
    AVCodecContext* enc = ost.encoder;
    ost.fifo = av_fifo_alloc2(kFifoBytes, 1, AV_FIFO_FLAG_AUTO_GROW);
    ost.audio_frame = av_frame_alloc();
    if (enc->sample_fmt != AV_SAMPLE_FMT_S16)
        ost.to_encoder = make_converter(channels_of(enc), enc->sample_fmt, enc->sample_rate, channels_of(enc),
                                        AV_SAMPLE_FMT_S16, enc->sample_rate);
    return ost.fifo && ost.audio_frame && (enc->sample_fmt == AV_SAMPLE_FMT_S16 || ost.to_encoder);
}

void audio_process_frame(TranscodeTables& t, int index, const AVFrame* frame)
{
    InputStreamState& ist = t.inputs[index];
    if (frame->sample_rate != ist.sample_rate || frame->ch_layout.nb_channels != ist.channels)
        follow_format_change(t, index, frame);
    if (frame->nb_samples <= 0)
        return;
    uint8_t* samples = nullptr;
    const EngineOptions& o = t.run.options;
    const int size = to_interleaved_s16(t.run.scratch, ist, frame, &samples);
    if (ist.next_pos != AV_NOPTS_VALUE) {
        ist.pos = ist.next_pos;
        ist.next_pos += int64_t(1000000) * frame->nb_samples / frame->sample_rate;
    }
    if (size <= 0)
        return;
    if (o.audio_volume != 256)
        apply_volume(reinterpret_cast<int16_t*>(samples), size / 2, o.audio_volume);
    const int64_t start = o.start_time;
    if (start && ist.pos < start)
        return;
    for (OutputStreamState& ost : t.outputs)
        if (ost.source == index && ost.encoding)
            engine_write_audio(t, ost, ist, samples, size);
}

void engine_write_audio(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, const uint8_t* samples,
                        int size)
{
    AVCodecContext* enc = ost.encoder;
    const int out_frame_bytes = channels_of(enc) * 2;
    const double position = engine_sync_seconds(t, ost);
    // Samples given to the encoder's side but not encoded yet: in the FIFO,
    // and (a few dozen) inside the resampler's filter.
    int64_t queued = int64_t(av_fifo_can_read(ost.fifo)) / out_frame_bytes;
    if (ost.resampler)
        queued += swr_get_delay(ost.resampler, enc->sample_rate);
    const int method = t.run.options.audio_sync_method;
    if (method == 0) {
        ost.sync_pos = llround(position * enc->sample_rate) - queued;
    } else {
        const double drift = position * enc->sample_rate - double(ost.sync_pos) - double(queued);
        // A gap in the input's audio that lasts (a disc's cell whose audio
        // stops short of its picture), or a small overlap, is mended as at
        // the start; one frame's timestamp out of line (the demuxer's
        // jitter) is not, nor is a jump back that would cost whole seconds.
        const double rate = enc->sample_rate;
        ost.drifting_writes = std::fabs(drift) > kGapSeconds * rate ? ost.drifting_writes + 1 : 0;
        const bool gap = method == 1 && ost.drifting_writes >= 2 && drift > -kMaxOverlapSeconds * rate;
        if (std::fabs(drift) > 50) {
            if (ist.at_start || gap) {
                if (!align_start(t, ost, ist, drift, &samples, &size))
                    return;
            } else if (method > 1) {
                compensate_drift(t.run, ost, drift);
            }
        } else {
            // In step from its first samples.
            ist.at_start = false;
        }
    }
    resample_and_encode(t, ost, ist, samples, size);
}

void audio_release_output(OutputStreamState& ost)
{
    swr_free(&ost.resampler);
    swr_free(&ost.to_encoder);
    av_frame_free(&ost.audio_frame);
    av_fifo_freep2(&ost.fifo);
}

void audio_release_input(InputStreamState& ist)
{
    swr_free(&ist.to_s16);
}
