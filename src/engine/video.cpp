/*
 * Turns the decoded pictures of an input stream into encoded pictures for the outputs that take
 * them, and encodes subtitles. video_setup_stream must run first: it picks one conversion per
 * output (none, crop, pad mode or scaling) and makes the pool behind the work pictures.
 * video_process_frame then moves the input position, deinterlaces where wanted and passes the
 * picture to engine_write_video, which gets a copy count from the frame-rate sync, shapes the
 * picture once and encodes it that many times, or hands it to the stream's stage. Shaped pictures
 * live in frames kept in the output's state, which the next picture reuses.
 */
#include "engine/video.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/report.h"
#include "engine/run_context.h"
#include "engine/segment.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Both the size the scratch buffer grows to and the limit told to the subtitle encoder, so the two
// must stay one value.
constexpr size_t kSubtitleBufferBytes = 65536;
// Lanczos keeps the detail a small screen still shows; bicubic cost over a
// decibel of PSNR at the same bit rate for a few per cent more CPU.
constexpr int kScaleFlags = SWS_LANCZOS;

// Plane pointers of `f` moved `top` rows down and `left` pixels right,
// chroma planes by their subsampled amounts.
void offset_planes(const AVFrame* f, int top, int left, uint8_t* data[4])
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    int steps[4] = {};
    // Bytes from one pixel to the next in each plane: 1 for 8-bit planar, 2 for 10-bit samples, 3
    // for packed RGB24. This keeps the left offset right for packed formats too.
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    for (int p = 0; p < 4; ++p) {
        data[p] = f->data[p];
        // A plane the format does not have stays null, with no offset added to it.
        if (!data[p])
            continue;
        const bool chroma = p == 1 || p == 2;
        // In 4:2:0 both shifts are 1: 16 rows down and 8 pixels right move a chroma plane 8 rows
        // and 4 samples. Odd amounts round down, so 5 rows become 2.
        const int y = chroma ? top >> desc->log2_chroma_h : top;
        const int x = chroma ? left >> desc->log2_chroma_w : left;
        data[p] += ptrdiff_t(y) * f->linesize[p] + ptrdiff_t(x) * steps[p];
    }
}

// Makes `frame` an owned picture of `format` and size, reusing its buffer
// when the encoder no longer holds it.
bool own_picture(AVFrame* frame, AVPixelFormat format, int width, int height)
{
    // Writable means that this frame holds the only reference to its buffer. While an encoder
    // keeps a reference to the last picture the test fails, and a new buffer is taken instead of
    // painting over a picture still in use.
    if (frame->buf[0] && frame->format == format && frame->width == width && frame->height == height &&
        av_frame_is_writable(frame))
        return true;
    // The unref also resets the format and size, so they have to be set after it.
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame, 0) >= 0;
}

// The work picture: a buffer from the stream's pool whose line sizes equal
// the plane widths; a new one when the encoder still holds the last.
bool next_work_picture(OutputStreamState& ost)
{
    AVFrame* work = ost.work;
    // No size test is needed as in own_picture: the pool's buffers were sized for the encoder's
    // width and height at setup, so those two must not change afterwards.
    if (work->buf[0] && av_frame_is_writable(work))
        return true;
    av_frame_unref(work);
    AVBufferRef* buffer = av_buffer_pool_get(ost.work_pool);
    if (!buffer)
        return false;
    // The frame owns the pooled buffer from here on; its unref gives the buffer back to the pool.
    work->buf[0] = buffer;
    work->format = AV_PIX_FMT_YUV420P;
    work->width = ost.encoder->width;
    work->height = ost.encoder->height;
    // The alignment of 1 has to match the one used for the pool's buffer size in
    // video_setup_stream; a larger one here would run past the end. For 720x576 that is 414720
    // luma bytes and twice 103680 chroma bytes, 622080 in all.
    av_image_fill_arrays(work->data, work->linesize, buffer->data, AV_PIX_FMT_YUV420P, work->width, work->height, 1);
    return true;
}

bool has_pads(const OutputStreamState& ost)
{
    return ost.pad_top || ost.pad_bottom || ost.pad_left || ost.pad_right;
}

