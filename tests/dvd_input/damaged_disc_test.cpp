// Damaged discs through the DVD input: sectors that do not read, VOBs that
// end early, reads that stop short and scrambled packs (behind the disc
// reader, faulty_disc.h), and damaged NAV packs and timestamps (in copies of
// generated discs). The input reads on as far as the disc allows, never
// delivers a picture twice or out of its place, and says what it skipped.
#include "dvd_input_support.h"
#include "faulty_disc.h"

#include "disc/dvd_layout.h"
#include "disc/dvd_read_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

struct Read {
    int opened = 0; // the input's opening result
    Delivered delivered;
    DvdReadReport report;
};

// Title 0 of `folder` (title set 0) through the DVD input, with its report.
Read readTitle(DvdInputPlace& place, const std::string& folder, double seconds)
{
    Read r;
    beginDvdReadReport(place.placeholder);
    place.describe(folder, 0, 0, 0, 0, seconds);
    AVFormatContext* ctx = nullptr;
    r.opened = place.open(&ctx);
    if (r.opened == 0) {
        r.delivered = readAll(ctx);
        place.close(&ctx);
    }
    r.report = takeDvdReadReport(place.placeholder);
    return r;
}

// Every picture delivered is the source's next one: the frames the
// generated pictures show rise, none twice, none missing but at `gaps`;
// and their times neither crowd nor, without a gap, stretch.
void expectSourcePictures(const Delivered& d, int gaps = 0)
{
    ASSERT_FALSE(d.frameCodes.empty());
    std::vector<int64_t> pts = d.videoPts;
    std::sort(pts.begin(), pts.end());
    int64_t frame = av_rescale_q(1, av_inv_q(d.frameRate), d.videoTimeBase);
    for (size_t i = 1; i < pts.size(); ++i)
        ASSERT_GT(pts[i] - pts[i - 1], frame / 2) << "picture times crowd at " << i;
    if (gaps == 0) {
        EXPECT_NEAR(pts.back() - pts.front(), (d.videoFrames - 1) * frame, frame);
    }
    int jumps = 0;
    for (size_t i = 1; i < d.frameCodes.size(); ++i) {
        ASSERT_GT(d.frameCodes[i], d.frameCodes[i - 1]) << "picture " << i << " repeats or goes back";
        jumps += d.frameCodes[i] != d.frameCodes[i - 1] + 1;
    }
    EXPECT_LE(jumps, gaps);
}

// The sectors of cell `cell` of title 0 of a generated disc.
SectorSpan cellSectors(const std::string& folder, int cell)
{
    std::unique_ptr<DvdDisc> disc = DvdDisc::open(folder);
    const DvdCell& c = disc->pgc(0, 0)->cells.at(static_cast<size_t>(cell));
    return {c.firstSector, c.lastSector};
}

// one_chapter: title 0 is 105 frames in two cells (60 + 45), 3.5 s.
const std::string kOneChapter = discFolder("one_chapter");
constexpr int kOneChapterFrames = 105;

DiscFaults unreadable(uint32_t first, uint32_t last)
{
    DiscFaults f;
    f.unreadable = {{first, last}};
    return f;
}

DiscFaults vobEndsAt(uint32_t sector)
{
    DiscFaults f;
    f.vobEnd = sector;
    return f;
}

DiscFaults zeroed(uint32_t first, uint32_t last)
{
    DiscFaults f;
    f.zeroed = {{first, last}};
    return f;
}

struct OneChapterCells {
    SectorSpan first = cellSectors(kOneChapter, 0), second = cellSectors(kOneChapter, 1);
    uint32_t middle = (first.first + first.last) / 2; // of the first cell
};

