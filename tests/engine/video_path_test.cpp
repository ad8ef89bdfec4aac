// The video path: pad bands painted exactly, a 16:9 picture letterboxed into
// 320x240 with black bands, and frame-rate conversion by dropping and
// duplicating pictures with its counters.
#include <gtest/gtest.h>

#include <regex>

#include "decode_back.h"
#include "engine/run_context.h"
#include "engine/ffmpeg.h"
#include "engine/video.h"
#include "engine_run.h"
#include "disc_presets.h"
#include "media_fixture.h"
#include "test_support.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using testsupport::TempDir;

// The caller owns the frame and frees it with av_frame_free. In 4:2:0 the luma plane is 8x8 and
// each chroma plane 4x4, hence the 8 and 4 in the loops of the tests.
AVFrame* picture8x8()
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 8;
    f->height = 8;
    // Format and size must be set before this call, which derives the buffers from them. Lines may
    // be padded, so rows have to be addressed through linesize, and the contents start out
    // undefined.
    av_frame_get_buffer(f, 0);
    return f;
}

// Paints an 8x8 picture and returns its planes as rows of characters:
// 'p' for the picture byte, 'Y'/'U'/'V' where a band colour was written.
std::vector<std::string> paintedBands(int top, int bottom, int left, int right)
{
    AVFrame* f = picture8x8();
    for (int p = 0; p < 3; ++p)
        memset(f->data[p], 0x55, size_t(f->linesize[p] * (p ? 4 : 8)));
    // Three different values, none equal to the filler 0x55, so a band painted with another
    // plane's colour shows as '?'.
    const int colour[3] = {16, 128, 129};
    fill_pad_bands(f, 8, 8, top, bottom, left, right, colour);
    std::vector<std::string> rows;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 4 : 8); ++y) {
            std::string row;
            for (int x = 0; x < (p ? 4 : 8); ++x) {
                const uint8_t b = f->data[p][y * f->linesize[p] + x];
                row += b == 0x55 ? 'p' : b == colour[p] ? "YUV"[p] : '?';
            }
            rows.push_back(row);
        }
    av_frame_free(&f);
    return rows;
}

TEST(FillPadBands, PaintsOnlyOutsideThePictureInEveryPlane)
{
    // Band sizes are given in luma pixels and halve for chroma: 2 lines at top and bottom of the 8
    // luma rows become 1 line each of the 4 chroma rows.
    EXPECT_EQ(paintedBands(2, 2, 0, 0),
              (std::vector<std::string>{"YYYYYYYY", "YYYYYYYY", "pppppppp", "pppppppp", "pppppppp", "pppppppp",
                                        "YYYYYYYY", "YYYYYYYY", "UUUU", "pppp", "pppp", "UUUU", "VVVV", "pppp",
                                        "pppp", "VVVV"}));
    // Unequal sides reveal a left and right mix-up: 2 and 4 leave luma columns 2 and 3, and halved
    // to 1 and 2 they leave chroma column 1.
    EXPECT_EQ(paintedBands(0, 0, 2, 4),
              (std::vector<std::string>{"YYppYYYY", "YYppYYYY", "YYppYYYY", "YYppYYYY", "YYppYYYY", "YYppYYYY",
                                        "YYppYYYY", "YYppYYYY", "UpUU", "UpUU", "UpUU", "UpUU", "VpVV", "VpVV",
                                        "VpVV", "VpVV"}));
}

// A comb of bright even and dark odd lines (two fields of different
// content): the odd lines are rebuilt from their neighbours, the even stay.
TEST(Deinterlace, RebuildsOddLinesFromTheirNeighbours)
{
    AVFrame* src = picture8x8();
    for (int y = 0; y < 8; ++y)
        memset(src->data[0] + y * src->linesize[0], y % 2 ? 0 : 200, 8);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 4; ++y)
            memset(src->data[p] + y * src->linesize[p], y % 2 ? 100 : 140, 4);
    AVFrame* dst = av_frame_alloc();
    ASSERT_TRUE(deinterlace_picture(dst, src));
    std::vector<int> luma, chroma;
    for (int y = 0; y < 8; ++y)
        luma.push_back(dst->data[0][y * dst->linesize[0] + 3]);
    for (int y = 0; y < 4; ++y)
        chroma.push_back(dst->data[1][y * dst->linesize[1] + 1]);
    // At the edges the missing neighbours repeat the first or last line.
    EXPECT_EQ(luma, (std::vector<int>{200, 175, 200, 200, 200, 200, 200, 100}));
    EXPECT_EQ(chroma, (std::vector<int>{140, 135, 140, 120}));
    av_frame_free(&src);
    av_frame_free(&dst);
}

