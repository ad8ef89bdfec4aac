#include "engine/transcode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/audio.h"
#include "engine/chapters.h"
#include "engine/engine_state.h"
#include "engine/abort.h"
#include "engine/input.h"
#include "engine/output.h"
#include "engine/pipeline.h"
#include "engine/report.h"
#include "engine/video.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int64_t kDiscontinuityUs = 10000000;
constexpr int kSetupFailed = -1;

// Size of the video encoders' output buffers: it follows the largest picture
// of any run and never shrinks.
int g_video_buffer_size = 262144;

EngineOptions& opts()
{
    return g_engine_options;
}

AVMediaType kind_of(const InputStreamState& ist)
{
    return ist.stream->codecpar->codec_type;
}

// Releases what the loop made for one run; the contexts stay with EngineRunState.
struct Tables : TranscodeTables {
    Tables() = default;
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    ~Tables()
    {
        for (OutputStreamState& ost : outputs) {
            audio_release_output(ost);
            video_release_output(ost);
            if (ost.pass_log)
                fclose(ost.pass_log);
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
        av_buffer_pool_uninit(&packet_pool);
    }
};

// ---- Setup ----

void build_input_tables(TranscodeTables& t)
{
    for (size_t f = 0; f < g_engine_run.inputs.size(); ++f) {
        EngineInput& in = g_engine_run.inputs[f];
        InputFileState file;
        file.first_stream = int(t.inputs.size());
        file.stream_count = int(in.ctx->nb_streams);
        t.files.push_back(file);
        for (unsigned s = 0; s < in.ctx->nb_streams; ++s) {
            InputStreamState ist;
            ist.file_index = int(f);
            ist.stream_index = int(s);
            ist.stream = in.ctx->streams[s];
            ist.decoder = s < in.streams.size() ? in.streams[s].decoder : nullptr;
            ist.emu_start = av_gettime();
            t.inputs.push_back(ist);
        }
    }
}

int input_index(const TranscodeTables& t, int file, int stream)
{
    if (file < 0 || file >= int(t.files.size()) || stream < 0 || stream >= t.files[size_t(file)].stream_count)
        return -1;
    return t.files[size_t(file)].first_stream + stream;
}

bool check_stream_maps(const TranscodeTables& t, size_t output_streams)
{
    const auto& maps = g_engine_run.stream_maps;
    if (maps.empty())
        return true;
    if (maps.size() != output_streams) {
        fprintf(stderr, "Number of stream maps must match number of output streams\n");
        return false;
    }
    for (const EngineStreamMap& m : maps) {
        if (input_index(t, m.file, m.stream) < 0) {
            fprintf(stderr, "Could not find input stream #%d.%d\n", m.file, m.stream);
            return false;
        }
        if (input_index(t, m.sync_file, m.sync_stream) < 0) {
            fprintf(stderr, "Could not find sync stream #%d.%d\n", m.sync_file, m.sync_stream);
            return false;
        }
    }
    return true;
}

// Without maps: the first free input stream of the kind, else the last of it.
int choose_source(const TranscodeTables& t, AVMediaType kind)
{
    int last = -1;
    for (size_t i = 0; i < t.inputs.size(); ++i) {
        if (kind_of(t.inputs[i]) != kind)
            continue;
        if (!t.inputs[i].taken)
            return int(i);
        last = int(i);
    }
    return last;
}

bool build_output_table(TranscodeTables& t)
{
    size_t count = 0;
    for (const EngineOutput& out : g_engine_run.outputs)
        count += out.streams.size();
    if (!check_stream_maps(t, count))
        return false;
    const auto& maps = g_engine_run.stream_maps;
    for (size_t f = 0; f < g_engine_run.outputs.size(); ++f) {
        EngineOutput& out = g_engine_run.outputs[f];
        for (size_t s = 0; s < out.streams.size(); ++s) {
            OutputStreamState ost;
            ost.file_index = int(f);
            ost.stream_index = int(s);
            ost.setup = &out.streams[s];
            ost.stream = ost.setup->stream;
            ost.encoder = ost.setup->encoder;
            const AVMediaType kind = ost.setup->kind;
            if (!maps.empty()) {
                const EngineStreamMap& m = maps[t.outputs.size()];
                ost.source = input_index(t, m.file, m.stream);
                ost.sync = input_index(t, m.sync_file, m.sync_stream);
                if (kind_of(t.inputs[size_t(ost.source)]) != kind) {
                    fprintf(stderr, "Codec type mismatch for mapping #%d.%d -> #%d.%d\n", m.file, m.stream,
                            ost.file_index, ost.stream_index);
                    return false;
                }
            } else {
                ost.source = ost.sync = choose_source(t, kind);
                if (ost.source < 0) {
                    fprintf(stderr, "Could not find input stream matching output stream #%d.%d\n", ost.file_index,
                            ost.stream_index);
                    return false;
                }
            }
            t.inputs[size_t(ost.source)].taken = true;
            t.outputs.push_back(ost);
        }
    }
    return true;
}

void setup_stream_copy(OutputStreamState& ost, InputStreamState& ist)
{
    AVCodecParameters* par = ost.stream->codecpar;
    const uint32_t tag = ost.encoder ? ost.encoder->codec_tag : 0;
    avcodec_parameters_copy(par, ist.stream->codecpar);
    par->codec_tag = tag;
    switch (kind_of(ist)) {
    case AVMEDIA_TYPE_AUDIO:
        ist.sample_rate = par->sample_rate;
        ist.channels = par->ch_layout.nb_channels;
        break;
    case AVMEDIA_TYPE_VIDEO:
        ost.stream->time_base = ist.stream->time_base;
        ost.stream->sample_aspect_ratio = ist.stream->sample_aspect_ratio;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        engine_internal_abort(__FILE__, __LINE__);
    }
}

// The two-pass log "<prefix>-<n>.log": the H.264 encoder keeps its own file;
// for the others the first pass writes it and the second reads it whole.
bool setup_pass_log(OutputStreamState& ost, int position)
{
    AVCodecContext* enc = ost.encoder;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return true;
    const std::string prefix = opts().pass_logfilename.empty() ? "ffmpeg2pass" : opts().pass_logfilename;
    const std::string name = prefix + "-" + std::to_string(position) + ".log";
    if (enc->codec_id == AV_CODEC_ID_H264) {
        av_opt_set(enc->priv_data, "stats", name.c_str(), 0);
        return true;
    }
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.pass_log = fopen(name.c_str(), "w");
        if (!ost.pass_log) {
            perror(name.c_str());
            return false;
        }
        return true;
    }
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) {
        perror(name.c_str());
        return false;
    }
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    ost.stats_in = static_cast<char*>(av_malloc(size_t(size > 0 ? size : 0) + 1));
    if (!ost.stats_in) {
        fclose(f);
        fprintf(stderr, "Could not allocate log buffer\n");
        return false;
    }
    const size_t got = size > 0 ? fread(ost.stats_in, 1, size_t(size), f) : 0;
    ost.stats_in[got] = 0;
    fclose(f);
    enc->stats_in = ost.stats_in;
    return true;
}

