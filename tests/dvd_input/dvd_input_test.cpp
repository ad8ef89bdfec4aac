/*
 * Opens generated DVDs as engine input and compares the decoded result with what the generator put
 * on them. Each test that expects an opening to succeed stores a description through
 * DvdInputPlace, opens the placeholder, and closes the context with the same place, which
 * remembers the owner; those that check pictures drain the context with readAll in between. The
 * refusal tests vary one thing in a working description and expect the opening to fail. The angle
 * tests rewrite NAV pack links and count the pictures that survive. Tests that damage a disc work
 * on a copy in the place's temporary directory, and must finish the damage before opening.
 */
#include "dvd_input_support.h"

#include "dvd/dvdreader.h"
#include "disc/packs.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The reader these tests query, as the session holds one for the program.
DvdReader reader;

using discs::AudioCodec;

AVCodecID codecOf(const discs::AudioTrack& a)
{
    return a.codec == AudioCodec::Ac3 ? AV_CODEC_ID_AC3 : a.codec == AudioCodec::Lpcm ? AV_CODEC_ID_PCM_DVD : AV_CODEC_ID_MP2;
}

// All indices count from 0, so titleSet 0 is the set stored in the VTS_01 files.
struct Range {
    const char* disc;
    int titleSet;
    int pgc;
    int chapter; // -1: the whole PGC
    int audio;
};

// The expected count comes from the generator's own description of the disc, not from the reader
// under test, so an error in the reader's times can't hide itself.
int framesOf(const Range& r)
{
    const discs::Title& title = discs::disc(r.disc).titleSets[size_t(r.titleSet)].titles[size_t(r.pgc)];
    return r.chapter < 0 ? discs::titleFrames(title) : discs::chapterFrames(title.chapters[size_t(r.chapter)]);
}

// The range as the job takes it from the DVD reader.
void readerRange(const Range& r, double& start, double& end)
{
    // A mutable copy, because the reader is handed a char pointer through data().
    std::string folder = discFolder(r.disc);
    // An ASSERT in a helper leaves only the helper: on failure the calling test goes on with start
    // and end still 0.
    ASSERT_EQ(dvdreader_dvd_open(reader, folder.data(), 0, 0), 0);
    // The time queries below name only a PGC, so the title set has to be selected first.
    dvdreader_set_titleset(reader, r.titleSet);
    start = 0;
    // The whole PGC is the default; a chapter of 0 or more overwrites both ends.
    end = dvdreader_get_pgc_time(reader, r.pgc);
    if (r.chapter >= 0)
        dvdreader_get_chapter_time(reader, r.pgc, r.chapter, start, end);
    dvdreader_close_reader(reader);
}

class DvdInput : public ::testing::TestWithParam<Range> {};

