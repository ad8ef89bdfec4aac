// PGC layouts the test discs cannot hold (dvdauthor writes no angle blocks,
// no unavailable or repeated streams), built in memory.
#include "disc/dvd_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

dvd_time_t bcdTime(int seconds, int frames, bool pal)
{
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    return {0, bcd(seconds / 60), bcd(seconds % 60), static_cast<uint8_t>((pal ? 0x40 : 0xC0) | bcd(frames))};
}

cell_playback_t cell(int seconds, int frames, unsigned blockType = BLOCK_TYPE_NONE,
                     unsigned blockMode = BLOCK_MODE_NOT_IN_BLOCK)
{
    cell_playback_t c{};
    c.block_type = blockType & 3;
    c.block_mode = blockMode & 3;
    c.playback_time = bcdTime(seconds, frames, false);
    return c;
}

TEST(DvdLayout, TimesCountFramesAtTheRateTheFrameByteNames)
{
    EXPECT_NEAR(dvdTimeSeconds(bcdTime(75, 12, true)), 75 + 12 / 25.0, 1e-9);
    EXPECT_NEAR(dvdTimeSeconds(bcdTime(75, 29, false)), 75 + 29 / 29.97, 1e-9);
    dvd_time_t hour = {0x01, 0x59, 0x59, 0x40 | 0x24};
    EXPECT_NEAR(dvdTimeSeconds(hour), 3600 + 59 * 60 + 59 + 24 / 25.0, 1e-9);
}

// Chapter 0: cells 0-1; chapter 1: an angle block of three cells (one
// counted) and a cell after it; chapter 2: the last cell.
TEST(DvdLayout, AngleBlocksCountTheirFirstCellOnly)
{
    std::vector<cell_playback_t> cells = {
        cell(2, 0), cell(1, 15),
        cell(3, 0, BLOCK_TYPE_ANGLE_BLOCK, BLOCK_MODE_FIRST_CELL),
        cell(3, 0, BLOCK_TYPE_ANGLE_BLOCK, BLOCK_MODE_IN_BLOCK),
        cell(3, 0, BLOCK_TYPE_ANGLE_BLOCK, BLOCK_MODE_LAST_CELL),
        cell(1, 0), cell(4, 0)};
    std::vector<uint8_t> programs = {1, 3, 7};
    pgc_t pgc{};
    pgc.nr_of_cells = static_cast<uint8_t>(cells.size());
    pgc.nr_of_programs = static_cast<uint8_t>(programs.size());
    pgc.cell_playback = cells.data();
    pgc.program_map = programs.data();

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
    programs[2] = 200; // a program map entry past the cells is cut to them
    EXPECT_EQ(chapterCells(pgc, 2).first, 7);
    EXPECT_EQ(chapterCells(pgc, 2).end, 7);
}

// A 1-second chapter after a few odd frames: the difference of the running
// sums falls just short of a second, which the listing showed as 00:00:00.
TEST(DvdLayout, ChapterLengthIsItsOwnCellsSummed)
{
    for (bool pal : {true, false}) {
        int frames = pal ? 4 : 1;
        std::vector<cell_playback_t> cells = {cell(0, frames), cell(1, 0)};
        for (cell_playback_t& c : cells)
            c.playback_time.frame_u = static_cast<uint8_t>((c.playback_time.frame_u & 0x3F) | (pal ? 0x40 : 0xC0));
        pgc_t pgc{};
        pgc.nr_of_cells = 2;
        pgc.cell_playback = cells.data();
        EXPECT_GE(cellSeconds(pgc, {1, 2}), 1.0) << pal;
        EXPECT_NEAR(secondsBefore(pgc, 2), 1 + frames / (pal ? 25.0 : 29.97), 1e-9) << pal;
    }
}

struct StreamLayout {
    vtsi_mat_t mat{};
    pgc_t pgc{};
    ifo_handle_t vts{};
    StreamLayout() { vts.vtsi_mat = &mat; }
};

uint16_t lang(const char* code)
{
    return static_cast<uint16_t>(code[0] << 8 | code[1]);
}

TEST(DvdLayout, AudioListsAvailableStreamsOnceEach)
{
    StreamLayout l;
    l.mat.nr_of_vts_audio_streams = 4;
    audio_attr_t* a = l.mat.vts_audio_attr;
    a[0].audio_format = 0, a[0].lang_type = 1, a[0].lang_code = lang("en"), a[0].channels = 5;
    a[1].audio_format = 2, a[1].lang_type = 1, a[1].lang_code = lang("xx"), a[1].channels = 1;
    a[2].audio_format = 6, a[2].lang_type = 0, a[2].channels = 5;
    a[3].audio_format = 0, a[3].lang_type = 1, a[3].lang_code = lang("fr"), a[3].channels = 1;
    l.pgc.audio_control[0] = 0x8000;          // AC-3 substream 0
    l.pgc.audio_control[1] = 0x8100;          // MPEG substream 1
    l.pgc.audio_control[2] = 0x0200;          // marked unavailable
    l.pgc.audio_control[3] = 0x8000;          // AC-3 substream 0 again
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
    l.mat.nr_of_vts_subp_streams = 2;
    l.mat.vts_subp_attr[0].type = 1, l.mat.vts_subp_attr[0].lang_code = lang("de");
    l.pgc.subp_control[0] = 0x80000000u | 2u << 24 | 5u << 16; // 4:3 stream 2, wide stream 5
    l.pgc.subp_control[1] = 0x00000000u;
    std::vector<DvdStream> narrow = subtitleStreams(l.vts, l.pgc);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].id, 0x22);
    EXPECT_EQ(narrow[0].name, "German");
    l.mat.vts_video_attr.display_aspect_ratio = 3; // 16:9
    EXPECT_EQ(subtitleStreams(l.vts, l.pgc).at(0).id, 0x25);
}

} // namespace