void fill_work_pads(const EngineOptions& o, OutputStreamState& ost)
{
    // Painted for every picture, because a buffer fresh from the pool has undefined bytes in its
    // bands and the scaler or the copy only fills the area inside them.
    if (has_pads(ost))
        fill_pad_bands(ost.work, ost.encoder->height, ost.encoder->width, ost.pad_top, ost.pad_bottom, ost.pad_left,
                       ost.pad_right, o.pad_color);
}

// `src` converted to `format` at its own size, in the stream's conversion picture.
AVFrame* convert_picture(OutputStreamState& ost, const AVFrame* src, AVPixelFormat format)
{
    // Returns the same context while sizes and formats stay the same, else frees it and makes
    // another, so the result must always replace the stored pointer.
    ost.converter = sws_getCachedContext(ost.converter, src->width, src->height, AVPixelFormat(src->format),
                                         src->width, src->height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ost.converter || !own_picture(ost.converted, format, src->width, src->height))
        return nullptr;
    sws_scale(ost.converter, src->data, src->linesize, 0, src->height, ost.converted->data, ost.converted->linesize);
    return ost.converted;
}

AVFrame* to_encoder_format(OutputStreamState& ost, AVFrame* picture)
{
    // The work picture is always 4:2:0, so an encoder with another pixel format costs this second
    // conversion, after the bands were painted.
    if (ost.encoder->pix_fmt == AV_PIX_FMT_YUV420P)
        return picture;
    return convert_picture(ost, picture, ost.encoder->pix_fmt);
}

bool make_scaler(OutputStreamState& ost, int width, int height, AVPixelFormat format)
{
    const AVCodecContext* enc = ost.encoder;
    // Both sizes are without their bands. A 720x576 source with 8 rows cropped at top and bottom,
    // for a 640x480 encoder with 60 rows of padding at each end, scales 720x560 to 640x360.
    ost.scaler = sws_getCachedContext(ost.scaler, width - ost.crop_left - ost.crop_right,
                                      height - ost.crop_top - ost.crop_bottom, format,
                                      enc->width - ost.pad_left - ost.pad_right,
                                      enc->height - ost.pad_top - ost.pad_bottom, AV_PIX_FMT_YUV420P, kScaleFlags,
                                      nullptr, nullptr, nullptr);
    return ost.scaler != nullptr;
}

// Scales the area inside the crop bands into the area inside the pads.
AVFrame* scale_picture(const EngineOptions& o, OutputStreamState& ost, const AVFrame* src)
{
    // The scaler is looked up again for every picture, since a stream may change its size or
    // format on the way and the crop bands then apply to the new size.
    if (!make_scaler(ost, src->width, src->height, AVPixelFormat(src->format)) || !next_work_picture(ost))
        return nullptr;
    uint8_t* in[4];
    uint8_t* out[4];
    offset_planes(src, ost.crop_top, ost.crop_left, in);
    offset_planes(ost.work, ost.pad_top, ost.pad_left, out);
    // The input pointers already stand past the top crop band, so the slice is only the cropped
    // height; the full height would read beyond the last row.
    sws_scale(ost.scaler, in, src->linesize, 0, src->height - ost.crop_top - ost.crop_bottom, out, ost.work->linesize);
    fill_work_pads(o, ost);
    return to_encoder_format(ost, ost.work);
}

AVFrame* crop_view(OutputStreamState& ost, const AVFrame* src)
{
    AVFrame* view = ost.view;
    av_frame_unref(view);
    // Takes another reference to the source's buffer, so cropping copies no pixels. av_frame_ref
    // wants an empty target, hence the unref before it.
    if (av_frame_ref(view, src) < 0)
        return nullptr;
    // The view keeps the source's line sizes. Moving the plane pointers skips the top and left
    // bands, and the encoder's smaller width and height leave out the bottom and right ones.
    offset_planes(src, ost.crop_top, ost.crop_left, view->data);
    view->width = ost.encoder->width;
    view->height = ost.encoder->height;
    return view;
}

