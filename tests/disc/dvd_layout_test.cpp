// PGC layouts the test discs cannot hold (dvdauthor writes no angle blocks,
// no unavailable or repeated streams), built in memory.
#include "disc/dvd_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

DvdTime bcdTime(int seconds, int frames, bool pal)
{
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    return {0, bcd(seconds / 60), bcd(seconds % 60), static_cast<uint8_t>((pal ? 0x40 : 0xC0) | bcd(frames))};
}

DvdCell cell(int seconds, int frames, CellBlock block = CellBlock::None)
{
    DvdCell c;
    c.block = block;
    c.time = bcdTime(seconds, frames, false);
    return c;
}

TEST(DvdLayout, TimesCountFramesAtTheRateTheFrameByteNames)
{
    EXPECT_NEAR(dvdTimeSeconds(bcdTime(75, 12, true)), 75 + 12 / 25.0, 1e-9);
    EXPECT_NEAR(dvdTimeSeconds(bcdTime(75, 29, false)), 75 + 29 / 29.97, 1e-9);
    DvdTime hour = {0x01, 0x59, 0x59, 0x40 | 0x24};
    EXPECT_NEAR(dvdTimeSeconds(hour), 3600 + 59 * 60 + 59 + 24 / 25.0, 1e-9);
}

// Chapter 0: cells 0-1; chapter 1: an angle block of three cells (one
// counted) and a cell after it; chapter 2: the last cell.
TEST(DvdLayout, AngleBlocksCountTheirFirstCellOnly)
{
    DvdPgc pgc;
    pgc.cells = {cell(2, 0), cell(1, 15), cell(3, 0, CellBlock::AngleFirst), cell(3, 0, CellBlock::AngleInside),
                 cell(3, 0, CellBlock::AngleLast), cell(1, 0), cell(4, 0)};
    pgc.programs = {1, 3, 7};

    ASSERT_EQ(chapterCount(pgc), 3);
    const struct {
        int first, end;
        double start, stop;
    } expected[] = {{0, 2, 0, 3.5}, {2, 6, 3.5, 7.5}, {6, 7, 7.5, 11.5}};
    for (int k = 0; k < 3; ++k) {
        CellRange r = chapterCells(pgc, k);
        EXPECT_EQ(r.first, expected[k].first) << k;
        EXPECT_EQ(r.end, expected[k].end) << k;
        EXPECT_NEAR(secondsBefore(pgc, r.first), expected[k].start, 0.02) << k;
        EXPECT_NEAR(secondsBefore(pgc, r.end), expected[k].stop, 0.02) << k;
    }
    EXPECT_EQ(chapterCells(pgc, 3).end, 0);
    pgc.programs[2] = 200; // a program map entry past the cells is cut to them
    EXPECT_EQ(chapterCells(pgc, 2).first, 7);
    EXPECT_EQ(chapterCells(pgc, 2).end, 7);
}

// A 1-second chapter after a few odd frames: the difference of the running
// sums falls just short of a second, which the listing showed as 00:00:00.
TEST(DvdLayout, ChapterLengthIsItsOwnCellsSummed)
{
    for (bool pal : {true, false}) {
        int frames = pal ? 4 : 1;
        DvdPgc pgc;
        pgc.cells = {cell(0, frames), cell(1, 0)};
        for (DvdCell& c : pgc.cells)
            c.time.frame = static_cast<uint8_t>((c.time.frame & 0x3F) | (pal ? 0x40 : 0xC0));
        EXPECT_GE(cellSeconds(pgc, {1, 2}), 1.0) << pal;
        EXPECT_NEAR(secondsBefore(pgc, 2), 1 + frames / (pal ? 25.0 : 29.97), 1e-9) << pal;
    }
}

struct StreamLayout {
    DvdTitleSet vts;
    DvdPgc pgc;
};

uint16_t lang(const char* code)
{
    return static_cast<uint16_t>(code[0] << 8 | code[1]);
}

TEST(DvdLayout, AudioListsAvailableStreamsOnceEach)
{
    StreamLayout l;
    l.vts.audio = {{0, 1, lang("en"), 5}, {2, 1, lang("xx"), 1}, {6, 0, 0, 5}, {0, 1, lang("fr"), 1}};
    l.pgc.audioControl[0] = 0x8000;          // AC-3 substream 0
    l.pgc.audioControl[1] = 0x8100;          // MPEG substream 1
    l.pgc.audioControl[2] = 0x0200;          // marked unavailable
    l.pgc.audioControl[3] = 0x8000;          // AC-3 substream 0 again
    std::vector<DvdStream> list = audioStreams(l.vts, l.pgc);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 0x80);
    EXPECT_EQ(list[0].name, "English AC-3 6ch");
    EXPECT_EQ(list[1].id, 0xC1);
    EXPECT_EQ(list[1].name, "xx MPEG 2ch");
}

TEST(DvdLayout, SubtitlesMapByTheDisplayFormat)
{
    StreamLayout l;
    l.vts.subpictures = {{1, lang("de")}, {0, 0}};
    l.pgc.subpictureControl[0] = 0x80000000u | 2u << 24 | 5u << 16; // 4:3 stream 2, wide stream 5
    l.pgc.subpictureControl[1] = 0x00000000u;
    std::vector<DvdStream> narrow = subtitleStreams(l.vts, l.pgc);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].id, 0x22);
    EXPECT_EQ(narrow[0].name, "German");
    l.vts.displayAspect = 3; // 16:9
    EXPECT_EQ(subtitleStreams(l.vts, l.pgc).at(0).id, 0x25);
}

} // namespace
