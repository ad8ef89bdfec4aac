// A row converted in pieces side by side is one row to the user: the file
// one run makes (its pictures in order at their times, its sound on the same
// grid with no seam to hear), Stop and failures as for any row. On the
// generated discs, with pieces of a second.
#include "../../dvd_input/dvd_input_support.h"
#include "../../dvd_input/faulty_disc.h"
#include "../../stitch/joined_media.h"
#include "conversion/segments.h"
#include "conversion/worker.h"
#include "disc/dvd_layout.h"
#include "engine/run_log.h"
#include "session/rename.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "session/track_lists.h"
#include "profile_choice.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

namespace {

const std::string kDiscs = std::string(VELMORA_BINARY_DIR) + "/discs/";
constexpr double kPieceSeconds = 1;
constexpr int kThreads = 6;

struct NullTracks : TrackLists {
    void showSubtitles(const std::vector<std::string>&, int) override {}
    void showAudio(const std::vector<std::string>&, int) override {}
};

int discFrameCode(const AVFrame* f)
{
    return dvdinput_detail::frameCode(f, 30);
}

// A session over the shipped profiles with one row checked: PGC 0 whole.
class SegmentedRow : public testing::Test {
protected:
    explicit SegmentedRow(EngineEntryPoints engine = {}) : session(engine) {}
    void open(const std::string& disc)
    {
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        dvd_input_register();
        ASSERT_TRUE(loadProfiles(session.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
        NullTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, kDiscs + disc + "/VIDEO_TS", tracks));
        session.titleRows.setAllChecks(0);
        session.titleRows.nodeAtRow(0)->record.isChecked = 1;
    }
    void useProfile(const std::string& name) { ASSERT_TRUE(chooseProfile(session, name)) << "no profile " << name; }
    Job job(const std::filesystem::path& folder, int threads)
    {
        std::filesystem::create_directories(folder);
        session.settings.outputFolder = folder.string();
        session.runner.threads = threads;
        Job j = makeJob(session);
        j.minPieceSeconds = kPieceSeconds;
        return j;
    }
    // The one output file of `folder`.
    static std::string onlyFile(const std::filesystem::path& folder)
    {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            files.push_back(e.path().string());
        EXPECT_EQ(files.size(), 1u) << folder;
        return files.empty() ? std::string() : files.front();
    }
    testsupport::TempDir config, out;
    Session session;
};

struct Case {
    const char* disc;
    const char* profile;
};

// An MP4's boxes at its top level, in order (the index before the media
// data, for players that start at once); empty for other files.
std::vector<std::string> topBoxes(const std::string& bytes)
{
    std::vector<std::string> boxes;
    for (size_t at = 0; bytes.size() >= at + 8 && bytes.compare(4, 4, "ftyp") == 0;) {
        const auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(bytes[at + i])); };
        boxes.push_back(bytes.substr(at + 4, 4));
        const size_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

// What a player reads of a file besides its streams: its tags ("tag=value")
// and its chapters ("start title", milliseconds).
std::vector<std::string> tagsAndChapters(const std::string& path)
{
    std::vector<std::string> lines;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return lines;
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(ic->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        lines.push_back(std::string(tag->key) + "=" + tag->value);
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
        const AVChapter* c = ic->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        lines.push_back(std::to_string(av_rescale_q(c->start, c->time_base, {1, 1000})) + " " +
                        (title ? title->value : ""));
    }
    avformat_close_input(&ic);
    return lines;
}

class PiecesGiveTheOneRunFile : public SegmentedRow, public testing::WithParamInterface<Case> {};

TEST_P(PiecesGiveTheOneRunFile, PicturesTimesAndASeamlessTone)
{
    const Case& c = GetParam();
    open(c.disc);
    useProfile(c.profile);
    Job single = job(out.path() / "one", 1);
    RunJob(single);
    ASSERT_TRUE(single.failures.empty()) << single.failures.front().reason;
    Job pieces = job(out.path() / "pieces", kThreads);
    const std::vector<SegmentPlan> plans = planJobPieces(pieces);
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_GE(plans[0].pieces.size(), 3u);
    RunJob(pieces);
    ASSERT_TRUE(pieces.failures.empty()) << pieces.failures.front().reason;

    const std::string onePath = onlyFile(out.path() / "one"), joinedPath = onlyFile(out.path() / "pieces");
    EXPECT_EQ(tagsAndChapters(joinedPath), tagsAndChapters(onePath));
    const std::string oneBytes = testsupport::readFile(onePath), joinedBytes = testsupport::readFile(joinedPath);
    EXPECT_EQ(topBoxes(joinedBytes), topBoxes(oneBytes));
    if (onePath.ends_with(".mp3")) {
        // Its ID3 tags are the engine's own bytes: ID3v2.3 at the start, ID3v1 at the end.
        EXPECT_EQ(joinedBytes.substr(joinedBytes.size() - 128), oneBytes.substr(oneBytes.size() - 128));
        const auto id3v2 = [](const std::string& b) {
            const auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(b[i]) & 0x7F); };
            return b.substr(0, 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)));
        };
        ASSERT_EQ(oneBytes.substr(0, 3), "ID3");
        EXPECT_EQ(id3v2(joinedBytes), id3v2(oneBytes));
    }

    const DecodedFile one = decodeFile(onePath, discFrameCode);
    const DecodedFile joined = decodeFile(joinedPath, discFrameCode);
    EXPECT_EQ(joined.codes, one.codes);
    EXPECT_EQ(joined.times, one.times);
    EXPECT_EQ(joined.samples.size(), one.samples.size());
    EXPECT_NEAR(joined.audioStart, one.audioStart, 0.0011);
    const int rate = one.sampleRate;
    const double level = rms(one.samples, size_t(rate), size_t(rate) / 2);
    // The tone keeps its phase wherever the one-run file's is steady (the
    // coding noise moves it by a tenth of a sample; a resampler out of phase
    // or a lost sample by half or more), and no seam dips or clicks where
    // the one-run file does not (a disc's cells may leave a gap of their own).
    for (size_t from = 0; from + 8192 <= one.samples.size(); from += 4096) {
        if (rms(one.samples, from, 4096) < 0.95 * level || rms(one.samples, from + 4096, 4096) < 0.95 * level)
            continue;
        EXPECT_NEAR(toneShiftSamples(one.samples, joined.samples, from, 8192, 440, rate), 0, 0.25)
            << "at " << double(from) / rate << " s";
    }
    for (size_t k = 1; k < plans[0].pieces.size(); ++k) {
        const size_t seam = size_t(plans[0].pieces[k].at * rate / 90000);
        for (size_t from = seam - size_t(rate) / 10; from < seam + size_t(rate) / 10; from += 256)
            EXPECT_NEAR(rms(joined.samples, from, 512), rms(one.samples, from, 512), 0.1 * level)
                << "seam " << k << " at " << double(from) / rate << " s";
    }
}

