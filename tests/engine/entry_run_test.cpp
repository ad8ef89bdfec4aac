// The engine entry: results of a run, the state each run starts from, the
// stop request and the failures that make a run fail.
#include "engine/run_context.h"
#include "engine/ffmpeg.h"
#include "engine_run.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::TempDir;

namespace {

TEST(EngineEntry, MissingOutputFileEndsTheRun)
{
    TempDir dir;
    EngineRun run = runEngine({"-i", fixtureIn(dir), "-b", "300"});
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.errors.find("Must supply at least one output file\n"), std::string::npos);
    // The one entry is the fixture itself, so the failed run has created no file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(EngineEntry, ConvertsAndReturnsZero)
{
    TempDir dir;
    const std::string out = dir.file("a.mp4");
    EngineRun run = runEngine({"-i", fixtureIn(dir), "-benchmark", "-vcodec", "mpeg4", "-acodec", "aac", out});
    EXPECT_EQ(run.result, 0) << run.errors;
    EXPECT_NE(run.errors.find("bench: utime="), std::string::npos);
    const ProbedFile probed = probeMedia(out);
    // Guards the indexing below, which needs both streams.
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0].codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(probed.streams[1].codec, AV_CODEC_ID_AAC);
}

TEST(EngineEntry, EveryRunStartsFromTheDefaults)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    // Moves several settings off their defaults. The empty parse that follows must show none of
    // them, which would fail if options outlived their run.
    EngineRun first = runEngine({"-vn", "-title", "T", "-fixaspect", "-ac", "1", "-i", in, "-threads", "2",
                                 "-acodec", "mp2", dir.file("a.mp2")});
    EXPECT_EQ(first.result, 0) << first.errors;
    parseOnly({});
    // Refers into the context kept by parseOnly, so it is valid only until the next parseOnly or
    // freshRun.
    const EngineOptions& o = parsedRun().options;
    const EngineOptions defaults;
    EXPECT_EQ(o.video_disable, 0);
    EXPECT_EQ(o.title, "");
    EXPECT_EQ(o.fix_aspect, 0);
    EXPECT_EQ(o.thread_count, 1);
    EXPECT_EQ(o.frame_width, 0);
    EXPECT_EQ(o.audio_channels, defaults.audio_channels);
    EXPECT_EQ(av_cmp_q(o.frame_rate, AVRational{25, 1}), 0);
    EXPECT_TRUE(parsedRun().inputs.empty());
    EXPECT_TRUE(parsedRun().outputs.empty());
    EXPECT_FALSE(parsedRun().stop_requested());
}

// Requests the stop from inside the engine's own progress report, so the request comes while the
// run is under way and no second thread or timing is needed.
void stop_from_callback(const ProgressReport*, void* stop)
{
    static_cast<EngineStopFlag*>(stop)->request();
}

TEST(EngineEntry, StopRequestEndsWithMinusTwo)
{
    TempDir dir;
    EngineStopFlag stop;
    // The same flag goes in twice: as the one the engine watches and as the pointer its progress
    // callback receives.
    EngineRun run = runEngine({"-i", fixtureIn(dir), dir.file("a.mp4")},
                              {.stop = &stop, .progress = stop_from_callback, .progress_user = &stop});
    EXPECT_EQ(run.result, -2);
    EXPECT_NE(run.errors.find("Received signal 1: terminating.\n"), std::string::npos);
    // An MP4 file cannot be opened without its index, which the muxer writes on finishing, so a
    // stopped run must still complete its output.
    EXPECT_TRUE(probeMedia(dir.file("a.mp4")).opened);
}

TEST(EngineEntry, FailedSetupOrWriteFailsTheRun)
{
    TempDir dir;
    const std::string in = fixtureIn(dir);
    // AC-3 has no 12345 Hz: its encoder does not open.
    EngineRun setup = runEngine({"-i", in, "-vn", "-acodec", "ac3", "-ar", "12345", dir.file("a.ac3")});
    // A failure after the arguments were accepted gives -3, apart from the -1 of a missing output
    // file and the -2 of a stop.
    EXPECT_EQ(setup.result, -3) << setup.errors;
    // This Linux device can be opened but refuses every write for lack of space, so the failure
    // comes from writing. Its name has no extension to tell the format, hence -f. Where the device
    // does not exist, this half is left out.
    if (std::filesystem::exists("/dev/full")) {
        EngineRun full = runEngine({"-i", in, "-f", "mpeg", "/dev/full"});
        EXPECT_EQ(full.result, -3) << full.errors;
    }
}

} // namespace
