// The whole conversion on a generated disc: rows through RunJob, the real
// runner and engine, the DVD input; the outputs decoded back.
#include "../engine/decode_back.h"
#include "conversion/side_by_side.h"
#include "conversion/worker.h"
#include "formats/dvd/dvd_input.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "profile_choice.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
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

namespace {

// Packets per stream: the codec and every packet's time, in milliseconds.
std::vector<std::string> streamTimes(const std::string& path)
{
    AVFormatContext* ic = nullptr;
    std::vector<std::string> streams;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return streams;
    avformat_find_stream_info(ic, nullptr);
    std::vector<std::vector<int64_t>> times(ic->nb_streams);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ic, packet) >= 0) {
        AVRational tb = ic->streams[packet->stream_index]->time_base;
        times[size_t(packet->stream_index)].push_back(av_rescale_q(packet->pts, tb, AVRational{1, 1000}));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        std::sort(times[i].begin(), times[i].end());
        std::string text = avcodec_get_name(ic->streams[i]->codecpar->codec_id);
        for (int64_t t : times[i])
            text += " " + std::to_string(t);
        streams.push_back(text);
    }
    avformat_close_input(&ic);
    return streams;
}

// Seconds of pictures in a file.
double videoSeconds(const std::string& path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ic, nullptr);
    int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    double seconds = video < 0 ? 0 : ic->streams[video]->duration * av_q2d(ic->streams[video]->time_base);
    avformat_close_input(&ic);
    return seconds;
}

// The files a folder holds, by name.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files[e.path().filename().string()] = testsupport::readFile(e.path());
    return files;
}

// Rows side by side on the real engine and the DVD input.
class RowsSideBySideEndToEnd : public JobEndToEnd {
protected:
    void SetUp() override
    {
        JobEndToEnd::SetUp();
        NullTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
    }
    void useProfile(const std::string& name) { ASSERT_TRUE(chooseProfile(session, name)) << "no profile " << name; }
    // The checked rows converted into `folder` with `threads`.
    Job convert(const std::filesystem::path& folder, int threads)
    {
        std::filesystem::create_directories(folder);
        session.settings.outputFolder = folder.string();
        session.runner.threads = threads;
        Job job = makeJob(session);
        RunJob(job);
        return job;
    }
    std::string label() const { return session.disc.titles.entries[0].volumeLabel; }
};

// Stops the job once every row of it is running and has output something.
struct StopWhenAllRun : ProgressView {
    explicit StopWhenAllRun(Job& job) : job(job) {}
    void showPercent(int, const std::string&) override {}
    void showStatus(const std::string&) override
    {
        JobSnapshot now = job.progress.snapshot();
        bool allOutput = std::all_of(now.running.begin(), now.running.end(),
                                     [](const RunningRow& r) { return r.encodedSeconds > 0; });
        if (now.running.size() == job.rows.size() && allOutput)
            job.control.stop();
    }
    void endProgress(int) override {}
    Job& job;
};

// The engine, some milliseconds slower per packet, so that every run of a
// short title lasts past its first progress report on any machine.
struct SlowStop : EngineStopSource {
    explicit SlowStop(const EngineStopSource* job) : job(job) {}
    bool stop_requested() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return job->stop_requested();
    }
    const EngineStopSource* job;
};

int slowEngine(int argc, char** argv, const EngineRunHooks& hooks)
{
    SlowStop stop(hooks.stop);
    EngineRunHooks slowed = hooks;
    slowed.stop = &stop;
    return ffmpeg_run(argc, argv, slowed);
}

} // namespace

