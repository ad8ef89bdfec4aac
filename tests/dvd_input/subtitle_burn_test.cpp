// A chosen subtitle comes out burnt into the input's pictures at its place
// and times; "None" leaves the video as the disc has it.
#include "dvd_input_support.h"

#include "engine/ffmpeg.h"
#include "disc/packs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <filesystem>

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
    // As the engine takes it: NUT keeps the aspect on the stream.
    seen.sampleAspect = st->codecpar->sample_aspect_ratio.num ? st->codecpar->sample_aspect_ratio : st->sample_aspect_ratio;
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

// The event of substream `substream` showing `t` seconds into a cell, or
// null; `sure` is false within a frame of an event's bounds.
const SubtitleEvent* showing(const std::vector<SubtitleEvent>& events, double t, double frame, bool& sure)
{
    const SubtitleEvent* shown = nullptr;
    sure = true;
    for (size_t i = 0; i < events.size(); ++i) {
        const SubtitleEvent& e = events[i];
        double end = e.end >= 0 ? e.end : i + 1 < events.size() ? events[i + 1].start : 1e9;
        if (std::abs(t - e.start) < frame * 1.5 || std::abs(t - end) < frame * 1.5)
            sure = false;
        if (t >= e.start && t < end)
            shown = &e;
    }
    return shown;
}

int lumaOf(const SubtitleEvent& e)
{
    return static_cast<int>(16 + 0.257 * e.r + 0.504 * e.g + 0.098 * e.b + 0.5);
}

int cbOf(const SubtitleEvent& e)
{
    return static_cast<int>(128 - 0.148 * e.r - 0.291 * e.g + 0.439 * e.b + 0.5);
}

// Index in boxesOf() of an event's box.
size_t boxIndex(const SubtitleEvent& e, discs::Standard s)
{
    std::vector<Box> boxes = boxesOf(s);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].x == e.x && boxes[i].y == e.y)
            return i;
    return boxes.size();
}

struct Choice {
    const char* disc;
    int subtitle;  // as the Subtitle list numbers it
    int substream; // the pictures it must show
};

class SubtitleBurn : public ::testing::TestWithParam<Choice> {};

