// Several engine runs at once in one process: each writes the file it would
// write alone, and each run's log holds its own messages only, the engine's
// and the libraries', so a failing run's reason is its own.
#include "engine/ffmpeg.h"
#include "engine/run_log.h"
#include "media_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <utility>

using testsupport::TempDir;

namespace {

// The arguments of one run and everything it produced. keepFrames and execute write into it
// through a pointer or reference while the run is going, so a record must stay where it is until
// its thread is joined, and the test reads it only after that.
struct RunRecord {
    explicit RunRecord(std::vector<std::string> arguments) : args(std::move(arguments)) {}
    std::vector<std::string> args;
    int result = 0;
    std::string engine_text, library_text;
    // The -1 means that no report ever came, which differs from a report of 0 frames.
    int64_t last_frames = -1; // frame count of the run's last progress report
};

// The record arrives as the untyped pointer that execute passes in progress_user, so the cast has
// to match what is handed over there. Each report overwrites the one before, which leaves the
// final count.
void keepFrames(const ProgressReport* report, void* run)
{
    static_cast<RunRecord*>(run)->last_frames = report->frame_count;
}

void execute(RunRecord& run)
{
    std::vector<std::string> tokens = {"velmora"};
    tokens.insert(tokens.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    // argv points into the strings of tokens, so tokens must be complete before the first pointer
    // is taken: a later insertion could move the strings. The closing null is not counted in the
    // argc passed below.
    for (std::string& t : tokens)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    // The log lives only as long as this call, so its texts are moved into the record before it
    // goes.
    EngineLog log(false);
    run.result = ffmpeg_run(int(tokens.size()), argv.data(), {.progress = keepFrames, .progress_user = &run, .log = &log});
    run.engine_text = log.engine_text();
    run.library_text = log.library_text();
}

// All of `runs` at the same time, each on its own thread.
void executeTogether(std::vector<RunRecord*> runs)
{
    // The barrier opens when the last thread has arrived, so the short failing run cannot be over
    // before the long ones have begun.
    std::barrier start(std::ptrdiff_t(runs.size()));
    std::vector<std::thread> threads;
    for (RunRecord* run : runs)
        threads.emplace_back([&start, run] {
            start.arrive_and_wait();
            execute(*run);
        });
    // The threads hold a reference to the barrier and pointers to the callers' records, so they
    // all have to end before this function returns.
    for (std::thread& t : threads)
        t.join();
}

TEST(ConcurrentRuns, EachRunWritesItsOwnFileAndKeepsItsOwnMessages)
{
    TempDir dir;
    MediaFixture longer;
    // The frame counts differ, 60 against 40, so a progress report delivered to the wrong run
    // would show.
    longer.frames = 60;
    MediaFixture wider;
    wider.frames = 40;
    wider.width = 320;
    wider.height = 240;
    const std::string videoIn = fixtureIn(dir, longer, "video.mpg");
    const std::string audioIn = fixtureIn(dir, wider, "audio.mpg");
    const std::string missing = dir.file("missing.mpg");
    // The video run is pipelined, so its threads and x264's speak too.
    const auto videoArgs = [&](const std::string& out) {
        return std::vector<std::string>{"-i", videoIn, "-bitexact", "-vcodec", "mpeg4", "-s", "160x120", "-acodec",
                                        "aac", "-threads", "2", out};
    };
    const auto audioArgs = [&](const std::string& out) {
        return std::vector<std::string>{"-i", audioIn, "-bitexact", "-vn", "-acodec", "mp3", "-ab", "64", out};
    };

    // The solo runs come first and give the files and messages that the simultaneous runs are
    // measured against; their options must therefore stay the same, which the two lambdas ensure.
    RunRecord videoAlone{videoArgs(dir.file("alone.mp4"))};
    RunRecord audioAlone{audioArgs(dir.file("alone.mp3"))};
    execute(videoAlone);
    execute(audioAlone);
    ASSERT_EQ(videoAlone.result, 0) << videoAlone.engine_text;
    ASSERT_EQ(audioAlone.result, 0) << audioAlone.engine_text;

    RunRecord video{videoArgs(dir.file("together.mp4"))};
    RunRecord audio{audioArgs(dir.file("together.mp3"))};
    RunRecord failing{{"-i", missing, "-vcodec", "mpeg4", dir.file("failing.mp4")}};
    executeTogether({&video, &audio, &failing});

    EXPECT_EQ(video.result, 0) << video.engine_text;
    EXPECT_EQ(audio.result, 0) << audio.engine_text;
    EXPECT_EQ(failing.result, -1);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole media files.
    EXPECT_TRUE(testsupport::readFile(dir.file("together.mp4")) == testsupport::readFile(dir.file("alone.mp4")));
    EXPECT_TRUE(testsupport::readFile(dir.file("together.mp3")) == testsupport::readFile(dir.file("alone.mp3")));
    EXPECT_EQ(video.last_frames, 60);
    // With -vn no picture is counted, and 0 instead of -1 proves that a report did arrive.
    EXPECT_EQ(audio.last_frames, 0);

    EXPECT_EQ(failing.engine_text, missing + ": Error while opening file\n");
    // This run opens no input, so a description of one in its library text could only belong to
    // another run.
    EXPECT_EQ(failing.library_text.find("Input #"), std::string::npos) << failing.library_text;
    EXPECT_EQ(video.engine_text, videoAlone.engine_text);
    EXPECT_EQ(audio.engine_text, audioAlone.engine_text);
    for (const RunRecord* run : {&video, &audio})
        EXPECT_EQ(run->engine_text.find("Error while opening file"), std::string::npos) << run->engine_text;
    // The run's own input has to appear, otherwise an empty log would pass the check that the
    // other path is absent.
    EXPECT_NE(video.library_text.find("from '" + videoIn + "'"), std::string::npos) << video.library_text;
    EXPECT_EQ(video.library_text.find(audioIn), std::string::npos) << video.library_text;
    EXPECT_NE(audio.library_text.find("from '" + audioIn + "'"), std::string::npos) << audio.library_text;
    EXPECT_EQ(audio.library_text.find(videoIn), std::string::npos) << audio.library_text;
}

} // namespace
