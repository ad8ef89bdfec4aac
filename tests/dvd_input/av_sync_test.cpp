// Sound in step with the pictures: a converted title or chapter of the
// "clicks" disc (a click with every tenth picture) has each click within a
// millisecond of its picture, and a chapter's file starts with the
// chapter's own first picture, also when a PAL chapter becomes 29.97
// frames/s; the single loop and the pipelined run alike.
#include "dvd_input_support.h"

#include "clicks.h"
#include "dvd/dvdreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

DvdReader reader;

struct Conversion {
    int titleSet;
    int chapter; // -1: the whole title
    const char* vcodec;
    const char* threads;
};

int convert(const std::string& input, const std::string& output, const Conversion& c)
{
    std::vector<std::string> args = {"velmora", "-i", input, "-bitexact", "-bufsize", "4096", "-f", "mp4",
                                     "-vcodec", c.vcodec, "-b", "768", "-r", "29.97", "-fixaspect", "-s",
                                     "320x240", "-acodec", "aac", "-ab", "64", "-ac", "2", "-ar", "44100",
                                     "-vol", "256", "-threads", c.threads, output};
    return engineMain(args);
}

// The title frame a converted picture shows, from its square's left edge
// (6 source pixels right per frame; both pictures are 720 source pixels wide).
int shownFrame(int squareX, int outputWidth)
{
    return static_cast<int>(std::lround((squareX * 720.0 / outputWidth - 8) / 6));
}

class AvSync : public ::testing::TestWithParam<Conversion> {};

TEST_P(AvSync, EveryClickComesWithItsPicture)
{
    const Conversion& c = GetParam();
    const discs::TitleSet& set = discs::disc("clicks").titleSets[size_t(c.titleSet)];
    const auto& chapters = set.titles[0].chapters;
    std::string folder = discFolder("clicks");
    ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    dvdreader_set_titleset(reader, c.titleSet);
    double start = 0, end = dvdreader_get_pgc_time(reader, 0);
    if (c.chapter >= 0)
        dvdreader_get_chapter_time(reader, 0, c.chapter, start, end);
    DvdInputPlace place;
    place.describe(folder, c.titleSet, 0, 0, start, end);
    std::string output = place.dir.file("out.mp4");
    testsupport::StderrCapture messages;
    int rc = convert(place.placeholder, output, c);
    std::string text = messages.text();
    ASSERT_EQ(rc, 0) << text;

    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, output.c_str(), nullptr, nullptr), 0);
    Delivered d = readAll(ctx);
    avformat_close_input(&ctx);
    int first = 0, frames = discs::titleFrames(set.titles[0]);
    if (c.chapter >= 0) {
        for (int k = 0; k < c.chapter; ++k)
            first += discs::chapterFrames(chapters[size_t(k)]);
        frames = discs::chapterFrames(chapters[size_t(c.chapter)]);
    }
    const double frame = discs::seconds(set.standard, 1);
    std::vector<double> clicks; // where each belongs: with its picture, counted from the first one shown
    for (int f = first; f < first + frames; ++f)
        if (f % discs::kClickSpacing == 0)
            clicks.push_back(d.videoStart() + (f - first) * frame);
    double offset = discs::clickOffset(d.firstChannel, d.sampleRate, d.audioStart, clicks);
    std::printf("title set %d chapter %d %s threads %s: %d pictures, A/V %+.2f ms\n", c.titleSet, c.chapter, c.vcodec,
                c.threads, d.videoFrames, offset * 1000);
    EXPECT_EQ(shownFrame(d.firstSquareX, 320), first) << "the first picture";
    EXPECT_NEAR(d.videoFrames, frames * frame * 30000 / 1001, 1.5);
    EXPECT_NEAR(offset, 0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Clicks, AvSync,
                         ::testing::Values(Conversion{0, -1, "mpeg4", "1"}, Conversion{0, 1, "h264", "4"},
                                           Conversion{1, 1, "mpeg4", "1"}, Conversion{1, 0, "h264", "4"}),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                             const Conversion& c = info.param;
                             return std::string(c.titleSet ? "pal" : "ntsc") +
                                    (c.chapter < 0 ? "_whole" : "_chapter" + std::to_string(c.chapter)) + "_" +
                                    c.vcodec + "_threads" + c.threads;
                         });

} // namespace