bool setup_stream_conversion(TranscodeTables& t, OutputStreamState& ost, int position)
{
    InputStreamState& ist = t.inputs[size_t(ost.source)];
    if (ost.setup->stream_copy) {
        setup_stream_copy(ost, ist);
        return true;
    }
    switch (ost.setup->kind) {
    case AVMEDIA_TYPE_AUDIO:
        if (!ist.decoder)
            break;
        audio_setup_stream(ost, ist, true);
        break;
    case AVMEDIA_TYPE_VIDEO:
        ost.crop_top = ost.setup->crop_top;
        ost.crop_bottom = ost.setup->crop_bottom;
        ost.crop_left = ost.setup->crop_left;
        ost.crop_right = ost.setup->crop_right;
        ost.pad_top = ost.setup->pad_top;
        ost.pad_bottom = ost.setup->pad_bottom;
        ost.pad_left = ost.setup->pad_left;
        ost.pad_right = ost.setup->pad_right;
        if (ist.decoder && !video_setup_stream(ost, ist))
            return false;
        g_video_buffer_size = std::max(g_video_buffer_size, 4 * ost.encoder->width * ost.encoder->height);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        engine_internal_abort(__FILE__, __LINE__);
    }
    ost.encoding = true;
    ist.decoding = true;
    return setup_pass_log(ost, position);
}