// Copies the picture unscaled between the bands of the work picture. The source must be 4:2:0 and
// exactly the size of the area inside the pads; shape_picture converts it first and sends other
// sizes to the scaler.
AVFrame* pad_picture(const EngineOptions& o, OutputStreamState& ost, const AVFrame* src)
{
    if (!next_work_picture(ost))
        return nullptr;
    const int rows = ost.encoder->height - ost.pad_top - ost.pad_bottom;
    for (int p = 0; p < 3; ++p) {
        // Chroma planes have half the rows and columns: with 60 rows of top padding the luma copy
        // starts at row 60 and the chroma copy at row 30.
        const int shift = p ? 1 : 0;
        uint8_t* dst = ost.work->data[p] + ptrdiff_t(ost.pad_top >> shift) * ost.work->linesize[p] +
                       (ost.pad_left >> shift);
        for (int y = 0; y < rows >> shift; ++y)
            memcpy(dst + ptrdiff_t(y) * ost.work->linesize[p], src->data[p] + ptrdiff_t(y) * src->linesize[p],
                   size_t(src->width >> shift));
    }
    fill_work_pads(o, ost);
    return to_encoder_format(ost, ost.work);
}

// The picture as the encoder takes it: converted, scaled, cropped or padded.
AVFrame* shape_picture(const EngineOptions& o, OutputStreamState& ost, AVFrame* picture)
{
    // The other conversions only fit pictures of the size they were chosen for.
    if (ost.scaling || picture->width != ost.source_width || picture->height != ost.source_height)
        return scale_picture(o, ost, picture);
    // Pad mode copies 4:2:0 planes, so the picture is brought to that format first and to the
    // encoder's afterwards. The other paths convert straight to the encoder's format.
    const AVPixelFormat target = ost.pad_mode ? AV_PIX_FMT_YUV420P : ost.encoder->pix_fmt;
    AVFrame* src = picture;
    if (picture->format != target && !(src = convert_picture(ost, picture, target)))
        return nullptr;
    if (ost.cropping)
        return crop_view(ost, src);
    if (ost.pad_mode)
        return pad_picture(o, ost, src);
    // With the right format already and no bands this is the very frame that came in, and
    // set_encoding_fields then writes its fields into that frame.
    return src;
}

// Pictures up to the end of -t from the stream's position on.
int64_t pictures_before_the_end(const EngineOptions& o, const OutputStreamState& ost)
{
    // Zero or less means that no -t was given.
    if (o.recording_time <= 0)
        return INT64_MAX;
    // Ten seconds at a time base of 1/25 make 250 pictures, and 10.01 seconds round up to 251. At
    // sync position 240 of 250, 10 are left.
    const double end = double(o.recording_time) / 1000000 / av_q2d(ost.encoder->time_base);
    return std::max<int64_t>(0, int64_t(std::ceil(end)) - ost.sync_pos);
}

// The copies a picture may have: -vframes, -t and the pictures the input can
// hold bound them. Past the last, the run ends with its reason.
int64_t bounded_copies(RunContext& run, OutputStreamState& ost, int64_t copies)
{
    const EngineOptions& o = run.options;
    // The result can be zero or less once a limit has been passed; engine_write_video writes
    // nothing then.
    copies = std::min({copies, o.max_frames[AVMEDIA_TYPE_VIDEO] - ost.frame_count, pictures_before_the_end(o, ost)});
    if (copies <= ost.picture_limit - ost.frame_count)
        return copies;
    // The flag belongs to the run, so the message comes once even when several streams go over
    // their limit.
    if (!run.pictures_overran)
        engine_message(run,
                       "Output stream #%d.%d: more pictures than its input can hold (%lld); the input's timestamps "
                       "are damaged\n",
                       ost.file_index, ost.stream_index, static_cast<long long>(ost.picture_limit));
    run.pictures_overran = true;
    return std::max<int64_t>(0, ost.picture_limit - ost.frame_count);
}

} // namespace