TEST(DamagedDisc, UnreadableSectorsAreGapsTheInputReadsOnOver)
{
    auto [first, second, middle] = OneChapterCells{};
    const struct {
        const char* what;
        DiscFaults faults;
        uint32_t skipped;        // sectors the report counts
        uint32_t skippedFrom;    // the first of them
        int fewestFrames;        // of the 105
    } cases[] = {
        {"one sector inside the first cell", unreadable(middle, middle), 1, middle, kOneChapterFrames - 15},
        {"thirty sectors inside the first cell", unreadable(middle, middle + 29), 30, middle, kOneChapterFrames - 45},
        {"the title's first sector", unreadable(first.first, first.first), 1, first.first, kOneChapterFrames - 15},
        {"the VOB ends one sector early", vobEndsAt(second.last), 1, second.last, kOneChapterFrames - 15},
        {"the VOB ends inside the second cell", vobEndsAt(second.first + 4), second.last - second.first - 3,
         second.first + 4, 60 - 1},
        {"twenty sectors read as zeros", zeroed(middle, middle + 19), 20, middle, kOneChapterFrames - 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyDiscs disc(c.faults);
        DvdInputPlace place;
        Read r = readTitle(place, kOneChapter, 3.5);
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(r.delivered.readResult, AVERROR_EOF);
        EXPECT_EQ(r.delivered.ioError, 0);
        EXPECT_GE(r.delivered.videoFrames, c.fewestFrames);
        EXPECT_LE(r.delivered.videoFrames, kOneChapterFrames);
        expectSourcePictures(r.delivered, 1);
        ASSERT_EQ(r.report.skipped.size(), 1u);
        EXPECT_EQ(r.report.skipped[0].count, c.skipped);
        EXPECT_EQ(r.report.skipped[0].place, "VTS_01_1.VOB, sector " + std::to_string(c.skippedFrom));
        EXPECT_NE(skippedSectorsText(r.report).find(" skipped near 00:00:0"), std::string::npos)
            << skippedSectorsText(r.report);
        EXPECT_FALSE(r.report.encrypted);
    }
}

TEST(DamagedDisc, ReadsThatStopShortLoseNothing)
{
    FaultyDisc* seen = nullptr;
    setDiscReaderFactory([&](const std::string& path) -> std::unique_ptr<DiscReader> {
        DiscFaults faults;
        faults.readsAtMost = 3;
        auto disc = std::make_unique<FaultyDisc>(openLibdvdreadReader(path), faults);
        seen = disc.get();
        return disc;
    });
    DvdInputPlace place;
    Read r = readTitle(place, kOneChapter, 3.5);
    setDiscReaderFactory({});
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.delivered.videoFrames, kOneChapterFrames);
    expectSourcePictures(r.delivered);
    EXPECT_TRUE(r.report.skipped.empty());
}

TEST(DamagedDisc, ARangeThatReadsNowhereIsRefusedSayingSo)
{
    OneChapterCells cells;
    FaultyDiscs disc(unreadable(cells.first.first, cells.second.last));
    DvdInputPlace place;
    Read r = readTitle(place, kOneChapter, 3.5);
    EXPECT_LT(r.opened, 0);
    EXPECT_EQ(r.report.failure, "no sector of the range can be read");
}