void print_stream_mapping(const TranscodeTables& t)
{
    if (opts().verbose < 0)
        return;
    fprintf(stderr, "Stream mapping:\n");
    for (const OutputStreamState& ost : t.outputs) {
        const InputStreamState& src = t.inputs[size_t(ost.source)];
        fprintf(stderr, "  Stream #%d.%d -> #%d.%d", src.file_index, src.stream_index, ost.file_index,
                ost.stream_index);
        if (ost.sync != ost.source) {
            const InputStreamState& sync = t.inputs[size_t(ost.sync)];
            fprintf(stderr, " [sync #%d.%d]", sync.file_index, sync.stream_index);
        }
        fprintf(stderr, "\n");
    }
}

void fill_encoder_defaults(AVCodecContext* enc, const AVCodec* codec)
{
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO && enc->rc_buffer_size && !enc->rc_max_rate) {
        // A rate-control buffer without a maximum rate: today's MPEG-4 encoder
        // refuses to open with it and x264 ignores it, so it goes.
        enc->rc_buffer_size = 0;
        enc->rc_initial_buffer_occupancy = 0;
    }
    if (enc->codec_type != AVMEDIA_TYPE_AUDIO)
        return;
    if (enc->sample_fmt == AV_SAMPLE_FMT_NONE)
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = enc->ch_layout.nb_channels;
        av_channel_layout_uninit(&enc->ch_layout);
        av_channel_layout_default(&enc->ch_layout, channels);
    }
}

// Packets of the video encoders that let the host give them their buffers
// come from the run's pool, so encoding allocates nothing per packet.
int pooled_encode_buffer(AVCodecContext* enc, AVPacket* pkt, int flags)
{
    const TranscodeTables* t = static_cast<const TranscodeTables*>(enc->opaque);
    if (int64_t(pkt->size) + AV_INPUT_BUFFER_PADDING_SIZE > t->packet_pool_size)
        return avcodec_default_get_encode_buffer(enc, pkt, flags);
    pkt->buf = av_buffer_pool_get(t->packet_pool);
    if (!pkt->buf)
        return AVERROR(ENOMEM);
    pkt->data = pkt->buf->data;
    memset(pkt->data + pkt->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

bool open_encoder(TranscodeTables& t, OutputStreamState& ost)
{
    AVCodecContext* enc = ost.encoder;
    const AVCodec* codec = ost.setup->codec ? ost.setup->codec : avcodec_find_encoder(enc->codec_id);
    if (!codec) {
        fprintf(stderr, "Unsupported codec for output stream #%d.%d\n", ost.file_index, ost.stream_index);
        return false;
    }
    fill_encoder_defaults(enc, codec);
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO && (codec->capabilities & AV_CODEC_CAP_DR1)) {
        enc->opaque = &t;
        enc->get_encode_buffer = pooled_encode_buffer;
    }
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        fprintf(stderr,
                "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as bit_rate, "
                "rate, width or height\n",
                ost.file_index, ost.stream_index);
        return false;
    }
    ost.encoder_open = true;
    g_engine_run.extra_size += enc->extradata_size;
    avcodec_parameters_from_context(ost.stream->codecpar, enc);
    if (ost.setup->announced_bit_rate)
        ost.stream->codecpar->bit_rate = ost.setup->announced_bit_rate;
    if (enc->time_base.num > 0 && enc->time_base.den > 0)
        ost.stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
        ost.stream->avg_frame_rate = av_inv_q(enc->time_base);
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO && !audio_open_output(ost))
        return false;
    return true;
}

bool open_decoder(InputStreamState& ist)
{
    const AVCodecID id = ist.decoder ? ist.decoder->codec_id : ist.stream->codecpar->codec_id;
    const AVCodec* codec = ist.decoder ? avcodec_find_decoder(id) : nullptr;
    if (!codec) {
        fprintf(stderr, "Unsupported codec (id=%d) for input stream #%d.%d\n", int(id), ist.file_index,
                ist.stream_index);
        return false;
    }
    if (avcodec_open2(ist.decoder, codec, nullptr) < 0) {
        fprintf(stderr, "Error while opening codec for input stream #%d.%d\n", ist.file_index, ist.stream_index);
        return false;
    }
    ist.decoder_open = true;
    return true;
}