int64_t video_sync_copies(double delta)
{
    // Far beyond any bound, so that a wild timestamp cannot overflow.
    delta = std::min(delta, double(INT_MAX));
    // The dead zone of 1.1 frames on both sides keeps small timestamp jitter from dropping or
    // doubling pictures: -1.0 and 0.6 both give 1, -1.2 gives 0, 1.3 still rounds to 1 and 2.6
    // gives 3.
    if (delta < -1.1)
        return 0;
    if (delta > 1.1)
        return llround(delta);
    return 1;
}

namespace {

// Number of copies the frame-rate sync asks for; counts drops and duplicates.
int copies_to_write(const TranscodeTables& t, OutputStreamState& ost)
{
    RunContext& run = t.run;
    const EngineOptions& o = run.options;
    // The picture's time counted in output frames: 2.0 seconds at a time base of 1/25 is position
    // 50.
    const double position = engine_sync_seconds(t, ost) / av_q2d(ost.encoder->time_base);
    int64_t copies = 1;
    if (o.video_sync_method) {
        // The frames written in this segment are added to where it starts. At position 50 with
        // base 0 and 48 written, the distance is 2 and the picture goes out twice.
        copies = video_sync_copies(position - double(ost.segment_base + ost.sync_pos));
        // Drops and duplicates are counted as the sync asks for them, before the limits below
        // lower the number.
        if (copies == 0) {
            ++run.stats.drop_frames;
            if (o.verbose > 2)
                engine_message(run, "*** drop!\n");
        } else if (copies > 1) {
            run.stats.dup_frames += int(copies);
            if (o.verbose > 2)
                engine_message(run, "*** %d dup!\n", int(copies - 1));
        }
    } else {
        // Without sync the output position jumps to the picture's own time and a single copy is
        // asked for, so gaps in the input remain gaps in the output.
        ost.sync_pos = llroundf(float(position)) - ost.segment_base;
    }
    // INT64_MAX stands for a segment without an end. Nothing is subtracted from it, because a
    // negative sync position would overflow it.
    const int64_t left = ost.segment_frames == INT64_MAX ? INT64_MAX : ost.segment_frames - ost.sync_pos;
    return int(std::min(bounded_copies(run, ost, copies), left));
}

int picture_quality(const EngineOptions& o, const OutputStreamState& ost, const InputStreamState& ist)
{
    return int(o.same_quality ? ist.quality : ost.setup->quality);
}

int64_t frame_duration_us(const InputStreamState& ist, const AVFrame* frame)
{
    AVRational rate = ist.decoder_rate;
    // The decoder's rate comes first and the container's second. With neither usable the duration
    // is 0, and the predicted position stands still.
    if (rate.num <= 0 || rate.den <= 0)
        rate = ist.stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // Counted in half frames, as repeat_pict is. At 25 frames a second a plain picture lasts 40000
    // microseconds, and one with repeat_pict 1 lasts three halves, 60000.
    return av_rescale(int64_t(1000000) * (2 + frame->repeat_pict), rate.den, int64_t(2) * rate.num);
}

bool planar_8bit_yuv(AVPixelFormat format)
{
    // deinterlace_picture does its arithmetic on single bytes, one sample each in a plane of its
    // own. Interleaved chroma or samples of more than 8 bits would come out mangled, so only
    // listed formats pass.
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_GRAY8:
        return true;
    default:
        return false;
    }
}

// Interlacing, quality and picture type of the picture handed to the encoder.
void set_encoding_fields(const EngineOptions& o, AVFrame* out, const AVFrame* decoded, int quality)
{
    out->interlaced_frame = decoded->interlaced_frame;
    // The field order matters only when the encoder codes fields. A setting of -1 keeps the
    // decoded picture's order; other values override it.
    if (o.do_interlace_dct || o.do_interlace_me)
        out->top_field_first = o.top_field_first == -1 ? decoded->top_field_first : o.top_field_first;
    out->quality = quality;
    // NONE leaves the choice of picture type to the encoder; with a motion threshold set, the
    // decoder's type is kept.
    out->pict_type = o.me_threshold ? decoded->pict_type : AV_PICTURE_TYPE_NONE;
}

} // namespace

