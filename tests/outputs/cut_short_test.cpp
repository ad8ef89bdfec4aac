// Files that a run ended early, through the real engine and DVD input, on
// the single loop and the pipelined run. A Stop, in the window (the worker
// under the session) and in velmora-cli (SIGTERM), keeps an older file of
// the name and puts the cut file beside it. Whatever ends the run early (a
// Stop, -t, -fs, a disc that ends inside the title) leaves a file as long
// as its pictures, without the chapters that would start after them.
//
// The disc: one title of ten 3-second chapters, long enough that a Stop at
// the first progress report with output lands inside the title on any
// machine.
#include "../cli/cli_run.h"
#include "file_view.h"
#include "session_stand_ins.h"
#include "engine_run.h"

#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "conversion/worker.h"
#include "disc/dvd_hand_off.h"
#include "formats/dvd/dvd_input.h"
#include "make_disc.h"
#include "session/session.h"
#include "session/start.h"
#include "session/title_rows.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kChapters = 10;
constexpr int kChapterFrames = 90; // 3.003 s at 29.97
const char* const kProfile = "Tablet H.264 640x360 (high quality)";

double chapterStart(int k)
{
    return discs::seconds(discs::Standard::Ntsc, k * kChapterFrames);
}

// How many chapters at `starts` start before `seconds`; one alone is no
// list, and a file has none then.
size_t chaptersBefore(const std::vector<double>& starts, double seconds)
{
    size_t n = 0;
    while (n < starts.size() && starts[n] < seconds)
        ++n;
    return n < 2 ? 0 : n;
}

// The long disc's VIDEO_TS folder, authored into the build tree by the
// first test that needs it (each test runs in a process of its own) and put
// in place whole.
const std::string& longDisc()
{
    static const std::string folder = [] {
        const fs::path root = fs::path(VELMORA_BINARY_DIR) / "tests" / "outputs" / "discs";
        if (!fs::exists(root / "long_title")) {
            using enum discs::Standard;
            using enum discs::AudioCodec;
            discs::Title title{std::vector<std::vector<int>>(kChapters, std::vector<int>{kChapterFrames})};
            discs::Disc disc{"long_title", {{Ntsc, false, {{Ac3, 2, 440, "en"}}, {}, {title}}}};
            const fs::path work = root / ("new-" + std::to_string(getpid()));
            EXPECT_EQ(makeDisc(disc, work), "");
            std::error_code taken; // another test's disc came first: it is the same
            fs::rename(work / "long_title", root / "long_title", taken);
            fs::remove_all(work);
        }
        return (root / "long_title" / "VIDEO_TS").string();
    }();
    return folder;
}

// A cut-short file as it must be, with those of its input's chapters
// (at `starts`) that start before its end.
void expectCutShortFile(const std::string& path, const std::vector<double>& starts)
{
    SCOPED_TRACE(path);
    CutShortTimes times = cutShortTimes(path);
    expectEndsWithItsPictures(times);
    EXPECT_LT(times.video, starts.back()) << "not cut short before its last chapter";
    // A chapter that starts with the last picture's end is none: allow a frame.
    constexpr double kFrame = 0.034;
    EXPECT_GE(times.chapters.size(), chaptersBefore(starts, times.video - kFrame));
    EXPECT_LE(times.chapters.size(), chaptersBefore(starts, times.video + kFrame));
}

// The long title's chapter starts.
std::vector<double> titleChapters()
{
    std::vector<double> starts;
    for (int k = 0; k < kChapters; ++k)
        starts.push_back(chapterStart(k));
    return starts;
}

std::string threadsName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == 1 ? "SingleLoop" : "Pipelined";
}

class CutShort : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(longDisc().empty());
        setenv("VELMORA_CONFIG_DIR", config.path().c_str(), 1);
        setNoticeSink(&notices);
        dvd_input_register();
    }
    void TearDown() override { setNoticeSink(nullptr); }

    // The session over the long disc with the slow profile and the thread
    // count of the test.
    void openSession()
    {
        ASSERT_TRUE(loadProfiles(session.profiles, std::string(VELMORA_SOURCE_DIR) + "/resources/profiles.xml"));
        while (std::string(session.profiles.current().name) != kProfile)
            ASSERT_LT(++session.profiles.currentProfile, session.profiles.count);
        NullTracks tracks;
        ASSERT_TRUE(OpenDVDFolder(session, longDisc(), tracks));
        session.settings.threads = GetParam();
        session.runner.threads = GetParam();
        label = session.disc.titles.entries[0].volumeLabel;
    }

    testsupport::TempDir config, out;
    RecordedNotices notices;
    Session session;
    std::string label;
};

// Whether a JSON progress line of `text` from `from` on shows at least a
// second encoded ("encoded":<seconds>); `from` moves past the lines seen.
bool showsOutput(const std::string& text, size_t& from)
{
    static const std::string kField = "\"encoded\":";
    for (size_t at; (at = text.find(kField, from)) != std::string::npos;) {
        const size_t end = text.find_first_of(",}", at);
        if (end == std::string::npos)
            return false; // the line is not whole yet
        from = end;
        if (std::stod(text.substr(at + kField.size(), end - at - kField.size())) >= 1)
            return true;
    }
    return false;
}

