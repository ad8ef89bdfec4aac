#include "formats/dvd/subpicture_burner.h"

#include <algorithm>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Events waiting to show; more pending at once means a damaged stream, and
// the oldest goes.
constexpr size_t kMaxEvents = 8;
// A unit's size is a 16-bit number.
constexpr size_t kMaxUnit = 65536;
constexpr AVRational kClock{1, 90000};

uint8_t clampByte(double v)
{
    return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// Studio-range BT.601, as the IFO's colours are.
uint32_t toRgb(const DvdColour& c)
{
    double y = 1.164 * (c.y - 16), cb = c.cb - 128, cr = c.cr - 128;
    uint32_t r = clampByte(y + 1.596 * cr), g = clampByte(y - 0.391 * cb - 0.813 * cr), b = clampByte(y + 2.018 * cb);
    return r << 16 | g << 8 | b;
}

DvdColour toYCrCb(uint32_t rgb)
{
    double r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return {clampByte(16 + 0.257 * r + 0.504 * g + 0.098 * b), clampByte(128 + 0.439 * r - 0.368 * g - 0.071 * b),
            clampByte(128 - 0.148 * r - 0.291 * g + 0.439 * b)};
}

std::string paletteOption(const std::array<uint32_t, 16>& rgb)
{
    std::string text;
    for (uint32_t c : rgb) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "%06x", static_cast<unsigned>(c));
        text += (text.empty() ? "" : ",") + std::string(entry);
    }
    return text;
}

struct Plane {
    uint8_t* data;
    int linesize;
};

// One chroma plane: each sample takes the inks of the pixels it covers,
// weighted by their alpha (uncovered pixels count as clear).
void blendChroma(Plane plane, const AVSubtitleRect& r, int x0, int y0, int x1, int y1, int sw, int sh, int shift)
{
    const auto* inks = reinterpret_cast<const uint32_t*>(r.data[1]);
    const int cells = (1 << sw) * (1 << sh) * 255;
    for (int cy = y0 >> sh; cy <= (y1 - 1) >> sh; ++cy) {
        for (int cx = x0 >> sw; cx <= (x1 - 1) >> sw; ++cx) {
            int alpha = 0, ink = 0;
            for (int y = std::max(cy << sh, y0); y < std::min((cy + 1) << sh, y1); ++y) {
                const uint8_t* row = r.data[0] + (y - r.y) * r.linesize[0];
                for (int x = std::max(cx << sw, x0); x < std::min((cx + 1) << sw, x1); ++x) {
                    uint32_t v = inks[row[x - r.x]];
                    int a = static_cast<int>(v >> 24);
                    alpha += a;
                    ink += a * static_cast<int>(v >> shift & 0xFF);
                }
            }
            if (alpha == 0)
                continue;
            uint8_t& p = plane.data[cy * plane.linesize + cx];
            p = static_cast<uint8_t>((p * (cells - alpha) + ink + cells / 2) / cells);
        }
    }
}

void blendRect(uint8_t* const planes[4], const int linesizes[4], const AVPixFmtDescriptor& desc, int width,
               int height, const AVSubtitleRect& r)
{
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
    if (x0 >= x1 || y0 >= y1 || !r.data[0] || !r.data[1])
        return;
    const auto* inks = reinterpret_cast<const uint32_t*>(r.data[1]);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = r.data[0] + (y - r.y) * r.linesize[0];
        uint8_t* luma = planes[0] + y * linesizes[0];
        for (int x = x0; x < x1; ++x) {
            uint32_t v = inks[row[x - r.x]];
            int a = static_cast<int>(v >> 24);
            if (a)
                luma[x] = static_cast<uint8_t>((luma[x] * (255 - a) + static_cast<int>(v >> 16 & 0xFF) * a + 127) / 255);
        }
    }
    int sw = desc.log2_chroma_w, sh = desc.log2_chroma_h;
    blendChroma({planes[1], linesizes[1]}, r, x0, y0, x1, y1, sw, sh, 8);
    blendChroma({planes[2], linesizes[2]}, r, x0, y0, x1, y1, sw, sh, 0);
}

} // namespace

std::unique_ptr<SubpictureBurner> SubpictureBurner::open(const std::array<DvdColour, 16>& palette, PictureSize size)
{
    std::unique_ptr<SubpictureBurner> burner(new SubpictureBurner);
    burner->palette_ = palette;
    std::transform(palette.begin(), palette.end(), burner->rgb_.begin(), toRgb);
    burner->events_.reserve(kMaxEvents);
    burner->unit_.reserve(kMaxUnit);
    burner->unitPacket_ = av_packet_alloc();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    burner->decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!burner->decoder_ || !burner->unitPacket_)
        return nullptr;
    burner->decoder_->width = size.width;
    burner->decoder_->height = size.height;
    burner->decoder_->pkt_timebase = kClock;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "palette", paletteOption(burner->rgb_).c_str(), 0);
    int rc = avcodec_open2(burner->decoder_, codec, &options);
    av_dict_free(&options);
    return rc < 0 ? nullptr : std::move(burner);
}