AVFrame* video_prepare_picture(const RunContext& run, OutputStreamState& ost, AVFrame* picture, int quality)
{
    const EngineOptions& o = run.options;
    AVFrame* shaped = shape_picture(o, ost, picture);
    if (!shaped) {
        if (o.verbose >= 0)
            engine_message(run, "pixel format conversion not handled\n");
        return nullptr;
    }
    // The fields are read from the decoded picture, since the work and converted pictures are
    // filled by pixel copies that do not carry them.
    set_encoding_fields(o, shaped, picture, quality);
    return shaped;
}

bool deinterlace_picture(AVFrame* dst, const AVFrame* src)
{
    const AVPixelFormat format = AVPixelFormat(src->format);
    if (!planar_8bit_yuv(format) || !own_picture(dst, format, src->width, src->height))
        return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // In the accepted formats each component has its own plane, so this runs three times for YUV
    // and once for grey.
    for (int p = 0; p < desc->nb_components; ++p) {
        const bool chroma = p > 0;
        // Chroma sizes round up: a 4:2:0 picture 5 pixels wide has 3 chroma samples in a row.
        const int w = chroma ? AV_CEIL_RSHIFT(src->width, desc->log2_chroma_w) : src->width;
        const int h = chroma ? AV_CEIL_RSHIFT(src->height, desc->log2_chroma_h) : src->height;
        auto row = [&](int y) { return src->data[p] + ptrdiff_t(std::clamp(y, 0, h - 1)) * src->linesize[p]; };
        for (int y = 0; y < h; ++y) {
            uint8_t* out = dst->data[p] + ptrdiff_t(y) * dst->linesize[p];
            if (!(y & 1)) {
                memcpy(out, row(y), size_t(w));
                continue;
            }
            const uint8_t *m2 = row(y - 2), *m1 = row(y - 1), *c = row(y), *p1 = row(y + 1), *p2 = row(y + 2);
            for (int x = 0; x < w; ++x) {
                // The taps add up to 8, so a flat area keeps its value: 80 gives 640, plus 4 for
                // rounding, shifted to 80. Sharp edges overshoot: 255 in the three inner rows and
                // 0 in the outer two gives 319, hence the clamp.
                const int sum = -m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x];
                out[x] = uint8_t(std::clamp((sum + 4) >> 3, 0, 255));
            }
        }
    }
    // Copies the interlaced mark along with the times; preprocess clears the mark afterwards.
    av_frame_copy_props(dst, src);
    return true;
}

