/*
 * Turns the run context into the tables the loop works on, and gets codecs and output files ready.
 * Input streams are laid out in one table, each output stream is tied to a source and a sync
 * stream there, and it then either copies the source's parameters or prepares a conversion. The
 * order matters: two-pass options must be set before the encoders open, and the headers come last
 * because they need the parameters and time bases of opened encoders. A failing step returns false
 * at once, and what was built so far is left to the owner of the tables.
 */
#include "engine/transcode_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/abort.h"
#include "engine/audio.h"
#include "engine/output.h"
#include "engine/pipeline.h"
#include "engine/run_context.h"
#include "engine/segment.h"
#include "engine/video.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace {

AVMediaType kind_of(const InputStreamState& ist)
{
    return ist.stream->codecpar->codec_type;
}

// Lays the streams of all files end to end, so a stream's index is its file's first_stream plus
// its own number. With files of 2 and 3 streams, first_stream is 0 and then 2, and stream 1 of the
// second file is entry 3.
void build_input_tables(TranscodeTables& t)
{
    for (size_t f = 0; f < t.run.inputs.size(); ++f) {
        EngineInput& in = t.run.inputs[f];
        InputFileState file;
        file.first_stream = int(t.inputs.size());
        file.stream_count = int(in.ctx->nb_streams);
        t.files.push_back(file);
        for (unsigned s = 0; s < in.ctx->nb_streams; ++s) {
            InputStreamState ist;
            ist.file_index = int(f);
            ist.stream_index = int(s);
            ist.stream = in.ctx->streams[s];
            // The run's stream list can be shorter than the container's; a stream beyond its end
            // gets no decoder.
            ist.decoder = s < in.streams.size() ? in.streams[s].decoder : nullptr;
            ist.emu_start = av_gettime();
            t.inputs.push_back(ist);
        }
    }
}

// Returns -1 for a number out of range, so the same call serves both to check a map and to resolve
// it.
int input_index(const TranscodeTables& t, int file, int stream)
{
    if (file < 0 || file >= int(t.files.size()) || stream < 0 || stream >= t.files[size_t(file)].stream_count)
        return -1;
    return t.files[size_t(file)].first_stream + stream;
}

// Having no maps is valid, as sources are then chosen by kind. Otherwise there must be one map per
// output stream with both ends in range, which lets build_output_table index the maps and use the
// results without checking again.
bool check_stream_maps(const TranscodeTables& t, size_t output_streams)
{
    const RunContext& run = t.run;
    const auto& maps = run.stream_maps;
    if (maps.empty())
        return true;
    if (maps.size() != output_streams) {
        engine_message(run, "Number of stream maps must match number of output streams\n");
        return false;
    }
    for (const EngineStreamMap& m : maps) {
        if (input_index(t, m.file, m.stream) < 0) {
            engine_message(run, "Could not find input stream #%d.%d\n", m.file, m.stream);
            return false;
        }
        if (input_index(t, m.sync_file, m.sync_stream) < 0) {
            engine_message(run, "Could not find sync stream #%d.%d\n", m.sync_file, m.sync_stream);
            return false;
        }
    }
    return true;
}

// Without maps: the first free input stream of the kind, else the last of it.
int choose_source(const TranscodeTables& t, AVMediaType kind)
{
    // With two audio inputs and three audio outputs, the outputs get the first, the second and
    // again the second. The result stays -1 when the inputs have no stream of this kind.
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
    RunContext& run = t.run;
    // Counted over all output files, because the maps form one list across them.
    size_t count = 0;
    for (const EngineOutput& out : run.outputs)
        count += out.streams.size();
    if (!check_stream_maps(t, count))
        return false;
    const auto& maps = run.stream_maps;
    for (size_t f = 0; f < run.outputs.size(); ++f) {
        EngineOutput& out = run.outputs[f];
        for (size_t s = 0; s < out.streams.size(); ++s) {
            OutputStreamState ost;
            ost.file_index = int(f);
            ost.stream_index = int(s);
            // Points into the run's vector, so that vector must not grow while the tables are in
            // use.
            ost.setup = &out.streams[s];
            ost.stream = ost.setup->stream;
            ost.encoder = ost.setup->encoder;
            const AVMediaType kind = ost.setup->kind;
            if (!maps.empty()) {
                // The table holds the outputs placed so far, so its size is this stream's running
                // number. If the first file has 2 streams, the second file's first stream uses map
                // 2.
                const EngineStreamMap& m = maps[t.outputs.size()];
                ost.source = input_index(t, m.file, m.stream);
                ost.sync = input_index(t, m.sync_file, m.sync_stream);
                if (kind_of(t.inputs[size_t(ost.source)]) != kind) {
                    engine_message(run, "Codec type mismatch for mapping #%d.%d -> #%d.%d\n", m.file, m.stream,
                                   ost.file_index, ost.stream_index);
                    return false;
                }
            } else {
                ost.source = ost.sync = choose_source(t, kind);
                if (ost.source < 0) {
                    engine_message(run, "Could not find input stream matching output stream #%d.%d\n", ost.file_index,
                                   ost.stream_index);
                    return false;
                }
            }
            // Set before the next output is placed, because choose_source prefers streams not yet
            // taken. The main loop also drops packets of streams without this mark.
            t.inputs[size_t(ost.source)].taken = true;
            t.outputs.push_back(ost);
        }
    }
    return true;
}