TEST(VideoPath, WideInputIsLetterboxedWithBlackBands)
{
    TempDir dir;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), presets::ntscWide(3)), "");
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-f", "mp4", "-vcodec", "mpeg4", "-b", "2000", "-fixaspect",
                               "-s", "320x240", "-an", out});
    ASSERT_EQ(run.result, 0) << run.errors;
    DecodedPicture pic = decodeFirstPicture(out);
    // A 16:9 picture 320 wide is 320 * 9 / 16 = 180 lines high, leaving 60 of the 240 lines: bands
    // at rows 0 to 29 and 210 to 239. The row numbers below hold only for this size, so it is
    // asserted first.
    ASSERT_EQ(pic.width, 320);
    ASSERT_EQ(pic.height, 240);
    // Rows 26 and 214 stay a few lines clear of the picture edge, where lossy coding smears
    // picture into band.
    for (int row : {0, 10, 26, 214, 229, 239})
        EXPECT_NEAR(pic.lumaRowMean(row), 16, 3) << "row " << row;
    // Chroma has half the lines, so its bands are rows 0 to 14 and 105 to 119. 128 is neutral,
    // meaning no colour tint.
    for (int row : {0, 12, 108, 119}) {
        EXPECT_NEAR(pic.chromaRowMean(pic.u, row), 128, 3) << "row " << row;
        EXPECT_NEAR(pic.chromaRowMean(pic.v, row), 128, 3) << "row " << row;
    }
    for (int row : {40, 120, 200})
        EXPECT_GT(pic.lumaRowMean(row), 40) << "row " << row;
}

// A title whose picture size changes part-way (a second clip at half the
// size): its later pictures are scaled into the output picture, whatever
// conversion the first size needed (none, or the pad mode here).
TEST(VideoPath, PictureSizeChangeIsScaledIntoTheOutput)
{
    TempDir dir;
    MediaFixture f;
    f.frames = 5;
    f.audio_codec = AV_CODEC_ID_NONE;
    f.format = "mpegts"; // keeps the second clip's timestamps as they are
    ASSERT_EQ(writeMediaFixture(dir.file("a.ts"), f), "");
    // Half of 176x144 in each direction. The other settings of the first clip stay in `f` and
    // apply to this one as well.
    f.width = 88;
    f.height = 72;
    // Moves the second clip's timestamps on, so that the joined stream does not start again from
    // the first clip's times.
    f.start_seconds = 0.2;
    ASSERT_EQ(writeMediaFixture(dir.file("b.ts"), f), "");
    // MPEG-TS is a run of self-contained packets without a file header, so two files joined byte
    // by byte still form one readable stream.
    testsupport::writeFile(dir.file("in.ts"),
                           testsupport::readFile(dir.file("a.ts")) + testsupport::readFile(dir.file("b.ts")));
    for (const int pad : {0, 8}) {
        SCOPED_TRACE(pad);
        const std::string out = dir.file("out" + std::to_string(pad) + ".yuv");
        EngineRun run = runEngine({"-i", dir.file("in.ts"), "-padtop", std::to_string(pad), "-f", "rawvideo",
                                   "-vcodec", "rawvideo", "-pix_fmt", "yuv420p", out});
        ASSERT_EQ(run.result, 0) << run.errors;
        const std::string raw = testsupport::readFile(out);
        // The output keeps the size of the first clip plus the band. A 4:2:0 picture takes w * h *
        // 3 / 2 bytes: 176 * 144 gives 38016, and 176 * 152 with the band gives 40128.
        const size_t w = 176, h = 144 + size_t(pad), frame = w * h * 3 / 2;
        // Raw video has no headers, so the file must divide evenly into pictures; a picture
        // written at the second clip's size would break this.
        ASSERT_EQ(raw.size() % frame, 0u);
        ASSERT_GE(raw.size() / frame, 9u);
        // The last picture comes from the small clip, so it shows the result after the size
        // change.
        const size_t last = raw.size() - frame;
        const auto luma = [&](size_t x, size_t y) { return int(static_cast<unsigned char>(raw[last + y * w + x])); };
        // The small clip's gradient rises one step per pixel; scaled to twice
        // the size it rises one step per two.
        EXPECT_NEAR(luma(150, size_t(pad) + 60) - luma(30, size_t(pad) + 60), 60, 6);
        EXPECT_NEAR(luma(80, size_t(pad) + 130) - luma(80, size_t(pad) + 10), 60, 6);
        if (pad) {
            // Row 2 lies inside the 8-line band, which must stay black after the size change too.
            EXPECT_EQ(luma(100, 2), 16);
        }
    }
}