namespace {

// Every picture with -deinterlace; by default those the decoder marks
// interlaced (a progressive film, soft-telecined or not, passes untouched),
// unless the encoder is to code the fields itself (-ildct, -ilme) or
// -nodeinterlace keeps every picture as it is.
bool wants_deinterlace(const EngineOptions& o, const AVFrame* frame)
{
    // Positive forces deinterlacing, negative forbids it, and 0 leaves it to the picture's own
    // mark.
    if (o.do_deinterlace != 0)
        return o.do_deinterlace > 0;
    return frame->interlaced_frame && !o.do_interlace_dct && !o.do_interlace_me;
}

// Used for both the buffer size and the plane layout of pooled pictures; the two must agree or the
// planes would overrun the buffer.
constexpr int kPictureAlign = 32;

// Gives the stream's replacement picture a buffer of the format and size of
// `like` from the stream's pool, so that no picture allocates while the
// encoder or a scaling worker still holds the one before.
bool pooled_picture(InputStreamState& ist, const AVFrame* like)
{
    AVFrame* frame = ist.deinterlaced;
    const AVPixelFormat format = AVPixelFormat(like->format);
    if (frame->buf[0] && frame->format == format && frame->width == like->width && frame->height == like->height &&
        av_frame_is_writable(frame))
        return true;
    av_frame_unref(frame);
    const int bytes = av_image_get_buffer_size(format, like->width, like->height, kPictureAlign);
    if (bytes <= 0)
        return false;
    // A pool serves one buffer size, so a change of picture size replaces it. Buffers still held
    // elsewhere outlive the old pool and are freed when their last holder lets go.
    if (bytes != ist.picture_pool_bytes) {
        av_buffer_pool_uninit(&ist.picture_pool);
        ist.picture_pool = av_buffer_pool_init(size_t(bytes), nullptr);
        ist.picture_pool_bytes = bytes;
    }
    AVBufferRef* buffer = ist.picture_pool ? av_buffer_pool_get(ist.picture_pool) : nullptr;
    if (!buffer)
        return false;
    frame->buf[0] = buffer;
    frame->format = format;
    frame->width = like->width;
    frame->height = like->height;
    av_image_fill_arrays(frame->data, frame->linesize, buffer->data, format, like->width, like->height, kPictureAlign);
    return true;
}

// -deinterlace (or a picture marked interlaced) and -vhook: the picture that
// replaces the decoded one.
AVFrame* preprocess(const EngineOptions& o, InputStreamState& ist, AVFrame* frame)
{
    const bool deinterlace = wants_deinterlace(o, frame);
    if (!deinterlace && !o.using_vhook)
        return frame;
    // From here on every failure falls back to the decoded picture, so a format the deinterlacer
    // refuses still reaches the outputs.
    if (!ist.deinterlaced && !(ist.deinterlaced = av_frame_alloc()))
        return frame;
    if (!pooled_picture(ist, frame))
        return frame;
    if (deinterlace) {
        if (!deinterlace_picture(ist.deinterlaced, frame))
            return frame;
        // Its lines show one moment now: the encoder codes it as a whole picture.
        ist.deinterlaced->interlaced_frame = 0;
        return ist.deinterlaced;
    }
    // The copy needs equal format and size on both sides, which pooled_picture has just arranged.
    if (av_frame_copy(ist.deinterlaced, frame) < 0)
        return frame;
    av_frame_copy_props(ist.deinterlaced, frame);
    return ist.deinterlaced;
}

uint8_t* subtitle_buffer(RunScratch& scratch)
{
    if (scratch.subtitle.size() < kSubtitleBufferBytes)
        scratch.subtitle.resize(kSubtitleBufferBytes);
    return scratch.subtitle.data();
}

// The option handlers keep a band they complained about (negative, or more
// than the picture has); used as is it would address memory outside the
// pictures. A size that is not known yet (0) has nothing to check.
bool bands_fit(const OutputStreamState& ost, int w, int h)
{
    const int W = ost.encoder->width, H = ost.encoder->height;
    // The bands must leave at least one row or column: 288 and 288 out of 576 are refused, 288 and
    // 287 pass.
    const auto fits = [](int band_a, int band_b, int size) { return size <= 0 || band_a + band_b < size; };
    return std::min({ost.crop_top, ost.crop_bottom, ost.crop_left, ost.crop_right, ost.pad_top, ost.pad_bottom,
                     ost.pad_left, ost.pad_right}) >= 0 &&
           fits(ost.crop_top, ost.crop_bottom, h) && fits(ost.crop_left, ost.crop_right, w) &&
           fits(ost.pad_top, ost.pad_bottom, H) && fits(ost.pad_left, ost.pad_right, W);
}

} // namespace