void setup_stream_copy(OutputStreamState& ost, InputStreamState& ist)
{
    AVCodecParameters* par = ost.stream->codecpar;
    // Kept aside because the copy below overwrites all parameters. The input container's tag may
    // mean nothing in the output's format; 0 leaves the choice to the muxer.
    const uint32_t tag = ost.encoder ? ost.encoder->codec_tag : 0;
    avcodec_parameters_copy(par, ist.stream->codecpar);
    par->codec_tag = tag;
    switch (kind_of(ist)) {
    case AVMEDIA_TYPE_AUDIO:
        ist.sample_rate = par->sample_rate;
        ist.channels = par->ch_layout.nb_channels;
        break;
    case AVMEDIA_TYPE_VIDEO:
        // A request only: the muxer may settle on another time base when the header is written.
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
bool setup_pass_log(const RunContext& run, OutputStreamState& ost, int position)
{
    AVCodecContext* enc = ost.encoder;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return true;
    const std::string prefix = run.options.pass_logfilename.empty() ? "ffmpeg2pass" : run.options.pass_logfilename;
    // The position counts output streams across all files, so the second one without a given
    // prefix uses "ffmpeg2pass-1.log".
    const std::string name = prefix + "-" + std::to_string(position) + ".log";
    if (enc->codec_id == AV_CODEC_ID_H264) {
        // Must be set before the encoder opens, which is when it reads the option.
        av_opt_set(enc->priv_data, "stats", name.c_str(), 0);
        return true;
    }
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        // Stays open for the whole run: engine_encode appends the encoder's statistics, and the
        // tables' destructor closes it.
        ost.pass_log = fopen(name.c_str(), "w");
        if (!ost.pass_log) {
            engine_system_error(run, name.c_str());
            return false;
        }
        return true;
    }
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) {
        engine_system_error(run, name.c_str());
        return false;
    }
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    // One extra byte holds the terminating zero, as the encoder reads the log as a string. A
    // failed ftell gives -1 and is treated like an empty log, which leaves just that zero.
    ost.stats_in = static_cast<char*>(av_malloc(size_t(size > 0 ? size : 0) + 1));
    if (!ost.stats_in) {
        fclose(f);
        engine_message(run, "Could not allocate log buffer\n");
        return false;
    }
    const size_t got = size > 0 ? fread(ost.stats_in, 1, size_t(size), f) : 0;
    // Placed after the bytes really read, so a short read still leaves a terminated string.
    ost.stats_in[got] = 0;
    fclose(f);
    // The encoder only borrows the buffer; the tables keep ownership and free it.
    enc->stats_in = ost.stats_in;
    return true;
}

// Twice the input's length and 10 s more, in pictures of `time_base`; no
// limit for an input of unknown length.
int64_t picture_limit(const AVFormatContext* input, AVRational time_base)
{
    constexpr double kSlackSeconds = 10;
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0)
        return INT64_MAX;
    // An input of 60 s at time base 1/25 gives 2 * 60 + 10 = 130 s, so 3250 pictures.
    const double seconds = 2 * double(input->duration) / AV_TIME_BASE + kSlackSeconds;
    return int64_t(std::ceil(seconds / av_q2d(time_base)));
}

