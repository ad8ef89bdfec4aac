// The whole conversion on a generated disc: rows through RunJob, the real
// runner and engine, the DVD input; the outputs decoded back.
#include "../engine/decode_back.h"
#include "formats/dvd/dvd_input.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

// Tone of the first channel between 0.3 s and the end less 0.3 s.
double toneOf(const DecodedAudio& audio)
{
    size_t from = size_t(0.3 * audio.sample_rate);
    size_t to = audio.samples.size() > from + size_t(0.3 * audio.sample_rate)
                    ? audio.samples.size() - size_t(0.3 * audio.sample_rate)
                    : from;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (audio.samples[i - 1] < 0) != (audio.samples[i] < 0);
    return to > from ? crossings / 2.0 / (double(to - from) / audio.sample_rate) : 0;
}

double durationOf(const std::string& path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ic, nullptr);
    double seconds = ic->duration > 0 ? ic->duration / 1e6 : 0;
    avformat_close_input(&ic);
    return seconds;
}

// A session with the shipped profiles over the real engine, converting into
// a folder of its own.
class JobEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        dvd_input_register();
        ASSERT_TRUE(loadProfiles(session.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
    }
    testsupport::TempDir config, out;
    Session session;
};

} // namespace

TEST_F(JobEndToEnd, ChosenAudioTrackAndRenamedChapterReachTheOutputs)
{
    ProfileTable& t = session.profiles;
    t.currentProfile = 0; // the classic MPEG-4 320x240 profile
    ASSERT_STREQ(t.current().type, "mp4");

    TreeListModel& list = session.titleRows;
    TitleModel& titles = session.disc.titles;
    NullTracks tracks;
    ASSERT_TRUE(OpenDVDFolder(session, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
    std::string label = titles.entries[0].volumeLabel;

    // PGC 0 whole with the French MPEG track; PGC 2 unchecked with its second
    // chapter renamed.
    list.setAllChecks(0);
    list.nodeAtRow(0)->record.isChecked = 1;
    titles.pgc(0, 0)->audioChoice = 1;
    list.expandNode(list.nodeAtRow(2), 2);
    list.nodeAtRow(4)->record.isChecked = 1;
    list.selectRow(4);
    auto rename = beginRename(session);
    ASSERT_TRUE(rename);
    finishRename(session, *rename, "Intro");

    session.settings.outputFolder = out.path().string();
    Job job = makeJob(session);
    RunJob(job);
    EXPECT_EQ(session.control.result(), kJobFinished);
    EXPECT_TRUE(job.failures.empty());

    std::string whole = out.file(label + "_0000.mp4"), chapter = out.file("Intro.mp4");
    ASSERT_TRUE(std::filesystem::exists(whole));
    ASSERT_TRUE(std::filesystem::exists(chapter));
    EXPECT_NEAR(durationOf(whole), titles.pgc(0, 0)->duration, 0.3);
    EXPECT_NEAR(durationOf(chapter), titles.pgc(0, 2)->chapters[1].duration, 0.3);
    EXPECT_NEAR(toneOf(decodeAudio(whole)), 660, 15);   // the French track
    EXPECT_NEAR(toneOf(decodeAudio(chapter)), 440, 15); // PGC 2 keeps the first track
    DecodedPicture picture = decodeFirstPicture(whole);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
}

// The chapters of an audio profile become the numbered tracks of an album
// named after the disc, each titled after its row.
TEST_F(JobEndToEnd, ChaptersOfAnAudioProfileAreNumberedTracks)
{
    ProfileTable& t = session.profiles;
    for (t.currentProfile = 0; std::string(t.current().name) != "MP3 192 kbit/s with tags"; ++t.currentProfile)
        ASSERT_LT(t.currentProfile, t.count);
    t.records[t.currentProfile].info_title[0] = t.records[t.currentProfile].info_album[0] = 0;

    NullTracks tracks;
    ASSERT_TRUE(OpenDVDFolder(session, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
    TreeListModel& list = session.titleRows;
    list.setAllChecks(0);
    list.expandNode(list.nodeAtRow(0), 0);
    for (int row = 1; row <= 3; ++row)
        list.nodeAtRow(row)->record.isChecked = 1;
    session.settings.outputFolder = out.path().string();
    Job job = makeJob(session);
    RunJob(job);
    ASSERT_TRUE(job.failures.empty());

    std::string label = session.disc.titles.entries[0].volumeLabel;
    for (int k = 0; k < 3; ++k) {
        std::string base = session.disc.titles.pgc(0, 0)->chapters[static_cast<size_t>(k)].baseName;
        AVFormatContext* ic = nullptr;
        ASSERT_EQ(avformat_open_input(&ic, out.file(base + ".mp3").c_str(), nullptr, nullptr), 0) << base;
        auto tag = [&](const char* key) {
            const AVDictionaryEntry* e = av_dict_get(ic->metadata, key, nullptr, 0);
            return std::string(e ? e->value : "");
        };
        EXPECT_EQ(tag("track"), std::to_string(k + 1) + "/3");
        EXPECT_EQ(tag("title"), base);
        EXPECT_EQ(tag("album"), label);
        EXPECT_EQ(tag("genre"), "Soundtrack");
        avformat_close_input(&ic);
    }
}
