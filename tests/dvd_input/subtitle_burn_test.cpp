// A chosen subtitle comes out burnt into the input's pictures at its place
// and times; "None" leaves the video as the disc has it.
#include "dvd_input_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using discs::SubtitleEvent;

// What one decoded picture shows where the test subtitles go.
struct Picture {
    int64_t pts = 0;
    uint64_t hash = 0;        // of all three planes
    std::vector<int> boxLuma; // mean Y inside each box of kBoxes
    std::vector<int> boxCb;
};

struct Box {
    int x, y, w, h;
};

std::vector<Box> boxesOf(discs::Standard s)
{
    std::vector<Box> boxes;
    for (int stream = 0; stream < 2; ++stream)
        for (const SubtitleEvent& e : discs::subtitleEvents(stream, s))
            boxes.push_back({e.x, e.y, e.w, e.h});
    return boxes;
}

int meanOf(const AVFrame* f, int plane, Box b)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    int sw = plane ? d->log2_chroma_w : 0, sh = plane ? d->log2_chroma_h : 0;
    // The box's inside, clear of edges that chroma and scaling blur.
    int x0 = (b.x + 4) >> sw, x1 = (b.x + b.w - 4) >> sw, y0 = (b.y + 4) >> sh, y1 = (b.y + b.h - 4) >> sh;
    int64_t sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += f->data[plane][y * f->linesize[plane] + x];
    return static_cast<int>(sum / ((x1 - x0) * (y1 - y0)));
}

uint64_t hashOf(const AVFrame* f)
{
    uint64_t h = 1469598103934665603ull;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    for (int p = 0; p < 3; ++p) {
        int w = p ? AV_CEIL_RSHIFT(f->width, d->log2_chroma_w) : f->width;
        int rows = p ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h) : f->height;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                h = (h ^ f->data[p][y * f->linesize[p] + x]) * 1099511628211ull;
    }
    return h;
}

struct Seen {
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVRational frameRate{0, 1};
    AVRational sampleAspect{0, 1};
    std::vector<Picture> pictures; // in presentation order
    int64_t audioPackets = 0;
    int readResult = 0;
};

// Reads a context to its end, decoding the video and scaling the boxes of
// `boxes` (given for the disc's picture size) to the pictures' size.
Seen decodeVideo(AVFormatContext* ctx, const std::vector<Box>& boxes, int discWidth, int discHeight)
{
    Seen seen;
    avformat_find_stream_info(ctx, nullptr);
    int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return seen;
    AVStream* st = ctx->streams[index];
    seen.videoCodec = st->codecpar->codec_id;
    seen.frameRate = st->r_frame_rate;
    seen.sampleAspect = st->codecpar->sample_aspect_ratio;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    dec->pkt_timebase = st->time_base;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, f) >= 0) {
            Picture p;
            p.pts = f->best_effort_timestamp;
            p.hash = hashOf(f);
            for (Box b : boxes) {
                Box scaled{b.x * f->width / discWidth, b.y * f->height / discHeight, b.w * f->width / discWidth,
                           b.h * f->height / discHeight};
                p.boxLuma.push_back(meanOf(f, 0, scaled));
                p.boxCb.push_back(meanOf(f, 1, scaled));
            }
            seen.pictures.push_back(p);
        }
    };
    while ((seen.readResult = av_read_frame(ctx, pkt)) >= 0) {
        if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0)
            drain();
        else if (pkt->stream_index != index)
            ++seen.audioPackets;
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    std::stable_sort(seen.pictures.begin(), seen.pictures.end(),
                     [](const Picture& a, const Picture& b) { return a.pts < b.pts; });
    return seen;
}

Seen inputPictures(const std::string& folder, discs::Standard s, int subtitle, double end)
{
    DvdInputPlace place;
    place.describe(folder, 0, 0, 0, 0, end, subtitle);
    AVFormatContext* ctx = nullptr;
    EXPECT_EQ(place.open(&ctx), 0);
    if (!ctx)
        return {};
    Seen seen = decodeVideo(ctx, boxesOf(s), discs::width(), discs::height(s));
    place.close(&ctx);
    return seen;
}

TEST(SubtitleBurn, Probe)
{
    const discs::TitleSet& set = discs::disc("pal_wide_subs").titleSets[0];
    for (int sub : {0, 1, 2}) {
        Seen s = inputPictures(discFolder("pal_wide_subs"), set.standard, sub, 5.0);
        std::printf("sub %d codec %d rate %d/%d sar %d/%d frames %zu audio %lld rc %d\n", sub, s.videoCodec,
                    s.frameRate.num, s.frameRate.den, s.sampleAspect.num, s.sampleAspect.den, s.pictures.size(),
                    (long long)s.audioPackets, s.readResult);
        for (size_t i = 0; i < s.pictures.size(); ++i) {
            const Picture& p = s.pictures[i];
            std::printf(" %zu pts %lld %016llx", i, (long long)p.pts, (unsigned long long)p.hash);
            for (size_t b = 0; b < p.boxLuma.size(); ++b)
                std::printf(" [%d %d]", p.boxLuma[b], p.boxCb[b]);
            std::printf("\n");
        }
    }
}

} // namespace