bool setup_stream_conversion(TranscodeTables& t, OutputStreamState& ost, int position)
{
    InputStreamState& ist = t.inputs[size_t(ost.source)];
    // A copied stream leaves before the decoding flag is set, so its source gets a decoder only if
    // another output encodes from it.
    if (ost.setup->stream_copy) {
        setup_stream_copy(ost, ist);
        return true;
    }
    switch (ost.setup->kind) {
    case AVMEDIA_TYPE_AUDIO:
        // Conversion setup needs a decoder. Without one the stream is still marked for decoding
        // below, so that open_decoder reports it and setup fails there.
        if (!ist.decoder)
            break;
        audio_setup_stream(t.run, ost, ist, true);
        break;
    case AVMEDIA_TYPE_VIDEO:
        // Copied ahead of video_setup_stream, which is given the crop and pad values through ost.
        ost.crop_top = ost.setup->crop_top;
        ost.crop_bottom = ost.setup->crop_bottom;
        ost.crop_left = ost.setup->crop_left;
        ost.crop_right = ost.setup->crop_right;
        ost.pad_top = ost.setup->pad_top;
        ost.pad_bottom = ost.setup->pad_bottom;
        ost.pad_left = ost.setup->pad_left;
        ost.pad_right = ost.setup->pad_right;
        if (ist.decoder && !video_setup_stream(t.run, ost, ist))
            return false;
        ost.picture_limit = picture_limit(t.run.inputs[size_t(ist.file_index)].ctx, ost.encoder->time_base);
        // One packet pool serves all video encoders, so the largest picture sets its buffer size.
        // A 640x480 output asks for 4 * 640 * 480 = 1228800 bytes.
        t.run.scratch.video_buffer_size =
            std::max(t.run.scratch.video_buffer_size, 4 * ost.encoder->width * ost.encoder->height);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        engine_internal_abort(__FILE__, __LINE__);
    }
    ost.encoding = true;
    // Several outputs can share a source; the flag is then set again, and the decoder is still
    // opened once.
    ist.decoding = true;
    return setup_pass_log(t.run, ost, position);
}

void print_stream_mapping(const TranscodeTables& t)
{
    const RunContext& run = t.run;
    if (run.options.verbose < 0)
        return;
    engine_message(run, "Stream mapping:\n");
    for (const OutputStreamState& ost : t.outputs) {
        const InputStreamState& src = t.inputs[size_t(ost.source)];
        engine_message(run, "  Stream #%d.%d -> #%d.%d", src.file_index, src.stream_index, ost.file_index,
                       ost.stream_index);
        if (ost.sync != ost.source) {
            const InputStreamState& sync = t.inputs[size_t(ost.sync)];
            engine_message(run, " [sync #%d.%d]", sync.file_index, sync.stream_index);
        }
        engine_message(run, "\n");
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
    // A format already chosen is kept. Otherwise the first one the encoder lists is used, or s16
    // when it lists none.
    if (enc->sample_fmt == AV_SAMPLE_FMT_NONE)
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Read before the uninit, which clears the count. A bare count of 2 becomes the default
        // layout for two channels, stereo.
        const int channels = enc->ch_layout.nb_channels;
        av_channel_layout_uninit(&enc->ch_layout);
        av_channel_layout_default(&enc->ch_layout, channels);
    }
}

