// The guard around an engine run, the hand-over of the progress callback and
// the stop source, the engine's messages as the run's log, and the silenced
// library log.
#include "conversion/engine_runner.h"
#include "conversion/job_control.h"
#include "runner_test_profiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

int engineResult = 0;
int failingEngine(int, char**, const EngineRunHooks&) { return engineResult; }
int abortingEngine(int, char**, const EngineRunHooks&) { throw EngineAbort("abort"); }
int exhaustedEngine(int, char**, const EngineRunHooks&) { throw std::bad_alloc(); }
int foreignThrowingEngine(int, char**, const EngineRunHooks&) { throw 42; }

EngineRunHooks handedHooks;
int keepingEngine(int, char**, const EngineRunHooks& hooks)
{
    handedHooks = hooks;
    return 0;
}
std::vector<std::pair<double, void*>> seenReports;
void someCallback(const ProgressReport* report, void* context)
{
    seenReports.emplace_back(report->encoded_time, context);
}

TEST(EngineRunnerGuard, ReturnsTheEngineResultAndLeavesTheJobGoingOn)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = failingEngine});
    for (int result : {0, -1, -2, -3}) {
        control.begin();
        engineResult = result;
        EXPECT_EQ(runner.EncodeItem(audioProfile()), result);
        EXPECT_EQ(control.result(), kJobFinished);
    }
}

TEST(EngineRunnerGuard, AnyExceptionLeavingTheEngineFailsTheJob)
{
    for (auto engine : {abortingEngine, exhaustedEngine, foreignThrowingEngine}) {
        JobControl control;
        EngineRunner runner(control, EngineEntryPoints{.run = engine});
        EXPECT_EQ(runner.EncodeItem(audioProfile()), 0);
        EXPECT_EQ(control.result(), kJobFailed);
    }
}

TEST(EngineRunnerGuard, CallbackAndStopReachTheEngine)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = keepingEngine});
    int context = 0;
    runner.SetProgressCallback(someCallback, &context);
    control.begin();
    runner.EncodeItem(audioProfile());
    ASSERT_NE(handedHooks.progress, nullptr);
    // Reports reach the callback with its context; the engine's "nothing
    // output yet" (1e10 s) arrives as nothing encoded, not as 100 %.
    ProgressReport report{};
    for (double seconds : {1e10, 2.5}) {
        report.encoded_time = seconds;
        handedHooks.progress(&report, handedHooks.progress_user);
    }
    EXPECT_EQ(seenReports, (std::vector<std::pair<double, void*>>{{0.0, &context}, {2.5, &context}}));
    EXPECT_EQ(runner.encodedSeconds(), 2.5);
    ASSERT_NE(handedHooks.stop, nullptr);
    EXPECT_FALSE(handedHooks.stop->stop_requested());
    control.stop(); // the job's Stop reaches the engine through its control
    EXPECT_TRUE(handedHooks.stop->stop_requested());
}

TEST(EngineRunnerGuard, LibraryLogWritesNothing)
{
    JobControl control;
    EngineRunner runner(control, EngineEntryPoints{.run = failingEngine});
    testsupport::StderrCapture capture;
    av_log(nullptr, AV_LOG_PANIC, "library says something\n");
    EXPECT_EQ(capture.text(), "");
}

} // namespace