// Inside an event its box carries the subtitle's colour and the rest of the
// picture is the disc's; outside events the picture is the one "None" gives,
// to the bit. Timing, rate, aspect and audio are those of "None".
TEST_P(SubtitleBurn, PicturesCarryTheChosenStreamAtItsPlaceAndTimesOnly)
{
    const Choice& c = GetParam();
    const discs::TitleSet& set = discs::disc(c.disc).titleSets[0];
    const discs::Title& title = set.titles[0];
    double length = discs::seconds(set.standard, discs::titleFrames(title));
    Seen none = inputPictures(discFolder(c.disc), set.standard, 0, length);
    Seen burnt = inputPictures(discFolder(c.disc), set.standard, c.subtitle, length);
    EXPECT_EQ(none.videoCodec, AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(burnt.videoCodec, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(burnt.readResult, AVERROR_EOF);
    EXPECT_EQ(av_cmp_q(burnt.frameRate, none.frameRate), 0);
    EXPECT_EQ(av_cmp_q(burnt.sampleAspect, none.sampleAspect), 0);
    EXPECT_EQ(burnt.audioPackets, none.audioPackets);
    ASSERT_EQ(none.pictures.size(), static_cast<size_t>(discs::titleFrames(title)));
    ASSERT_EQ(burnt.pictures.size(), none.pictures.size());

    std::vector<SubtitleEvent> events = discs::subtitleEvents(c.substream, set.standard);
    double frame = discs::seconds(set.standard, 1);
    int shownFrames = 0;
    size_t i = 0;
    for (const auto& chapter : title.chapters) {
        for (int cellFrames : chapter) {
            for (int n = 0; n < cellFrames; ++n, ++i) {
                const Picture& b = burnt.pictures[i];
                const Picture& o = none.pictures[i];
                ASSERT_EQ(b.pts, o.pts) << i;
                bool sure = true;
                const SubtitleEvent* e = showing(events, n * frame, frame, sure);
                if (!sure)
                    continue;
                if (!e) {
                    EXPECT_EQ(b.hash, o.hash) << "picture " << i << " has something burnt in";
                    continue;
                }
                ++shownFrames;
                size_t box = boxIndex(*e, set.standard);
                for (size_t k = 0; k < b.boxLuma.size(); ++k) {
                    if (k == box) {
                        EXPECT_NEAR(b.boxLuma[k], lumaOf(*e), 2) << "picture " << i;
                        EXPECT_NEAR(b.boxCb[k], cbOf(*e), 2) << "picture " << i;
                    } else {
                        EXPECT_EQ(b.boxLuma[k], o.boxLuma[k]) << "picture " << i << " box " << k;
                    }
                }
            }
        }
    }
    EXPECT_GT(shownFrames, 5);
}

INSTANTIATE_TEST_SUITE_P(Streams, SubtitleBurn,
                         ::testing::Values(Choice{"pal_wide_subs", 1, 0}, Choice{"pal_wide_subs", 2, 1},
                                           Choice{"wide_mapped_subs", 1, 1}, Choice{"wide_mapped_subs", 2, 0}),
                         [](const ::testing::TestParamInfo<Choice>& info) {
                             return std::string(info.param.disc) + "_subtitle" + std::to_string(info.param.subtitle);
                         });

// A copy of a disc in `dir` with its VOB changed by `change`; its folder.
std::string changedCopy(const testsupport::TempDir& dir, const char* name, void (*change)(const std::filesystem::path&))
{
    std::filesystem::path disc = dir.path() / "disc";
    std::filesystem::create_directories(disc);
    std::filesystem::copy(discFolder(name), disc, std::filesystem::copy_options::recursive);
    change(disc / "VTS_01_1.VOB");
    return disc.string() + "/";
}

// The first subpicture unit of substream 0 with two of its bytes set to
// 0xFF: those of its size (now far past its end) or of where its control
// sequence lies.
void damageFirstSubpicture(const std::filesystem::path& vobPath, size_t field)
{
    std::string vob = testsupport::readFile(vobPath);
    for (size_t at = 0; at + kSectorSize <= vob.size(); at += kSectorSize) {
        auto* sector = reinterpret_cast<uint8_t*>(vob.data() + at);
        PackStream pack = packStream(sector);
        if (pack.streamId != 0xBD || pack.substream != 0x20)
            continue;
        size_t pes = 14 + (sector[13] & 7);
        size_t spu = pes + 9 + sector[pes + 8] + 1;
        sector[spu + field] = sector[spu + field + 1] = 0xFF;
        testsupport::writeFile(vobPath, vob);
        return;
    }
    FAIL() << "no subpicture pack";
}

class SubtitleBurnDamage : public ::testing::TestWithParam<void (*)(const std::filesystem::path&)> {};

TEST_P(SubtitleBurnDamage, DamagedSubpictureLosesItsEventAndNothingElse)
{
    const discs::TitleSet& set = discs::disc("pal_wide_subs").titleSets[0];
    testsupport::TempDir dir;
    std::string disc = changedCopy(dir, "pal_wide_subs", GetParam());
    double length = discs::seconds(set.standard, discs::titleFrames(set.titles[0]));
    Seen none = inputPictures(discFolder("pal_wide_subs"), set.standard, 0, length);
    Seen burnt = inputPictures(disc, set.standard, 1, length);
    EXPECT_EQ(burnt.readResult, AVERROR_EOF);
    ASSERT_EQ(burnt.pictures.size(), none.pictures.size());
    // The bar of the first cell (pictures 5 to 24) is gone, the second's
    // (55 to 74) is there.
    for (size_t i = 6; i < 24; ++i)
        EXPECT_EQ(burnt.pictures[i].hash, none.pictures[i].hash) << i;
    for (size_t i = 56; i < 74; ++i)
        EXPECT_NEAR(burnt.pictures[i].boxLuma[0], 235, 2) << i;
}

INSTANTIATE_TEST_SUITE_P(Units, SubtitleBurnDamage,
                         ::testing::Values([](const std::filesystem::path& vob) { damageFirstSubpicture(vob, 0); },
                                           [](const std::filesystem::path& vob) { damageFirstSubpicture(vob, 2); }),
                         [](const ::testing::TestParamInfo<void (*)(const std::filesystem::path&)>& info) {
                             return info.index == 0 ? std::string("size") : std::string("control_offset");
                         });

// The first subpicture pack of substream 0 swapped with an audio pack of
// the next VOBU: further behind the video of the pictures it starts on than
// the authoring put it, and the audio pack now runs the clock backwards.
void delayFirstSubpicture(const std::filesystem::path& vobPath)
{
    std::string vob = testsupport::readFile(vobPath);
    size_t packs = vob.size() / kSectorSize;
    auto stream = [&](size_t n) { return packStream(reinterpret_cast<const uint8_t*>(vob.data() + n * kSectorSize)); };
    size_t spu = 0;
    while (spu < packs && !(stream(spu).streamId == 0xBD && stream(spu).substream == 0x20))
        ++spu;
    size_t to = spu, navs = 0;
    while (to < packs && (navs < 1 || stream(to).substream != 0x80))
        navs += stream(++to).streamId == 0xBF;
    ASSERT_LT(to, packs);
    std::swap_ranges(vob.begin() + static_cast<std::ptrdiff_t>(spu * kSectorSize),
                     vob.begin() + static_cast<std::ptrdiff_t>((spu + 1) * kSectorSize),
                     vob.begin() + static_cast<std::ptrdiff_t>(to * kSectorSize));
    testsupport::writeFile(vobPath, vob);
}

TEST(SubtitleBurnTiming, SubpictureBehindItsFirstPicturesStillShowsOnThem)
{
    const discs::TitleSet& set = discs::disc("pal_wide_subs").titleSets[0];
    testsupport::TempDir dir;
    std::string disc = changedCopy(dir, "pal_wide_subs", delayFirstSubpicture);
    Seen burnt = inputPictures(disc, set.standard, 1, 2.0);
    EXPECT_EQ(burnt.readResult, AVERROR_EOF) << "a packet out of order does not end the run";
    ASSERT_EQ(burnt.pictures.size(), 50u);
    for (size_t i = 6; i < 24; ++i)
        EXPECT_NEAR(burnt.pictures[i].boxLuma[0], 235, 2) << i;
}

// LPCM, which the raw pictures' container cannot carry as it lies, comes
// through as its samples: the same tone and length as with "None".
TEST(SubtitleBurnAudio, LpcmAudioComesThroughAsItsSamples)
{
    std::vector<Delivered> delivered;
    for (int subtitle : {0, 1}) {
        DvdInputPlace place;
        place.describe(discFolder("lpcm_subs"), 0, 0, 0, 0, 1.0, subtitle);
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(place.open(&ctx), 0);
        delivered.push_back(readAll(ctx));
        place.close(&ctx);
    }
    const Delivered& none = delivered[0];
    const Delivered& burnt = delivered[1];
    EXPECT_EQ(none.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_PCM_DVD}));
    EXPECT_EQ(burnt.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE}));
    EXPECT_EQ(burnt.readResult, AVERROR_EOF);
    EXPECT_EQ(burnt.videoFrames, 30);
    EXPECT_EQ(burnt.audioSamples, none.audioSamples);
    EXPECT_EQ(burnt.channels, 2);
    EXPECT_NEAR(burnt.toneHz, 440, 440 * 0.03);
}