void set_initial_positions(TranscodeTables& t)
{
    for (InputStreamState& ist : t.inputs) {
        ist.pos = 0;
        ist.at_start = true;
        if (g_engine_run.inputs[size_t(ist.file_index)].ts_offset != 0)
            ist.next_pos = AV_NOPTS_VALUE;
        else if (ist.stream->start_time != AV_NOPTS_VALUE)
            ist.next_pos = av_rescale_q(ist.stream->start_time, ist.stream->time_base, AV_TIME_BASE_Q);
        else
            ist.next_pos = 0;
    }
}

void copy_meta_data(AVDictionary** to, const AVDictionary* from)
{
    static const char* const keys[] = {"title", "author", "artist", "copyright", "comment",
                                       "album", "year",   "date",   "track",     "genre"};
    for (const char* key : keys)
        if (const AVDictionaryEntry* e = av_dict_get(from, key, nullptr, 0))
            av_dict_set(to, key, e->value, 0);
}

bool apply_meta_data_maps()
{
    const auto& run = g_engine_run;
    for (const EngineMetaDataMap& m : run.meta_data_maps) {
        if (m.out_file < 0 || m.out_file >= int(run.outputs.size())) {
            fprintf(stderr, "Invalid output file index %d map_meta_data(%d,%d)\n", m.out_file, m.out_file, m.in_file);
            return false;
        }
        if (m.in_file < 0 || m.in_file >= int(run.inputs.size())) {
            fprintf(stderr, "Invalid input file index %d map_meta_data(%d,%d)\n", m.in_file, m.out_file, m.in_file);
            return false;
        }
        copy_meta_data(&run.outputs[size_t(m.out_file)].ctx->metadata, run.inputs[size_t(m.in_file)].ctx->metadata);
    }
    return true;
}

bool write_headers(TranscodeTables& t)
{
    t.header_written.assign(g_engine_run.outputs.size(), false);
    for (size_t i = 0; i < g_engine_run.outputs.size(); ++i) {
        EngineOutput& out = g_engine_run.outputs[i];
        engine_before_header(out);
        if (avformat_write_header(out.ctx, nullptr) < 0) {
            // A full disk, say, is no fault of the codec parameters.
            const std::string why = engine_write_failure(out.ctx);
            fprintf(stderr, "Could not write header for output file #%d%s\n", int(i),
                    why.empty() ? " (incorrect codec parameters ?)" : why.c_str());
            g_engine_run.output_write_failed = g_engine_run.output_write_failed || !why.empty();
            return false;
        }
        t.header_written[i] = true;
    }
    return true;
}

bool setup(TranscodeTables& t)
{
    build_input_tables(t);
    if (!build_output_table(t))
        return false;
    for (size_t i = 0; i < t.outputs.size(); ++i)
        if (!setup_stream_conversion(t, t.outputs[i], int(i)))
            return false;
    t.packet = av_packet_alloc();
    t.packet_pool_size = g_video_buffer_size;
    t.packet_pool = av_buffer_pool_init(size_t(t.packet_pool_size), nullptr);
    if (!t.packet || !t.packet_pool)
        return false;
    for (InputStreamState& ist : t.inputs)
        if (ist.decoding && !(ist.frame = av_frame_alloc()))
            return false;
    for (size_t i = 0; i < g_engine_run.outputs.size(); ++i)
        av_dump_format(g_engine_run.outputs[i].ctx, int(i), g_engine_run.outputs[i].ctx->url, 1);
    print_stream_mapping(t);
    t.pipelined = pipeline_suits(t);
    if (t.pipelined)
        pipeline_tune_codecs(t);
    for (OutputStreamState& ost : t.outputs)
        if (ost.encoding && !open_encoder(t, ost))
            return false;
    for (InputStreamState& ist : t.inputs)
        if (ist.decoding && !open_decoder(ist))
            return false;
    set_initial_positions(t);
    return apply_meta_data_maps() && write_headers(t);
}

// ---- Per packet ----