// An encrypted disc read without a CSS library gives scrambled packs: the
// input refuses it at once, in the words the user needs. A scrambled pack
// here and there is damage, not encryption.
TEST(DamagedDisc, ScrambledPacksMeanAnEncryptedDisc)
{
    auto [first, second, middle] = OneChapterCells{};
    const struct {
        const char* what;
        SectorSpan scrambled;
        bool encrypted;
    } cases[] = {
        {"every pack", {first.first, second.last}, true},
        {"one pack", {middle, middle}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiscFaults faults;
        faults.scrambled = {c.scrambled};
        FaultyDiscs disc(faults);
        DvdInputPlace place;
        Read r = readTitle(place, kOneChapter, 3.5);
        EXPECT_EQ(r.report.encrypted, c.encrypted);
        if (c.encrypted) {
            EXPECT_LT(r.opened, 0);
            EXPECT_EQ(r.report.failure, kEncryptedDiscMessage);
            continue;
        }
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(r.delivered.readResult, AVERROR_EOF);
        EXPECT_GE(r.delivered.videoFrames, kOneChapterFrames - 2);
    }
    // The generated encrypted disc too, read from its files.
    DvdInputPlace place;
    Read r = readTitle(place, discFolder("css_scrambled"), 1.0);
    EXPECT_LT(r.opened, 0);
    EXPECT_TRUE(r.report.encrypted);
}

// ---- NAV packs and timestamps, damaged in a copy of the disc ----

struct Vob {
    std::string bytes;
    std::vector<size_t> navs; // sectors

    explicit Vob(const fs::path& file) : bytes(testsupport::readFile(file))
    {
        for (size_t n = 0; n * kSectorSize < bytes.size(); ++n)
            if (packStream(sector(n)).streamId == 0xBF)
                navs.push_back(n);
    }
    uint8_t* sector(size_t n) { return reinterpret_cast<uint8_t*>(bytes.data() + n * kSectorSize); }
    void put32(size_t sector, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            this->sector(sector)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
};

// Where the NAV fields lie in a NAV pack: the PCI's start and end times,
// the DSI's VOBU end and next-VOBU link.
constexpr size_t kStartPtm = 45 + 12, kEndPtm = 45 + 16, kVobuEnd = 1031 + 8, kNextVobu = 1031 + 314;

struct NavDamage {
    const char* what;
    size_t nav;   // which NAV pack
    size_t field; // one of the above
    uint32_t value;
    size_t field2 = 0; // a second field, when not 0
    uint32_t value2 = 0;
};

const NavDamage kNavDamages[] = {
    {"s_ptm all ones", 2, kStartPtm, 0xFFFFFFFF},
    {"s_ptm half way round", 2, kStartPtm, 0x7FFFFFFF},
    {"s_ptm going backwards", 3, kStartPtm, 0},
    {"s_ptm a second ahead", 3, kStartPtm, 0},
    {"e_ptm half way round", 2, kEndPtm, 0x7FFFFFFF},
    {"e_ptm before s_ptm", 1, kEndPtm, 1},
    {"vobu_ea far past the cell", 1, kVobuEnd, 100000},
    {"vobu_ea of zero", 1, kVobuEnd, 0},
    {"next link damaged with e_ptm half way round", 1, kNextVobu, 0x80000000u | 3, kEndPtm, 0x7FFFFFFF},
    {"next link back into the VOBU before", 4, kNextVobu, 0xBFFFFFFE},
    {"first NAV of the second cell, s_ptm", 5, kStartPtm, 0x12345678},
    {"s_ptm of the last VOBU before a new cell's clock", 4, kStartPtm, 0x420A9F4B},
    {"e_ptm of the last VOBU before a new cell's clock", 4, kEndPtm, 0x0000FFFF},
};

Read readDamaged(const std::function<void(Vob&)>& damage, const char* name = "one_chapter")
{
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    fs::create_directories(disc);
    fs::copy(discFolder(name), disc, fs::copy_options::recursive);
    Vob vob(disc / "VTS_01_1.VOB");
    damage(vob);
    testsupport::writeFile(disc / "VTS_01_1.VOB", vob.bytes);
    const discs::TitleSet& set = discs::disc(name).titleSets[0];
    return readTitle(place, disc.string() + "/", discs::seconds(set.standard, discs::titleFrames(set.titles[0])));
}

// NAV times and links are hints: the title comes out whole, every picture
// at its place, whatever one of them says.
TEST(DamagedNav, DamagedNavFieldsLoseNoPictureAndMoveNone)
{
    for (const NavDamage& c : kNavDamages) {
        SCOPED_TRACE(c.what);
        Read r = readDamaged([&](Vob& vob) {
            ASSERT_GT(vob.navs.size(), c.nav);
            uint32_t value = c.value;
            if (std::string(c.what) == "s_ptm a second ahead") {
                uint32_t start = 0, end = 0;
                navPackTimes(vob.sector(vob.navs[c.nav]), start, end);
                value = start + 90000;
            }
            vob.put32(vob.navs[c.nav], c.field, value);
            if (c.field2)
                vob.put32(vob.navs[c.nav], c.field2, c.value2);
        });
        ASSERT_EQ(r.opened, 0);
        EXPECT_EQ(r.delivered.readResult, AVERROR_EOF);
        EXPECT_EQ(r.delivered.videoFrames, kOneChapterFrames);
        expectSourcePictures(r.delivered);
        EXPECT_EQ(r.delivered.frameCodes.front(), 0);
        EXPECT_TRUE(r.report.damaged.empty());
    }
}

// On closed GOPs and on open ones, whose first pictures carry no timestamp
// of their own. VELMORA_NAV_ROUNDS makes longer runs by hand.
TEST(DamagedNav, RandomNavDamageLosesNoPicture)
{
    const char* rounds = std::getenv("VELMORA_NAV_ROUNDS");
    const size_t fields[] = {kStartPtm, kEndPtm, kVobuEnd, kNextVobu};
    for (const char* name : {"one_chapter", "joined_pal_open"}) {
        std::mt19937 rng(1207);
        const discs::TitleSet& set = discs::disc(name).titleSets[0];
        for (int round = 0, end = rounds ? std::atoi(rounds) : 8; round < end; ++round) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            Read r = readDamaged(
                [&](Vob& vob) {
                    for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
                        vob.put32(vob.navs[rng() % vob.navs.size()], fields[rng() % 4], static_cast<uint32_t>(rng()));
                },
                name);
            ASSERT_EQ(r.opened, 0);
            EXPECT_EQ(r.delivered.videoFrames, discs::titleFrames(set.titles[0]));
            expectSourcePictures(r.delivered);
        }
    }
}

// A picture whose own timestamp is damaged is placed by the decoder, not by
// the damage, and the report counts it.
TEST(DamagedNav, PictureWithADamagedTimestampIsReportedNotMisplaced)
{
    Read r = readDamaged([](Vob& vob) {
        // The second picture with a timestamp of the third VOBU, 20 s ahead.
        int seen = 0;
        for (size_t n = vob.navs[2] + 1; n < vob.navs[3]; ++n) {
            int64_t pts = 0;
            if (packStream(vob.sector(n)).streamId == 0xE0 && packPts(vob.sector(n), pts) && ++seen == 2) {
                shiftTimestamps(vob.sector(n), 20 * 90000);
                return;
            }
        }
        FAIL() << "no second picture";
    });
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.delivered.videoFrames, kOneChapterFrames);
    expectSourcePictures(r.delivered);
    ASSERT_EQ(r.report.damaged.size(), 1u);
    EXPECT_NEAR(r.report.damaged[0].seconds, 1 / 29.97, 0.001);
    EXPECT_NEAR(r.report.damaged[0].at, 26 / 29.97, 0.2);
}

} // namespace