// The engine converts burnt pictures as it converts the disc's video: the
// same pictures, rate and length, with the bar where the subtitle was.
TEST(SubtitleBurnConversion, EngineEncodesTheBurntPictures)
{
    const discs::TitleSet& set = discs::disc("pal_wide_subs").titleSets[0];
    double length = discs::seconds(set.standard, discs::titleFrames(set.titles[0]));
    std::vector<Seen> outputs;
    for (int subtitle : {0, 1}) {
        DvdInputPlace place;
        place.describe(discFolder("pal_wide_subs"), 0, 0, 0, 0, length, subtitle);
        std::string output = place.dir.file("out.mp4");
        std::vector<std::string> args = {"velmora", "-i", place.placeholder, "-bitexact", "-f", "mp4", "-vcodec",
                                         "mpeg4", "-b", "1500", "-r", "25", "-s", "352x288", "-acodec", "aac", "-ab",
                                         "64", "-ac", "2", "-ar", "44100", output};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testsupport::StderrCapture messages;
        ASSERT_EQ(ffmpeg_main(static_cast<int>(args.size()), argv.data()), 0) << messages.text();
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(avformat_open_input(&ctx, output.c_str(), nullptr, nullptr), 0);
        outputs.push_back(decodeVideo(ctx, boxesOf(set.standard), discs::width(), discs::height(set.standard)));
        avformat_close_input(&ctx);
    }
    const Seen& none = outputs[0];
    const Seen& burnt = outputs[1];
    EXPECT_EQ(burnt.pictures.size(), none.pictures.size());
    EXPECT_EQ(av_cmp_q(burnt.frameRate, none.frameRate), 0);
    EXPECT_EQ(burnt.audioPackets, none.audioPackets);
    ASSERT_GE(burnt.pictures.size(), 25u);
    for (size_t i = 7; i < 23; ++i) {
        EXPECT_GT(burnt.pictures[i].boxLuma[0], 200) << i;
        EXPECT_LT(none.pictures[i].boxLuma[0], 100) << i;
    }
    EXPECT_LT(burnt.pictures[35].boxLuma[0], 100);
}

} // namespace