// The range comes out whole, with the chosen track and nothing else, and
// its clock runs on over every cell join.
TEST_P(DvdInput, DeliversTheRangeWithTheChosenTrack)
{
    const Range& r = GetParam();
    const discs::TitleSet& set = discs::disc(r.disc).titleSets[size_t(r.titleSet)];
    const discs::AudioTrack& track = set.audio[size_t(r.audio)];
    double start = 0, end = 0;
    readerRange(r, start, end);
    DvdInputPlace place;
    place.describe(discFolder(r.disc), r.titleSet, r.pgc, r.audio, start, end);
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(place.open(&ctx), 0);
    // The engine bounds a run's pictures by the input's length.
    EXPECT_NEAR(double(ctx->duration) / AV_TIME_BASE, end - start, 1e-3);
    Delivered d = readAll(ctx);
    place.close(&ctx);
    EXPECT_EQ(ctx, nullptr);

    // Comparing the whole vector also fixes the order, video first, and fails if an unchosen track
    // shows up as a further stream.
    EXPECT_EQ(d.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_MPEG2VIDEO, codecOf(track)}));
    // The end is checked twice: the demuxer must report end of file, and the byte stream beneath
    // it must hold no error that such an end could mask.
    EXPECT_EQ(d.readResult, AVERROR_EOF);
    EXPECT_EQ(d.ioError, 0);
    EXPECT_EQ(d.videoFrames, framesOf(r));
    // av_cmp_q compares values, so fractions that aren't reduced still match.
    EXPECT_EQ(av_cmp_q(d.frameRate, {discs::frameRateNum(set.standard), discs::frameRateDen(set.standard)}), 0);
    // readAll derives this from pixel shape and size: 720x480 with 8:9 pixels gives 5760:4320,
    // which reduces to 4:3.
    EXPECT_EQ(av_cmp_q(d.displayAspect, set.wide ? AVRational{16, 9} : AVRational{4, 3}), 0)
        << d.displayAspect.num << ":" << d.displayAspect.den;
    EXPECT_EQ(d.channels, track.channels);
    // The tone identifies the track by its content: a wrong track with the same codec and channel
    // count would pass the checks above.
    EXPECT_NEAR(d.toneHz, track.toneHz, track.toneHz * 0.03);
    double audioSeconds = static_cast<double>(d.audioSamples) / d.sampleRate;
    double videoSeconds = discs::seconds(set.standard, d.videoFrames);
    EXPECT_NEAR(audioSeconds, videoSeconds, 0.1);

    // A clock that jumped back at a join would give repeated or crowded
    // times, one that jumped ahead a gap; either changes the span.
    std::vector<int64_t> pts = d.videoPts;
    // Sorted so that neighbours can be compared whatever order the pictures were delivered in.
    std::sort(pts.begin(), pts.end());
    // Only pictures with a known timestamp are in the list, so it may be shorter than videoFrames.
    // For 105 pictures, 315 / 4 gives 78, and at least 79 must be timed.
    ASSERT_GT(pts.size(), d.videoFrames * 3u / 4);
    // One picture's length in stream ticks: 3003 at 30000/1001 per second with a 1/90000 time
    // base, 3600 at 25.
    int64_t frameTicks = av_rescale_q(1, av_inv_q(d.frameRate), d.videoTimeBase);
    for (size_t i = 1; i < pts.size(); ++i)
        ASSERT_GT(pts[i] - pts[i - 1], frameTicks / 2) << "clock repeats at frame " << i;
    // n pictures span n - 1 intervals; the three frames of slack allow for untimed pictures at
    // either end.
    EXPECT_NEAR(pts.back() - pts.front(), (d.videoFrames - 1) * frameTicks, 3 * frameTicks);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DvdInput,
    ::testing::Values(Range{"ntsc_multi", 0, 0, -1, 0}, Range{"ntsc_multi", 0, 0, 1, 1},
                      Range{"ntsc_multi", 0, 2, 2, 0}, Range{"pal_wide_subs", 0, 0, -1, 0},
                      Range{"pal_wide_subs", 0, 0, 1, 0}, Range{"two_sets", 1, 1, -1, 1},
                      Range{"two_sets", 1, 0, 0, 0}, Range{"one_chapter", 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<Range>& info) {
        const Range& r = info.param;
        // Test names may hold only letters, digits and underscores, so chapter -1 is spelled
        // "whole". The second range becomes ntsc_multi_set0_pgc0_chapter1_audio1.
        return std::string(r.disc) + "_set" + std::to_string(r.titleSet) + "_pgc" + std::to_string(r.pgc) +
               (r.chapter < 0 ? "_whole" : "_chapter" + std::to_string(r.chapter)) + "_audio" +
               std::to_string(r.audio);
    });