// Each progress report overwrites this, so after a run it holds the final status line with the
// complete counters.
std::string lastStatus;
void keepStatus(const ProgressReport* report, void*)
{
    lastStatus = report->status_text;
}

struct RateCase {
    AVRational in;
    int frames;
    const char* out_rate;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.in.num << "/" << c.in.den << " to " << c.out_rate;
}

class FrameRateSync : public ::testing::TestWithParam<RateCase> {};

// The output keeps its own rate: pictures are dropped or written twice, and
// the counters in the status line (verbosity 2) say how many.
TEST_P(FrameRateSync, DropsOrDuplicatesAndCounts)
{
    const RateCase& c = GetParam();
    TempDir dir;
    MediaFixture f;
    f.frame_rate = c.in;
    f.frames = c.frames;
    f.audio_codec = AV_CODEC_ID_NONE;
    ASSERT_EQ(writeMediaFixture(dir.file("in.mpg"), f), "");
    const std::string out = dir.file("out.mp4");
    EngineRun run = runEngine({"-i", dir.file("in.mpg"), "-v", "3", "-f", "mp4", "-vcodec", "mpeg4", "-r",
                               c.out_rate, out},
                              {.progress = keepStatus});
    ASSERT_EQ(run.result, 0) << run.errors;
    std::smatch m;
    // The pattern is anchored at the end of the line, so the two counters must be the last thing
    // in the status text.
    ASSERT_TRUE(std::regex_search(lastStatus, m, std::regex(" dup=(\\d+) drop=(\\d+)$"))) << lastStatus;
    const int dup = std::stoi(m[1]), drop = std::stoi(m[2]);
    const int written = probeMedia(out).streams.at(0).packets;
    const double in_seconds = c.frames * av_q2d(av_inv_q(c.in));
    // Both cases last 1.001 s: 30 pictures at 30000/1001 become about 25 at rate 25, and 24 at
    // 24000/1001 become about 30 at 29.97. The margin leaves room for a picture more or less at
    // the ends.
    EXPECT_NEAR(written, in_seconds * std::stod(c.out_rate), 1.5);
    if (std::stod(c.out_rate) < av_q2d(c.in)) {
        EXPECT_EQ(dup, 0);
        EXPECT_GT(drop, 0);
        EXPECT_EQ(written, c.frames - drop);
        // Counts exclamation marks, so any other message containing one would upset this check.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '!'), drop) << "one \"*** drop!\" each";
    } else {
        EXPECT_EQ(drop, 0);
        EXPECT_GT(dup, 0);
        EXPECT_EQ(dup % 2, 0) << "each duplicate counts the whole copy count";
        // A picture written twice adds 2 to the counter but only one extra packet to the file.
        // Going from 24 pictures to 30 means 6 extra ones and dup=12.
        EXPECT_EQ(written, c.frames + dup / 2);
        EXPECT_NE(run.errors.find("*** 1 dup!\n"), std::string::npos);
    }
}

// The names depend on the order of the values: index 0 is the dropping case and any other index is
// "Duplicates". A third case needs a name of its own, since test names must be unique.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateSync,
                         ::testing::Values(RateCase{{30000, 1001}, 30, "25"},
                                           RateCase{{24000, 1001}, 24, "29.97"}),
                         [](const auto& info) { return info.index == 0 ? "Drops" : "Duplicates"; });

