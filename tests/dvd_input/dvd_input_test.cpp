#include "dvd_input_support.h"

#include "dvd/dvdreader.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using discs::AudioCodec;

AVCodecID codecOf(const discs::AudioTrack& a)
{
    return a.codec == AudioCodec::Ac3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
}

struct Range {
    const char* disc;
    int titleSet;
    int pgc;
    int chapter; // -1: the whole PGC
    int audio;
};

int framesOf(const Range& r)
{
    const discs::Title& title = discs::disc(r.disc).titleSets[size_t(r.titleSet)].titles[size_t(r.pgc)];
    return r.chapter < 0 ? discs::titleFrames(title) : discs::chapterFrames(title.chapters[size_t(r.chapter)]);
}

// The range as the job takes it from the DVD reader.
void readerRange(const Range& r, double& start, double& end)
{
    std::string folder = discFolder(r.disc);
    ASSERT_EQ(dvdreader_dvd_open(folder.data(), 0, 0), 0);
    dvdreader_set_titleset(r.titleSet);
    start = 0;
    end = dvdreader_get_pgc_time(r.pgc);
    if (r.chapter >= 0)
        dvdreader_get_chapter_time(r.pgc, r.chapter, start, end);
    dvdreader_close_reader();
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
    Delivered d = readAll(ctx);
    place.close(&ctx);
    EXPECT_EQ(ctx, nullptr);

    EXPECT_EQ(d.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_MPEG2VIDEO, codecOf(track)}));
    EXPECT_EQ(d.readResult, AVERROR_EOF);
    EXPECT_EQ(d.ioError, 0);
    EXPECT_EQ(d.videoFrames, framesOf(r));
    EXPECT_EQ(av_cmp_q(d.frameRate, {discs::frameRateNum(set.standard), discs::frameRateDen(set.standard)}), 0);
    EXPECT_EQ(d.channels, track.channels);
    EXPECT_NEAR(d.toneHz, track.toneHz, track.toneHz * 0.03);
    double audioSeconds = static_cast<double>(d.audioSamples) / d.sampleRate;
    double videoSeconds = discs::seconds(set.standard, d.videoFrames);
    EXPECT_NEAR(audioSeconds, videoSeconds, 0.1);

    // A clock that jumped back at a join would give repeated or crowded
    // times, one that jumped ahead a gap; either changes the span.
    std::vector<int64_t> pts = d.videoPts;
    std::sort(pts.begin(), pts.end());
    ASSERT_GT(pts.size(), d.videoFrames * 3u / 4);
    int64_t frameTicks = av_rescale_q(1, av_inv_q(d.frameRate), d.videoTimeBase);
    for (size_t i = 1; i < pts.size(); ++i)
        ASSERT_GT(pts[i] - pts[i - 1], frameTicks / 2) << "clock repeats at frame " << i;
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
        return std::string(r.disc) + "_set" + std::to_string(r.titleSet) + "_pgc" + std::to_string(r.pgc) +
               (r.chapter < 0 ? "_whole" : "_chapter" + std::to_string(r.chapter)) + "_audio" +
               std::to_string(r.audio);
    });