TEST(DvdInputNoAudio, PgcWithoutAudioGivesTheVideoAlone)
{
    DvdInputPlace place;
    // Audio 0 is accepted here although the PGC has no track; the second description below shows
    // that audio 1 is not.
    place.describe(discFolder("no_audio"), 0, 0, 0, 0, 1.0);
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(place.open(&ctx), 0);
    Delivered d = readAll(ctx);
    place.close(&ctx);
    EXPECT_EQ(d.codecs, std::vector<AVCodecID>{AV_CODEC_ID_MPEG2VIDEO});
    EXPECT_EQ(d.videoFrames, 30);
    EXPECT_EQ(d.readResult, AVERROR_EOF);

    place.describe(discFolder("no_audio"), 0, 0, 1, 0, 1.0);
    EXPECT_LT(place.open(&ctx), 0) << "audio 1 does not exist";
}

TEST(DvdInputClaim, ClaimsOnlyThePlaceholderByNameAndContent)
{
    DvdInputPlace place;
    place.describe(discFolder("one_chapter"), 0, 0, 0, 0, 3.5);
    // A program stream that happens to be called input.avs is libavformat's.
    fs::copy_file(discFolder("one_chapter") + "VTS_01_1.VOB", place.placeholder, fs::copy_options::overwrite_existing);
    AVFormatContext* ctx = nullptr;
    const EngineInputOpener* owner = nullptr;
    ASSERT_EQ(place.open(&ctx, &owner), 0);
    // The stored description is valid, so a wrong claim would open too; only the null owner shows
    // that the opener left the file alone.
    EXPECT_EQ(owner, nullptr);
    place.close(&ctx);

    // Right name, but neither the placeholder's content nor a media format: nobody may take it.
    testsupport::writeFile(place.placeholder, "WELCOME\n");
    EXPECT_LT(place.open(&ctx, &owner), 0);
    EXPECT_EQ(owner, nullptr);

    WriteInputPlaceholder(place.placeholder);
    ASSERT_EQ(place.open(&ctx, &owner), 0);
    EXPECT_NE(owner, nullptr);
    place.close(&ctx);
}

void copyDisc(const char* name, const fs::path& to)
{
    fs::create_directories(to);
    fs::copy(discFolder(name), to, fs::copy_options::recursive);
}

void setValue(const char* subkey, const char* text)
{
    // Replaces one value of a description already stored, so it has to run after describe.
    std::optional<RegistryKey> key = RegistryKey::create(kDvdParamKey);
    key->setSubkeyDefault(subkey, text);
    key->close();
}

// A description of title set 0, PGC 1 of a copy of ntsc_multi, changed in
// one way: other numbers, one subkey's text, or a damaged disc.
struct BadInput {
    // The defaults form a description that opens, which the refusal test proves first. A refusal
    // can then be put down to the one change.
    const char* what;
    int titleSet = 0, pgc = 1, audio = 0, subtitle = 0;
    double start = 0, end = 4.5;
    const char* subkey = nullptr;
    const char* text = nullptr;
    void (*damage)(const fs::path& disc) = nullptr;
};

// The subtitle comes before the times here but last in describe; numbers convert silently, so a
// swapped argument would still compile.
BadInput numbers(const char* what, int titleSet, int pgc, int audio, int subtitle, double start, double end)
{
    return {what, titleSet, pgc, audio, subtitle, start, end};
}

BadInput text(const char* what, const char* subkey, const char* value)
{
    BadInput b{what};
    b.subkey = subkey;
    b.text = value;
    return b;
}

BadInput damaged(const char* what, void (*damage)(const fs::path&))
{
    BadInput b{what};
    b.damage = damage;
    return b;
}

// Both copies are replaced, since the reader can fall back on an intact BUP.
void replaceIfo(const fs::path& disc, const char* stem, const std::string& bytes)
{
    for (const char* ext : {".IFO", ".BUP"})
        testsupport::writeFile(disc / (std::string(stem) + ext), bytes);
}