// Cells that are files of their own (a clock jump at each) and one stream
// cut into cells (sound muxed into the next cell); every container, with
// and without tags, resampled and not.
INSTANTIATE_TEST_SUITE_P(Rows, PiecesGiveTheOneRunFile,
                         testing::Values(Case{"ntsc_multi", "Zune MPEG-4 320x240"},
                                         Case{"ntsc_multi", "Zune H.264 320x240"},
                                         Case{"ntsc_multi", "Player MPEG-4 320x240 (small files)"},
                                         Case{"joined_ntsc", "Zune MPEG-4 320x240"},
                                         Case{"ntsc_multi", "M4A 160 kbit/s with tags"},
                                         Case{"ntsc_multi", "AAC 96 kbit/s with tags"},
                                         Case{"ntsc_multi", "MP3 192 kbit/s with tags"},
                                         Case{"ntsc_multi", "WMA 64 kbit/s with tags"},
                                         Case{"ntsc_multi", "WMA 128 kbit/s"}),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = std::string(info.param.disc) + "_" + info.param.profile;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The engine with every piece but the first some milliseconds slower per
// packet, so that the first is done while the others still run.
std::atomic<bool> firstPieceDone{false};

struct SlowStop : EngineStopSource {
    explicit SlowStop(const EngineStopSource* job) : job(job) {}
    bool stop_requested() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return job->stop_requested();
    }
    const EngineStopSource* job;
};