void copy_packet(TranscodeTables& t, OutputStreamState& ost, const InputStreamState& ist, const AVPacket* pkt)
{
    const int64_t offset = g_engine_run.inputs[size_t(ist.file_index)].ts_offset;
    const AVRational tb = ist.stream->time_base;
    AVPacket* out = t.packet;
    av_packet_unref(out);
    if (av_packet_ref(out, pkt) < 0)
        return;
    if (kind_of(ist) == AVMEDIA_TYPE_AUDIO) {
        g_engine_run.audio_size += pkt->size;
    } else if (kind_of(ist) == AVMEDIA_TYPE_VIDEO) {
        g_engine_run.video_size += pkt->size;
        ++ost.sync_pos;
    }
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
    if (pkt->duration > 0)
        ist.next_pos += av_rescale_q(pkt->duration, ist.stream->time_base, AV_TIME_BASE_Q);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
        ist.next_pos += int64_t(1000000) * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.stream->r_frame_rate.num > 0)
        ist.next_pos += av_rescale(1000000, ist.stream->r_frame_rate.den, ist.stream->r_frame_rate.num);
}

// -re: holds the stream back until its data is due by the wall clock.
void emulate_rate(InputStreamState& ist)
{
    if (!g_engine_run.inputs[size_t(ist.file_index)].rate_emulate)
        return;
    if (ist.emu_origin == AV_NOPTS_VALUE)
        ist.emu_origin = ist.pos;
    const int64_t ahead = (ist.pos - ist.emu_origin) - (av_gettime() - ist.emu_start);
    if (ahead >= 1000)
        av_usleep(unsigned(ahead / 1000 * 1000));
}

int decode_frames(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
    return engine_decode(ist.decoder, ist.frame, pkt, [&](AVFrame* frame) {
        ist.decoder_rate = ist.decoder->framerate;
        engine_process_frame(t, index, frame);
        emulate_rate(ist);
    });
}

int decode_subtitle(TranscodeTables& t, int index, const AVPacket* pkt)
{
    InputStreamState& ist = t.inputs[size_t(index)];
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
    avsubtitle_free(&sub);
    return 0;
}

} // namespace

void engine_flush_encoders(TranscodeTables& t, int index)
{
    for (OutputStreamState& ost : t.outputs) {
        if (ost.source != index || !ost.encoding || !ost.encoder_open)
            continue;
        const AVMediaType kind = ost.setup->kind;
        if (kind == AVMEDIA_TYPE_AUDIO && ost.encoder->frame_size > 1)
            engine_encode_and_write(t, ost, nullptr, &g_engine_run.audio_size);
        else if (kind == AVMEDIA_TYPE_VIDEO)
            engine_encode_and_write(t, ost, nullptr, &g_engine_run.video_size);
    }
}

namespace {

void note_coded_frame(OutputStreamState& ost, const AVPacket* pkt)
{
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!stats || size < 8)
        return;
    ost.coded = true;
    ost.coded_quality = int(AV_RL32(stats));
    ost.coded_pict_type = stats[4];
    const int errors = std::min<int>(stats[5], 3);
    for (int i = 0; i < errors && size >= size_t(8 + 8 * (i + 1)); ++i)
        ost.coded_error[i] = int64_t(AV_RL64(stats + 8 + 8 * i));
}

// ---- Main loop ----

double output_position(const OutputStreamState& ost)
{
    if (ost.setup->kind == AVMEDIA_TYPE_VIDEO && ost.encoding)
        return double(ost.sync_pos) * av_q2d(ost.encoder->time_base);
    return double(ost.end_ts) * av_q2d(ost.stream->time_base);
}

// The input file to read next: the source of the output stream that lags
// most; -1 to end the loop (a frame limit reached, every source at its end,
// or the recording time reached).
int choose_input_file(const TranscodeTables& t)
{
    double smallest = INFINITY;
    int file = -1;
    for (const OutputStreamState& ost : t.outputs) {
        const int source_file = t.inputs[size_t(ost.source)].file_index;
        const double position = output_position(ost);
        if (!t.files[size_t(source_file)].eof && position < smallest) {
            smallest = position;
            file = source_file;
        }
        if (ost.frame_count >= opts().max_frames[ost.setup->kind])
            return -1;
    }
    if (file >= 0 && opts().recording_time > 0 && smallest >= double(opts().recording_time) / 1000000)
        return -1;
    return file;
}