bool video_setup_stream(const RunContext& run, OutputStreamState& ost, const InputStreamState& ist)
{
    const AVCodecContext* enc = ost.encoder;
    const AVCodecContext* dec = ist.decoder;
    const int W = enc->width, H = enc->height, w = dec->width, h = dec->height;
    const int t = ost.crop_top, b = ost.crop_bottom, l = ost.crop_left, r = ost.crop_right;
    const int pt = ost.pad_top, pb = ost.pad_bottom, pl = ost.pad_left, pr = ost.pad_right;
    // Whatever was made before a failing step stays in the stream's state, where
    // video_release_output frees it.
    ost.converted = av_frame_alloc();
    ost.view = av_frame_alloc();
    if (!ost.converted || !ost.view)
        return false;
    if (!bands_fit(ost, w, h)) {
        engine_message(run, "Crop or pad bands outside the picture for output stream #%d.%d\n", ost.file_index,
                       ost.stream_index);
        return false;
    }
    // shape_picture compares every picture with this size; the choice made below holds only for a
    // match.
    ost.source_width = w;
    ost.source_height = h;
    // Every stream has a work picture (its buffer is made on first use): a
    // picture whose size differs from this one is scaled into it.
    ost.work_pool = av_buffer_pool_init(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, W, H, 1)), nullptr);
    ost.work = av_frame_alloc();
    if (!ost.work_pool || !ost.work)
        return false;
    if (W == w && H == h && !(t | b | l | r | pt | pb | pl | pr))
        return true;
    // Exact sizes decide. 720x576 with 16 columns cropped on each side for a 688x576 encoder is a
    // plain crop; a resize, or crop and pad bands that cancel out, goes to the scaler.
    if (W == w - (l + r) && H == h - (t + b))
        ost.cropping = true;
    else if (W == w + pl + pr && H == h + pt + pb)
        ost.pad_mode = true;
    else
        ost.scaling = true;
    // Made ahead so that an impossible scaling fails at setup. Crop and pad streams get a scaler
    // in scale_picture, should the picture size change.
    return !ost.scaling || make_scaler(ost, w, h, dec->pix_fmt);
}

void video_process_frame(TranscodeTables& t, int index, AVFrame* frame)
{
    InputStreamState& ist = t.inputs[index];
    // Kept aside before the outputs run, since set_encoding_fields may write an output's own
    // quality into this frame.
    ist.quality = float(frame->quality);
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        ist.pos = av_rescale_q(frame->best_effort_timestamp, ist.stream->time_base, AV_TIME_BASE_Q);
    else if (ist.next_pos != AV_NOPTS_VALUE)
        ist.pos = ist.next_pos;
    // The end of this picture becomes the position of the next one if that arrives without a
    // timestamp.
    ist.next_pos = ist.pos + frame_duration_us(ist, frame);
    const EngineOptions& o = t.run.options;
    // Done once per decoded picture, ahead of the loop, so all its outputs share the result.
    AVFrame* picture = preprocess(o, ist, frame);
    const int64_t start = o.start_time;
    // Pictures before the start time still move the input position but are not written.
    if (start && ist.pos < start)
        return;
    for (OutputStreamState& ost : t.outputs) {
        if (ost.source != index || !ost.encoding)
            continue;
        const int size = engine_write_video(t, ost, ist, picture);
        // A stream with a stage returns size 0, so no statistics line is written for it here.
        if (o.do_vstats && size)
            engine_write_vstats(t.run, ost, size);
    }
}

int engine_write_video(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, AVFrame* picture)
{
    const int copies = copies_to_write(t, ost);
    if (copies <= 0)
        return 0;
    const int quality = picture_quality(t.run.options, ost, ist);
    if (ost.stage) {
        // The stage gets the position of the first copy. The counters move on at once, before the
        // picture is encoded, because the next call of copies_to_write measures its distance from
        // them.
        ost.stage->submit_picture(picture, quality, copies, ost.sync_pos);
        ost.sync_pos += copies;
        ost.frame_count += copies;
        return 0;
    }
    AVFrame* shaped = video_prepare_picture(t.run, ost, picture, quality);
    // The counters have not moved, so with the sync on the next picture stands further ahead and
    // may be duplicated to fill the gap.
    if (!shaped)
        return 0;
    int64_t size = 0;
    // The first copy is always written; engine_cut_copies can only end the run of repeats after
    // it.
    for (int i = 0; i < copies && (i == 0 || !engine_cut_copies(t.run)); ++i) {
        engine_stamp_picture(ost, shaped, ost.sync_pos);
        const int64_t written = engine_encode_and_write(t, ost, shaped, &t.run.stats.video_size);
        if (written > 0)
            size += written;
        ++ost.sync_pos;
        ++ost.frame_count;
    }
    // The view shares the source's buffer. Letting go now frees that buffer for reuse instead of
    // holding it until the next crop.
    if (shaped == ost.view)
        av_frame_unref(ost.view);
    return int(size);
}