TEST(DvdInputClaim, ClaimsOnlyThePlaceholderByNameAndContent)
{
    DvdInputPlace place;
    place.describe(discFolder("one_chapter"), 0, 0, 0, 0, 3.5);
    // A program stream that happens to be called input.avs is libavformat's.
    fs::copy_file(discFolder("one_chapter") + "VTS_01_1.VOB", place.placeholder, fs::copy_options::overwrite_existing);
    AVFormatContext* ctx = nullptr;
    const EngineInputOpener* owner = nullptr;
    ASSERT_EQ(place.open(&ctx, &owner), 0);
    EXPECT_EQ(owner, nullptr);
    place.close(&ctx);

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

struct BadInput {
    const char* what;
    void (*prepare)(DvdInputPlace& place, const fs::path& disc);
};

void setValue(const char* subkey, const char* text)
{
    std::optional<RegistryKey> key = RegistryKey::create(kDvdParamKey);
    key->setSubkeyDefault(subkey, text);
    key->close();
}

void describeDisc(DvdInputPlace& place, const fs::path& disc)
{
    place.describe(disc.string() + "/", 0, 1, 0, 0, 4.5);
}

const BadInput kBadInputs[] = {
    {"no description", [](DvdInputPlace&, const fs::path&) {}},
    {"folder without VIDEO_TS.IFO",
     [](DvdInputPlace& p, const fs::path& disc) {
         describeDisc(p, disc);
         fs::remove(disc / "VIDEO_TS.IFO");
         fs::remove(disc / "VIDEO_TS.BUP");
     }},
    {"garbage title set IFO",
     [](DvdInputPlace& p, const fs::path& disc) {
         describeDisc(p, disc);
         for (const char* f : {"VTS_01_0.IFO", "VTS_01_0.BUP"})
             testsupport::writeFile(disc / f, std::string(8192, '\x5a'));
     }},
    {"truncated manager IFO",
     [](DvdInputPlace& p, const fs::path& disc) {
         describeDisc(p, disc);
         for (const char* f : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"})
             fs::resize_file(disc / f, 100);
     }},
    {"missing VOB",
     [](DvdInputPlace& p, const fs::path& disc) {
         describeDisc(p, disc);
         fs::remove(disc / "VTS_01_1.VOB");
     }},
    {"truncated VOB",
     [](DvdInputPlace& p, const fs::path& disc) {
         describeDisc(p, disc);
         fs::resize_file(disc / "VTS_01_1.VOB", 20 * 2048);
     }},
    {"no such title set", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 1, 0, 0, 0, 4.5); }},
    {"no such PGC", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 3, 0, 0, 4.5); }},
    {"no such audio stream", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 0, 2, 0, 4.5); }},
    {"no such subtitle stream",
     [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 0, 0, 0, 4.5, 1); }},
    {"negative PGC", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, -1, 0, 0, 4.5); }},
    {"end before start", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 0, 0, 3.0, 2.0); }},
    {"empty range", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 0, 0, 2.0, 2.0); }},
    {"range after the PGC", [](DvdInputPlace& p, const fs::path& d) { p.describe(d.string() + "/", 0, 0, 0, 50, 60); }},
    {"non-numeric title set",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("ifo", "one");
     }},
    {"start with a comma",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("start", "0,5");
     }},
    {"empty end",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("end", "");
     }},
    {"audio with trailing text",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("audio", "1x");
     }},
    {"non-numeric frame rate",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("framerate", "29.97");
     }},
    {"no path",
     [](DvdInputPlace& p, const fs::path& d) {
         describeDisc(p, d);
         setValue("path", "");
     }},
};

TEST(DvdInputRefusal, EveryBadInputIsRefusedAtOpening)
{
    for (const BadInput& bad : kBadInputs) {
        DvdInputPlace place;
        fs::path disc = place.dir.path() / "disc";
        copyDisc("ntsc_multi", disc);
        bad.prepare(place, disc);
        AVFormatContext* ctx = nullptr;
        const EngineInputOpener* owner = nullptr;
        int rc = place.open(&ctx, &owner);
        EXPECT_LT(rc, 0) << bad.what;
        EXPECT_EQ(ctx, nullptr) << bad.what;
        if (rc == 0)
            place.close(&ctx);
    }
}

// A sector that cannot be read ends reading with an error the byte stream
// keeps, not with a quiet end of the range.
TEST(DvdInputRefusal, UnreadableSectorIsAnErrorNotTheEnd)
{
    DvdInputPlace place;
    fs::path disc = place.dir.path() / "disc";
    copyDisc("ntsc_multi", disc);
    place.describe(disc.string() + "/", 0, 0, 0, 0, 6.5);
    AVFormatContext* ctx = nullptr;
    ASSERT_EQ(place.open(&ctx), 0);
    fs::resize_file(disc / "VTS_01_1.VOB", 60 * 2048);
    Delivered d = readAll(ctx);
    place.close(&ctx);
    EXPECT_EQ(d.ioError, AVERROR(EIO));
    EXPECT_LT(d.readResult, 0);
    EXPECT_LT(d.videoFrames, 195);
}

} // namespace