// Packets of the video encoders that let the host give them their buffers
// come from the run's pool, so encoding allocates nothing per packet.
int pooled_encode_buffer(AVCodecContext* enc, AVPacket* pkt, int flags)
{
    // Relies on the encoder's opaque pointer being the run context.
    const RunScratch& scratch = static_cast<const RunContext*>(enc->opaque)->scratch;
    // Pool buffers have one fixed size, so a packet that does not fit with its padding goes to the
    // library's own allocator. The sum is made in 64 bits so that a size near the int limit cannot
    // wrap.
    if (int64_t(pkt->size) + AV_INPUT_BUFFER_PADDING_SIZE > scratch.video_buffer_size)
        return avcodec_default_get_encode_buffer(enc, pkt, flags);
    pkt->buf = av_buffer_pool_get(scratch.packet_pool);
    if (!pkt->buf)
        return AVERROR(ENOMEM);
    pkt->data = pkt->buf->data;
    // A reused buffer still holds old bytes, and bitstream readers may read past the end of the
    // data, so the padding must be zero.
    memset(pkt->data + pkt->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

bool open_encoder(TranscodeTables& t, OutputStreamState& ost)
{
    const RunContext& run = t.run;
    AVCodecContext* enc = ost.encoder;
    // A codec named in the stream's setup wins over the library's default for the codec id.
    const AVCodec* codec = ost.setup->codec ? ost.setup->codec : avcodec_find_encoder(enc->codec_id);
    if (!codec) {
        engine_message(run, "Unsupported codec for output stream #%d.%d\n", ost.file_index, ost.stream_index);
        return false;
    }
    fill_encoder_defaults(enc, codec);
    // This capability marks encoders that accept buffers from the host; the others keep the
    // default callback.
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO && (codec->capabilities & AV_CODEC_CAP_DR1))
        enc->get_encode_buffer = pooled_encode_buffer;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        engine_message(run,
                       "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as bit_rate, "
                       "rate, width or height\n",
                       ost.file_index, ost.stream_index);
        return false;
    }
    ost.encoder_open = true;
    t.run.stats.extra_size += enc->extradata_size;
    // Done after opening, when the encoder has filled in its extradata and final parameters.
    avcodec_parameters_from_context(ost.stream->codecpar, enc);
    // Must follow the copy above, which would overwrite the announced rate with the encoder's own.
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

bool open_decoder(const RunContext& run, InputStreamState& ist)
{
    const AVCodecID id = ist.decoder ? ist.decoder->codec_id : ist.stream->codecpar->codec_id;
    // Without a decoder context the search is skipped, so a stream that cannot be decoded ends at
    // the same message as an unknown codec.
    const AVCodec* codec = ist.decoder ? avcodec_find_decoder(id) : nullptr;
    if (!codec) {
        engine_message(run, "Unsupported codec (id=%d) for input stream #%d.%d\n", int(id), ist.file_index,
                       ist.stream_index);
        return false;
    }
    if (avcodec_open2(ist.decoder, codec, nullptr) < 0) {
        engine_message(run, "Error while opening codec for input stream #%d.%d\n", ist.file_index, ist.stream_index);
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
        // An offset makes the first expected position unknown, and follow_discontinuity then
        // leaves the stream alone. Otherwise it is the start time in microseconds: 900 at 1/90000
        // gives 10000.
        if (t.run.inputs[size_t(ist.file_index)].ts_offset != 0)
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
    // A key missing from the source leaves the target's value alone; one that is present replaces
    // it with a copy.
    for (const char* key : keys)
        if (const AVDictionaryEntry* e = av_dict_get(from, key, nullptr, 0))
            av_dict_set(to, key, e->value, 0);
}

bool apply_meta_data_maps(RunContext& run)
{
    // Maps apply in order, so a later one overrides the same keys of an earlier one for the same
    // output.
    for (const EngineMetaDataMap& m : run.meta_data_maps) {
        if (m.out_file < 0 || m.out_file >= int(run.outputs.size())) {
            engine_message(run, "Invalid output file index %d map_meta_data(%d,%d)\n", m.out_file, m.out_file,
                           m.in_file);
            return false;
        }
        if (m.in_file < 0 || m.in_file >= int(run.inputs.size())) {
            engine_message(run, "Invalid input file index %d map_meta_data(%d,%d)\n", m.in_file, m.out_file, m.in_file);
            return false;
        }
        copy_meta_data(&run.outputs[size_t(m.out_file)].ctx->metadata, run.inputs[size_t(m.in_file)].ctx->metadata);
    }
    return true;
}

bool write_headers(TranscodeTables& t)
{
    RunContext& run = t.run;
    // Cleared for all files first, as write_trailers gives a trailer only to files marked here.
    t.header_written.assign(run.outputs.size(), false);
    for (size_t i = 0; i < run.outputs.size(); ++i) {
        EngineOutput& out = run.outputs[i];
        engine_before_header(out);
        if (avformat_write_header(out.ctx, nullptr) < 0) {
            // A full disk, say, is no fault of the codec parameters.
            const std::string why = engine_write_failure(out.ctx);
            engine_message(run, "Could not write header for output file #%d%s\n", int(i),
                           why.empty() ? " (incorrect codec parameters ?)" : why.c_str());
            // A muxer's refusal gives no system reason and is not counted as a failed write. A
            // failure noted earlier is kept.
            run.output_write_failed = run.output_write_failed || !why.empty();
            return false;
        }
        t.header_written[i] = true;
    }
    return true;
}

} // namespace

bool transcode_setup(TranscodeTables& t)
{
    RunContext& run = t.run;
    build_input_tables(t);
    engine_segment_place_inputs(t);
    if (!build_output_table(t))
        return false;
    for (size_t i = 0; i < t.outputs.size(); ++i)
        if (!setup_stream_conversion(t, t.outputs[i], int(i)))
            return false;
    t.packet = av_packet_alloc();
    // The conversions above have settled the largest buffer size, which the pool fixes for good.
    // It must exist before an encoder runs, because pooled_encode_buffer draws from it.
    run.scratch.packet_pool = av_buffer_pool_init(size_t(run.scratch.video_buffer_size), nullptr);
    if (!t.packet || !run.scratch.packet_pool)
        return false;
    // Only decoded streams need a frame; copied ones pass their packets through.
    for (InputStreamState& ist : t.inputs)
        if (ist.decoding && !(ist.frame = av_frame_alloc()))
            return false;
    for (size_t i = 0; i < run.outputs.size(); ++i)
        av_dump_format(run.outputs[i].ctx, int(i), run.outputs[i].ctx->url, 1);
    print_stream_mapping(t);
    // Decided here because codec settings such as threading must be in place before the codecs
    // open.
    t.pipelined = pipeline_suits(t);
    if (t.pipelined)
        pipeline_tune_codecs(t);
    for (OutputStreamState& ost : t.outputs)
        if (ost.encoding && !open_encoder(t, ost))
            return false;
    for (InputStreamState& ist : t.inputs)
        if (ist.decoding && !open_decoder(run, ist))
            return false;
    set_initial_positions(t);
    engine_segment_setup(t);
    // Metadata goes first, since the header carries it; a bad map therefore fails before any
    // header is written.
    return apply_meta_data_maps(run) && write_headers(t);
}