bool size_limit_reached()
{
    if (!opts().size_limit)
        return false;
    const AVFormatContext* oc = g_engine_run.outputs[0].ctx;
    return oc->pb && avio_tell(oc->pb) > opts().size_limit * 1024;
}

void follow_discontinuity(TranscodeTables& t, const InputStreamState& ist, const AVPacket* pkt)
{
    if (pkt->dts == AV_NOPTS_VALUE || ist.next_pos == AV_NOPTS_VALUE || opts().copy_ts)
        return;
    const int64_t delta = av_rescale_q(pkt->dts, ist.stream->time_base, AV_TIME_BASE_Q) - ist.next_pos;
    if (std::llabs(delta) <= kDiscontinuityUs)
        return;
    int64_t& offset = g_engine_run.inputs[size_t(ist.file_index)].ts_offset;
    offset -= delta;
    if (opts().verbose > 2)
        fprintf(stderr, "timestamp discontinuity %lld, new offset= %lld\n", static_cast<long long>(delta),
                static_cast<long long>(offset));
    const InputFileState& file = t.files[size_t(ist.file_index)];
    for (int i = 0; i < file.stream_count; ++i) {
        InputStreamState& s = t.inputs[size_t(file.first_stream + i)];
        if (s.next_pos != AV_NOPTS_VALUE)
            s.next_pos += delta;
        s.at_start = true;
    }
}