// Chapters converted side by side make the files one at a time makes: byte
// for byte for MPEG-4 and the audio profiles, the same streams and times
// for H.264 (whose frame threads differ).
TEST_F(RowsSideBySideEndToEnd, ChapterRowsMakeTheFilesOfOneAtATime)
{
    TreeListModel& list = session.titleRows;
    list.setAllChecks(0);
    list.expandNode(list.nodeAtRow(0), 0);
    for (int row = 1; row <= 3; ++row)
        list.nodeAtRow(row)->record.isChecked = 1;
    const struct {
        const char* profile;
        bool byteForByte;
    } cases[] = {{"Zune MPEG-4 320x240", true},
                 {"MP3 128 kbit/s", true},
                 {"M4A 128 kbit/s", true},
                 {"Zune H.264 320x240", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        useProfile(c.profile);
        ASSERT_EQ(splitThreads(6, session.profiles.current(), 3).lanes, 3);
        std::filesystem::path one = out.path() / c.profile / "one", side = out.path() / c.profile / "side";
        EXPECT_TRUE(convert(one, 1).failures.empty());
        EXPECT_TRUE(convert(side, 6).failures.empty());
        std::map<std::string, std::string> oneAtATime = filesIn(one), sideBySide = filesIn(side);
        ASSERT_EQ(oneAtATime.size(), 3u);
        ASSERT_EQ(sideBySide.size(), 3u);
        for (const auto& [name, bytes] : oneAtATime) {
            ASSERT_TRUE(sideBySide.count(name)) << name;
            if (c.byteForByte)
                EXPECT_TRUE(sideBySide[name] == bytes) << name;
            else
                EXPECT_EQ(streamTimes((side / name).string()), streamTimes((one / name).string())) << name;
        }
    }
}

// Stop while every row runs: each run ends, and each cut file is kept,
// playable, with nothing left beside it.
TEST_F(RowsSideBySideEndToEnd, StopEndsEveryRunningRowAndKeepsEachCutFile)
{
    Session slow{{slowEngine}};
    ASSERT_TRUE(loadProfiles(slow.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
    NullTracks tracks;
    ASSERT_TRUE(OpenDVDFolder(slow, kDiscs + "ntsc_multi/VIDEO_TS", tracks));
    slow.titleRows.setAllChecks(0);
    for (int pgc = 0; pgc < 3; ++pgc)
        slow.titleRows.nodeAtRow(pgc)->record.isChecked = 1;
    slow.settings.outputFolder = out.path().string();
    slow.runner.threads = 3;
    Job job = makeJob(slow);
    StopWhenAllRun view(job);
    ConversionWorker worker(job, view);
    worker.start();
    worker.join();
    EXPECT_EQ(slow.control.result(), kJobStopped);
    std::vector<std::string> expected, cut;
    for (int pgc = 0; pgc < 3; ++pgc)
        expected.push_back(out.file(label() + "_000" + std::to_string(pgc) + ".mp4"));
    for (const CutShortFile& file : job.cutShort)
        cut.push_back(file.path);
    EXPECT_EQ(cut, expected);
    for (int pgc = 0; pgc < 3; ++pgc) {
        double seconds = videoSeconds(expected[size_t(pgc)]);
        EXPECT_GT(seconds, 0) << expected[size_t(pgc)];
        EXPECT_LT(seconds, slow.disc.titles.pgc(0, pgc)->duration - 0.5) << expected[size_t(pgc)];
    }
    EXPECT_EQ(filesIn(out.path()).size(), 3u); // no temporary file left
}

// A row whose run fails among rows beside it is reported with its run's
// reason; the other rows make their files.
TEST_F(RowsSideBySideEndToEnd, AFailingRowIsReportedAndTheOthersFinish)
{
    useProfile("MP3 128 kbit/s");
    session.titleRows.setAllChecks(1);
    session.disc.titles.pgc(0, 1)->audioChoice = 5; // a track the PGC does not have
    Job job = convert(out.path(), 3);
    ASSERT_EQ(job.failures.size(), 1u);
    EXPECT_EQ(job.failures[0].output, out.file(label() + "_0001.mp3"));
    EXPECT_NE(job.failures[0].reason, "the conversion failed") << "the run's own words";
    std::map<std::string, std::string> files = filesIn(out.path());
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.count(label() + "_0000.mp3") && files.count(label() + "_0002.mp3"));
}