int laterPiecesSlow(int argc, char** argv, const EngineRunHooks& hooks)
{
    const bool first = std::any_of(argv, argv + argc, [](const char* a) { return a && std::strncmp(a, "0/", 2) == 0; });
    SlowStop stop(hooks.stop);
    EngineRunHooks slowed = hooks;
    if (!first)
        slowed.stop = &stop;
    const int result = ffmpeg_run(argc, argv, slowed);
    if (first)
        firstPieceDone = true;
    return result;
}

// Stops the job once the row's first piece is done.
struct StopAfterFirstPiece : ProgressView {
    explicit StopAfterFirstPiece(Job& job) : job(job) {}
    void showPercent(int, const std::string&) override {}
    void showStatus(const std::string&) override
    {
        if (firstPieceDone)
            job.control.stop();
    }
    void endProgress(int) override {}
    Job& job;
};

class SlowSegmentedRow : public SegmentedRow {
protected:
    SlowSegmentedRow() : SegmentedRow(EngineEntryPoints{laterPiecesSlow}) {}
};

// A Stop while pieces run keeps the row's file up to the first piece not
// done, joined: playable, its pictures the row's first, cut at that seam.
TEST_F(SlowSegmentedRow, StopKeepsAPlayableFileCutAtTheFirstSeamNotReached)
{
    open("ntsc_multi");
    useProfile("Zune MPEG-4 320x240");
    Job stopped = job(out.path(), kThreads);
    const std::vector<SegmentPlan> plans = planJobPieces(stopped);
    ASSERT_FALSE(plans.empty());
    StopAfterFirstPiece view(stopped);
    ConversionWorker worker(stopped, view);
    worker.start();
    worker.join();
    EXPECT_EQ(session.control.result(), kJobStopped);
    ASSERT_EQ(stopped.cutShort.size(), 1u);
    const DecodedFile cut = decodeFile(stopped.cutShort.front().path, discFrameCode);
    std::vector<int> firstPiece(size_t(plans[0].pieces[1].at / 3003));
    std::iota(firstPiece.begin(), firstPiece.end(), 0);
    EXPECT_EQ(cut.codes, firstPiece);
    EXPECT_NEAR(double(cut.samples.size()) / cut.sampleRate, double(plans[0].pieces[1].at) / 90000, 0.05);
    EXPECT_EQ(onlyFile(out.path()), stopped.cutShort.front().path); // no piece left beside it
}

// An engine whose third piece fails, in words of its own.
std::string thirdPiece; // its -segment start

int thirdPieceFails(int argc, char** argv, const EngineRunHooks& hooks)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-segment") == 0 && std::string(argv[i + 1]).rfind(thirdPiece, 0) == 0) {
            hooks.log->add(MessageOrigin::Engine, "the third piece cannot be made\n");
            return -3;
        }
    return ffmpeg_run(argc, argv, hooks);
}

class FailingSegmentedRow : public SegmentedRow {
protected:
    FailingSegmentedRow() : SegmentedRow(EngineEntryPoints{thirdPieceFails}) {}
};

// A piece that fails fails the row with its reason; no file is left.
TEST_F(FailingSegmentedRow, APieceThatFailsFailsTheRowWithItsReason)
{
    open("ntsc_multi");
    useProfile("Zune MPEG-4 320x240");
    Job failing = job(out.path(), kThreads);
    thirdPiece = std::to_string(planJobPieces(failing).at(0).pieces.at(2).at) + "/";
    RunJob(failing);
    ASSERT_EQ(failing.failures.size(), 1u);
    EXPECT_EQ(failing.failures.front().reason, "the third piece cannot be made");
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// What the DVD input finds in one piece's part of the disc is the row's:
// the last piece's pictures scrambled, its input refuses them.
TEST_F(SegmentedRow, APieceOnAnEncryptedPartFailsTheRowAsEncrypted)
{
    open("ntsc_multi");
    useProfile("Zune MPEG-4 320x240");
    Job encrypted = job(out.path(), kThreads);
    DiscFaults faults;
    faults.scrambled = {{planJobPieces(encrypted).at(0).pieces.back().firstSector, 263}};
    FaultyDiscs scrambled(faults);
    RunJob(encrypted);
    ASSERT_EQ(encrypted.failures.size(), 1u);
    EXPECT_EQ(encrypted.failures.front().reason, kEncryptedDiscMessage);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

} // namespace
