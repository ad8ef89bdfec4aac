// A chapter's range is its chapter: on discs whose titles run as one stream
// over their cells (audio muxed ahead of the pictures, so a cell holds audio
// of the cell before and lacks its own last audio), the DVD input delivers
// the chapter's pictures and the audio under them, nothing of the
// neighbours, for closed and open GOPs, PAL and NTSC, AC-3, MPEG and LPCM,
// and over a join of two VOB files.
#include "dvd_input_support.h"

#include "disc/dvd_layout.h"
#include "dvd/dvdreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Cut {
    const char* disc;
    int chapter; // -1: the whole title
    int audio;
    bool splitVob = false; // the title's VOB split into two files inside chapter 1
};

// Splits VTS_01_1.VOB at `sector` into VTS_01_1.VOB and VTS_01_2.VOB.
void splitVob(const fs::path& disc, size_t sector)
{
    std::string vob = testsupport::readFile(disc / "VTS_01_1.VOB");
    testsupport::writeFile(disc / "VTS_01_1.VOB", vob.substr(0, sector * 2048));
    testsupport::writeFile(disc / "VTS_01_2.VOB", vob.substr(sector * 2048));
}

// The sector halfway through the first cell of chapter 1.
size_t insideChapter1(const std::string& folder)
{
    std::unique_ptr<DvdDisc> disc = DvdDisc::open(folder);
    const DvdPgc* pgc = disc ? disc->pgc(0, 0) : nullptr;
    if (!pgc)
        return 0;
    const DvdCell& cell = pgc->cells[static_cast<size_t>(chapterCells(*pgc, 1).first)];
    return (cell.firstSector + cell.lastSector) / 2;
}

class ChapterCut : public ::testing::TestWithParam<Cut> {};

TEST_P(ChapterCut, DeliversTheChapterAndTheAudioUnderIt)
{
    const Cut& c = GetParam();
    const discs::TitleSet& set = discs::disc(c.disc).titleSets[0];
    const discs::Title& title = set.titles[0];
    DvdInputPlace place;
    fs::path copy = place.dir.path() / "disc";
    fs::create_directories(copy);
    fs::copy(discFolder(c.disc), copy, fs::copy_options::recursive);
    std::string folder = copy.string() + "/";
    if (c.splitVob)
        splitVob(copy, insideChapter1(folder));

    DvdReader reader;
    ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    dvdreader_set_titleset(reader, 0);
    double start = 0, end = dvdreader_get_pgc_time(reader, 0);
    if (c.chapter >= 0)
        dvdreader_get_chapter_time(reader, 0, c.chapter, start, end);
    dvdreader_close_reader(reader);
    place.describe(folder, 0, 0, c.audio, start, end);
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(place.open(&ctx), 0);
    Delivered d = readAll(ctx);
    place.close(&ctx);

    int frames = c.chapter < 0 ? discs::titleFrames(title) : discs::chapterFrames(title.chapters[size_t(c.chapter)]);
    double video = discs::seconds(set.standard, d.videoFrames);
    double audio = d.sampleRate ? static_cast<double>(d.audioSamples) / d.sampleRate : 0;
    double offset = d.audioStart - d.videoStart();
    std::printf("%s chapter %d audio %d%s: %d of %d frames, video %.3f s, audio %.3f s, A/V offset %+.1f ms\n",
                c.disc, c.chapter, c.audio, c.splitVob ? " split VOB" : "", d.videoFrames, frames, video, audio,
                offset * 1000);
    EXPECT_EQ(d.readResult, AVERROR_EOF);
    EXPECT_EQ(d.ioError, 0);
    EXPECT_NEAR(d.videoFrames, frames, 2);
    EXPECT_NEAR(audio, video, 0.05);
    EXPECT_NEAR(offset, 0, 0.02);
    // The first picture is the chapter's own (its square 6 pixels right per
    // frame of the title), or an open GOP's first decodable one, two later.
    int first = 0;
    for (int k = 0; k < c.chapter; ++k)
        first += discs::chapterFrames(title.chapters[size_t(k)]);
    int lost = frames - d.videoFrames;
    EXPECT_EQ(d.firstSquareX, 8 + ((first + lost) * 6) % (discs::width() - 64)) << "first picture";
    int tone = set.audio[size_t(c.audio)].toneHz;
    EXPECT_NEAR(d.toneHz, tone, tone * 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Joined, ChapterCut,
    ::testing::Values(Cut{"joined_ntsc", 0, 0}, Cut{"joined_ntsc", 1, 0}, Cut{"joined_ntsc", 2, 0},
                      Cut{"joined_ntsc", 1, 1}, Cut{"joined_ntsc", -1, 1}, Cut{"joined_pal_open", 0, 0},
                      Cut{"joined_pal_open", 1, 0}, Cut{"joined_pal_open", 2, 1}, Cut{"joined_pal_open", 1, 1},
                      Cut{"joined_lpcm", 1, 0}, Cut{"joined_lpcm", 2, 0}, Cut{"joined_lpcm", -1, 0},
                      Cut{"joined_ntsc", 1, 1, true}, Cut{"joined_pal_open", 1, 1, true},
                      Cut{"joined_pal_open", -1, 0, true}),
    [](const ::testing::TestParamInfo<Cut>& info) {
        const Cut& c = info.param;
        return std::string(c.disc) + (c.chapter < 0 ? "_whole" : "_chapter" + std::to_string(c.chapter)) +
               "_audio" + std::to_string(c.audio) + (c.splitVob ? "_split" : "");
    });

} // namespace