void main_loop(TranscodeTables& t, AVPacket* pkt, PacketRoute* route)
{
    while (!g_engine_run.stop && !g_engine_run.output_write_failed) {
        if (route)
            route->settle_for_checks(t);
        const int file = choose_input_file(t);
        if (file < 0 || size_limit_reached())
            break;
        AVFormatContext* ic = g_engine_run.inputs[size_t(file)].ctx;
        if (av_read_frame(ic, pkt) < 0) {
            // A read error is not an end: a silently short output would pass
            // for a whole one.
            if (ic->pb && ic->pb->error < 0 && ic->pb->error != AVERROR_EOF) {
                fprintf(stderr, "Error while reading input file #%d\n", file);
                t.read_failed = true;
                break;
            }
            t.files[size_t(file)].eof = true;
            if (opts().shortest)
                break;
            continue;
        }
        const InputFileState& f = t.files[size_t(file)];
        if (opts().dump)
            av_pkt_dump2(stdout, pkt, opts().hex_dump, ic->streams[pkt->stream_index]);
        if (pkt->stream_index < f.stream_count && t.inputs[size_t(f.first_stream + pkt->stream_index)].taken) {
            const int index = f.first_stream + pkt->stream_index;
            InputStreamState& ist = t.inputs[size_t(index)];
            if (route)
                route->settle_for_discontinuity(t, index, pkt);
            follow_discontinuity(t, ist, pkt);
            if (route)
                route->process(t, index, pkt);
            else if (engine_process_packet(t, index, pkt) < 0) {
                engine_report_decode_error(ist);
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
    for (size_t i = 0; i < g_engine_run.outputs.size(); ++i) {
        AVFormatContext* oc = g_engine_run.outputs[i].ctx;
        if (!t.header_written[i])
            continue;
        engine_give_chapters(oc, g_engine_run.outputs[i].held_chapters, written_end(t, int(i)), AV_TIME_BASE_Q);
        if (av_write_trailer(oc) < 0 || (oc->pb && oc->pb->error < 0)) {
            if (!g_engine_run.output_write_failed)
                fprintf(stderr, "Could not write trailer for output file #%d%s\n", int(i),
                        engine_write_failure(oc).c_str());
            ok = false;
        }
    }
    return ok;
}

void end_of_run(TranscodeTables& t, PacketRoute* route)
{
    if (route)
        route->finish(t);
    else
        for (size_t i = 0; i < t.inputs.size(); ++i)
            if (t.inputs[i].decoding)
                engine_process_packet(t, int(i), nullptr);
    if (!write_trailers(t))
        g_engine_run.output_write_failed = true;
    engine_report_progress(t, true);
}

} // namespace

double engine_sync_seconds(const TranscodeTables& t, const OutputStreamState& ost)
{
    const InputStreamState& sync = t.inputs[size_t(ost.sync)];
    const int64_t offset = g_engine_run.inputs[size_t(sync.file_index)].ts_offset;
    return double(sync.pos + offset - opts().start_time) / 1000000.0;
}

void engine_write_packet(TranscodeTables&, OutputStreamState& ost, AVPacket* pkt, AVRational from)
{
    pkt->stream_index = ost.stream->index;
    av_packet_rescale_ts(pkt, from, ost.stream->time_base);
    const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (start != AV_NOPTS_VALUE)
        ost.end_ts = std::max(ost.end_ts, start + pkt->duration);
    if (!(ost.setup->kind == AVMEDIA_TYPE_VIDEO && ost.encoding))
        ++ost.frame_count;
    AVFormatContext* oc = g_engine_run.outputs[size_t(ost.file_index)].ctx;
    if (av_interleaved_write_frame(oc, pkt) < 0 || (oc->pb && oc->pb->error < 0)) {
        if (!g_engine_run.output_write_failed)
            fprintf(stderr, "Error while writing output file #%d%s\n", ost.file_index, engine_write_failure(oc).c_str());
        g_engine_run.output_write_failed = true;
    }
}

void engine_account_packet(TranscodeTables& t, OutputStreamState& ost, AVPacket* pkt, int64_t* counter)
{
    *counter += pkt->size;
    note_coded_frame(ost, pkt);
    engine_write_packet(t, ost, pkt, ost.encoder->time_base);
}

int64_t engine_encode_and_write(TranscodeTables& t, OutputStreamState& ost, const AVFrame* frame, int64_t* counter)
{
    if (ost.stage)
        return pipeline_encode(*ost.stage, frame);
    int64_t bytes = 0;
    const int rc = engine_encode(ost, frame, t.packet, [&](AVPacket* pkt) {
        bytes += pkt->size;
        engine_account_packet(t, ost, pkt, counter);
    });
    return rc < 0 ? rc : bytes;
}

void engine_report_decode_error(const InputStreamState& ist)
{
    if (opts().verbose >= 0)
        fprintf(stderr, "Error while decoding stream #%d.%d\n", ist.file_index, ist.stream_index);
}

void engine_note_packet_position(InputStreamState& ist, bool flush, int64_t dts)
{
    if (flush) {
        if (ist.next_pos != AV_NOPTS_VALUE)
            ist.pos = ist.next_pos;
    } else if (dts != AV_NOPTS_VALUE) {
        ist.pos = ist.next_pos = av_rescale_q(dts, ist.stream->time_base, AV_TIME_BASE_Q);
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
    engine_note_packet_position(ist, !pkt, pkt ? pkt->dts : AV_NOPTS_VALUE);
    if (pkt && pkt->size <= 0)
        return 0;
    if (ist.decoding) {
        int rc = -1;
        switch (kind_of(ist)) {
        case AVMEDIA_TYPE_AUDIO:
        case AVMEDIA_TYPE_VIDEO:
            rc = decode_frames(t, index, pkt);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            rc = decode_subtitle(t, index, pkt);
            break;
        default:
            break;
        }
        if (rc < 0)
            return -1;
    } else if (pkt) {
        advance_copied_position(ist, pkt);
        emulate_rate(ist);
        const int64_t start = opts().start_time;
        if (!start || ist.pos >= start)
            for (OutputStreamState& ost : t.outputs)
                if (ost.source == index)
                    copy_packet(t, ost, ist, pkt);
    }
    if (!pkt)
        engine_flush_encoders(t, index);
    return 0;
}

int engine_transcode()
{
    Tables t;
    if (!setup(t))
        return kSetupFailed;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return kSetupFailed;
    std::unique_ptr<PacketRoute> route = t.pipelined ? pipeline_start(t) : nullptr;
    if (!g_engine_run.stop)
        main_loop(t, pkt, route.get());
    av_packet_free(&pkt);
    end_of_run(t, route.get());
    return g_engine_run.output_write_failed || t.read_failed ? -1 : 0;
}