// The missing indices lie just past the end: the ranges above use PGC 2 and audio 1 of this disc,
// and the entries ask for PGC 3 and audio 2. The FIFO has no writer, so a plain blocking open of
// it would hang the test instead of failing.
const BadInput kBadInputs[] = {
    numbers("no such title set", 1, 0, 0, 0, 0, 4.5),
    numbers("no such PGC", 0, 3, 0, 0, 0, 4.5),
    numbers("negative PGC", 0, -1, 0, 0, 0, 4.5),
    numbers("no such audio stream", 0, 0, 2, 0, 0, 4.5),
    numbers("no such subtitle stream", 0, 0, 0, 1, 0, 4.5),
    numbers("end before start", 0, 0, 0, 0, 3.0, 2.0),
    numbers("empty range", 0, 0, 0, 0, 2.0, 2.0),
    numbers("range after the PGC", 0, 0, 0, 0, 50, 60),
    text("non-numeric title set", "ifo", "one"),
    text("start with a comma", "start", "0,5"),
    text("empty end", "end", ""),
    text("audio with trailing text", "audio", "1x"),
    text("non-numeric frame rate", "framerate", "29.97"),
    text("no path", "path", ""),
    damaged("folder without VIDEO_TS.IFO",
            [](const fs::path& d) { fs::remove(d / "VIDEO_TS.IFO"), fs::remove(d / "VIDEO_TS.BUP"); }),
    damaged("garbage title set IFO", [](const fs::path& d) { replaceIfo(d, "VTS_01_0", std::string(8192, 'Z')); }),
    damaged("truncated manager IFO",
            [](const fs::path& d) { replaceIfo(d, "VIDEO_TS", testsupport::readFile(d / "VIDEO_TS.IFO").substr(0, 100)); }),
    damaged("missing VOB", [](const fs::path& d) { fs::remove(d / "VTS_01_1.VOB"); }),
    damaged("truncated VOB", [](const fs::path& d) { fs::resize_file(d / "VTS_01_1.VOB", 20 * 2048); }),
    damaged("VOB that is a FIFO",
            [](const fs::path& d) { fs::remove(d / "VTS_01_1.VOB"), mkfifo((d / "VTS_01_1.VOB").c_str(), 0600); }),
};

TEST(DvdInputRefusal, EveryBadInputIsRefusedAtOpening)
{
    {
        DvdInputPlace place;
        BadInput base{"unchanged"};
        place.describe(discFolder("ntsc_multi"), base.titleSet, base.pgc, base.audio, base.start, base.end);
        AVFormatContext* ctx = nullptr;
        ASSERT_EQ(place.open(&ctx), 0) << "the unchanged description opens";
        place.close(&ctx);
    }
    for (const BadInput& bad : kBadInputs) {
        DvdInputPlace place;
        // A fresh copy for each entry keeps one entry's damage out of the next.
        fs::path disc = place.dir.path() / "disc";
        copyDisc("ntsc_multi", disc);
        place.describe(disc.string() + "/", bad.titleSet, bad.pgc, bad.audio, bad.start, bad.end, bad.subtitle);
        if (bad.subkey)
            setValue(bad.subkey, bad.text);
        if (bad.damage)
            bad.damage(disc);
        AVFormatContext* ctx = nullptr;
        int rc = place.open(&ctx);
        EXPECT_LT(rc, 0) << bad.what;
        EXPECT_EQ(ctx, nullptr) << bad.what;
        // EXPECT doesn't stop the loop, so an input that opened against expectation is still
        // closed.
        if (rc == 0)
            place.close(&ctx);
    }
}

TEST(DvdInputRefusal, NoDescriptionIsRefused)
{
    // The place writes a placeholder and points the configuration at a new directory, but describe
    // is never called, so the claim finds no parameters.
    DvdInputPlace place;
    AVFormatContext* ctx = nullptr;
    EXPECT_LT(place.open(&ctx), 0);
}