// Runs velmora-cli with its progress as JSON lines on standard output and
// sends SIGTERM once a line shows output; returns its exit code and what it
// wrote to standard error.
Outcome stopCliMidway(std::vector<std::string> args)
{
    args.push_back("--progress=json");
    int progress[2], messages[2];
    EXPECT_EQ(pipe(progress), 0);
    EXPECT_EQ(pipe(messages), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(progress[1], 1);
        dup2(messages[1], 2);
        execCli(args);
    }
    close(progress[1]);
    close(messages[1]);
    std::string lines;
    bool signalled = false;
    size_t seen = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = read(progress[0], buffer, sizeof buffer)) > 0) {
        lines.append(buffer, size_t(n));
        if (!signalled && showsOutput(lines, seen)) {
            kill(pid, SIGTERM);
            signalled = true;
        }
    }
    Outcome o;
    while ((n = read(messages[0], buffer, sizeof buffer)) > 0)
        o.err.append(buffer, size_t(n));
    close(progress[0]);
    close(messages[0]);
    o.exitCode = exitCodeOf(pid);
    return o;
}

} // namespace

TEST_P(CutShort, AStopInTheWindowKeepsTheOlderFileAndLaysTheCutOneBesideIt)
{
    openSession();
    session.titleRows.setAllChecks(0);
    session.titleRows.nodeAtRow(0)->record.isChecked = 1;
    const std::string older = out.file(label + "_0000.mp4"), cut = out.file(label + "_0000 (stopped).mp4");
    testsupport::writeFile(older, "the file of an earlier job");
    WorkerFront front;
    front.stopOnOutput = true;
    NoDesktop desktop;
    OnStart(session, out.path().string(), false, front, desktop);

    ASSERT_EQ(session.control.result(), kJobStopped);
    EXPECT_EQ(testsupport::readFile(older), "the file of an earlier job");
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0], "You have stopped encoding the files.\n" + cut + " is cut short at the stop; the older " +
                                    older + " is kept as it was.");
    expectCutShortFile(cut, titleChapters());
}

TEST_P(CutShort, AStopOfTheCommandLineKeepsTheOlderFileAndLaysTheCutOneBesideIt)
{
    const std::string label = discVolumeLabel(longDisc() + "/");
    const std::string older = out.file(label + "_0000.mp4"), cut = out.file(label + "_0000 (stopped).mp4");
    testsupport::writeFile(older, "the file of an earlier job");
    Outcome o = stopCliMidway({"convert", longDisc(), "--output", out.path().string(), "--profile", kProfile,
                               "--threads", std::to_string(GetParam())});
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_EQ(testsupport::readFile(older), "the file of an earlier job");
    EXPECT_NE(o.err.find(cut + " is cut short at the stop; the older " + older + " is kept as it was."),
              std::string::npos)
        << o.err;
    expectCutShortFile(cut, titleChapters());
}

namespace {

struct EarlyEnd {
    const char* what;
    std::vector<std::string> options;
    double discLeft; // the share of the title's VOB left on the disc
};

// The DVD input's placeholder for title 0 of the disc at `folder`,
// described for this run.
std::string describeLongTitle(const std::string& folder)
{
    EXPECT_TRUE(WriteDvdParams(folder + "/", 0, 0, 0, 0, 0, chapterStart(kChapters), 0));
    EXPECT_TRUE(WriteInputPlaceholder(inputPlaceholderPath()));
    return inputPlaceholderPath();
}

} // namespace

TEST_P(CutShort, WhateverEndsARunEarlyLeavesAFileAsLongAsItsPictures)
{
    const EarlyEnd cases[] = {
        {"a recording time", {"-t", "7.5"}, 1},
        {"a size limit", {"-fs", "150"}, 1},
        {"a disc cut off inside the title", {}, 0.5},
    };
    for (const EarlyEnd& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir copy;
        fs::copy(longDisc(), copy.path(), fs::copy_options::recursive);
        const fs::path vob = copy.path() / "VTS_01_1.VOB";
        fs::resize_file(vob, uintmax_t(double(fs::file_size(vob)) * c.discLeft) / 2048 * 2048);
        const std::string output = out.file(std::string(c.what) + ".mp4");
        DvdHandOffLock handOff;
        std::vector<std::string> args = {"-i", describeLongTitle(copy.path().string())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-vcodec", "mpeg4", "-s", "320x240", "-r", "29.97", "-acodec", "aac", "-ab", "64", "-ac", "2",
                                 "-threads", std::to_string(GetParam()), output});
        EngineRun run = runEngine(args);
        EXPECT_EQ(run.result, 0) << run.errors;
        expectCutShortFile(output, titleChapters());
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, CutShort, ::testing::Values(1, 4), threadsName);