void fill_pad_bands(AVFrame* picture, int height, int width, int pad_top, int pad_bottom, int pad_left, int pad_right,
                    const int colour[3])
{
    for (int p = 0; p < 3; ++p) {
        const int s = p ? 1 : 0;
        const int h = height >> s, w = width >> s;
        const int top = pad_top >> s, bottom = pad_bottom >> s, left = pad_left >> s, right = pad_right >> s;
        const uint8_t value = uint8_t(colour[p]);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = picture->data[p] + ptrdiff_t(y) * picture->linesize[p];
            // Rows in the top and bottom bands are filled whole, the rest only at their two ends.
            // With 480 rows and pads of 60, these are luma rows 0 to 59 and 420 to 479, and chroma
            // rows 0 to 29 and 210 to 239.
            if (y < top || y >= h - bottom) {
                memset(row, value, size_t(w));
                continue;
            }
            memset(row, value, size_t(left));
            memset(row + w - right, value, size_t(right));
        }
    }
}

void engine_write_subtitle(TranscodeTables& t, OutputStreamState& ost, InputStreamState& ist, const AVSubtitle* sub,
                           int64_t pts)
{
    if (pts == AV_NOPTS_VALUE) {
        engine_message(t.run, "Subtitle packets must have a pts\n");
        return;
    }
    uint8_t* buffer = subtitle_buffer(t.run.scratch);
    const bool dvb = ost.encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    // The time in microseconds, shifted by the input file's offset; the loop converts it to the
    // output's time base.
    const int64_t at = av_rescale_q(pts, ist.stream->time_base, AV_TIME_BASE_Q) +
                       t.run.inputs[size_t(ist.file_index)].ts_offset;
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
        // A shallow copy: the rectangles stay shared with `sub`, and clearing the count below
        // changes only the copy.
        AVSubtitle piece = *sub;
        if (i == 1)
            piece.num_rects = 0; // the DVB packet that clears the display
        const int size = avcodec_encode_subtitle(ost.encoder, buffer, int(kSubtitleBufferBytes), &piece);
        if (size <= 0)
            continue;
        AVPacket* pkt = t.packet;
        av_packet_unref(pkt);
        // The packet only borrows the scratch buffer, which the next piece overwrites.
        pkt->data = buffer;
        pkt->size = size;
        int64_t ts = av_rescale_q(at, AV_TIME_BASE_Q, ost.stream->time_base);
        // Display times are milliseconds after the packet's time. With a start of 0 and an end of
        // 2000 at 1/90000, the clearing packet comes 180000 ticks after the first.
        if (dvb)
            ts += av_rescale_q(i == 0 ? sub->start_display_time : sub->end_display_time, {1, 1000},
                               ost.stream->time_base);
        pkt->pts = pkt->dts = ts;
        engine_write_packet(t, ost, pkt, ost.stream->time_base);
    }
}

bool video_make_shaper(OutputStreamState& worker)
{
    // The copied state still points at the original stream's contexts. sws_getCachedContext could
    // free those under the other thread, so the copy starts with none.
    worker.scaler = worker.converter = nullptr;
    worker.work = av_frame_alloc();
    worker.converted = av_frame_alloc();
    worker.view = av_frame_alloc();
    return worker.work && worker.converted && worker.view;
}

// Leaves the work pool alone, because a worker's copy shares it with the stream; only
// video_release_output gives the pool up.
void video_release_shaper(OutputStreamState& ost)
{
    av_frame_free(&ost.work);
    av_frame_free(&ost.converted);
    av_frame_free(&ost.view);
    sws_freeContext(ost.scaler);
    sws_freeContext(ost.converter);
    // av_frame_free clears its pointer but sws_freeContext does not, so this makes a second
    // release harmless.
    ost.scaler = ost.converter = nullptr;
}

void video_release_output(OutputStreamState& ost)
{
    video_release_shaper(ost);
    av_buffer_pool_uninit(&ost.work_pool);
}

void video_release_input(InputStreamState& ist)
{
    av_frame_free(&ist.deinterlaced);
    av_buffer_pool_uninit(&ist.picture_pool);
}