// A title set whose IFO and BUP are both unreadable is refused; the disc's
// other title set still converts.
TEST(DvdInputRefusal, UnreadableTitleSetLeavesTheOthersConvertible)
{
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    copyDisc("two_sets", disc);
    // VTS_02 is title set 1 in the descriptions below, which count from 0.
    replaceIfo(disc, "VTS_02_0", std::string(8192, 'Z'));
    place.describe(disc.string() + "/", 1, 0, 0, 0, 3.0);
    AVFormatContext* ctx = nullptr;
    EXPECT_LT(place.open(&ctx), 0);
    place.describe(disc.string() + "/", 0, 0, 0, 0, 4.0);
    ASSERT_EQ(place.open(&ctx), 0);
    Delivered d = readAll(ctx);
    place.close(&ctx);
    // 4.0 s at 30 pictures to a second of disc time.
    EXPECT_EQ(d.videoFrames, 120);
    EXPECT_EQ(d.readResult, AVERROR_EOF);
}

// The one_chapter VOB with its NAV packs, to edit their links.
struct NavChain {
    // The whole file in memory. Edits through sector() and link() reach the disc only when the
    // test writes vob back.
    std::string vob;
    std::vector<size_t> navs; // sectors

    explicit NavChain(const fs::path& disc) : vob(testsupport::readFile(disc / "VTS_01_1.VOB"))
    {
        // Expects a file of whole sectors. Stream 0xBF marks a NAV pack, and each one opens a
        // VOBU, so navs lists the VOBU starts in ascending order.
        for (size_t n = 0; n * kSectorSize < vob.size(); ++n)
            if (packStream(sector(n)).streamId == 0xBF)
                navs.push_back(n);
    }
    uint8_t* sector(size_t n) { return reinterpret_cast<uint8_t*>(vob.data() + n * kSectorSize); }
    // next_vobu of the DSI: 314 bytes into it, behind the PCI packet.
    void link(size_t nav, uint32_t next)
    {
        // Stored big-endian at bytes 1345 to 1348. The DSI packet starts at 1024, and its 6-byte
        // header and substream byte put the data at 1031.
        for (int i = 0; i < 4; ++i)
            sector(navs[nav])[1031 + 314 + i] = static_cast<uint8_t>(next >> (24 - 8 * i));
    }
};

Delivered readOneChapter(DvdInputPlace& place, const fs::path& disc)
{
    place.describe(disc.string() + "/", 0, 0, 0, 0, 3.5);
    AVFormatContext* ctx = nullptr;
    // A refused opening returns an empty result with 0 pictures, so the caller's frame count
    // fails.
    if (place.open(&ctx) != 0)
        return {};
    Delivered d = readAll(ctx);
    place.close(&ctx);
    return d;
}

void expectSteadyClock(const Delivered& d)
{
    std::vector<int64_t> pts = d.videoPts;
    std::sort(pts.begin(), pts.end());
    ASSERT_FALSE(pts.empty());
    // 3003 ticks of 1/90000 s is one picture at 30000/1001 per second, so 105 pictures should span
    // 104 * 3003 = 312312.
    EXPECT_NEAR(pts.back() - pts.front(), (d.videoFrames - 1) * 3003, 3 * 3003);
}

// Marks cell 0 of PGC 0 interleaved in both copies of the title set's tables.
void markFirstCellInterleaved(const fs::path& disc)
{
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = testsupport::readFile(disc / name);
        // Reads big-endian. The uint8_t casts keep bytes above 0x7F from being sign-extended.
        auto u32 = [&](size_t at) {
            return size_t{uint8_t(ifo[at])} << 24 | size_t{uint8_t(ifo[at + 1])} << 16 | size_t{uint8_t(ifo[at + 2])} << 8 |
                   uint8_t(ifo[at + 3]);
        };
        // The tables chain by offsets: 0xCC holds the PGC table's sector, byte 12 of that table
        // the first PGC's offset from the table's start, and 0xE8 in the PGC the offset of its
        // cell playback entries from the PGC's start.
        size_t pgcit = u32(0xCC) * 2048;
        size_t pgc = pgcit + u32(pgcit + 12);
        size_t cells = pgc + (size_t{uint8_t(ifo[pgc + 0xE8])} << 8 | uint8_t(ifo[pgc + 0xE9]));
        // Bit 2 of a cell entry's first byte is the interleaved flag; the other bits are kept.
        ifo[cells] = static_cast<char>(ifo[cells] | 0x04);
        testsupport::writeFile(disc / name, ifo);
    }
}