// A DVB subtitle shown from 0 to 3000 ms at a packet time of 10 s: one
// packet to show it at 10 s and one to clear it at 13 s (1/90000 units).
TEST(Subtitles, DvbSubtitleGetsAShowAndAClearPacket)
{
    TempDir dir;
    const std::string path = dir.file("subs.mkv");
    // parsedRun() is shared state, so it is reset before this test fills in an output by hand.
    freshRun();
    EngineOutput out;
    ASSERT_GE(avformat_alloc_output_context2(&out.ctx, nullptr, "matroska", path.c_str()), 0);
    EngineOutputStream eos;
    eos.kind = AVMEDIA_TYPE_SUBTITLE;
    eos.stream = avformat_new_stream(out.ctx, nullptr);
    eos.stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    eos.stream->codecpar->codec_id = AV_CODEC_ID_DVB_SUBTITLE;
    eos.stream->time_base = {1, 90000};
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVB_SUBTITLE);
    eos.encoder = avcodec_alloc_context3(codec);
    eos.encoder->time_base = {1, 90000};
    eos.encoder->width = 720;
    eos.encoder->height = 576;
    ASSERT_GE(avcodec_open2(eos.encoder, codec, nullptr), 0);
    ASSERT_GE(avio_open(&out.ctx->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    out.file_opened = true;
    // push_back copies, so `eos` must be complete before it goes into `out`, and `out` before it
    // goes into the run. Later changes to the locals would not reach the stored copies.
    out.streams.push_back(eos);
    parsedRun().outputs.push_back(out);
    parsedRun().inputs.push_back(EngineInput{});
    // The muxer may replace the stream's time base here; Matroska counts in milliseconds. That is
    // why the times read back below are rescaled.
    ASSERT_GE(avformat_write_header(out.ctx, nullptr), 0);

    // Never opened: it exists only to own the input stream whose time base `ist` needs.
    AVFormatContext* source = avformat_alloc_context();
    InputStreamState ist;
    ist.stream = avformat_new_stream(source, nullptr);
    ist.stream->time_base = {1, 90000};
    TranscodeTables t(parsedRun());
    t.packet = av_packet_alloc();
    OutputStreamState ost;
    // Points into the run's vectors, so nothing may be added to them or reset while `ost` is in
    // use.
    ost.setup = &parsedRun().outputs[0].streams[0];
    ost.stream = ost.setup->stream;
    ost.encoder = ost.setup->encoder;
    ost.encoding = true;

    // Two rows of four palette indices, matching w, h and linesize below. Each pixel picks one of
    // the 32-bit palette entries, whose top byte is the opacity.
    uint8_t pixels[8] = {1, 1, 2, 2, 1, 1, 2, 2};
    uint32_t palette[4] = {0xff000000, 0xffffffff, 0xff808080, 0};
    AVSubtitleRect rect = {};
    rect.type = SUBTITLE_BITMAP;
    rect.x = 10;
    rect.y = 10;
    rect.w = 4;
    rect.h = 2;
    rect.nb_colors = 4;
    rect.data[0] = pixels;
    rect.linesize[0] = 4;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    // The rectangle, its pixels and its palette live on the stack, so the subtitle must not be
    // passed to avsubtitle_free.
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle sub = {};
    // Display times are milliseconds relative to the packet time. 3000 ms are 270000 units of
    // 1/90000, so the clearing packet is due at 900000 + 270000 = 1170000.
    sub.start_display_time = 0;
    sub.end_display_time = 3000;
    sub.num_rects = 1;
    sub.rects = rects;
    engine_write_subtitle(t, ost, ist, &sub, 10 * 90000);
    av_write_trailer(out.ctx);
    av_packet_free(&t.packet);
    avformat_free_context(source);
    // This resets the run that `ost` and `t` were built on, so neither may be used from here on.
    freshRun();

    AVFormatContext* ic = nullptr;
    ASSERT_GE(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(ic, nullptr);
    std::vector<int64_t> pts;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        pts.push_back(av_rescale_q(pkt->pts, ic->streams[pkt->stream_index]->time_base, {1, 90000}));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    EXPECT_EQ(pts, (std::vector<int64_t>{900000, 1170000}));
}

TEST(Subtitles, PacketWithoutPtsIsRefused)
{
    TranscodeTables t(freshRun());
    OutputStreamState ost;
    InputStreamState ist;
    testsupport::StderrCapture err;
    // The subtitle pointer is null and both stream states are empty, so the missing timestamp has
    // to be noticed before any of them is used.
    engine_write_subtitle(t, ost, ist, nullptr, AV_NOPTS_VALUE);
    EXPECT_EQ(err.text(), "Subtitle packets must have a pts\n");
}

} // namespace