SubpictureBurner::~SubpictureBurner()
{
    for (Event& e : events_)
        avsubtitle_free(&e.sub);
    avcodec_free_context(&decoder_);
    av_packet_free(&unitPacket_);
}

// The decoder paints with the RGB of the palette given it; each colour goes
// back to the IFO's own Y, Cr, Cb where it is one of them.
uint32_t SubpictureBurner::inkOf(uint32_t argb) const
{
    uint32_t rgb = argb & 0xFFFFFF;
    auto known = std::find(rgb_.begin(), rgb_.end(), rgb);
    DvdColour c = known != rgb_.end() ? palette_[static_cast<size_t>(known - rgb_.begin())] : toYCrCb(rgb);
    return (argb & 0xFF000000u) | uint32_t{c.y} << 16 | uint32_t{c.cb} << 8 | c.cr;
}

// A unit (its first two bytes give its size) may span packs; only its
// first pack has a time. A unit still short when the next one starts was
// damaged and goes, so a wrong size cannot swallow the units behind it.
void SubpictureBurner::take(const uint8_t* data, int size, int64_t pts)
{
    if (pts >= 0) {
        unit_.clear();
        unitPts_ = pts;
    } else if (unit_.empty()) {
        return; // the rest of a unit that went
    }
    if (size <= 0 || unit_.size() + static_cast<size_t>(size) > kMaxUnit) {
        unit_.clear();
        return;
    }
    unit_.insert(unit_.end(), data, data + size);
    size_t declared = unit_.size() >= 2 ? size_t{unit_[0]} << 8 | unit_[1] : 0;
    if (unit_.size() < 4 || unit_.size() < declared)
        return;
    if (declared >= 4)
        decodeUnit(static_cast<int>(declared));
    unit_.clear();
}

void SubpictureBurner::decodeUnit(int size)
{
    unitPacket_->data = unit_.data();
    unitPacket_->size = size;
    unitPacket_->pts = unitPts_;
    Event e{};
    int got = 0;
    if (avcodec_decode_subtitle2(decoder_, &e.sub, &got, unitPacket_) < 0 || !got)
        return;
    for (unsigned i = 0; i < e.sub.num_rects; ++i) {
        AVSubtitleRect& r = *e.sub.rects[i];
        auto* inks = reinterpret_cast<uint32_t*>(r.data[1]);
        for (int c = 0; r.type == SUBTITLE_BITMAP && inks && c < r.nb_colors; ++c)
            inks[c] = inkOf(inks[c]);
    }
    auto ticks = [&](uint32_t ms) { return unitPts_ + av_rescale_q(ms, {1, 1000}, kClock); };
    e.start = ticks(e.sub.start_display_time);
    e.end = e.sub.end_display_time > e.sub.start_display_time && e.sub.end_display_time != UINT32_MAX
                ? ticks(e.sub.end_display_time)
                : e.start - 1;
    add(e);
}

void SubpictureBurner::add(const Event& event)
{
    if (events_.size() == kMaxEvents) {
        avsubtitle_free(&events_.front().sub);
        events_.erase(events_.begin());
    }
    auto at = std::upper_bound(events_.begin(), events_.end(), event.start,
                               [](int64_t start, const Event& e) { return start < e.start; });
    events_.insert(at, event);
}

void SubpictureBurner::paint(uint8_t* const planes[4], const int linesizes[4], AVPixelFormat format, int width,
                             int height, int64_t pts)
{
    while (events_.size() >= 2 && events_[1].start <= pts) {
        avsubtitle_free(&events_.front().sub);
        events_.erase(events_.begin());
    }
    if (events_.empty())
        return;
    const Event& e = events_.front();
    bool ended = e.end >= e.start && pts >= e.end;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    bool planarYuv8 = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) &&
                      desc->nb_components >= 3 && desc->comp[0].depth == 8;
    if (pts < e.start || ended || !planarYuv8)
        return;
    for (unsigned i = 0; i < e.sub.num_rects; ++i)
        if (e.sub.rects[i]->type == SUBTITLE_BITMAP)
            blendRect(planes, linesizes, *desc, width, height, *e.sub.rects[i]);
}