// In an interleaved angle block the VOBUs of one angle alternate with the
// other angles'; the NAV packs chain the angle's own. A chain that leaps
// over a VOBU of an interleaved cell here stands for that: the VOBU is not
// delivered, and the clock runs on over the leap.
TEST(DvdInputAngles, FollowsTheNavPackChainOfVobus)
{
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    copyDisc("one_chapter", disc);
    markFirstCellInterleaved(disc);
    NavChain chain(disc);
    ASSERT_GE(chain.navs.size(), 4u);
    VobuLinks links;
    ASSERT_TRUE(navPackLinks(chain.sector(chain.navs[1]), links));
    // Links are distances in sectors from the linking NAV pack, not positions in the file.
    EXPECT_EQ(links.next, chain.navs[2] - chain.navs[1]);
    // Read before the edit, to learn how many pictures the leap should cost.
    uint32_t skippedStart = 0, skippedEnd = 0;
    ASSERT_TRUE(navPackTimes(chain.sector(chain.navs[2]), skippedStart, skippedEnd));
    // VOBU 1 now points at VOBU 3, leaving out VOBU 2. The top bit flags the link as valid; the
    // distance sits in the low bits.
    chain.link(1, 0x80000000u | static_cast<uint32_t>(chain.navs[3] - chain.navs[1]));
    testsupport::writeFile(disc / "VTS_01_1.VOB", chain.vob);

    Delivered d = readOneChapter(place, disc);
    // The times are 90 kHz ticks: a VOBU of 15 pictures would span 45045, and 45045 / 3003 = 15.
    int skippedFrames = static_cast<int>((skippedEnd - skippedStart) / 3003);
    EXPECT_GT(skippedFrames, 0);
    EXPECT_EQ(d.videoFrames, 105 - skippedFrames);
    expectSteadyClock(d);
}

// A damaged link is not followed, in an interleaved cell or not: the VOBUs
// are read as they lie and the whole range comes out.
TEST(DvdInputAngles, DamagedNavLinksAreNotFollowed)
{
    // Each link is wrong in its own way. The second lands on a real NAV pack, number 5, but in the
    // other cell, so only the cell's bound can reject it; the last two stay within the cell but
    // hit no VOBU start.
    const struct {
        const char* what;
        size_t nav;
        uint32_t (*next)(const NavChain& c, size_t nav);
    } cases[] = {
        {"far past the cell", 1, [](const NavChain&, size_t) { return 0x80000000u | 100000u; }},
        {"past the first cell into the second", 2,
         [](const NavChain& c, size_t nav) { return 0x80000000u | static_cast<uint32_t>(c.navs[5] - c.navs[nav]); }},
        {"back into its own VOBU", 1, [](const NavChain&, size_t) { return 0x80000000u | 1u; }},
        {"into the middle of the next VOBU", 1,
         [](const NavChain& c, size_t nav) { return 0x80000000u | static_cast<uint32_t>(c.navs[nav + 1] - c.navs[nav] + 2); }},
    };
    for (const auto& c : cases) {
      for (bool interleaved : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (interleaved ? ", interleaved" : ""));
        DvdInputPlace place;
        fs::path disc = place.dir.path() / "disc";
        copyDisc("one_chapter", disc);
        if (interleaved)
            markFirstCellInterleaved(disc);
        NavChain chain(disc);
        ASSERT_GE(chain.navs.size(), 7u); // 4 VOBUs in the first cell, 3 in the second
        chain.link(c.nav, c.next(chain, c.nav));
        testsupport::writeFile(disc / "VTS_01_1.VOB", chain.vob);
        Delivered d = readOneChapter(place, disc);
        EXPECT_EQ(d.videoFrames, 105);
        EXPECT_EQ(d.readResult, AVERROR_EOF);
        expectSteadyClock(d);
      }
    }
}

} // namespace
