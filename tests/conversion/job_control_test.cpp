// JobControl, the one holder of Stop, Pause and the job's result.
#include "conversion/job_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(JobControl, StopReleasesAPausedWorkerAndReachesTheEngine)
{
    JobControl control;
    const EngineStopSource& engine = control;
    EXPECT_FALSE(engine.stop_requested()); // a running job leaves the engine alone

    control.pause();
    std::atomic<bool> released{false};
    std::thread worker([&] {
        control.waitWhilePaused();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(released);
    control.stop();
    worker.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(control.paused());
    EXPECT_EQ(control.result(), kJobStopped);
    EXPECT_TRUE(engine.stop_requested());
    control.begin(); // a new job's runs go on
    EXPECT_FALSE(engine.stop_requested());
}

TEST(JobControl, ANewJobRunsAgainButKeepsAPauseAskedBeforeItsStart)
{
    JobControl control;
    control.fail();
    EXPECT_FALSE(control.goingOn());
    control.pause();
    control.begin();
    EXPECT_TRUE(control.goingOn());
    EXPECT_EQ(control.result(), kJobFinished);
    EXPECT_TRUE(control.paused());
}

} // namespace
